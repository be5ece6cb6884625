#include "platform/process/Process.h"
#include "platform/window/NativeWindow.h"

#include <gtest/gtest.h>

#include "../tools/AlsaCapture.h"
#include "../tools/ChildProcess.h"
#include "../tools/X11Keys.h"
#include "../tools/X11Stacking.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using testing_tools::alsaFileCaptureConfig;
using testing_tools::ChildProcess;
using testing_tools::readFile;
using testing_tools::waitUntil;

namespace
{

// What a parent process sees of the exit code 57005.
constexpr int earlyExitStatus = 57005 & 0xFF;

struct Received {
    std::vector<std::string> payloads;
    std::vector<std::uintptr_t> values;
} received;

long recordingProcedure(NativeWindowHandle, const WindowMessage& message)
{
    if (message.kind == WindowMessage::HandOff) {
        received.payloads.emplace_back(reinterpret_cast<const char*>(message.lpData),
                                       message.cbData);
        received.values.push_back(message.dwData);
    }
    return 1;
}

class StartupTest : public ::testing::Test
{
protected:
    std::string root, bin, elsewhere, home, run, display;
    Display* peer = nullptr;

    void SetUp() override
    {
        received = Received{};
        char name[] = "/tmp/sondrel-startup-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        bin = root + "/bin";
        elsewhere = root + "/elsewhere";
        home = root + "/home";
        run = root + "/run";
        for (const std::string& folder : {bin, elsewhere, home, run})
            fs::create_directories(folder);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(SONDREL_PROGRAM, bin + "/sondrel");
        std::ofstream(home + "/.asoundrc") << alsaFileCaptureConfig(home + "/out.raw");
        display = std::getenv("DISPLAY");
        // The test itself may act as a running copy: same marker folder as the program.
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        ASSERT_GT(screenSize().width, 0); // the layer's connection and error handler first
        peer = XOpenDisplay(nullptr);
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override
    {
        if (peer)
            XCloseDisplay(peer);
        fs::remove_all(root);
    }

    // Starts sondrel from the folder elsewhere; output goes to <label>.out and <label>.err.
    void start(ChildProcess& child, const std::string& label,
               const std::vector<std::string>& arguments = {},
               const std::vector<std::string>& changes = {})
    {
        std::vector<std::string> argv{bin + "/sondrel"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env{"HOME=" + home, "XDG_RUNTIME_DIR=" + run,
                                     "DISPLAY=" + display};
        env.insert(env.end(), changes.begin(), changes.end());
        ASSERT_TRUE(child.start(argv, env, elsewhere, root + "/" + label + ".out",
                                root + "/" + label + ".err"));
    }

    std::string out(const std::string& label) { return readFile(root + "/" + label + ".out"); }
    std::string err(const std::string& label) { return readFile(root + "/" + label + ".err"); }

    NativeWindowHandle window() { return findWindowByTitle("DERuv98", "sondrel"); }

    // The running copy's window once its loop draws it (SFML has adopted it by then); 0 if
    // that does not happen in time.
    NativeWindowHandle waitForWindow()
    {
        NativeWindowHandle found = 0;
        bool drawn = waitUntil(
            [&] {
                found = window();
                // A point of the margin left of the title, which shows the clear colour.
                return found && pixel(found, 10, 30) == 0x2A2A2Au;
            },
            20000);
        return drawn ? found : 0;
    }

    unsigned long pixel(NativeWindowHandle w, int x, int y)
    {
        XImage* image = XGetImage(peer, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return ~0ul;
        unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return value;
    }

    long pidOf(NativeWindowHandle w)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        if (XGetWindowProperty(peer, w, XInternAtom(peer, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data) {
            pid = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return pid;
    }

    int widthOf(NativeWindowHandle w)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(peer, w, &attributes);
        return attributes.width;
    }

    void writeSettings(const std::string& text) { std::ofstream(bin + "/settings.ini") << text; }

    // The window of the message about an unusable block format, as xdotool names it; empty
    // when none shows in time.
    std::string waitForBlockFormatMessage()
    {
        std::string box;
        waitUntil(
            [&] {
                box = testing_tools::runCommand(
                    "xdotool search --name '^Unusable block format$' 2>/dev/null");
                box.erase(std::min(box.find('\n'), box.size()));
                return !box.empty();
            },
            20000);
        return box;
    }
};

// The exit status of a second copy, while this process's own window takes what it hands over.
int waitPumping(ChildProcess& second)
{
    int status = -1;
    waitUntil(
        [&] {
            pumpNativeMessages();
            return (status = second.wait(0)) != -1;
        },
        20000);
    return status;
}

namespace
{

// The settings file as the program writes it after reading, in this order, the keys of a
// first run with the default output: each stage is one more key stored with its default.
const std::vector<std::string> firstRunStages = {
    "[Signal]\r\n\r\nFrequency = 44100;\r\n",
    "[Signal]\r\n\r\nFrequency = 44100;\r\nRefreshRate = 60;\r\n",
    "[ASIO]\r\n\r\nUseASIODriver = false;\r\n\r\n"
    "[Signal]\r\nFrequency = 44100;\r\nRefreshRate = 60;\r\n",
    "[ASIO]\r\n\r\nUseASIODriver = false;\r\n\r\n[FFT]\r\nSamples = 4096;\r\n\r\n"
    "[Signal]\r\nFrequency = 44100;\r\nRefreshRate = 60;\r\n",
    "[ASIO]\r\n\r\nUseASIODriver = false;\r\n\r\n[FFT]\r\nSamples = 4096;\r\n\r\n"
    "[Signal]\r\nFrequency = 44100;\r\nRefreshRate = 60;\r\n\r\n"
    "[TFTAVRIN]\r\nPreCompute = false;\r\n",
};

// The bytes of a text that strace -xx printed as "\xNN" escapes.
std::string unescape(const std::string& text)
{
    std::string bytes;
    for (std::size_t at = 0; at + 3 < text.size() && text.compare(at, 2, "\\x") == 0; at += 4)
        bytes += char(std::stoi(text.substr(at + 2, 2), nullptr, 16));
    return bytes;
}

// What a program traced by `strace -f -y -xx` wrote to the files whose path holds `marker`,
// one entry per file in the order they were first written.
std::vector<std::string> writesTo(const std::string& trace, const std::string& marker)
{
    std::vector<std::string> names, contents;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t call = line.find("write(");
        const std::size_t path = line.find('<', call);
        const std::size_t pathEnd = line.find(">, \"", path);
        if (call == std::string::npos || path == std::string::npos || pathEnd == std::string::npos)
            continue;
        const std::string name = unescape(line.substr(path + 1, pathEnd - path - 1));
        if (name.find(marker) == std::string::npos)
            continue;
        const std::string bytes = unescape(line.substr(pathEnd + 4));
        const auto known = std::find(names.begin(), names.end(), name);
        if (known == names.end()) {
            names.push_back(name);
            contents.push_back(bytes);
        } else {
            contents[std::size_t(known - names.begin())] += bytes;
        }
    }
    return contents;
}

} // namespace

TEST_F(StartupTest, SettingsAreReadAndWrittenBesideTheProgram)
{
    struct Case {
        const char* what;
        const char* file;   // null: no settings file
        int windowWidth;    // samples per block + 40
        const char* signal; // the [Signal] section the program then writes
    } cases[] = {
        {"first run: the defaults, 735 samples", nullptr, 775,
         "Frequency = 44100;\r\nRefreshRate = 60;\r\n"},
        {"refresh rate 0 keeps 50 blocks per second: 882 samples",
         "[Signal]\r\n\r\nFrequency = 44100;\r\nRefreshRate = 0;\r\n", 922,
         "Frequency = 44100;\r\nRefreshRate = 0;\r\n"},
        {"48000 Hz at 50 blocks per second: 960 samples",
         "[Signal]\r\n\r\nFrequency = 48000;\r\nRefreshRate = 50;\r\n", 1000,
         "Frequency = 48000;\r\nRefreshRate = 50;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(bin + "/settings.ini");
        if (c.file)
            writeSettings(c.file);
        ChildProcess sondrel;
        start(sondrel, "first");
        NativeWindowHandle w = waitForWindow();
        ASSERT_NE(w, 0u) << err("first");
        EXPECT_EQ(widthOf(w), c.windowWidth);
        // Written beside the program, not where it was started: the values it read as they
        // were, and the defaults of the keys it lacked.
        EXPECT_EQ(readFile(bin + "/settings.ini"),
                  "[ASIO]\r\n\r\nUseASIODriver = false;\r\n\r\n[FFT]\r\nSamples = 4096;\r\n\r\n"
                  "[Signal]\r\n" +
                      std::string(c.signal) + "\r\n[TFTAVRIN]\r\nPreCompute = false;\r\n");
        EXPECT_FALSE(fs::exists(elsewhere + "/settings.ini"));
        sondrel.kill();
        EXPECT_EQ(sondrel.wait(10000), 128 + SIGKILL);
        waitUntil([&] { return window() == 0; }, 5000);
    }
}

TEST_F(StartupTest, FirstRunWritesTheDefaultsOnceEachInReadOrderAndASecondRunWritesNothing)
{
    const std::string strace = testing_tools::runCommand("command -v strace | tr -d '\\n'");
    if (strace.empty() || std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is missing or can't trace here";
    const std::string file = bin + "/settings.ini";
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("run " + std::to_string(pass));
        const std::string label = "run" + std::to_string(pass);
        const std::string trace = root + "/" + label + ".trace";
        ChildProcess traced;
        std::vector<std::string> argv{
            strace, "-f",  "-qq", "-e",    "trace=write", "-e",  "signal=none",
            "-y",   "-xx", "-s",  "65536", "-o",          trace, bin + "/sondrel"};
        ASSERT_TRUE(
            traced.start(argv, {"HOME=" + home, "XDG_RUNTIME_DIR=" + run, "DISPLAY=" + display},
                         elsewhere, root + "/" + label + ".out", root + "/" + label + ".err"));
        // By the time the window is drawn every setting has been read.
        NativeWindowHandle w = waitForWindow();
        ASSERT_NE(w, 0u) << err(label);
        ASSERT_GT(pidOf(w), 0);
        kill(pid_t(pidOf(w)), SIGKILL);
        EXPECT_NE(traced.wait(20000), -1);
        waitUntil([&] { return window() == 0; }, 5000);

        const std::vector<std::string> saves = writesTo(readFile(trace), file + ".");
        if (pass == 1) {
            EXPECT_NE(err(label).find("cannot open file : settings.ini\n"), std::string::npos)
                << err(label);
            EXPECT_EQ(saves, firstRunStages);
        } else {
            EXPECT_TRUE(saves.empty()) << saves.size() << " writes, the first:\n" << saves.front();
        }
        EXPECT_EQ(readFile(file), firstRunStages.back());
        EXPECT_FALSE(fs::exists(elsewhere + "/settings.ini"));
    }
}

TEST_F(StartupTest, UnusableBlockFormatStopsWithAMessageNamingBothSettings)
{
    struct Case {
        const char* what;
        const char* file;
    } cases[] = {
        {"44100 samples per block", "[Signal]\r\nFrequency = 44100;\r\nRefreshRate = 1;\r\n"},
        {"0 samples per block", "[Signal]\r\nFrequency = 44100;\r\nRefreshRate = 50000;\r\n"},
        {"a negative rate", "[Signal]\r\nFrequency = -1;\r\nRefreshRate = 60;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSettings(c.file);
        ChildProcess sondrel;
        // No display: the message box prints its text instead of waiting for a click.
        start(sondrel, "refused", {}, {"-DISPLAY"});
        EXPECT_EQ(sondrel.wait(20000), earlyExitStatus);
        std::string message = err("refused");
        EXPECT_NE(message.find("\"Signal/Frequency\""), std::string::npos) << message;
        EXPECT_NE(message.find("\"Signal/RefreshRate\""), std::string::npos) << message;
        EXPECT_NE(message.find("settings.ini"), std::string::npos) << message;
        EXPECT_EQ(window(), 0u);
    }
}

// The leak check at exit names the library of every allocation it reports, and the
// suppressions match by that name: a GL driver unloaded when the message box closed would
// turn its leftovers into leaks of an unknown module. The sanitizer build keeps them loaded.
TEST_F(StartupTest, SanitizerBuildUnloadsNoLibraryBeforeItsEarlyExit)
{
#ifndef SONDREL_SANITIZED_PROGRAM
    GTEST_SKIP() << "only the sanitizer build keeps its libraries loaded";
#endif
    writeSettings("[Signal]\r\nFrequency = 44100;\r\nRefreshRate = 1;\r\n");
    ChildProcess sondrel;
    start(sondrel, "refused", {}, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + root + "/loader"});
    const std::string logName = root + "/loader." + std::to_string(sondrel.id());
    const std::string box = waitForBlockFormatMessage();
    ASSERT_FALSE(box.empty()) << err("refused");
    ASSERT_TRUE(testing_tools::sendReturn(std::stoul(box)));
    ASSERT_EQ(sondrel.wait(20000), earlyExitStatus) << err("refused");

    const std::string log = readFile(logName);
    ASSERT_NE(log.find("libGLX_"), std::string::npos) << "the box drew through a GL driver";
    std::string unloaded;
    for (std::size_t at = log.find("destroying link map"); at != std::string::npos;
         at = log.find("destroying link map", at + 1)) {
        const std::size_t from = log.rfind('\n', at) + 1;
        unloaded += log.substr(from, log.find('\n', at) - from) + "\n";
    }
    EXPECT_EQ(unloaded, "");
}

TEST_F(StartupTest, WithoutADisplayItSaysSoAndStops)
{
    for (const char* change : {"-DISPLAY", "DISPLAY=:9999"}) {
        SCOPED_TRACE(change);
        ChildProcess sondrel;
        start(sondrel, "headless", {}, {change});
        EXPECT_EQ(sondrel.wait(20000), earlyExitStatus) << err("headless");
        EXPECT_NE(err("headless").find("sondrel needs an X display"), std::string::npos)
            << err("headless");
    }
}

TEST_F(StartupTest, SecondCopyHandsItsNamesToTheFirstAndExits)
{
    ChildProcess first;
    start(first, "first");
    ASSERT_NE(waitForWindow(), 0u) << err("first");
    ChildProcess second;
    start(second, "second", {"a.mp3", "b;c.flac", "dir with space/é.wav"});
    EXPECT_EQ(second.wait(20000), earlyExitStatus);
    // Relative names are made absolute against the folder the second copy started in; the
    // ';' inside an argument splits it only at the receiver.
    const std::string expected = "File added to playlist: " + elsewhere + "/a.mp3\n" +
                                 "File added to playlist: " + elsewhere + "/b\n" +
                                 "File added to playlist: c.flac\n" +
                                 "File added to playlist: " + elsewhere + "/dir with space/é.wav\n";
    EXPECT_TRUE(waitUntil([&] { return out("first").find(expected) != std::string::npos; }, 5000))
        << out("first");
    EXPECT_TRUE(first.running());
}

TEST_F(StartupTest, SecondCopyWithoutNamesOnlyBringsTheFirstToFront)
{
    ChildProcess first;
    start(first, "first");
    NativeWindowHandle w = waitForWindow();
    ASSERT_NE(w, 0u) << err("first");
    Window cover = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1280, 1024, 0, 0, 0);
    XMapRaised(peer, cover);
    XSetInputFocus(peer, cover, RevertToParent, CurrentTime);
    XSync(peer, False);
    auto stackingIndex = [&](Window x) { return testing_tools::stackingIndex(peer, x); };
    ASSERT_LT(stackingIndex(w), stackingIndex(cover));

    ChildProcess second;
    start(second, "second");
    EXPECT_EQ(second.wait(20000), earlyExitStatus);
    EXPECT_GT(stackingIndex(w), stackingIndex(cover));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(peer, &focus, &revert);
    EXPECT_EQ(focus, w);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(out("first").find("File added to playlist"), std::string::npos);
    XDestroyWindow(peer, cover);
}

TEST_F(StartupTest, SecondCopyWithoutAWindowToFindExitsWithoutSending)
{
    std::uint32_t error = 1;
    InstanceMarker marker = createInstanceMarker("sondrel", error);
    ASSERT_EQ(error, 0u);
    // Names that can't be handed over are lost: the sender says so. Without names nothing is
    // lost, and it stays silent.
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"a.mp3", "b.flac"},
         "No window of the running sondrel was found: the names will not be played\n"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        ChildProcess second;
        auto started = std::chrono::steady_clock::now();
        start(second, "second", c.arguments);
        EXPECT_EQ(second.wait(20000), earlyExitStatus);
        // Only a short wait for a copy that is still starting.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(err("second"), c.said);
        EXPECT_EQ(out("second"), "");
        EXPECT_EQ(window(), 0u);
    }
    closeInstanceMarker(marker);
}

TEST_F(StartupTest, SecondCopySaysSoWhenTheFirstShowsNoWindowButItsMessage)
{
    // The first copy holds the marker but stops at its message about the block format, so
    // its window never comes.
    writeSettings("[Signal]\r\nFrequency = 44100;\r\nRefreshRate = 1;\r\n");
    ChildProcess first;
    start(first, "first");
    const std::string box = waitForBlockFormatMessage();
    ASSERT_FALSE(box.empty()) << err("first");

    ChildProcess second;
    start(second, "second", {"tone.wav"});
    EXPECT_EQ(second.wait(20000), earlyExitStatus);
    EXPECT_EQ(err("second"),
              "No window of the running sondrel was found: the names will not be played\n");

    ASSERT_TRUE(testing_tools::sendReturn(std::stoul(box)));
    EXPECT_EQ(first.wait(20000), earlyExitStatus) << err("first");
    EXPECT_EQ(out("first").find("tone.wav"), std::string::npos) << out("first");
}

TEST_F(StartupTest, HandOffPayloadIsEachArgumentEndedBySemicolonThenAZeroByte)
{
    std::uint32_t error = 1;
    InstanceMarker marker = createInstanceMarker("sondrel", error);
    ASSERT_EQ(error, 0u);
    registerNativeWindowClass("DERuv98", recordingProcedure);
    NativeWindowHandle w = createNativeWindow("DERuv98", "sondrel", 0, 0, 100, 100);
    ASSERT_NE(w, 0u);
    ChildProcess second;
    start(second, "second", {"a.mp3", "/m/b.flac", "http://h/c.mp3", "odd \xff.wav"});
    const int status = waitPumping(second);
    EXPECT_EQ(status, earlyExitStatus);
    ASSERT_EQ(received.payloads.size(), 1u);
    EXPECT_EQ(received.payloads[0], elsewhere + "/a.mp3;/m/b.flac;http://h/c.mp3;" + elsewhere +
                                        "/odd \xff.wav;" + std::string(1, '\0'));
    EXPECT_EQ(received.values[0], 0u);
    destroyNativeWindow(w);
    closeInstanceMarker(marker);
}

TEST_F(StartupTest, SecondCopyWaitsBrieflyForAFirstCopyThatIsStillStarting)
{
    // The marker is taken long before the window exists; names given meanwhile are not lost.
    std::uint32_t error = 1;
    InstanceMarker marker = createInstanceMarker("sondrel", error);
    ASSERT_EQ(error, 0u);
    ChildProcess second;
    start(second, "second", {"early.wav"});
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    registerNativeWindowClass("DERuv98", recordingProcedure);
    NativeWindowHandle w = createNativeWindow("DERuv98", "sondrel", 0, 0, 100, 100);
    ASSERT_NE(w, 0u);
    const int status = waitPumping(second);
    EXPECT_EQ(status, earlyExitStatus);
    ASSERT_EQ(received.payloads.size(), 1u);
    EXPECT_EQ(received.payloads[0], elsewhere + "/early.wav;" + std::string(1, '\0'));
    destroyNativeWindow(w);
    closeInstanceMarker(marker);
}

TEST_F(StartupTest, SecondCopyRefusesToHandOverMoreThanTheBound)
{
    ChildProcess first;
    start(first, "first");
    ASSERT_NE(waitForWindow(), 0u) << err("first");
    // Nine arguments of 120,000 bytes: more than the 1 MiB a hand-off may carry.
    std::vector<std::string> many(9, std::string(120000, 'x'));
    ChildProcess second;
    start(second, "second", many);
    EXPECT_EQ(second.wait(20000), earlyExitStatus);
    EXPECT_NE(err("second").find("Too many names to hand to the running sondrel"),
              std::string::npos)
        << err("second");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(out("first").find("File added to playlist"), std::string::npos);
}

TEST_F(StartupTest, SecondCopySaysSoWhenAStoppedFirstDoesNotTakeTheNames)
{
    ChildProcess first;
    start(first, "first");
    NativeWindowHandle w = waitForWindow();
    ASSERT_NE(w, 0u) << err("first");
    first.kill(SIGSTOP);
    ChildProcess second;
    auto started = std::chrono::steady_clock::now();
    start(second, "second", {"lost.wav"});
    const int status = second.wait(20000);
    const auto took = std::chrono::steady_clock::now() - started;
    first.kill(SIGCONT);
    EXPECT_EQ(status, earlyExitStatus);
    // The sender gives up after 5 s.
    EXPECT_LT(took, std::chrono::seconds(10));
    const std::string said = err("second");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("The running sondrel did not take the names"), std::string::npos) << said;

    // Continued, the first copy passes over the withdrawn message: the names never reach
    // it, and it still takes the names of the next copy and closes cleanly. (The pause
    // also lets it handle that message before a new sender can reuse the old one's ids.)
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(out("first").find("lost.wav"), std::string::npos) << out("first");
    ChildProcess third;
    start(third, "third", {"next.wav"});
    EXPECT_EQ(third.wait(20000), earlyExitStatus) << err("third");
    EXPECT_EQ(err("third"), "");
    EXPECT_TRUE(waitUntil(
        [&] {
            return out("first").find("File added to playlist: " + elsewhere + "/next.wav\n") !=
                   std::string::npos;
        },
        5000))
        << out("first");
    EXPECT_EQ(out("first").find("lost.wav"), std::string::npos) << out("first");
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(peer, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(peer, w, False, NoEventMask, &e);
    XSync(peer, False);
    EXPECT_EQ(first.wait(20000), 0) << err("first");
}

TEST_F(StartupTest, KilledCopyLeavesNoMarkerBehind)
{
    ChildProcess first;
    start(first, "first");
    ASSERT_NE(waitForWindow(), 0u) << err("first");
    first.kill(SIGKILL);
    EXPECT_EQ(first.wait(10000), 128 + SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return window() == 0; }, 5000));

    ChildProcess next;
    start(next, "next", {"x.wav"});
    NativeWindowHandle w = waitForWindow();
    ASSERT_NE(w, 0u) << err("next");
    EXPECT_EQ(pidOf(w), long(next.id()));
    EXPECT_TRUE(next.running());
}

TEST_F(StartupTest, FilesDroppedOnTheWindowAreTakenInOrder)
{
    ChildProcess first;
    start(first, "first");
    NativeWindowHandle w = waitForWindow();
    ASSERT_NE(w, 0u) << err("first");
    ChildProcess source;
    ASSERT_TRUE(source.start(
        {XDND_DROP, std::to_string(w), "/music/one.wav", "/music/two words.flac", "/music/ü é.mp3"},
        {}, "/", root + "/drop.out", root + "/drop.err"));
    EXPECT_EQ(source.wait(20000), 0) << readFile(root + "/drop.err");
    const std::string expected = "File added to playlist: /music/one.wav\n"
                                 "File added to playlist: /music/two words.flac\n"
                                 "File added to playlist: /music/ü é.mp3\n";
    EXPECT_TRUE(waitUntil([&] { return out("first").find(expected) != std::string::npos; }, 5000))
        << out("first");
}

} // namespace
