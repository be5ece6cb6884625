/*
 * Drives the waveOut functions against an IdealWaveOut that the fixture installs before each test
 * and removes after it. Events is passed as the callback instance: it records every message with
 * its header and calling thread under a mutex, and signals a condition variable so tests can wait
 * for a number of WOM_DONE messages. Before opening, tests set fields of the device such as speed,
 * stallAfter, failAfter and openResult. The tests cover the order and thread of callbacks, header
 * flag rules, reset, close on a stuck device, the failure fallback and format checks at open. Test
 * data are 10 ms buffers whose bytes name their index.
 */
#include "platform/waveout/WaveOut.h"
#include "platform/waveout/WaveOutIdeal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace
{

// What the device told us, in order.
struct Events {
    // One record per callback, kept in arrival order.
    struct Event {
        unsigned message;
        WAVEHDR* header;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;

    // instance carries the Events pointer given at open; for WOM_DONE, param1 is the finished
    // header.
    static void callback(HWAVEOUT, unsigned message, std::uintptr_t instance, std::uintptr_t param1,
                         std::uintptr_t)
    {
        Events* self = reinterpret_cast<Events*>(instance);
        std::lock_guard<std::mutex> g(self->mutex);
        self->events.push_back(
            {message, reinterpret_cast<WAVEHDR*>(param1), std::this_thread::get_id()});
        // Notifying while the lock is held wakes any waitForDone that is blocked on this list.
        self->changed.notify_all();
    }

    // Copies, under the lock, the headers of WOM_DONE messages in the order they arrived.
    std::vector<WAVEHDR*> done()
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<WAVEHDR*> headers;
        for (const Event& e : events)
            if (e.message == WOM_DONE)
                headers.push_back(e.header);
        return headers;
    }

    // Returns false if fewer than count WOM_DONE messages have arrived within 5 seconds; other
    // messages are not counted.
    bool waitForDone(std::size_t count)
    {
        std::unique_lock<std::mutex> lk(mutex);
        return changed.wait_for(lk, std::chrono::seconds(5), [&] {
            std::size_t n = 0;
            for (const Event& e : events)
                n += e.message == WOM_DONE;
            return n >= count;
        });
    }
};

WAVEFORMATEX stereo16(unsigned rate)
{
    // Two channels of 16 bits make 4-byte frames, so 48000 Hz gives 192000 bytes per second and a
    // block alignment of 4.
    return {WAVE_FORMAT_PCM, 2, rate, 4 * rate, 4, 16, 0};
}

class WaveOutTest : public ::testing::Test
{
protected:
    // Installed before each open; TearDown passes nullptr to remove it again.
    void SetUp() override { waveOutUseIdealDevice(&device); }
    void TearDown() override { waveOutUseIdealDevice(nullptr); }

    HWAVEOUT open()
    {
        HWAVEOUT handle = nullptr;
        const WAVEFORMATEX format = stereo16(48000);
        // Passing &events as the instance is what lets the static callback find its recorder.
        EXPECT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &format, Events::callback,
                              reinterpret_cast<std::uintptr_t>(&events),
                              CALLBACK_FUNCTION | WAVE_ALLOWSYNC),
                  MMSYSERR_NOERROR);
        return handle;
    }

    // Buffers of 10 ms each, the i-th filled with the byte i.
    void makeBuffers(unsigned count)
    {
        // 1920 bytes are 480 frames of 4 bytes, which is 10 ms at 48000 Hz.
        data.assign(count, std::vector<char>(1920));
        headers.assign(count, WAVEHDR{});
        for (unsigned i = 0; i < count; ++i) {
            data[i].assign(1920, static_cast<char>(i));
            // The buffers live in the fixture, so these pointers stay valid while queued; data
            // must not be resized afterwards.
            headers[i].lpData = data[i].data();
            headers[i].dwBufferLength = 1920;
        }
    }

    // Preparing is checked here; the write result goes back to the caller to check.
    MMRESULT prepareAndWrite(HWAVEOUT handle, WAVEHDR& header)
    {
        EXPECT_EQ(waveOutPrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        return waveOutWrite(handle, &header, sizeof(WAVEHDR));
    }

    IdealWaveOut device;
    Events events;
    std::vector<std::vector<char>> data;
    std::vector<WAVEHDR> headers;
};

TEST_F(WaveOutTest, EveryBufferComesBackOnceInWriteOrderOnTheDeviceThread)
{
    device.speed = 0;
    HWAVEOUT handle = open();
    ASSERT_NE(handle, nullptr);
    makeBuffers(8);
    for (WAVEHDR& h : headers)
        ASSERT_EQ(prepareAndWrite(handle, h), MMSYSERR_NOERROR);
    ASSERT_TRUE(events.waitForDone(8));
    std::vector<WAVEHDR*> expected;
    for (WAVEHDR& h : headers)
        expected.push_back(&h);
    EXPECT_EQ(events.done(), expected);
    for (const WAVEHDR& h : headers) {
        EXPECT_TRUE(h.dwFlags & WHDR_DONE);
        EXPECT_TRUE(h.dwFlags & WHDR_PREPARED);
        EXPECT_FALSE(h.dwFlags & WHDR_INQUEUE);
    }
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);

    std::lock_guard<std::mutex> g(events.mutex);
    // Ten messages: one WOM_OPEN, eight WOM_DONE and one WOM_CLOSE.
    ASSERT_EQ(events.events.size(), 10u);
    EXPECT_EQ(events.events.front().message, WOM_OPEN);
    // WOM_OPEN is delivered on the caller's thread, while the loop below requires every WOM_DONE
    // to come from another thread.
    EXPECT_EQ(events.events.front().thread, std::this_thread::get_id());
    EXPECT_EQ(events.events.back().message, WOM_CLOSE);
    for (std::size_t i = 1; i + 1 < events.events.size(); ++i)
        EXPECT_NE(events.events[i].thread, std::this_thread::get_id());
    std::lock_guard<std::mutex> d(device.mutex);
    ASSERT_EQ(device.played.size(), 8u * 1920);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(device.played[i * 1920 + 5], static_cast<char>(i));
}

TEST_F(WaveOutTest, HeaderFlagsGuardWritingAndUnpreparing)
{
    // With stallAfter at 0 nothing comes back on its own (see the reset test), so the header stays
    // queued for the flag checks.
    device.stallAfter = 0;
    HWAVEOUT handle = open();
    makeBuffers(2);
    EXPECT_EQ(waveOutWrite(handle, &headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    ASSERT_EQ(prepareAndWrite(handle, headers[0]), MMSYSERR_NOERROR);
    EXPECT_TRUE(headers[0].dwFlags & WHDR_INQUEUE);
    EXPECT_EQ(waveOutWrite(handle, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(handle, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    // A size one byte short is refused, as is a null handle below.
    EXPECT_EQ(waveOutPrepareHeader(handle, &headers[1], sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(nullptr, &headers[1], sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);

    EXPECT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
    // Reset leaves the header done and still prepared; unpreparing clears only WHDR_PREPARED.
    EXPECT_EQ(headers[0].dwFlags, WHDR_DONE | WHDR_PREPARED);
    EXPECT_EQ(waveOutUnprepareHeader(handle, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(headers[0].dwFlags, WHDR_DONE);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
}

// Reset hands back everything queued (the one playing too) before it
// returns, and the device plays on afterwards.
TEST_F(WaveOutTest, ResetHandsBackEveryQueuedBuffer)
{
    device.stallAfter = 0;
    HWAVEOUT handle = open();
    makeBuffers(4);
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_EQ(prepareAndWrite(handle, headers[i]), MMSYSERR_NOERROR);
    // 30 ms is the length of the three queued buffers, yet none has come back.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(events.done().empty());
    ASSERT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
    // Reset has already called back for all three, in write order, by the time it returns.
    EXPECT_EQ(events.done(), (std::vector<WAVEHDR*>{&headers[0], &headers[1], &headers[2]}));

    // UINT_MAX lifts the stall, so the fourth buffer plays through.
    device.stallAfter = UINT_MAX;
    ASSERT_EQ(prepareAndWrite(handle, headers[3]), MMSYSERR_NOERROR);
    ASSERT_TRUE(events.waitForDone(4));
    EXPECT_EQ(events.done().back(), &headers[3]);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    std::lock_guard<std::mutex> g(device.mutex);
    EXPECT_EQ(device.buffers, 1u);
}

// Close never waits on a stuck device: what is queued is dropped without
// a callback, and the headers are free again.
TEST_F(WaveOutTest, CloseDropsWhatAStuckDeviceHolds)
{
    device.stallAfter = 0;
    HWAVEOUT handle = open();
    makeBuffers(2);
    for (WAVEHDR& h : headers)
        ASSERT_EQ(prepareAndWrite(handle, h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    // Close sends no WOM_DONE for the dropped buffers.
    EXPECT_TRUE(events.done().empty());
    for (const WAVEHDR& h : headers)
        EXPECT_FALSE(h.dwFlags & (WHDR_INQUEUE | WHDR_DONE));
    std::lock_guard<std::mutex> g(device.mutex);
    EXPECT_EQ(device.finishes, 0u);
}

TEST_F(WaveOutTest, AFailingDeviceHandsEverythingBackThenKeepsTime)
{
    // failAfter 1 makes the device fail, which prints the stderr message checked below.
    device.failAfter = 1;
    device.speed = 0;
    HWAVEOUT handle = open();
    makeBuffers(6);
    // Capture starts before the writes so the failure message is caught.
    testing::internal::CaptureStderr();
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_EQ(prepareAndWrite(handle, headers[i]), MMSYSERR_NOERROR);
    ASSERT_TRUE(events.waitForDone(3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Audio output failed (the ideal device failed as told): playing on without sound\n");
    // From now on each buffer takes its own length (10 ms) to come back.
    const auto start = Clock::now();
    for (unsigned i = 3; i < 6; ++i)
        ASSERT_EQ(prepareAndWrite(handle, headers[i]), MMSYSERR_NOERROR);
    ASSERT_TRUE(events.waitForDone(6));
    // Three 10 ms buffers take at least 30 ms; 0.029 leaves 1 ms of slack for clock rounding.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.029);
    std::vector<WAVEHDR*> expected;
    for (WAVEHDR& h : headers)
        expected.push_back(&h);
    EXPECT_EQ(events.done(), expected);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
}

TEST_F(WaveOutTest, OpenRefusesWhatItCannotPlay)
{
    struct Case {
        const char* what;
        unsigned deviceId;
        WAVEFORMATEX format;
        std::uint32_t flags;
        MMRESULT expected;
    };
    // Each case is wrong in one way, e.g. "odd alignment": 2 channels of 16 bits need 4 bytes per
    // frame, not 3.
    const Case cases[] = {
        {"8-bit",
         WAVE_MAPPER,
         {WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 8, 0},
         CALLBACK_FUNCTION,
         WAVERR_BADFORMAT},
        {"not PCM",
         WAVE_MAPPER,
         {3, 2, 44100, 352800, 8, 32, 0},
         CALLBACK_FUNCTION,
         WAVERR_BADFORMAT},
        {"odd alignment",
         WAVE_MAPPER,
         {WAVE_FORMAT_PCM, 2, 44100, 176400, 3, 16, 0},
         CALLBACK_FUNCTION,
         WAVERR_BADFORMAT},
        {"no channels",
         WAVE_MAPPER,
         {WAVE_FORMAT_PCM, 0, 44100, 0, 0, 16, 0},
         CALLBACK_FUNCTION,
         WAVERR_BADFORMAT},
        {"rate 0",
         WAVE_MAPPER,
         {WAVE_FORMAT_PCM, 2, 0, 0, 4, 16, 0},
         CALLBACK_FUNCTION,
         WAVERR_BADFORMAT},
        {"other device", 3, stereo16(44100), CALLBACK_FUNCTION, MMSYSERR_BADDEVICEID},
        {"no callback form", WAVE_MAPPER, stereo16(44100), 0, MMSYSERR_INVALFLAG},
    };
    for (const Case& c : cases) {
        // The handle starts non-null so the check below proves a refused open clears it.
        HWAVEOUT handle = reinterpret_cast<HWAVEOUT>(&device);
        EXPECT_EQ(waveOutOpen(&handle, c.deviceId, &c.format, Events::callback,
                              reinterpret_cast<std::uintptr_t>(&events), c.flags),
                  c.expected)
            << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
    }
    // A refusal from the device itself is passed through, and no WOM_OPEN is sent.
    device.openResult = MMSYSERR_ALLOCATED;
    HWAVEOUT handle = nullptr;
    const WAVEFORMATEX format = stereo16(44100);
    EXPECT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &format, Events::callback, 0, CALLBACK_FUNCTION),
              MMSYSERR_ALLOCATED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(events.events.empty());
}

} // namespace
