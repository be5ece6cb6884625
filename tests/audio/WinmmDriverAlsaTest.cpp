// The driver on the real ALSA library, set up through ALSA's own configuration.
#include "audio/WinmmDriver.h"

#include "audio/SampleConversion.h"
#include "tests/tools/AudioFiles.h"
#include "tests/tools/JackTestClient.h"
#include "tests/tools/PushOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;
using testing_tools::openQuietly;
using testing_tools::pushLikeTheFrameLoop;
using testing_tools::secondsSince;

namespace
{

// Each test gets a folder of its own and an ALSA configuration that
// replaces the machine's whole one.
class WinmmDriverAlsaTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }
    void TearDown() override { unsetenv("ALSA_CONFIG_PATH"); }

    void useAlsaConfig(const std::string& text)
    {
        const std::string path = dir.path("asound.conf");
        std::ofstream(path) << text;
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }

    static void fillTone(Signal& s, double frequency, double amplitude, unsigned block)
    {
        for (unsigned i = 0; i < Signal::size; ++i) {
            const double t = double(block * Signal::size + i) / Signal::frequency;
            s.samples[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * t));
        }
    }

    // The default output becomes ALSA's jack plugin on `server`'s first two playback ports.
    void playIntoJack(const std::string& server)
    {
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        useAlsaConfig("pcm.!default {\n  type plug\n  slave.pcm {\n    type jack\n"
                      "    playback_ports { 0 system:playback_1 1 system:playback_2 }\n  }\n}\n");
    }

    testaudio::TempDir dir;
};

// The file plugin over a null device captures every byte that is played.
TEST_F(WinmmDriverAlsaTest, PlaysExactlyTheConvertedSamplesInOrder)
{
    const std::string out = dir.path("out.raw");
    useAlsaConfig("pcm.!default {\n  type file\n  slave { pcm { type null } }\n  file \"" + out +
                  "\"\n  format \"raw\"\n}\n");
    std::vector<std::int16_t> expected;
    {
        WinmmDriver driver;
        CaptureStdout();
        ASSERT_TRUE(driver.open(44100));
        EXPECT_EQ(GetCapturedStdout(),
                  "WINMM Initialized with sample rate 44100Hz  (176400 Bytes/sec)\n");
        Signal left, right;
        for (unsigned b = 0; b < 20; ++b) {
            fillTone(left, 440, 1.5, b); // peaks beyond full scale: clamped
            fillTone(right, 1000, 0.5, b);
            pushLikeTheFrameLoop(driver, left, right);
            for (unsigned i = 0; i < Signal::size; ++i) {
                expected.push_back(toOutputSample(left.samples[i]));
                expected.push_back(toOutputSample(right.samples[i]));
            }
        }
    }
    std::ifstream in(out, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), expected.size() * 2);
    std::vector<std::int16_t> played(expected.size());
    std::memcpy(played.data(), bytes.data(), bytes.size());
    EXPECT_TRUE(played == expected);
    EXPECT_EQ(played[2 * 25], 32767); // the clamped crest of the first block
}

// No sound card: open fails with the driver's message and one line of
// reason, without ALSA's own chatter, and nothing hangs.
TEST_F(WinmmDriverAlsaTest, ADeviceThatCantBeOpenedFailsCleanly)
{
    useAlsaConfig("pcm.!default {\n  type hw\n  card 29\n}\n");
    WinmmDriver driver;
    CaptureStderr();
    EXPECT_FALSE(driver.open(44100));
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Failed to initialize WINMM driver !\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    EXPECT_EQ(driver.device, nullptr);
    EXPECT_EQ(driver.freeSpace(), 0u);
    Signal left, right;
    EXPECT_FALSE(driver.push(left, right));
}

// A real-time device without hardware: ALSA's jack plugin on the dummy
// jackd of the test fixture.
TEST_F(WinmmDriverAlsaTest, TheSoundCardPacesThePushes)
{
    const char* server = std::getenv("SONDREL_TEST_JACK");
    if (server == nullptr)
        GTEST_SKIP() << "needs the jackd fixture (SONDREL_TEST_JACK)";
    playIntoJack(server);
    WinmmDriver driver;
    ASSERT_TRUE(openQuietly(driver));
    CaptureStderr();
    EXPECT_EQ(driver.freeSpace(), 6 * Signal::size);

    Signal left, right;
    fillTone(left, 440, 0.5, 0);
    fillTone(right, 440, 0.5, 0);
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver.push(left, right));
    // The device may take the three into its own ring at once and hand them back; either way a
    // fourth push waits 20 ms at most, never a block's length.
    const auto fourth = Clock::now();
    driver.push(left, right);
    EXPECT_LT(secondsSince(fourth), 0.1);

    // Three seconds of sound, 180 blocks, take about three seconds.
    for (int b = 3; b < 180; ++b)
        pushLikeTheFrameLoop(driver, left, right);
    const double pushing = secondsSince(start);
    EXPECT_GT(pushing, 2.8);
    EXPECT_LT(pushing, 3.6);

    // close returns once what the device holds has played.
    const auto closing = Clock::now();
    driver.close();
    const double closed = secondsSince(closing);
    EXPECT_GT(closed, 0.025);
    EXPECT_LT(closed, 0.5);
    EXPECT_EQ(GetCapturedStderr(), "");
}

// The sound server goes away while we play (stopped from outside): the
// frame loop goes on at its pace, one line says why, close is bounded.
TEST_F(WinmmDriverAlsaTest, TheServerGoingAwayMidPlayKeepsTheFrameLoopGoing)
{
    // Its own server, since this one is stopped under the driver.
    PrivateJackServer server(testEnvironment("SONDREL_TEST_JACK_OWN"), 44100);
    ASSERT_TRUE(server.running());
    playIntoJack(server.name());
    WinmmDriver driver;
    ASSERT_TRUE(openQuietly(driver));
    Signal left, right;
    fillTone(left, 440, 0.5, 0);
    fillTone(right, 440, 0.5, 0);
    for (int b = 0; b < 30; ++b)
        pushLikeTheFrameLoop(driver, left, right);

    CaptureStderr();
    // Asked to stop, as a user or a session manager would.
    std::thread stopper([&] { server.stop(); });
    // Two seconds of blocks still take about two seconds, plus the time it
    // takes to notice that the device stopped.
    const auto start = Clock::now();
    for (int b = 0; b < 120; ++b)
        pushLikeTheFrameLoop(driver, left, right);
    const double pushing = secondsSince(start);
    stopper.join();
    const auto closing = Clock::now();
    driver.close();
    const double closed = secondsSince(closing);
    const std::string err = GetCapturedStderr();

    const std::string line = "Audio output failed (";
    const std::size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("stopped returning buffers"), std::string::npos) << err;
    EXPECT_GT(pushing, 1.9);
    EXPECT_LT(pushing, 5.0);
    EXPECT_LT(closed, 0.5);
}

} // namespace
