#include "audio/WinmmDriver.h"

#include "audio/SampleConversion.h"
#include "platform/waveout/WaveOutIdeal.h"
#include "tests/tools/PushOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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

// The driver on the ideal device, at 735-sample blocks.
class WinmmDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Signal::setFormat(44100, 60));
        waveOutUseIdealDevice(&device);
    }
    void TearDown() override { waveOutUseIdealDevice(nullptr); }

    static void fillBlock(Signal& s, float base)
    {
        for (unsigned i = 0; i < Signal::size; ++i)
            s.samples[i] = base + static_cast<float>(i % 97) / 100.0f;
    }

    static std::vector<char> converted(const Signal& left, const Signal& right)
    {
        std::vector<std::int16_t> v;
        for (unsigned i = 0; i < Signal::size; ++i) {
            v.push_back(toOutputSample(left.samples[i]));
            v.push_back(toOutputSample(right.samples[i]));
        }
        std::vector<char> bytes(v.size() * 2);
        std::memcpy(bytes.data(), v.data(), bytes.size());
        return bytes;
    }

    IdealWaveOut device;
};

TEST_F(WinmmDriverTest, OpenPrintsTheStartUpLineAndGivesThreeBlocksOfRoom)
{
    WinmmDriver driver;
    CaptureStdout();
    ASSERT_TRUE(driver.open(44100));
    EXPECT_EQ(GetCapturedStdout(),
              "WINMM Initialized with sample rate 44100Hz  (176400 Bytes/sec)\n");
    EXPECT_EQ(driver.freeSpace(), 6 * Signal::size);
    EXPECT_EQ(driver.freeSpace(), 4410u);
    EXPECT_EQ(driver.bufferCount, 3u);
    EXPECT_EQ(driver.nextBuffer, 0u);
    EXPECT_NE(driver.device, nullptr);
    EXPECT_NE(driver.bufferEvent, nullptr);

    // One zero-filled allocation: the headers, then three data areas.
    const char* data = reinterpret_cast<const char*>(driver.headers + 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(driver.headers[i].lpData, data + i * 4 * Signal::size) << i;
        EXPECT_EQ(driver.headers[i].dwBufferLength, 4 * Signal::size);
        EXPECT_EQ(driver.headers[i].dwFlags, 0u);
        for (unsigned b = 0; b < 4 * Signal::size; ++b)
            ASSERT_EQ(driver.headers[i].lpData[b], 0);
    }

    std::lock_guard<std::mutex> g(device.mutex);
    EXPECT_EQ(device.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(device.format.nChannels, 2);
    EXPECT_EQ(device.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(device.format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(device.format.nBlockAlign, 4);
    EXPECT_EQ(device.format.wBitsPerSample, 16);
}

TEST_F(WinmmDriverTest, OpeningAnOpenDriverSaysSoAndChangesNothing)
{
    WinmmDriver driver;
    ASSERT_TRUE(driver.open(44100));
    HWAVEOUT before = driver.device;
    CaptureStderr();
    EXPECT_TRUE(driver.open(48000));
    EXPECT_EQ(GetCapturedStderr(), "WinMM already initialized !\n");
    EXPECT_EQ(driver.device, before);
    std::lock_guard<std::mutex> g(device.mutex);
    EXPECT_EQ(device.opens, 1u);
}

// A device that can't be opened leaves the driver closed, so that a later
// open really tries again instead of claiming success.
TEST_F(WinmmDriverTest, AFailedOpenSaysSoAndLeavesNothingOpen)
{
    device.openResult = MMSYSERR_NODRIVER;
    WinmmDriver driver;
    CaptureStderr();
    EXPECT_FALSE(driver.open(44100));
    EXPECT_EQ(GetCapturedStderr(), "Failed to initialize WINMM driver !\n");
    EXPECT_EQ(driver.device, nullptr);
    EXPECT_EQ(driver.freeSpace(), 0u);
    Signal left, right;
    EXPECT_FALSE(driver.push(left, right));

    device.openResult = MMSYSERR_NOERROR;
    CaptureStdout();
    EXPECT_TRUE(driver.open(44100));
    GetCapturedStdout();
    EXPECT_NE(driver.device, nullptr);
    std::lock_guard<std::mutex> g(device.mutex);
    EXPECT_EQ(device.opens, 2u);
}

TEST_F(WinmmDriverTest, PlaysExactlyTheConvertedInterleavedBlocksInOrder)
{
    device.speed = 0;
    std::vector<char> expected;
    {
        WinmmDriver driver;
        ASSERT_TRUE(openQuietly(driver));
        Signal left, right;
        for (int b = 0; b < 10; ++b) {
            fillBlock(left, -1.3f + 0.2f * b); // some beyond full scale
            fillBlock(right, 0.4f - 0.15f * b);
            pushLikeTheFrameLoop(driver, left, right);
            const std::vector<char> block = converted(left, right);
            expected.insert(expected.end(), block.begin(), block.end());
        }
    }
    std::lock_guard<std::mutex> g(device.mutex);
    EXPECT_EQ(device.buffers, 10u);
    EXPECT_TRUE(device.played == expected);
    EXPECT_EQ(device.finishes, 1u);
}

TEST_F(WinmmDriverTest, AFourthPushRightAfterThreeIsRefusedWithinTheWait)
{
    device.stallAfter = 0; // nothing comes back
    WinmmDriver driver;
    ASSERT_TRUE(openQuietly(driver));
    Signal left, right;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver.push(left, right));
    EXPECT_EQ(driver.freeSpace(), 0u);
    EXPECT_EQ(driver.nextBuffer, 0u);
    // The event is still signalled from its creation: the wait ends at
    // once (see the event's own test) and consumes the signal.
    EXPECT_FALSE(driver.push(left, right));
    // Now it waits its 20 ms, and still nothing came back.
    const auto start = Clock::now();
    EXPECT_FALSE(driver.push(left, right));
    EXPECT_GE(secondsSince(start), 0.019);
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(driver.freeSpace(), 0u);
    EXPECT_EQ(driver.nextBuffer, 0u);
    CaptureStderr();
    driver.close();
    GetCapturedStderr();
}

// The buffer event is auto-reset and created signalled.
TEST(WinmmDriverEvent, AWaitConsumesTheSignal)
{
    WinmmDriver::Event created(true);
    EXPECT_TRUE(created.wait(0));
    EXPECT_FALSE(created.wait(0));
    created.set();
    created.set();
    EXPECT_TRUE(created.wait(0));
    EXPECT_FALSE(created.wait(1));

    WinmmDriver::Event later(false);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        later.set();
    });
    EXPECT_TRUE(later.wait(5000));
    setter.join();
    EXPECT_FALSE(later.wait(0));
}

TEST_F(WinmmDriverTest, CloseWaitsForTheQueuedBlocksToPlay)
{
    WinmmDriver driver;
    ASSERT_TRUE(openQuietly(driver));
    Signal left, right;
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver.push(left, right));
    driver.close();
    // Three blocks of 1/60 s each.
    EXPECT_GE(secondsSince(start), 0.049);
    EXPECT_EQ(driver.headers, nullptr);
    EXPECT_EQ(driver.device, nullptr);
    EXPECT_EQ(driver.bufferEvent, nullptr);
    EXPECT_EQ(driver.bufferCount, 0u);
    EXPECT_EQ(driver.freeBuffers, 0u);
    EXPECT_EQ(driver.nextBuffer, 0u);
    std::lock_guard<std::mutex> g(device.mutex);
    EXPECT_EQ(device.buffers, 3u);
}

// A device that stops handing buffers back (unplugged, server gone) holds
// close no longer than the queued audio plus a second.
TEST_F(WinmmDriverTest, CloseGivesUpOnADeviceThatStopsReturningBuffers)
{
    device.stallAfter = 1;
    WinmmDriver driver;
    ASSERT_TRUE(openQuietly(driver));
    Signal left, right;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver.push(left, right));
    CaptureStderr();
    const auto start = Clock::now();
    driver.close();
    const double took = secondsSince(start);
    EXPECT_EQ(GetCapturedStderr(),
              "The audio device stopped returning buffers: closing it anyway\n");
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(driver.device, nullptr);
    EXPECT_EQ(driver.headers, nullptr);
}

// A device that fails while playing hands everything back, and the
// frame loop goes on at its pace with one line on standard error.
TEST_F(WinmmDriverTest, ADeviceFailingMidPlayKeepsTheFrameLoopGoing)
{
    device.failAfter = 4;
    WinmmDriver driver;
    ASSERT_TRUE(openQuietly(driver));
    Signal left, right;
    CaptureStderr();
    const auto start = Clock::now();
    for (int b = 0; b < 30; ++b)
        pushLikeTheFrameLoop(driver, left, right);
    const double took = secondsSince(start);
    driver.close();
    EXPECT_EQ(GetCapturedStderr(),
              "Audio output failed (the ideal device failed as told): playing on without sound\n");
    // Still paced in real time: 30 blocks of 1/60 s, less the three queued.
    EXPECT_GT(took, 0.3);
    EXPECT_LT(took, 2.0);
    std::lock_guard<std::mutex> g(device.mutex);
    EXPECT_EQ(device.buffers, 4u);
    EXPECT_EQ(device.finishes, 0u);
}

TEST_F(WinmmDriverTest, ClosingANeverOpenedDriverOnlyClearsTheCounters)
{
    WinmmDriver driver;
    CaptureStderr();
    CaptureStdout();
    driver.close();
    driver.close();
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(driver.freeSpace(), 0u);
    std::lock_guard<std::mutex> g(device.mutex);
    EXPECT_EQ(device.opens, 0u);
}

// Buffers come back one by one while the device plays: room appears one
// block at a time and the buffers are reused in turn.
TEST_F(WinmmDriverTest, RoomComesBackOneBufferAtATime)
{
    device.speed = 1;
    WinmmDriver driver;
    ASSERT_TRUE(openQuietly(driver));
    Signal left, right;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver.push(left, right));
    for (int i = 0; i < 5; ++i) {
        while (driver.freeSpace() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Usually one block; more if this thread was held up meanwhile.
        EXPECT_EQ(driver.freeSpace() % (2 * Signal::size), 0u);
        EXPECT_EQ(driver.nextBuffer, unsigned(i % 3));
        EXPECT_TRUE(driver.headers[i % 3].dwFlags & WHDR_DONE);
        ASSERT_TRUE(driver.push(left, right));
    }
}

} // namespace
