// The whole program under Xvfb: what it plays (captured through ALSA's file plugin), what it
// prints, and how its window answers the mouse.
#include "tests/app/PlayerProcess.h"

#include "../tools/ChildProcess.h"
#include "../tools/X11Keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;
using testing_tools::runCommand;

// The default block format: 44100 Hz at 60 blocks per second.
constexpr unsigned blockSamples = 735;
// 57005 ends every early exit; a Linux parent sees its low 8 bits.
constexpr int earlyExitStatus = 57005 & 0xFF;

// Runs of labels, for readable failure messages: "S*4 a0-a119 S*40".
std::string summary(const std::vector<std::string>& labels)
{
    std::string out;
    for (size_t i = 0; i < labels.size();) {
        size_t j = i + 1;
        if (labels[i] == "S" || labels[i] == "?") {
            while (j < labels.size() && labels[j] == labels[i])
                ++j;
            out += labels[i] + "*" + std::to_string(j - i) + " ";
        } else {
            const char tone = labels[i][0];
            int last = std::atoi(labels[i].c_str() + 1);
            while (j < labels.size() && labels[j][0] == tone &&
                   std::atoi(labels[j].c_str() + 1) == last + 1)
                last = std::atoi(labels[j++].c_str() + 1);
            out += labels[i] + (j - i > 1 ? "-" + std::to_string(last) : "") + " ";
        }
        i = j;
    }
    return out;
}

std::vector<std::string> toneRange(const std::string& tone, int from, int to)
{
    std::vector<std::string> out;
    for (int k = from; k <= to; ++k)
        out.push_back(tone + std::to_string(k));
    return out;
}

std::vector<std::string> silence(int n)
{
    return std::vector<std::string>(n, "S");
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool allSilent(const std::vector<std::string>& labels, size_t from)
{
    for (size_t i = from; i < labels.size(); ++i)
        if (labels[i] != "S")
            return false;
    return true;
}

// Position of the first label of `tone`, or labels.size().
size_t firstOf(const std::vector<std::string>& labels, char tone)
{
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i][0] == tone)
            return i;
    return labels.size();
}

// Waits until at least `blocks` blocks have been played.
bool waitForBlocks(const PlayerProcess& p, size_t blocks, std::chrono::milliseconds limit = 20s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (p.capturedBytes() < blocks * blockSamples * 4) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct Tones {
    TestTone a, b, c;
    std::string aPath, bPath, cPath;
};

Tones writeTones(const PlayerProcess& p, unsigned aBlocks, unsigned bBlocks, unsigned cBlocks)
{
    Tones t{makeTestTone(aBlocks * blockSamples, 0),
            makeTestTone(bBlocks * blockSamples, 1),
            makeTestTone(cBlocks * blockSamples, 2),
            p.folder() + "/tone a.wav",
            p.folder() + "/tone b.wav",
            p.folder() + "/tone c.wav"};
    writeTestWav(t.aPath, t.a, 44100);
    writeTestWav(t.bPath, t.b, 44100);
    writeTestWav(t.cPath, t.c, 44100);
    return t;
}

} // namespace

TEST(Player, PlaysAFileBetweenThePrefillAndTheIdleSilence)
{
    PlayerProcess p;
    const Tones t = writeTones(p, 120, 1, 1); // two seconds
    p.start({t.aPath});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.aPath + "\n")) << p.output(2);
    ASSERT_TRUE(waitForBlocks(p, 3 + 1 + 120 + 1 + 30));
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);

    const auto labels = labelBlocks(p.capturedBlocks(blockSamples), {{"a", &t.a}}, blockSamples);
    // Three silent blocks fill the output before the loop starts, the pass that opens the file
    // sends one more; then every block of the file, then silence while idle.
    const auto expected = concat({silence(4), toneRange("a", 0, 119)});
    ASSERT_GE(labels.size(), expected.size() + 30);
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + expected.size()), expected)
        << summary(labels);
    EXPECT_TRUE(allSilent(labels, expected.size())) << summary(labels);
    EXPECT_EQ(p.output(2).find("Failed"), std::string::npos) << p.output(2);
}

TEST(Player, AnEntryThatFailsIsSkippedAndEntriesAreSeparatedByTwoSilentBlocks)
{
    PlayerProcess p;
    const Tones t = writeTones(p, 60, 60, 1);
    const std::string missing = p.folder() + "/no such file.wav";
    p.start({missing, t.aPath, t.bPath});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.bPath + "\n")) << p.output(2);
    ASSERT_TRUE(waitForBlocks(p, 3 + 2 + 60 + 2 + 60 + 1 + 10));
    EXPECT_EQ(p.closeWithButton(), 0);

    EXPECT_NE(p.output(2).find("Failed to open: " + missing + "\n"), std::string::npos)
        << p.output(2);
    const std::string out = p.output(1);
    EXPECT_LT(out.find("Playing: " + t.aPath + "\n"), out.find("Playing: " + t.bPath + "\n"));
    EXPECT_EQ(out.find("Playing: " + missing), std::string::npos);

    const auto labels =
        labelBlocks(p.capturedBlocks(blockSamples), {{"a", &t.a}, {"b", &t.b}}, blockSamples);
    const auto expected = concat({silence(3), silence(1), silence(1), toneRange("a", 0, 59),
                                  silence(2), toneRange("b", 0, 59)});
    ASSERT_GE(labels.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + expected.size()), expected)
        << summary(labels);
    EXPECT_TRUE(allSilent(labels, expected.size())) << summary(labels);
}

namespace
{

// Checks a capture of tone a interrupted by tone b: a0..ak, one silent block (the pass that
// takes the new names over opens b), then b from its start.
void expectReplaced(const std::vector<std::string>& labels)
{
    const size_t firstB = firstOf(labels, 'b');
    ASSERT_LT(firstB, labels.size()) << summary(labels);
    const size_t firstA = firstOf(labels, 'a');
    ASSERT_LT(firstA + 2, firstB) << summary(labels);
    EXPECT_EQ(labels[firstA], "a0") << summary(labels);
    const size_t played = firstB - 1 - firstA;
    EXPECT_EQ(std::vector<std::string>(labels.begin() + firstA, labels.begin() + firstB - 1),
              toneRange("a", 0, int(played) - 1))
        << summary(labels);
    EXPECT_EQ(labels[firstB - 1], "S") << summary(labels);
    EXPECT_EQ(labels[firstB], "b0") << summary(labels);
    for (size_t i = firstB; i < labels.size(); ++i)
        EXPECT_NE(labels[i][0], 'a') << "tone a after the take-over: " << summary(labels);
}

} // namespace

TEST(Player, DroppedFilesReplaceThePlaylistAndTheFirstPlaysInTheSamePass)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    const Tones t = writeTones(p, 600, 60, 60);
    p.start({t.aPath});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.aPath + "\n")) << p.output(2);
    const unsigned long window = p.window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitForBlocks(p, 40));
    const std::string drop = std::string(XDND_DROP) + " " + std::to_string(window) + " '" +
                             t.bPath + "' '" + t.cPath + "'";
    ASSERT_EQ(std::system(drop.c_str()), 0) << drop;
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.cPath + "\n", 10s)) << p.output(1);
    EXPECT_EQ(p.closeWithButton(), 0);

    const std::string out = p.output(1);
    const size_t addedB = out.find("File added to playlist: " + t.bPath + "\n");
    const size_t addedC = out.find("File added to playlist: " + t.cPath + "\n");
    const size_t playingB = out.find("Playing: " + t.bPath + "\n");
    ASSERT_NE(addedB, std::string::npos) << out;
    EXPECT_LT(addedB, addedC);
    EXPECT_LT(addedC, playingB);
    expectReplaced(labelBlocks(p.capturedBlocks(blockSamples),
                               {{"a", &t.a}, {"b", &t.b}, {"c", &t.c}}, blockSamples));
}

TEST(Player, ASecondCopyHandsItsNamesOverAndEnds)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    const Tones t = writeTones(p, 600, 60, 60);
    p.start({t.aPath});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.aPath + "\n")) << p.output(2);
    ASSERT_NE(p.window(), 0u);
    ASSERT_TRUE(waitForBlocks(p, 40));
    EXPECT_EQ(p.runSecondCopy({t.bPath, t.cPath}), earlyExitStatus);
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.cPath + "\n", 10s)) << p.output(1);
    EXPECT_EQ(p.closeWithButton(), 0);

    const std::string out = p.output(1);
    const size_t addedB = out.find("File added to playlist: " + t.bPath + "\n");
    ASSERT_NE(addedB, std::string::npos) << out;
    EXPECT_LT(addedB, out.find("File added to playlist: " + t.cPath + "\n"));
    expectReplaced(labelBlocks(p.capturedBlocks(blockSamples),
                               {{"a", &t.a}, {"b", &t.b}, {"c", &t.c}}, blockSamples));
}

TEST(Player, RelativeNamesAreTakenFromTheFolderTheProgramStartedIn)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    const Tones t = writeTones(p, 600, 60, 1);
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(p.folder().c_str()), 0);
    p.start({"tone a.wav"});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.aPath + "\n")) << p.output(1) << p.output(2);
    EXPECT_EQ(p.runSecondCopy({"tone b.wav"}), earlyExitStatus);
    EXPECT_TRUE(p.waitForOutput(1, "Playing: " + t.bPath + "\n", 10s)) << p.output(1);
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
    EXPECT_EQ(p.closeWithButton(), 0);
}

// The program works in its own folder: a relative name that matches nothing where the user
// typed it must not open a file of that name beside the program.
TEST(Player, ARelativeNameMissingFromTheStartFolderFailsUnderItsFullName)
{
    PlayerProcess p(PlayerProcess::Output::Capture);
    ASSERT_TRUE(writeTestWav(p.folder() + "/bin/beside the program.wav",
                             makeTestTone(60 * blockSamples, 0), 44100));
    const std::string full = p.folder() + "/beside the program.wav";
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(p.folder().c_str()), 0);
    p.start({"beside the program.wav"});
    EXPECT_TRUE(p.waitForOutput(2, "Failed to open: " + full + "\n")) << p.output(2);
    ASSERT_NE(p.window(), 0u);
    EXPECT_EQ(p.runSecondCopy({"beside the program.wav"}), earlyExitStatus);
    EXPECT_TRUE(p.waitForOutput(1, "File added to playlist: " + full + "\n", 10s)) << p.output(1);
    EXPECT_TRUE(
        p.waitForOutput(2, "Failed to open: " + full + "\nFailed to open: " + full + "\n", 10s))
        << p.output(2);
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
    EXPECT_EQ(p.closeWithButton(), 0);
    EXPECT_EQ(p.output(1).find("Playing: "), std::string::npos) << p.output(1);
}

// Linux names are bytes: names that are not UTF-8 play from the command line, a hand-off and
// a drop, and the console shows their bytes as given.
TEST(Player, NamesThatAreNotUtf8PlayFromEveryEntry)
{
    PlayerProcess p(PlayerProcess::Output::Capture);
    const std::vector<std::string> names = {
        p.folder() + "/odd-\xff\xfe-\xc3(.wav",
        p.folder() + "/latin-1 caf\xe9 \xe0 l'\xe9t\xe9.wav",
        p.folder() + "/overlong \xc0\xaf and surrogate \xed\xa0\x80 and cut \xe2\x82.wav",
        p.folder() + "/plain \xc3\xa9t\xc3\xa9.wav",
    };
    for (const std::string& name : names)
        ASSERT_TRUE(writeTestWav(name, makeTestTone(30 * blockSamples, 0), 44100)) << name;
    p.start({names[0]});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + names[0] + "\n")) << p.output(1) << p.output(2);
    const unsigned long window = p.window();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(p.runSecondCopy({names[1]}), earlyExitStatus);
    EXPECT_TRUE(p.waitForOutput(1, "Playing: " + names[1] + "\n", 10s)) << p.output(1);
    for (std::size_t i = 2; i < names.size(); ++i) {
        const std::string drop =
            std::string(XDND_DROP) + " " + std::to_string(window) + " '" + names[i] + "'";
        ASSERT_EQ(std::system(drop.c_str()), 0) << drop;
        EXPECT_TRUE(p.waitForOutput(1, "Playing: " + names[i] + "\n", 10s)) << p.output(1);
    }
    EXPECT_EQ(p.closeWithButton(), 0);
    EXPECT_EQ(p.output(2).find("Failed to open"), std::string::npos) << p.output(2);
}

TEST(Player, HoldingF1RepeatsTheBlockAndPlaybackResumesWhereItStopped)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    const Tones t = writeTones(p, 600, 1, 1);
    p.start({t.aPath});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.aPath + "\n")) << p.output(2);
    ASSERT_TRUE(waitForBlocks(p, 40));
    // Held for half a second of output and played on for as long, counted in blocks rather
    // than timed, so a busy machine that runs fewer passes still holds F1 long enough.
    const auto played = [&] { return p.capturedBytes() / (blockSamples * 4); };
    ASSERT_TRUE(PlayerProcess::xdotool("keydown F1"));
    const bool held = waitForBlocks(p, played() + 30);
    ASSERT_TRUE(PlayerProcess::xdotool("keyup F1"));
    ASSERT_TRUE(held);
    ASSERT_TRUE(waitForBlocks(p, played() + 30));
    EXPECT_EQ(p.closeWithButton(), 0);

    const auto labels = labelBlocks(p.capturedBlocks(blockSamples), {{"a", &t.a}}, blockSamples);
    // Tone a in order, each block once, except one block sent again on every frozen pass.
    std::vector<std::string> distinct;
    size_t longestRepeat = 1, run = 1;
    for (size_t i = firstOf(labels, 'a'); i < labels.size() && labels[i] != "S"; ++i) {
        if (!distinct.empty() && distinct.back() == labels[i]) {
            longestRepeat = std::max(longestRepeat, ++run);
            continue;
        }
        run = 1;
        distinct.push_back(labels[i]);
    }
    ASSERT_GT(distinct.size(), 45u) << summary(labels);
    EXPECT_EQ(distinct, toneRange("a", 0, int(distinct.size()) - 1)) << summary(labels);
    // Half a second at 60 blocks per second.
    EXPECT_GE(longestRepeat, 15u) << summary(labels);
}

// Waits until the window is at (x, y) with the given size; the geometry it has then.
WindowGeometry waitForGeometry(const PlayerProcess& p, int x, int y, unsigned width,
                               unsigned height)
{
    WindowGeometry g;
    for (int i = 0; i < 100; ++i) {
        g = p.geometry();
        if (g.x == x && g.y == y && g.width == width && g.height == height)
            break;
        std::this_thread::sleep_for(50ms);
    }
    return g;
}

TEST(Player, TheMouseMovesResizesAndClosesTheWindow)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    p.start({});
    ASSERT_NE(p.window(), 0u) << p.output(2);
    ASSERT_TRUE(p.waitForSize(775, 460));
    const WindowGeometry g0 = p.geometry();

    // Drag by the title row: the window follows the pointer.
    PlayerProcess::pointerTo(g0.x + 200, g0.y + 15);
    PlayerProcess::press();
    PlayerProcess::pointerTo(g0.x + 250, g0.y + 45);
    PlayerProcess::release();
    const WindowGeometry g1 = waitForGeometry(p, g0.x + 50, g0.y + 30, 775, 460);
    EXPECT_EQ(g1.x, g0.x + 50);
    EXPECT_EQ(g1.y, g0.y + 30);

    // The grip dragged towards 300 x 150 stops at 400 x 200; the top left corner stays.
    PlayerProcess::pointerTo(g1.x + 765, g1.y + 450);
    PlayerProcess::press();
    PlayerProcess::pointerTo(g1.x + 290, g1.y + 140);
    PlayerProcess::release();
    const WindowGeometry g2 = waitForGeometry(p, g1.x, g1.y, 400, 200);
    EXPECT_EQ(g2.width, 400u);
    EXPECT_EQ(g2.height, 200u);
    EXPECT_EQ(g2.x, g1.x);
    EXPECT_EQ(g2.y, g1.y);

    // At x = W - 20 the bottom margin is not the grip: the press drags.
    PlayerProcess::pointerTo(g2.x + 380, g2.y + 190);
    PlayerProcess::press();
    PlayerProcess::pointerTo(g2.x + 400, g2.y + 200);
    PlayerProcess::release();
    const WindowGeometry g3 = waitForGeometry(p, g2.x + 20, g2.y + 10, 400, 200);
    EXPECT_EQ(g3.x, g2.x + 20);
    EXPECT_EQ(g3.y, g2.y + 10);
    EXPECT_EQ(g3.width, 400u);
    EXPECT_EQ(g3.height, 200u);

    // Close button pressed, released outside: nothing happens.
    PlayerProcess::pointerTo(g3.x + 375, g3.y + 15);
    PlayerProcess::press();
    PlayerProcess::pointerTo(g3.x + 200, g3.y + 100);
    PlayerProcess::release();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(p.running());
    const WindowGeometry g4 = p.geometry();
    EXPECT_EQ(g4.x, g3.x);
    EXPECT_EQ(g4.y, g3.y);

    // Released inside: the program ends normally.
    EXPECT_EQ(p.closeWithButton(), 0);
}

TEST(Player, ScreenshotShowsBackgroundTitleCloseButtonAndGrip)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    p.start({});
    ASSERT_NE(p.window(), 0u) << p.output(2);
    ASSERT_TRUE(p.waitForSize(775, 460));
    const WindowGeometry g = p.geometry();
    // The whole screen, as a person would see it; kept in the build folder to look at.
    const std::string shot = SONDREL_BINARY_DIR "/tests/player-window.png";
    std::string rgb;
    auto pixel = [&](int x, int y) {
        const unsigned char* at =
            reinterpret_cast<const unsigned char*>(rgb.data()) + (y * 775 + x) * 3;
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", at[0], at[1], at[2]);
        return std::string(hex);
    };
    // Taken again until the first frames have been drawn.
    for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
        char command[512];
        std::snprintf(command, sizeof command, "convert '%s' -crop 775x460+%d+%d -depth 8 rgb:-",
                      shot.c_str(), g.x, g.y);
        rgb = runCommand(command);
        ASSERT_EQ(rgb.size(), 775u * 460u * 3u);
        if (pixel(400, 230) == "#2A2A2A")
            break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(p.closeWithButton(), 0);

    EXPECT_EQ(pixel(400, 230), "#2A2A2A") << "background, middle of the content area";
    EXPECT_EQ(pixel(10, 440), "#2A2A2A") << "background, bottom left";
    EXPECT_EQ(pixel(733, 8), "#642A2A") << "close button face";
    EXPECT_EQ(pixel(767, 22), "#642A2A") << "close button face, bottom right";
    EXPECT_EQ(pixel(768, 453), "#4B4B4B") << "grip";
    EXPECT_EQ(pixel(757, 443), "#2A2A2A") << "beside the grip";
    int bright = 0;
    for (int x = 20; x < 70; ++x)
        for (int y = 5; y < 20; ++y)
            bright += pixel(x, y) > "#A0A0A0";
    EXPECT_GT(bright, 20) << "the title";
}

TEST(Player, JackAt48000HzGives800SampleBlocksAndAWiderWindow)
{
    const char* server = getenv("SONDREL_TEST_JACK_48000");
    ASSERT_NE(server, nullptr);
    setenv("SONDREL_TEST_JACK", server, 1);
    PlayerProcess p(PlayerProcess::Output::Capture,
                    std::string("[ASIO]\r\nDriver = ") + server + ";\r\nUseASIODriver = true;\r\n");
    p.start({});
    const bool shown = p.window() != 0;
    EXPECT_TRUE(shown) << p.output(1) << p.output(2);
    if (shown) {
        EXPECT_TRUE(p.waitForSize(840, 460)) << p.geometry().width;
        EXPECT_NE(p.output(1).find("ASIO Device Started !"), std::string::npos) << p.output(1);
        EXPECT_EQ(p.closeWithButton(), 0);
    }
    // The device keeps its own rate and the blocks follow it.
    EXPECT_NE(p.output(1).find("Warning: Cannot set ASIO sample rate to 44100Hz, this will "
                               "reconfigure alls signals frequency at 48000Hz now\n"),
              std::string::npos)
        << p.output(1) << p.output(2);
}

TEST(Player, WithoutAJackServerTheProgramEndsEarly)
{
    PlayerProcess p(PlayerProcess::Output::Capture, "[ASIO]\r\nUseASIODriver = true;\r\n");
    if (!p.startWithoutJack({}))
        GTEST_SKIP() << "no private mount namespace here";
    // The warning box waits for the user.
    std::string box;
    for (int i = 0; i < 200 && box.empty(); ++i) {
        box = runCommand("xdotool search --name '^No ASIO Driver Founds$' 2>/dev/null");
        box.erase(std::min(box.find('\n'), box.size())); // the first window's id
        if (box.empty())
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(box.empty()) << p.output(1) << p.output(2);
    ASSERT_TRUE(testing_tools::sendReturn(std::stoul(box)));
    EXPECT_EQ(p.waitForExit(10s), earlyExitStatus) << p.output(2);
    EXPECT_NE(p.output(1).find("Unable to find an ASIO driver start without\n"), std::string::npos)
        << p.output(1);
    EXPECT_EQ(p.window(200ms), 0u) << "no window is shown";
}

namespace
{

// A JACK server of the test's own, on the dummy driver, with `ports` playback ports.
class PrivateJackServer
{
public:
    explicit PrivateJackServer(const std::string& suffix, int ports = 2)
        : name("sondrel-player-" + suffix + "-" + std::to_string(getpid())), ports(ports)
    {
    }
    ~PrivateJackServer()
    {
        stop();
        std::remove(log.c_str());
    }
    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    /// Starts it and waits until clients can reach it; false when it did not come up.
    bool start()
    {
        // JACK's machine-wide table holds 8 servers, and servers of other test runs or killed
        // ones may fill it: then free the dead entries and wait a little for a place.
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (attempt > 0) {
                std::system(SONDREL_TEST_TOOLS "/jack-reclaim");
                std::this_thread::sleep_for(3s);
            }
            launch();
            for (int i = 0; i < 100; ++i) {
                if (std::system(("JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" + name +
                                 " jack_lsp >/dev/null 2>&1")
                                    .c_str()) == 0)
                    return true;
                if (testing_tools::readFile(log).find("Too many servers") != std::string::npos)
                    break;
                std::this_thread::sleep_for(100ms);
            }
            stop();
        }
        return false;
    }

    void stop()
    {
        if (jackd <= 0)
            return;
        kill(jackd, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(jackd, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(100ms);
        if (waitpid(jackd, &status, WNOHANG) == 0) {
            kill(jackd, SIGKILL);
            waitpid(jackd, &status, 0);
        }
        jackd = -1;
        // A client still connected when its server went (the program under test) leaves its
        // semaphore file behind, a killed server its own and its socket: jack_sem.UID_NAME_CLIENT,
        // jack_NAME_UID_N.
        const std::string uid = std::to_string(getuid());
        const std::string ours[] = {"jack_sem." + uid + "_" + name + "_",
                                    "jack_" + name + "_" + uid + "_"};
        std::unique_ptr<DIR, int (*)(DIR*)> shm(opendir("/dev/shm"), closedir);
        while (dirent* entry = shm ? readdir(shm.get()) : nullptr)
            for (const std::string& prefix : ours)
                if (std::string(entry->d_name).rfind(prefix, 0) == 0)
                    unlink(("/dev/shm/" + std::string(entry->d_name)).c_str());
    }

    const std::string name;

private:
    void launch()
    {
        jackd = fork();
        if (jackd == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            const std::string playback = std::to_string(ports);
            execlp("jackd", "jackd", "-n", name.c_str(), "-r", "-d", "dummy", "-r", "44100", "-p",
                   "512", "-P", playback.c_str(), "-C", "0", static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    const int ports;
    const std::string log = "/tmp/" + name + ".log";
    pid_t jackd = -1;
};

// The first window whose title is exactly `title`, as xdotool prints its id; empty if none.
std::string windowTitled(const std::string& title)
{
    std::string id = runCommand("xdotool search --name '^" + title + "$' 2>/dev/null");
    id.erase(std::min(id.find('\n'), id.size()));
    return id;
}

} // namespace

TEST(Player, APullOutputThatCannotStartEndsTheProgramBeforeAnyWindow)
{
    // One playback port: the device opens but can't play stereo, so its start fails.
    PrivateJackServer mono("mono", 1);
    ASSERT_TRUE(mono.start());
    setenv("SONDREL_TEST_JACK", mono.name.c_str(), 1);
    PlayerProcess p(PlayerProcess::Output::Capture,
                    "[ASIO]\r\nDriver = " + mono.name + ";\r\nUseASIODriver = true;\r\n");
    p.start({});
    // The error box waits for the user; the main window must not exist meanwhile.
    std::string box;
    for (int i = 0; i < 400 && box.empty() && p.running(); ++i) {
        box = windowTitled("Need 2 channels");
        if (box.empty())
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(box.empty()) << p.output(1) << p.output(2);
    EXPECT_EQ(p.window(0ms), 0u) << "the main window while the start failure is shown";
    EXPECT_NE(p.output(1).find("1 Channels available...\n"), std::string::npos) << p.output(1);
    ASSERT_TRUE(testing_tools::sendReturn(std::stoul(box)));
    EXPECT_EQ(p.waitForExit(10s), earlyExitStatus) << p.output(2);
    EXPECT_EQ(p.output(1).find("ASIO Device Started !"), std::string::npos) << p.output(1);
    EXPECT_EQ(p.window(200ms), 0u) << "no window is shown";
}

// A JACK server of the test's own, stopped while the program plays through it.
class PlayerLosingItsServer : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(jack.start());
        setenv("SONDREL_TEST_JACK", jack.name.c_str(), 1);
    }

    PrivateJackServer jack{"lost"};
    const std::string& server = jack.name;
};

// true: the pull output on the server; false: the push output, through ALSA's jack plugin.
TEST_P(PlayerLosingItsServer, TheLoopGoesOnAndTheWindowStillCloses)
{
    const bool pull = GetParam();
    PlayerProcess p(pull ? PlayerProcess::Output::Capture : PlayerProcess::Output::PacedCapture,
                    pull ? "[ASIO]\r\nDriver = " + server + ";\r\nUseASIODriver = true;\r\n" : "");
    const Tones t = writeTones(p, 1200, 1, 1);
    p.start({t.aPath});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.aPath + "\n")) << p.output(1) << p.output(2);
    ASSERT_NE(p.window(), 0u);
    std::this_thread::sleep_for(500ms);
    const std::string before = p.output(2);

    jack.stop();
    // The output says what happened on standard error, once.
    const std::string said =
        pull ? "JACK server \"" + server + "\" went away" : "): playing on without sound\n";
    EXPECT_TRUE(p.waitForOutput(2, said, 10s)) << p.output(2);
    const std::string after = p.output(2).substr(before.size());
    EXPECT_EQ(after.find(said), after.rfind(said)) << after;
    if (!pull) {
        EXPECT_NE(after.find("Audio output failed ("), std::string::npos) << after;
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(p.running());
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
}

INSTANTIATE_TEST_SUITE_P(Outputs, PlayerLosingItsServer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "PullOutput" : "PushOutput";
                         });

// A process that was stopped (kill -STOP, a debugger's break, a suspended machine) finds its
// device fine when it runs again: continued after two seconds, the push output plays on in real
// time within a second, says nothing failed, and every block still plays in order.
TEST(Player, ThePushOutputPlaysOnAfterTheProcessWasStopped)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    const Tones t = writeTones(p, 300, 1, 1); // five seconds
    p.start({t.aPath});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + t.aPath + "\n")) << p.output(2);
    ASSERT_TRUE(waitForBlocks(p, 60));

    const double seconds = p.capturedAfterAStop(2s);
    EXPECT_GT(seconds, leastPlayedAfterAStop) << "played from 1 s to 3 s after continuing\n"
                                              << p.output(2);
    EXPECT_LT(seconds, 2.5) << "played from 1 s to 3 s after continuing";
    ASSERT_EQ(p.output(2).find("Audio output failed"), std::string::npos) << p.output(2);

    ASSERT_TRUE(waitForBlocks(p, 4 + 300 + 10)) << p.output(2);
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
    const auto labels = labelBlocks(p.capturedBlocks(blockSamples), {{"a", &t.a}}, blockSamples);
    const auto expected = concat({silence(4), toneRange("a", 0, 299)});
    ASSERT_GE(labels.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + expected.size()), expected)
        << summary(labels);
}

namespace
{
// Threads of the process named by the software rasteriser ("llvmpipe-N").
unsigned rasteriserThreads(pid_t pid)
{
    unsigned n = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(tasks.c_str()), closedir);
    if (!dir)
        return 0;
    while (dirent* entry = readdir(dir.get())) {
        std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind("llvmpipe-", 0) == 0)
            ++n;
    }
    return n;
}
} // namespace

TEST(Player, TheSoftwareRasteriserGetsOneThreadUnlessTheUserChoseACount)
{
    struct Case {
        const char* chosen; // null: the variable is not set
        unsigned threads;
    };
    for (const Case c : {Case{nullptr, 1}, Case{"3", 3}}) {
        SCOPED_TRACE(c.chosen ? c.chosen : "not set");
        const char* outer = std::getenv("LP_NUM_THREADS");
        const std::string kept = outer ? outer : "";
        unsetenv("LP_NUM_THREADS");
        PlayerProcess p;
        if (c.chosen)
            p.setEnvironment("LP_NUM_THREADS", c.chosen);
        p.start({});
        ASSERT_NE(p.window(), 0ul) << p.output(2);
        unsigned seen = 0;
        for (int i = 0; i < 100 && seen != c.threads; ++i) {
            std::this_thread::sleep_for(50ms);
            seen = rasteriserThreads(p.processId());
        }
        if (outer)
            setenv("LP_NUM_THREADS", kept.c_str(), 1);
        if (seen == 0 && !c.chosen)
            GTEST_SKIP() << "the X server's OpenGL is not Mesa's software rasteriser";
        EXPECT_EQ(seen, c.threads);
        EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
    }
}
