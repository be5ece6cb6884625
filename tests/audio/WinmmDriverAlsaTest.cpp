// The driver on the real ALSA library, set up through ALSA's own configuration.
#include "audio/WinmmDriver.h"

#include "audio/SampleConversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each test gets a folder of its own and an ALSA configuration that
// replaces the machine's whole one.
class WinmmDriverAlsaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Signal::setFormat(44100, 60));
        char pattern[] = "/tmp/sondrel-alsa-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        unsetenv("ALSA_CONFIG_PATH");
        std::remove((dir + "/asound.conf").c_str());
        std::remove((dir + "/out.raw").c_str());
        rmdir(dir.c_str());
    }

    void useAlsaConfig(const std::string& text)
    {
        const std::string path = dir + "/asound.conf";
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

    static void pushLikeTheFrameLoop(WinmmDriver& driver, const Signal& left, const Signal& right)
    {
        for (;;) {
            while (driver.freeSpace() / 2 < Signal::size)
                std::this_thread::sleep_for(std::chrono::microseconds(1470));
            if (driver.push(left, right))
                return;
        }
    }

    std::string dir;
};

// The file plugin over a null device captures every byte that is played.
TEST_F(WinmmDriverAlsaTest, PlaysExactlyTheConvertedSamplesInOrder)
{
    const std::string out = dir + "/out.raw";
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
    setenv("JACK_DEFAULT_SERVER", server, 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    useAlsaConfig("pcm.!default {\n  type plug\n  slave.pcm {\n    type jack\n"
                  "    playback_ports { 0 system:playback_1 1 system:playback_2 }\n  }\n}\n");
    WinmmDriver driver;
    CaptureStdout();
    ASSERT_TRUE(driver.open(44100));
    GetCapturedStdout();
    CaptureStderr();
    EXPECT_EQ(driver.freeSpace(), 6 * Signal::size);

    Signal left, right;
    fillTone(left, 440, 0.5, 0);
    fillTone(right, 440, 0.5, 0);
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver.push(left, right));
    EXPECT_EQ(driver.freeSpace(), 0u);
    const auto fourth = Clock::now();
    EXPECT_FALSE(driver.push(left, right));
    EXPECT_LT(secondsSince(fourth), 0.1); // the 20 ms wait at most, not a block's length

    // Three seconds of sound, 180 blocks, take about three seconds.
    for (int b = 3; b < 180; ++b)
        pushLikeTheFrameLoop(driver, left, right);
    const double pushing = secondsSince(start);
    EXPECT_GT(pushing, 2.8);
    EXPECT_LT(pushing, 3.6);

    // close returns once the three queued blocks have played.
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
    const std::string name = "sondrel-pushout-" + std::to_string(getpid());
    const pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        setsid();
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("jackd", "jackd", "-n", name.c_str(), "-r", "-d", "dummy", "-r", "44100", "-p",
               "512", "-P", "2", "-C", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string probe = "JACK_NO_START_SERVER=1 jack_lsp -s " + name + " >/dev/null 2>&1";
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
        ready = std::system(probe.c_str()) == 0;
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Asked to stop, as a user or a session manager would; killed if it
    // takes too long.
    auto stopServer = [&] {
        kill(server, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(server, nullptr, WNOHANG) == server)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    };
    // What a server that had to be killed leaves in shared memory.
    const std::string litter =
        "rm -f /dev/shm/jack_sem.*_" + name + "_* /dev/shm/jack_" + name + "_*";
    if (!ready) {
        stopServer();
        std::system(litter.c_str());
        FAIL() << "jackd " << name << " did not start";
    }

    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    useAlsaConfig("pcm.!default {\n  type plug\n  slave.pcm {\n    type jack\n"
                  "    playback_ports { 0 system:playback_1 1 system:playback_2 }\n  }\n}\n");
    WinmmDriver driver;
    CaptureStdout();
    ASSERT_TRUE(driver.open(44100));
    GetCapturedStdout();
    Signal left, right;
    fillTone(left, 440, 0.5, 0);
    fillTone(right, 440, 0.5, 0);
    for (int b = 0; b < 30; ++b)
        pushLikeTheFrameLoop(driver, left, right);

    CaptureStderr();
    std::thread stopper(stopServer);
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
    std::system(litter.c_str());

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
