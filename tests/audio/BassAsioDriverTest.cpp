/*
 * Exercises BassAsioDriver through init, start, stop, free, ring sizing and its static callback,
 * first against a fake ASIO device list installed per test and then against live JACK servers
 * named by environment variables. The AsioDriver fixture gives every test a fresh settings file,
 * the 44100 Hz, 60 blocks-per-second format and an empty record of message boxes. TearDown frees
 * the device and removes the fake list. Console text is compared through captured and message
 * boxes through the showMessageBox defined here. The JACK tests feed the ring from a FrameLoop
 * thread while a recorder or a clock checks what comes out.
 */
#include "audio/BassAsioDriver.h"

#include "audio/AudioStream.h"
#include "audio/SampleConversion.h"
#include "core/Settings.h"
#include "core/Signal.h"
#include "platform/asio/BassAsio.h"
#include "platform/asio/BassAsioFake.h"
#include "platform/window/MessageBox.h"
#include "tests/tools/JackTestClient.h"

#include <gtest/gtest.h>

#include <SFML/System/Lock.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Message boxes are recorded instead of shown.
struct ShownBox {
    std::string text, caption;
    unsigned icon;
    // Compares all three fields, so EXPECT_EQ on vectors of boxes checks text, caption and icon
    // together.
    bool operator==(const ShownBox& o) const
    {
        return text == o.text && caption == o.caption && icon == o.icon;
    }
};
// Cleared in SetUp, so each test sees only the boxes it caused.
static std::vector<ShownBox> shownBoxes;

// Lets gtest print a box when a vector comparison fails.
std::ostream& operator<<(std::ostream& os, const ShownBox& b)
{
    return os << "[" << b.caption << ": " << b.text << " (" << b.icon << ")]";
}

// Defined at global scope with the platform signature, so the driver's calls land here and are
// appended instead of opening a window.
void showMessageBox(const std::string& text, const std::string& caption, unsigned icon)
{
    shownBoxes.push_back({text, caption, icon});
}

namespace
{

using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time in fractional seconds, used by the pace and timeout checks.
double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Copies the whole file byte for byte, so the CRLF line ends written by the settings code can
    // be matched exactly.
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own settings file, the initial block format of the program (44100 Hz at
// 60 blocks per second) and no message box shown yet.
class AsioDriver : public ::testing::Test
{
protected:
    // Named after the running test, so tests never share or inherit a settings file.
    std::string settingsFile;

    void SetUp() override
    {
        settingsFile = std::string(SONDREL_BINARY_DIR) + "/asio-driver-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        // Removed before loading, so the settings start from an absent file rather than from an
        // earlier run's values.
        std::remove(settingsFile.c_str());
        settings().values.clear();
        // Whatever loading prints to stderr is captured and thrown away, keeping it out of the
        // test output and out of later captures.
        testing::internal::CaptureStderr();
        settings().load(settingsFile.c_str());
        testing::internal::GetCapturedStderr();
        // A fatal failure here stops the test before its body runs; 44100 / 60 gives 735-sample
        // blocks.
        ASSERT_TRUE(Signal::setFormat(44100, 60));
        shownBoxes.clear();
        // A test that sets JACK_DEFAULT_SERVER would otherwise change which server later tests
        // find.
        unsetenv("JACK_DEFAULT_SERVER");
    }

    void TearDown() override
    {
        // The device is freed before the fake list goes away, even when a test's driver was never
        // freed.
        BASS_ASIO_Free();
        fakeAsioRemove();
        std::remove(settingsFile.c_str());
    }
};

// Runs `body` and returns what it wrote to standard output and standard error.
template <class F> std::pair<std::string, std::string> captured(F body)
{
    // Stdout is read back before stderr; an ASSERT inside body only leaves body, so the failure
    // still counts and both captures are still closed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    std::string out = testing::internal::GetCapturedStdout();
    return {out, testing::internal::GetCapturedStderr()};
}

// Kept word for word as the driver prints and shows it.
const std::string missingText =
    "The ASIO driver selected in the settings file doesn't exists, now load default driver";

// Pushes blocks the way the frame loop does: when the ring has no room for a block, sleep
// about a tenth of a block and try again.
class FrameLoop
{
public:
    explicit FrameLoop(AudioStream& ring) : ring(ring) {}
    // Joining in the destructor matters: a test that leaves early through a failed ASSERT would
    // otherwise destroy a joinable thread, which terminates the program.
    ~FrameLoop() { finish(); }

    // Silence until `dataFrom` is set, then blocks made by `make(block, left, right)`.
    template <class Make> void run(Make make)
    {
        // The lambda copies make; left and right persist across passes, so a refused block is
        // offered again unchanged on the next pass.
        worker = std::thread([this, make] {
            Signal left, right;
            unsigned block = 0;
            while (!done) {
                if (dataFrom)
                    make(block, left, right);
                bool pushed;
                {
                    // The ring's lock is held only for the push; sleeping outside it leaves the
                    // callback free to drain the ring.
                    sf::Lock lock(ring);
                    pushed = ring.pushStereo(left, right);
                }
                if (!pushed) {
                    // The division is integer: at 44100 Hz, 100000 / 44100 is 2, times 735 samples
                    // gives 1470 microseconds, against a block of about 16.7 milliseconds.
                    std::this_thread::sleep_for(
                        std::chrono::microseconds(100000 / Signal::frequency * Signal::size));
                    continue;
                }
                // Only accepted data blocks advance the number, so block 0 is the first data block
                // to reach the ring, matching the expectation lambda that splits a sample number n
                // into n / size and n % size.
                if (dataFrom)
                    ++block;
                // Counts every accepted block, silence included; the pace tests divide its growth
                // by elapsed time.
                ++pushedBlocks;
            }
        });
    }
    void finish()
    {
        // A second call finds the thread no longer joinable and returns at once.
        done = true;
        if (worker.joinable())
            worker.join();
    }

    // dataFrom switches the worker from silence to generated blocks; pushedBlocks is read by the
    // tests while the worker runs.
    std::atomic<bool> dataFrom{false};
    std::atomic<unsigned> pushedBlocks{0};

private:
    AudioStream& ring;
    std::atomic<bool> done{false};
    std::thread worker;
};

void fillWithSilence(AudioStream& ring)
{
    Signal left, right;
    // Pushes default-constructed blocks until pushStereo refuses one, leaving the ring full.
    while (ring.pushStereo(left, right)) {
    }
}

// A sample of block `block` at index `i`: a ramp that never converts to 0 at a block start.
float testSample(unsigned block, unsigned i, bool right)
{
    // Worked values: block 0, i 0 gives (0 % 997 + 1) / 1000 = 0.001; the position wraps every 997
    // samples, so values run from 0.001 to 0.997, and the right channel is their negation.
    const float x = static_cast<float>((block * Signal::size + i) % 997 + 1) / 1000.0f;
    return right ? -x : x;
}

} // namespace

// ---- Initialisation on a fake device list ----

TEST_F(AsioDriver, EmptySettingAdoptsTheFirstDeviceAndStoresItsName)
{
    // Devices are listed in this order, so Alpha is device 0 and Beta device 1.
    fakeAsioInstall({{"Alpha"}, {"Beta"}});
    BassAsioDriver driver;
    bool ok = false;
    const auto [out, err] = captured([&] { ok = driver.init(44100); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(driver.initialised);
    EXPECT_EQ(out, "Looking for ASIO drivers available...\n"
                   "Device 0\n  Name: Alpha\n  Driver: fake\n"
                   "Device 1\n  Name: Beta\n  Driver: fake\n"
                   "2 Driver(s) available\n"
                   "ASIO Rate set to 44100\n");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(shownBoxes.empty());
    // Index of the device the fake has open; after a free the tests expect -1.
    EXPECT_EQ(fakeAsioOpenDevice(), 0);
    EXPECT_EQ(settings().value("ASIO/Driver").toString(), "Alpha");
    // The adopted name is also written to the file, in its section with CRLF line ends.
    EXPECT_NE(fileText(settingsFile).find("[ASIO]\r\n\r\nDriver = Alpha;\r\n"), std::string::npos)
        << fileText(settingsFile);
}

TEST_F(AsioDriver, TheLastDeviceOfTheChosenNameWins)
{
    struct Case {
        std::string setting;
        std::vector<FakeAsioDevice> devices;
        int opened;
    };
    // Expected indices: two Twins open 1; an empty setting adopts the first name, Twin, and still
    // opens the later Twin at 1; with Twin at 0 and 2 and twin at 3, the match is case-sensitive
    // and opens 2; a single Other opens 1.
    const Case cases[] = {
        {"Twin", {{"Twin"}, {"Twin"}}, 1},
        {"", {{"Twin"}, {"Twin"}}, 1},
        {"Twin", {{"Twin"}, {"Other"}, {"Twin"}, {"twin"}}, 2},
        {"Other", {{"Twin"}, {"Other"}, {"Twin"}}, 1},
    };
    for (const Case& c : cases) {
        // An empty case removes the key, so the driver sees no setting at all rather than an empty
        // string.
        if (!c.setting.empty())
            setSetting("ASIO/Driver", Variant(c.setting));
        else
            settings().values.erase("ASIO/Driver");
        fakeAsioInstall(c.devices);
        {
            BassAsioDriver driver;
            const auto [out, err] = captured([&] { EXPECT_TRUE(driver.init(44100)); });
            EXPECT_EQ(fakeAsioOpenDevice(), c.opened) << "setting '" << c.setting << "'";
            EXPECT_EQ(settings().value("ASIO/Driver").toString(),
                      c.setting.empty() ? c.devices[0].name : c.setting);
            EXPECT_TRUE(shownBoxes.empty());
        }
        EXPECT_EQ(fakeAsioOpenDevice(), -1) << "the destructor frees the device";
    }
}

TEST_F(AsioDriver, AnUnknownNameWarnsAndOpensTheFirstDeviceKeepingTheSetting)
{
    setSetting("ASIO/Driver", Variant("Nowhere"));
    // Snapshot taken before init, to show that the fallback leaves the settings file untouched.
    const std::string before = fileText(settingsFile);
    fakeAsioInstall({{"Alpha"}, {"Beta"}});
    BassAsioDriver driver;
    bool ok = false;
    const auto [out, err] = captured([&] { ok = driver.init(44100); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(shownBoxes, (std::vector<ShownBox>{{missingText, "Missing ASIO Driver", 0x30}}));
    // The warning sits between the device count and the rate line, so it comes before the rate is
    // set.
    EXPECT_NE(out.find("2 Driver(s) available\n" + missingText + "\nASIO Rate set to 44100\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(fakeAsioOpenDevice(), 0);
    EXPECT_EQ(settings().value("ASIO/Driver").toString(), "Nowhere");
    EXPECT_EQ(fileText(settingsFile), before);
}

TEST_F(AsioDriver, NoDeviceWarnsAndFails)
{
    fakeAsioInstall({});
    BassAsioDriver driver;
    bool ok = true;
    const auto [out, err] = captured([&] { ok = driver.init(44100); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(driver.initialised);
    EXPECT_EQ(out, "Looking for ASIO drivers available...\n0 Driver(s) available\n"
                   "Unable to find an ASIO driver start without\n");
    EXPECT_EQ(shownBoxes,
              (std::vector<ShownBox>{{"Unable to find an ASIO driver, now start without",
                                      "No ASIO Driver Founds", 0x30}}));
}

TEST_F(AsioDriver, InitFailureShowsTheMessageOfItsCode)
{
    struct Case {
        int code;
        std::string message;
    };
    // Codes paired with their texts; -1 and 6 expect nothing after the prefix.
    const Case cases[] = {
        {3, "The driver could not be initialized."},
        {14, "A device has already been initialized. You must call BASS_ASIO_Free before you can "
             "initialize again."},
        {23, "The device number specified is invalid."},
        {-1, ""},
        {6, ""},
    };
    for (const Case& c : cases) {
        shownBoxes.clear();
        // The code in the fifth place is the one init is expected to fail with.
        fakeAsioInstall({{"Alpha", 4, 44100, 512, c.code}});
        BassAsioDriver driver;
        bool ok = true;
        const auto [out, err] = captured([&] { ok = driver.init(44100); });
        const std::string text = "Error BASS ASIO initialisation failed: " + c.message;
        EXPECT_FALSE(ok) << c.code;
        EXPECT_FALSE(driver.initialised);
        EXPECT_EQ(err, text + "\n");
        EXPECT_EQ(shownBoxes, (std::vector<ShownBox>{{text, "BASS ASIO Init Error", 0x10}}));
        // A failed init never reaches setting the rate.
        EXPECT_EQ(out.find("ASIO Rate"), std::string::npos);
    }
}

TEST_F(AsioDriver, SecondInitIsRefusedAndTheFirstStays)
{
    fakeAsioInstall({{"Alpha"}, {"Beta"}});
    setSetting("ASIO/Driver", Variant("Beta"));
    BassAsioDriver driver;
    // An ASSERT inside the lambda leaves only the lambda; the test goes on but is already marked
    // failed.
    captured([&] { ASSERT_TRUE(driver.init(44100)); });
    bool ok = true;
    const auto [out, err] = captured([&] { ok = driver.init(44100); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Error BASS ASIO already initialized !\n");
    EXPECT_TRUE(driver.initialised);
    // Device 1, Beta, is still the open one after the refused call.
    EXPECT_EQ(fakeAsioOpenDevice(), 1);
}

// Three blocks, or two device periods and the block on its way, in whole blocks.
TEST_F(AsioDriver, TheRingHoldsThreeBlocksOrTwoPeriodsAndABlock)
{
    struct Row {
        double rate;
        unsigned period;
        unsigned blocks;
    };
    // 735-sample blocks at 44100 Hz, 800 at 48000 Hz (60 blocks per second).
    const Row rows[] = {{44100, 256, 3},  {44100, 512, 3},  {44100, 735, 3},  {44100, 736, 4},
                        {48000, 1024, 4}, {48000, 2048, 7}, {48000, 8192, 22}};
    for (const Row& row : rows) {
        FakeAsioDevice device{"Alpha"};
        device.rate = row.rate;
        device.period = row.period;
        fakeAsioInstall({device});
        Signal::setFormat(unsigned(row.rate), 60);
        BassAsioDriver driver;
        captured([&] { ASSERT_TRUE(driver.init(unsigned(row.rate))); });
        // Capacity counts the samples of both channels, hence 2 × blocks × Signal::size; 3 blocks
        // at 44100 Hz is 4410.
        EXPECT_EQ(driver.ringCapacity(), 2 * row.blocks * Signal::size)
            << row.rate << " Hz, period " << row.period;
        // Each row frees its device and removes the fake list itself, since TearDown runs only
        // once, at the end.
        driver.free();
        fakeAsioRemove();
    }
    // A driver that was never initialised still reports three blocks at the current format.
    BassAsioDriver closed;
    Signal::setFormat(44100, 60);
    EXPECT_EQ(closed.ringCapacity(), 6 * Signal::size) << "three blocks before init";
}

TEST_F(AsioDriver, ARefusedRateMakesTheBlockFormatFollowTheDevice)
{
    // The third value is the fake device's rate, which is not 44100.
    fakeAsioInstall({{"Studio", 4, 48000}});
    BassAsioDriver driver;
    bool ok = false;
    const auto [out, err] = captured([&] { ok = driver.init(Signal::frequency); });
    EXPECT_TRUE(ok);
    EXPECT_NE(out.find("\nWarning: Cannot set ASIO sample rate to 44100Hz, this will reconfigure "
                       "alls signals frequency at 48000Hz now\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("ASIO Rate set to"), std::string::npos);
    // The block format now follows the device: 48000 / 60 = 800 samples, with the refresh rate
    // unchanged.
    EXPECT_EQ(Signal::frequency, 48000u);
    EXPECT_EQ(Signal::refreshRate, 60u);
    EXPECT_EQ(Signal::size, 800u);
}

// A device rate whose blocks the analysis can't take: playing on at the old rate would play at
// the wrong speed, so the output is not used.
TEST_F(AsioDriver, ADeviceRateWithoutUsableBlocksFails)
{
    // 50 blocks per second gives 44100 / 50 = 882 samples, checked unchanged after the failure.
    ASSERT_TRUE(Signal::setFormat(44100, 50));
    fakeAsioInstall({{"Studio", 4, 192000}}); // 3840 samples per block
    BassAsioDriver driver;
    bool ok = true;
    const auto [out, err] = captured([&] { ok = driver.init(44100); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(driver.initialised);
    EXPECT_EQ(err, "Error the ASIO device rate 192000Hz does not give usable blocks at 50 blocks "
                   "per second (\"Signal/RefreshRate\")\n");
    // The format is left as it was, and no device stays open.
    EXPECT_EQ(Signal::frequency, 44100u);
    EXPECT_EQ(Signal::size, 882u);
    EXPECT_EQ(fakeAsioOpenDevice(), -1);
}

// ---- Start, stop and free on a fake device list ----

TEST_F(AsioDriver, StartListsTheChannelsAndPlaysThePairFromTheRing)
{
    // A four-channel device, listed as ports Card:playback_1 to Card:playback_4.
    fakeAsioInstall({{"Card", 4}});
    AudioStream ring(6 * Signal::size);
    BassAsioDriver driver;
    captured([&] { ASSERT_TRUE(driver.init(44100)); });
    Signal left, right;
    for (unsigned i = 0; i < Signal::size; ++i) {
        left.samples[i] = testSample(0, i, false);
        right.samples[i] = testSample(0, i, true);
    }
    // One full block is queued before start, so the first pull plays known samples.
    ASSERT_TRUE(ring.pushStereo(left, right));

    bool ok = false;
    const auto [out, err] = captured([&] { ok = driver.start(&ring); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(driver.started);
    EXPECT_EQ(out, "Looking for Channels available...\n"
                   "Device ID: 0\n  Name: Card:playback_1\n  Group: 0\n"
                   "Device ID: 1\n  Name: Card:playback_2\n  Group: 0\n"
                   "Device ID: 2\n  Name: Card:playback_3\n  Group: 0\n"
                   "Device ID: 3\n  Name: Card:playback_4\n  Group: 0\n"
                   "4 Channels available...\n"
                   "ASIO Device Started !\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(driver.leftChannel, 0u);
    EXPECT_EQ(driver.rightChannel, 1u);
    EXPECT_EQ(settings().value("ASIO/ChannelLeftID").toString(), "0");
    EXPECT_EQ(settings().value("ASIO/ChannelRightID").toString(), "1");
    // With no channel settings the pair is 0 and 1, and those values are written back to the
    // settings.
    EXPECT_EQ(fakeAsioStartedChannels(), (std::vector<unsigned>{0, 1}));

    // Pulls 256 frames, one float vector per started channel.
    const auto outs = fakeAsioPull(256);
    ASSERT_EQ(outs.size(), 2u);
    for (unsigned i = 0; i < 256; ++i) {
        // Each sample passes through the 16-bit output conversion and is scaled by 1/32768,
        // compared exactly.
        ASSERT_EQ(outs[0][i], toOutputSample(left.samples[i]) / 32768.0f) << i;
        ASSERT_EQ(outs[1][i], toOutputSample(right.samples[i]) / 32768.0f) << i;
    }
    // The ring holds interleaved stereo values: 735 − 256 = 479 frames remain, which is 958
    // values.
    EXPECT_EQ(ring.fill, 2 * (Signal::size - 256));
}

TEST_F(AsioDriver, ChannelSettingsChooseThePairOrFallBackToOneAndZero)
{
    struct Case {
        int left, right;
        unsigned leftUsed, rightUsed;
        const char* err;
    };
    // On a four-channel device, IDs 0 to 3 are valid. An out-of-range or negative ID on either
    // side falls back to 0 and 1 silently, while the same ID on both sides falls back with an
    // error line.
    const Case cases[] = {
        {2, 3, 2, 3, ""},
        {3, 2, 3, 2, ""},
        {0, 5, 0, 1, ""},
        {4, 1, 0, 1, ""},
        {-1, 1, 0, 1, ""},
        {2, 2, 0, 1,
         "Error \"ASIO/ChannelLeftID\" and \"ASIO/ChannelRightID\" name the same channel 2, using "
         "channels 0 and 1\n"},
    };
    for (const Case& c : cases) {
        setSetting("ASIO/ChannelLeftID", Variant(c.left));
        setSetting("ASIO/ChannelRightID", Variant(c.right));
        fakeAsioInstall({{"Card", 4}});
        AudioStream ring(6 * Signal::size);
        BassAsioDriver driver;
        const auto [out, err] = captured([&] {
            ASSERT_TRUE(driver.init(44100));
            ASSERT_TRUE(driver.start(&ring));
        });
        EXPECT_EQ(driver.leftChannel, c.leftUsed) << c.left << " " << c.right;
        EXPECT_EQ(driver.rightChannel, c.rightUsed) << c.left << " " << c.right;
        EXPECT_EQ(fakeAsioStartedChannels(), (std::vector<unsigned>{c.leftUsed, c.rightUsed}));
        EXPECT_EQ(err, c.err);
        // The fallback applies only to playback; the stored IDs stay as the test set them.
        EXPECT_EQ(settings().value("ASIO/ChannelLeftID").toInt(), c.left) << "settings unchanged";
        EXPECT_EQ(settings().value("ASIO/ChannelRightID").toInt(), c.right);
    }
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(AsioDriver, AOneChannelDeviceCantPlayStereo)
{
    fakeAsioInstall({{"Mono", 1}});
    AudioStream ring(6 * Signal::size);
    BassAsioDriver driver;
    bool ok = true;
    const auto [out, err] = captured([&] {
        ASSERT_TRUE(driver.init(44100));
        ok = driver.start(&ring);
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(driver.started);
    EXPECT_NE(
        out.find("Device ID: 0\n  Name: Mono:playback_1\n  Group: 0\n1 Channels available...\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("Started"), std::string::npos);
    EXPECT_EQ(shownBoxes, (std::vector<ShownBox>{{"Error the driver not provide stereo channels",
                                                  "Need 2 channels", 0x10}}));
    // Refused before any channel is started.
    EXPECT_TRUE(fakeAsioStartedChannels().empty());
}

TEST_F(AsioDriver, StartFailureShowsTheMessageOfItsCode)
{
    struct Case {
        int code;
        std::string message;
    };
    const Case cases[] = {
        {8, "BASS_ASIO_Init has not been successfully called."},
        {14, "The device has already been started."},
        {18, "No channels have been enabled."},
        {-1, "Some other mystery problem!"},
        {3, ""},
    };
    for (const Case& c : cases) {
        shownBoxes.clear();
        // The sixth value is the code start is expected to fail with; init still succeeds.
        fakeAsioInstall({{"Card", 4, 44100, 512, 0, c.code}});
        AudioStream ring(6 * Signal::size);
        BassAsioDriver driver;
        bool ok = true;
        const auto [out, err] = captured([&] {
            ASSERT_TRUE(driver.init(44100));
            ok = driver.start(&ring);
        });
        EXPECT_FALSE(ok) << c.code;
        EXPECT_FALSE(driver.started);
        // The same message goes to stderr and into the box; code 3 expects an empty one.
        EXPECT_EQ(err, "Can't start ASIO device: " + c.message + "\n");
        EXPECT_EQ(shownBoxes,
                  (std::vector<ShownBox>{{c.message, "Can't start ASIO device", 0x10}}));
        EXPECT_EQ(out.find("ASIO Device Started !"), std::string::npos);
    }
}

TEST_F(AsioDriver, StopAndFree)
{
    fakeAsioInstall({{"Card", 4}});
    AudioStream ring(6 * Signal::size);
    BassAsioDriver driver;
    // Stopping before init only prints the error; freeing before init must also be harmless.
    auto [out, err] = captured([&] { driver.stop(); });
    EXPECT_EQ(err, "Error you must initialize ASIO driver before use it\n");
    driver.free(); // nothing to free

    captured([&] {
        ASSERT_TRUE(driver.init(44100));
        ASSERT_TRUE(driver.start(&ring));
    });
    std::tie(out, err) = captured([&] { driver.stop(); });
    EXPECT_EQ(out, "ASIO Device Stopped !\n");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(driver.started);
    EXPECT_TRUE(driver.initialised);
    // A stopped device delivers no channel data.
    EXPECT_TRUE(fakeAsioPull(16).empty());
    std::tie(out, err) = captured([&] { driver.stop(); });
    EXPECT_EQ(out + err, "") << "stopping a stopped device does nothing";

    // The channels were reset: starting again sets them up anew.
    captured([&] { ASSERT_TRUE(driver.start(&ring)); });
    EXPECT_EQ(fakeAsioPull(16).size(), 2u);
    driver.free();
    EXPECT_FALSE(driver.initialised);
    EXPECT_FALSE(driver.started);
    // After free, both flags are cleared and the fake reports no open device.
    EXPECT_EQ(fakeAsioOpenDevice(), -1);
}

// ---- The callback ----

TEST_F(AsioDriver, CallbackReportsAShortRing)
{
    AudioStream ring(6 * Signal::size);
    ring.reportShortages = true; // the frame loop has pushed
    std::vector<short> values(300);
    // Values i × 7 − 1000 are distinct and never zero, so any misplaced copy shows.
    for (unsigned i = 0; i < values.size(); ++i)
        values[i] = static_cast<short>(i * 7 - 1000);
    ASSERT_EQ(ring.write(values.data(), 300), 300u);
    std::vector<short> buffer(512, 12345);
    std::uint32_t got = 0;
    auto [out, err] =
        captured([&] { got = BassAsioDriver::asioProc(false, 0, buffer.data(), 1024, &ring); });
    // 600 bytes are the 300 values copied; the report counts the other 1024 − 600 = 424.
    EXPECT_EQ(got, 600u);
    EXPECT_EQ(err, "Critical here: ASIO fill 424 bytes with silence\n");
    EXPECT_EQ(std::vector<short>(buffer.begin(), buffer.begin() + 300), values);
    EXPECT_EQ(buffer[300], 12345) << "nothing written past what the ring held";

    std::tie(out, err) =
        captured([&] { got = BassAsioDriver::asioProc(false, 0, buffer.data(), 1024, &ring); });
    // An empty ring returns nothing and gives a different report.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(err, "Critical here: ASIO want 1024 but there is no data in queue\n");

    ASSERT_EQ(ring.write(values.data(), 300), 300u);
    std::tie(out, err) =
        captured([&] { got = BassAsioDriver::asioProc(false, 0, buffer.data(), 400, &ring); });
    // 400 bytes take 200 of the 300 values, leaving 100, and a full answer prints nothing.
    EXPECT_EQ(got, 400u);
    EXPECT_EQ(out + err, "");
    EXPECT_EQ(ring.fill, 100u);
}

// The device starts before the window is built and may drain the silence ahead meanwhile:
// nothing is lost, so nothing is reported until the frame loop feeds the ring.
TEST_F(AsioDriver, CallbackReportsNoShortageBeforeTheFrameLoopsFirstPush)
{
    AudioStream ring(6 * Signal::size);
    fillWithSilence(ring);
    EXPECT_FALSE(ring.reportShortages);
    // Room for the whole ring plus 512 more values; the request below is twice that, in bytes.
    std::vector<short> buffer(ring.capacity + 512, 1);
    std::uint32_t got = 0;
    auto [out, err] = captured([&] {
        got = BassAsioDriver::asioProc(false, 0, buffer.data(), 2 * (ring.capacity + 512), &ring);
    });
    // Only what the ring held comes back, its whole capacity in bytes, with no report.
    EXPECT_EQ(got, 2 * ring.capacity);
    EXPECT_EQ(out + err, "");
    std::tie(out, err) =
        captured([&] { got = BassAsioDriver::asioProc(false, 0, buffer.data(), 1024, &ring); });
    EXPECT_EQ(got, 0u);
    // An empty ring stays quiet too while reportShortages is false.
    EXPECT_EQ(out + err, "");
}

TEST_F(AsioDriver, CallbackForAnInputChannelReturnsAtOnceWithoutTheLock)
{
    AudioStream ring(6 * Signal::size);
    fillWithSilence(ring);
    std::vector<short> buffer(512, 1);
    // This thread holds the lock, so a callback that tried to lock would block.
    ring.lock(); // held by "the frame loop"
    auto call = std::async(std::launch::async, [&] {
        return BassAsioDriver::asioProc(true, 0, buffer.data(), 1024, &ring);
    });
    // Two seconds bound the wait, and unlocking before get lets a blocked call finish instead of
    // hanging the test.
    const bool returned = call.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    ring.unlock();
    EXPECT_TRUE(returned);
    EXPECT_EQ(call.get(), 0u);
    // Neither the buffer nor the ring was touched.
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(ring.fill, ring.capacity);
}

// ---- On real JACK servers ----

// Blocks pushed into the ring come out of the chosen playback ports, value / 32768 of the
// 16-bit conversion, bit for bit.
TEST_F(AsioDriver, JackAt44100PlaysTheRingExactlyOnTheChosenPorts)
{
    // The server's name comes from the environment and is chosen by setting ASIO/Driver to it.
    const std::string server = testEnvironment("SONDREL_TEST_JACK");
    setSetting("ASIO/Driver", Variant(server));
    // Zero-based IDs 2 and 3 appear as the server's playback_3 and playback_4 ports.
    setSetting("ASIO/ChannelLeftID", Variant(2));
    setSetting("ASIO/ChannelRightID", Variant(3));
    // Outlives the driver, as in the program. Half a second of room instead of the program's
    // three blocks, so that a busy test machine can't starve it: this is about the transport.
    const unsigned ringBlocks = 30;
    // 2 × 30 × 735 = 44100 values, 22050 stereo frames.
    AudioStream ring(2 * ringBlocks * Signal::size);
    BassAsioDriver driver;
    std::string out;
    std::tie(out, std::ignore) = captured([&] { ASSERT_TRUE(driver.init(Signal::frequency)); });
    EXPECT_NE(out.find("\nASIO Rate set to 44100\n"), std::string::npos) << out;
    EXPECT_EQ(Signal::size, 735u);
    EXPECT_TRUE(shownBoxes.empty());

    // The ring starts full of silence, so the device has data from its first period.
    fillWithSilence(ring);
    std::tie(out, std::ignore) = captured([&] { ASSERT_TRUE(driver.start(&ring)); });
    EXPECT_NE(out.find("Device ID: 2\n  Name: system:playback_3\n  Group: 0\n"), std::string::npos);
    EXPECT_NE(out.find("4 Channels available...\nASIO Device Started !\n"), std::string::npos);

    // Each chosen port must have exactly one connection, from the driver's output, and the
    // unchosen ports none.
    const auto toLeft = jackConnections(server, "system:playback_3");
    const auto toRight = jackConnections(server, "system:playback_4");
    ASSERT_EQ(toLeft.size(), 1u);
    ASSERT_EQ(toRight.size(), 1u);
    EXPECT_TRUE(jackConnections(server, "system:playback_1").empty());
    EXPECT_TRUE(jackConnections(server, "system:playback_2").empty());

    testing::internal::CaptureStderr(); // shortfall lines, if the machine stalls
    FrameLoop loop(ring);
    // Block and index feed testSample, so every recorded sample can be predicted from its
    // position.
    loop.run([](unsigned block, Signal& left, Signal& right) {
        for (unsigned i = 0; i < Signal::size; ++i) {
            left.samples[i] = testSample(block, i, false);
            right.samples[i] = testSample(block, i, true);
        }
    });
    JackRecorder recorder(server, 2);
    ASSERT_TRUE(recorder.ok());
    // The recorder listens to the driver's two output ports directly.
    ASSERT_TRUE(recorder.connect(toLeft[0], 0));
    ASSERT_TRUE(recorder.connect(toRight[0], 1));
    // Silence has to be flowing before data is switched on.
    ASSERT_TRUE(recorder.waitFor(4096, 10));
    loop.dataFrom = true;
    // The silence still queued plays first, then a second of data.
    ASSERT_TRUE(recorder.waitFor(recorder.frames() + ringBlocks * Signal::size + 44100, 20));
    const auto l = recorder.take(0);
    const auto r = recorder.take(1);
    // The loop stops only after the recording is taken, and the stderr capture closes after that,
    // so any shortfall lines go into the failure message.
    loop.finish();
    const std::string err = testing::internal::GetCapturedStderr();

    std::size_t compared = 0;
    const std::string diff = compareRecording(
        {l, r},
        [](std::size_t n, unsigned ch) {
            // n / Signal::size and n % Signal::size split n into block and index as the frame loop
            // numbered them; channel 1 is the right one.
            return toOutputSample(testSample(n / Signal::size, n % Signal::size, ch == 1)) /
                   32768.0f;
        },
        recorder.period(), 2, &compared);
    EXPECT_EQ(diff, "") << err;
    // More than 20000 compared samples shows that real data was checked, not just silence.
    EXPECT_GT(compared, 20000u) << "the data reached the recorder";
}

TEST_F(AsioDriver, JackAt48000MakesTheBlocksFollowTheServer)
{
    const std::string server = testEnvironment("SONDREL_TEST_JACK_48000");
    setSetting("ASIO/Driver", Variant(server));
    // Made after init because the block size changes; declared before the driver, so it is
    // destroyed after it.
    std::unique_ptr<AudioStream> ring; // made at the device's format; outlives the driver
    BassAsioDriver driver;
    std::string out;
    std::tie(out, std::ignore) = captured([&] { ASSERT_TRUE(driver.init(Signal::frequency)); });
    EXPECT_NE(out.find("\nWarning: Cannot set ASIO sample rate to 44100Hz, this will reconfigure "
                       "alls signals frequency at 48000Hz now\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Signal::frequency, 48000u);
    EXPECT_EQ(Signal::refreshRate, 60u);
    EXPECT_EQ(Signal::size, 800u);

    // The ring at the new format is drained at the server's pace.
    ring = std::make_unique<AudioStream>(6 * Signal::size);
    fillWithSilence(*ring);
    captured([&] { ASSERT_TRUE(driver.start(ring.get())); });
    FrameLoop loop(*ring);
    // Blocks of silence only: the test measures pace, not content.
    loop.run([](unsigned, Signal&, Signal&) {});
    // 200 ms lets the loop settle before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned before = loop.pushedBlocks;
    const auto t = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Pushes per second follow how fast the server drains the ring; 60 are expected, with 40 to 80
    // allowed.
    const double rate = (loop.pushedBlocks - before) / secondsSince(t);
    loop.finish();
    EXPECT_GT(rate, 40);
    EXPECT_LT(rate, 80);
}

TEST_F(AsioDriver, JackEmptySettingStoresTheDefaultServersName)
{
    const std::string server = testEnvironment("SONDREL_TEST_JACK");
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    BassAsioDriver driver;
    std::string out;
    std::tie(out, std::ignore) = captured([&] { ASSERT_TRUE(driver.init(44100)); });
    // rfind from position 0 can only match at position 0, so the output has to begin with this
    // text.
    EXPECT_EQ(out.rfind("Looking for ASIO drivers available...\nDevice 0\n  Name: " + server +
                            "\n  Driver: libjack.so.0\n",
                        0),
              0u)
        << out;
    EXPECT_TRUE(shownBoxes.empty());
    EXPECT_EQ(settings().value("ASIO/Driver").toString(), server);
    // The default server's name is persisted as the driver setting.
    EXPECT_NE(fileText(settingsFile).find("Driver = " + server + ";\r\n"), std::string::npos);
}

TEST_F(AsioDriver, JackUnknownServerNameFallsBackToTheDefaultServer)
{
    const std::string server = testEnvironment("SONDREL_TEST_JACK_48000");
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setSetting("ASIO/Driver", Variant("no-such-server"));
    BassAsioDriver driver;
    std::string out;
    std::tie(out, std::ignore) = captured([&] { ASSERT_TRUE(driver.init(Signal::frequency)); });
    EXPECT_EQ(shownBoxes, (std::vector<ShownBox>{{missingText, "Missing ASIO Driver", 0x30}}));
    EXPECT_NE(out.find(missingText + "\nWarning: Cannot set ASIO sample rate to 44100Hz"),
              std::string::npos)
        << out;
    // The rate reported by the open device shows which server was opened.
    EXPECT_EQ(BASS_ASIO_GetRate(), 48000.0) << "device 0, the default server, is open";
    EXPECT_EQ(settings().value("ASIO/Driver").toString(), "no-such-server");
}

// The server killed while playing: a line says so, the frame loop keeps its pace, and the
// driver goes away at once.
TEST_F(AsioDriver, JackKilledWhilePlayingNeitherHangsNorCrashes)
{
    // A server owned by this test, so killing it affects no other test.
    PrivateJackServer server(testEnvironment("SONDREL_TEST_JACK_OWN") + "-kill", 44100);
    ASSERT_TRUE(server.running());
    setSetting("ASIO/Driver", Variant(server.name()));
    AudioStream ring(6 * Signal::size);
    // Held in a unique_ptr so that reset can time its destruction.
    auto driver = std::make_unique<BassAsioDriver>();
    captured([&] { ASSERT_TRUE(driver->init(44100)); });
    fillWithSilence(ring);
    captured([&] { ASSERT_TRUE(driver->start(&ring)); });
    FrameLoop loop(ring);
    // The left channel alternates between ±0.5 per block; the right is left as made.
    loop.run([](unsigned block, Signal& left, Signal&) { left.fill(block % 2 ? 0.5f : -0.5f); });
    loop.dataFrom = true;
    // Lets playing settle before the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    testing::internal::CaptureStderr();
    ASSERT_TRUE(server.killHard());
    // With the server dead the ring fills within three blocks; pushes beyond that mean the
    // loss has been noticed and the stand-in clock drains the ring. A loaded machine may take
    // a while to get there.
    const unsigned atKill = loop.pushedBlocks;
    const auto killed = Clock::now();
    // Waits for 8 more pushes or 10 seconds, whichever comes first; the pace is measured
    // afterwards either way.
    while (loop.pushedBlocks < atKill + 8 && secondsSince(killed) < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const unsigned before = loop.pushedBlocks;
    const auto t = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double rate = (loop.pushedBlocks - before) / secondsSince(t);
    const auto freeStart = Clock::now();
    // Destroys the driver after its server is gone; the whole teardown must take under a second.
    driver.reset();
    const double freeTime = secondsSince(freeStart);
    // The ring outlives the driver, and the loop stops only after the driver is gone.
    loop.finish();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("JACK server \"" + server.name() + "\" went away"), std::string::npos)
        << err;
    EXPECT_GT(rate, 40) << "blocks per second after the kill";
    EXPECT_LT(rate, 80);
    EXPECT_LT(freeTime, 1.0);
}

// With no server at all (a private /dev/shm in namespaces of our own, so the shared servers of
// the machine are out of sight), init says so and fails within a second.
TEST_F(AsioDriver, JackNoServerRunning)
{
    // The child reports through its exit status and through a pipe that carries its stdout.
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFd[0]);
        // A new user namespace is what allows the new mount namespace; 77 is the skip signal the
        // parent checks for.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            mount("none", "/dev/shm", "tmpfs", 0, nullptr) != 0)
            _exit(77);
        // Stdout now goes into the pipe, so the driver's messages reach the parent.
        dup2(pipeFd[1], 1);
        unsetenv("JACK_DEFAULT_SERVER");
        const auto t = Clock::now();
        bool ok;
        {
            BassAsioDriver driver;
            ok = driver.init(44100);
        }
        const double took = secondsSince(t);
        // _exit doesn't flush streams, so cout is flushed first.
        std::cout.flush();
        // 0: init failed within a second; 1: init succeeded; 2: init failed but took a second or
        // more.
        _exit(ok ? 1 : (took < 1.0 ? 0 : 2));
    }
    // The parent closes its write end; otherwise read would never see end of file.
    close(pipeFd[1]);
    std::string out;
    char chunk[256];
    ssize_t n;
    while ((n = read(pipeFd[0], chunk, sizeof chunk)) > 0)
        out.append(chunk, n);
    close(pipeFd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child could not build its namespaces, so the test is skipped rather than failed.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no user and mount namespaces here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: init succeeded, 2: took a second or more";
    EXPECT_EQ(out, "Looking for ASIO drivers available...\n0 Driver(s) available\n"
                   "Unable to find an ASIO driver start without\n");
}
