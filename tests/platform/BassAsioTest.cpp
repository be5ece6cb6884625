/*
 * Tests the ASIO-style output layer against two backends. The first is a fake that a test installs
 * with a list of devices and drives frame by frame with fakeAsioPull; the second is a JACK server
 * named by the environment or started privately by the test. Most tests open a device with Init,
 * enable one channel with a callback, optionally join followers and set a format, then start, pull
 * or record, stop and free. Each failure's code is read with BASS_ASIO_ErrorGetCode straight after
 * the call that failed. The fixture frees the device and removes the fake after every test, and
 * the timing checks compare callback counts with the device's period rate using wide margins.
 */
#include "platform/asio/BassAsio.h"
#include "platform/asio/BassAsioFake.h"
#include "tests/tools/JackTestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// Seconds from t to now on the monotonic clock, so a wall-clock change during a test cannot skew
// the rate checks.
double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Writes 16-bit values 1, 2, 3, ... across calls, `shortBy` bytes fewer than asked.
struct Counter {
    // Atomic because the callback runs on the device's thread while the test thread reads it.
    std::atomic<int> calls{0};
    // The value the next written sample gets. Only the callback advances it, and the JACK test
    // relies on it wrapping past 32767 the way an int16 does.
    std::int16_t next = 1;
    // Bytes left unwritten at the end of each request. At 0 every request is filled; when it is as
    // large as the request, the callback writes nothing.
    std::uint32_t shortBy = 0;
    // The length of the most recent request in bytes, before shortBy is taken off; the tests check
    // it against frames × channels × bytes per sample.
    std::uint32_t lastLength = 0;
};

// Every test leaves the layer closed and on its real backend.
class AsioLayer : public ::testing::Test
{
protected:
    // Outlives the device, which TearDown closes: a callback never sees it gone.
    Counter counter;

    // Free comes first and closes any device still open. When the test has already freed it, Free
    // just fails with BASS_ERROR_INIT, as the closed-layer cases show.
    void TearDown() override
    {
        BASS_ASIO_Free();
        fakeAsioRemove();
    }
};

// Output callback that fills the first length − shortBy bytes with consecutive int16 values from
// the Counter passed as user data, and returns how many bytes it claims. For example, length 24
// with shortBy 14 writes 10 bytes, which is five values.
std::uint32_t countingProc(bool, std::uint32_t, void* buffer, std::uint32_t length, void* user)
{
    auto* c = static_cast<Counter*>(user);
    // Guards the unsigned subtraction: when shortBy is at least the length, zero bytes are written
    // instead of a wrapped, huge count.
    const std::uint32_t bytes = length > c->shortBy ? length - c->shortBy : 0;
    auto* values = static_cast<std::int16_t*>(buffer);
    // Writes bytes / 2 whole values; the byte count returned is still the unrounded `bytes`.
    for (std::uint32_t i = 0; i < bytes / 2; ++i)
        values[i] = c->next++;
    c->lastLength = length;
    c->calls++;
    return bytes;
}

// Fills each float slot with 0.25 × (index + 1), restarting at 0.25 on every call, and claims the
// whole length. For example, 12 bytes become 0.25, 0.5 and 0.75.
std::uint32_t floatProc(bool, std::uint32_t, void* buffer, std::uint32_t length, void*)
{
    auto* values = static_cast<float*>(buffer);
    for (std::uint32_t i = 0; i < length / 4; ++i)
        values[i] = 0.25f * static_cast<float>(i + 1);
    return length;
}

} // namespace

TEST_F(AsioLayer, FakeListingAndTheErrorOfEachMisuse)
{
    // A device's fields are its name, output channel count, rate and period in frames, followed by
    // values that make Init or Start fail. "two" has two outputs, which the past-the-end channel
    // cases below rely on.
    fakeAsioInstall({{"one"}, {"two", 2}});
    BASS_ASIO_DEVICEINFO info;
    ASSERT_TRUE(BASS_ASIO_GetDeviceInfo(1, &info));
    EXPECT_STREQ(info.name, "two");
    EXPECT_STREQ(info.driver, "fake");
    EXPECT_FALSE(BASS_ASIO_GetDeviceInfo(2, &info));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DEVICE);

    // A misuse paired with the code it must leave. The lambdas capture nothing, so they convert to
    // the plain function pointer.
    struct Case {
        const char* what;
        bool (*call)();
        int code;
    };
    // With no device open, every call fails with BASS_ERROR_INIT, except Init, which fails on the
    // device index instead.
    const Case closed[] = {
        {"free", [] { return BASS_ASIO_Free(); }, BASS_ERROR_INIT},
        {"start", [] { return BASS_ASIO_Start(0, 0); }, BASS_ERROR_INIT},
        {"stop", [] { return BASS_ASIO_Stop(); }, BASS_ERROR_INIT},
        {"set rate", [] { return BASS_ASIO_SetRate(44100); }, BASS_ERROR_INIT},
        {"init past the list", [] { return BASS_ASIO_Init(2, BASS_ASIO_THREAD); },
         BASS_ERROR_DEVICE},
        {"init -1", [] { return BASS_ASIO_Init(-1, BASS_ASIO_THREAD); }, BASS_ERROR_DEVICE},
    };
    for (const Case& c : closed) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(BASS_ASIO_ErrorGetCode(), c.code) << c.what;
    }
    // GetRate has no success flag: it reports failure as a rate of 0 and sets the code.
    EXPECT_EQ(BASS_ASIO_GetRate(), 0.0);
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_INIT);

    // Opens "two". fakeAsioOpenDevice reports the open index, and -1 once the device is freed.
    ASSERT_TRUE(BASS_ASIO_Init(1, BASS_ASIO_THREAD));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_OK);
    EXPECT_EQ(fakeAsioOpenDevice(), 1);
    // Misuses while "two" is open, with nothing enabled or started.
    const Case open[] = {
        {"init again", [] { return BASS_ASIO_Init(0, BASS_ASIO_THREAD); }, BASS_ERROR_ALREADY},
        {"start without a channel", [] { return BASS_ASIO_Start(0, 0); }, BASS_ERROR_NOCHAN},
        {"stop before start", [] { return BASS_ASIO_Stop(); }, BASS_ERROR_START},
        {"another rate", [] { return BASS_ASIO_SetRate(48000); }, BASS_ERROR_FORMAT},
        {"input channel",
         [] {
             // Input channels are refused with ILLPARAM, as is output index 2 of a device whose
             // outputs are 0 and 1.
             BASS_ASIO_CHANNELINFO i;
             return BASS_ASIO_ChannelGetInfo(true, 0, &i);
         },
         BASS_ERROR_ILLPARAM},
        {"channel past the end",
         [] {
             BASS_ASIO_CHANNELINFO i;
             return BASS_ASIO_ChannelGetInfo(false, 2, &i);
         },
         BASS_ERROR_ILLPARAM},
        {"enable past the end",
         [] { return BASS_ASIO_ChannelEnable(false, 2, countingProc, nullptr); },
         BASS_ERROR_ILLPARAM},
        {"join to itself", [] { return BASS_ASIO_ChannelJoin(false, 1, 1); }, BASS_ERROR_ILLPARAM},
        {"an 8-bit format", [] { return BASS_ASIO_ChannelSetFormat(false, 0, 8); },
         BASS_ERROR_FORMAT},
    };
    for (const Case& c : open) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(BASS_ASIO_ErrorGetCode(), c.code) << c.what;
    }
    EXPECT_EQ(fakeAsioOpenDevice(), 1) << "a second init leaves the first in force";
    // Only the device's own rate is accepted: 44100 passes, while 48000 failed above with
    // BASS_ERROR_FORMAT.
    EXPECT_TRUE(BASS_ASIO_SetRate(44100));
    EXPECT_EQ(BASS_ASIO_GetRate(), 44100.0);

    ASSERT_TRUE(BASS_ASIO_ChannelEnable(false, 0, countingProc, &counter));
    ASSERT_TRUE(BASS_ASIO_Start(0, 0));
    // Once started, both a second start and enabling another channel fail with BASS_ERROR_ALREADY,
    // so the channel setup is fixed while running.
    EXPECT_FALSE(BASS_ASIO_Start(0, 0));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_FALSE(BASS_ASIO_ChannelEnable(false, 1, countingProc, &counter));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_TRUE(BASS_ASIO_Stop());
    EXPECT_TRUE(BASS_ASIO_Free());
    EXPECT_EQ(fakeAsioOpenDevice(), -1);
}

TEST_F(AsioLayer, FakeOpenAndStartFailuresKeepTheirCodes)
{
    // "refuses" fails in Init with the code it carries. "stalls" opens, but its start fails, which
    // the layer reports as BASS_ERROR_UNKNOWN.
    fakeAsioInstall(
        {{"refuses", 4, 44100, 512, BASS_ERROR_DRIVER}, {"stalls", 4, 44100, 512, 0, -1}});
    EXPECT_FALSE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DRIVER);
    ASSERT_TRUE(BASS_ASIO_Init(1, BASS_ASIO_THREAD));
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(false, 0, countingProc, &counter));
    EXPECT_FALSE(BASS_ASIO_Start(0, 0));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_UNKNOWN);
    // A pull while nothing runs returns no channels.
    EXPECT_TRUE(fakeAsioPull(16).empty()) << "nothing runs after a failed start";
    EXPECT_EQ(counter.calls.load(), 0);
}

// The enabled channel's buffer carries it and its followers interleaved, in join order.
TEST_F(AsioLayer, JoinedChannelsShareOneInterleavedBuffer)
{
    fakeAsioInstall({{"card", 4}});
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    // Channel 2 leads the group, 3 and 0 follow it, and 1 stays idle.
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(false, 2, countingProc, &counter));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(false, 3, 2));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(false, 0, 2));
    // Joins have one level only: channel 3 already follows 2, so nothing may join 3.
    EXPECT_FALSE(BASS_ASIO_ChannelJoin(false, 1, 3)) << "a follower can't be followed";
    // The format is set on the leading channel and governs the whole group's buffer: 16-bit
    // values, played as value / 32768.
    ASSERT_TRUE(BASS_ASIO_ChannelSetFormat(false, 2, BASS_ASIO_FORMAT_16BIT));
    ASSERT_TRUE(BASS_ASIO_Start(0, 0));
    // The lead starts first, then the followers in the order they were joined.
    EXPECT_EQ(fakeAsioStartedChannels(), (std::vector<unsigned>{2, 3, 0}));

    const auto outs = fakeAsioPull(4);
    // One request covers 4 frames × 3 channels × 2 bytes, which is 24 bytes.
    EXPECT_EQ(counter.lastLength, 4u * 3 * 2);
    ASSERT_EQ(outs.size(), 3u);
    // The callback's values are laid out frame by frame, lead channel first. For example, frame
    // 1's third slot, channel 0, holds 1 + 3 + 2 = 6, which plays as 6 / 32768.
    for (unsigned frame = 0; frame < 4; ++frame)
        for (unsigned ch = 0; ch < 3; ++ch)
            EXPECT_EQ(outs[ch][frame], static_cast<float>(1 + frame * 3 + ch) / 32768.0f);

    // A short answer: what was written plays, the rest is silence.
    counter.shortBy = 14; // 5 values of 12
    // The first pull used values 1 to 12. This one writes 24 − 14 = 10 bytes, which are values 13
    // to 17: frame 0 gets 13, 14 and 15 across channels 2, 3 and 0; frame 1 gets 16 and 17 for
    // channels 2 and 3; everything after is silence.
    const auto shortOuts = fakeAsioPull(4);
    const float expected[3][4] = {{13 / 32768.f, 16 / 32768.f, 0, 0},
                                  {14 / 32768.f, 17 / 32768.f, 0, 0},
                                  {15 / 32768.f, 0, 0, 0}};
    for (unsigned ch = 0; ch < 3; ++ch)
        for (unsigned frame = 0; frame < 4; ++frame)
            EXPECT_EQ(shortOuts[ch][frame], expected[ch][frame]) << ch << " " << frame;

    ASSERT_TRUE(BASS_ASIO_Stop());
    // After a stop, a pull finds nothing running.
    EXPECT_TRUE(fakeAsioPull(4).empty());
    // Reset undoes enable and joins: nothing left to start.
    ASSERT_TRUE(BASS_ASIO_ChannelReset(false, -1, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN));
    // With no channel enabled any more, start fails with BASS_ERROR_NOCHAN.
    EXPECT_FALSE(BASS_ASIO_Start(0, 0));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_NOCHAN);
}

TEST_F(AsioLayer, FloatChannelsPassTheirValuesThrough)
{
    // Channels are named "<device>:playback_<n>" with n counted from 1, and they are float unless
    // set otherwise.
    fakeAsioInstall({{"card", 2}});
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    BASS_ASIO_CHANNELINFO info;
    ASSERT_TRUE(BASS_ASIO_ChannelGetInfo(false, 1, &info));
    EXPECT_STREQ(info.name, "card:playback_2");
    EXPECT_EQ(info.format, BASS_ASIO_FORMAT_FLOAT);
    // A group of one float channel: each pull yields one channel whose samples are exactly what
    // floatProc wrote.
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(false, 1, floatProc, nullptr));
    ASSERT_TRUE(BASS_ASIO_Start(0, 0));
    const auto outs = fakeAsioPull(3);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0], (std::vector<float>{0.25f, 0.5f, 0.75f}));
}

// A device gone while playing: one line, and the callbacks go on at the device's pace
// until stop, which does not wait for the device.
TEST_F(AsioLayer, LostDeviceKeepsThePaceUntilStopped)
{
    fakeAsioInstall({{"card", 2, 48000, 480}}); // 100 periods per second
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(false, 0, countingProc, &counter));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(false, 1, 0));
    ASSERT_TRUE(BASS_ASIO_Start(0, 0));
    // Capture begins before the loss, so the single line the loss prints can be compared whole.
    testing::internal::CaptureStderr();
    // From here a clock thread drives the callbacks at the device's period instead of the pulls.
    fakeAsioLose();
    const auto t = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int calls = counter.calls.load();
    const double elapsed = secondsSince(t);
    const auto stopStart = Clock::now();
    EXPECT_TRUE(BASS_ASIO_Stop());
    // Stop must return within 0.1 s rather than wait on the lost device.
    EXPECT_LT(secondsSince(stopStart), 0.1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "fake device \"card\" went away\n");
    // The device runs 100 periods a second. The count must reach 60 % of that and stay under 120 %
    // plus 2; over 0.5 s, that means more than 30 and fewer than 62.
    EXPECT_GT(calls, 0.6 * 100 * elapsed);
    EXPECT_LT(calls, 1.2 * 100 * elapsed + 2);
    // 480 frames × 2 joined channels × 4 bytes gives 3840 bytes, because float is the default
    // format.
    EXPECT_EQ(counter.lastLength, 480u * 2 * 4) << "float stereo periods";
    const int after = counter.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counter.calls.load(), after) << "no callback after stop";
    EXPECT_FALSE(BASS_ASIO_Start(0, 0)) << "a lost device does not start again";
    EXPECT_TRUE(BASS_ASIO_Free());
}

TEST_F(AsioLayer, JackServerIsListedWithItsPlaybackPorts)
{
    // Names the already running server this test lists; without it the test fails at once.
    const std::string server = testEnvironment("SONDREL_TEST_JACK");
    ASSERT_FALSE(server.empty());
    const auto t = Clock::now();
    BASS_ASIO_DEVICEINFO info;
    ASSERT_TRUE(BASS_ASIO_GetDeviceInfo(0, &info)) << "the default server comes first";
    EXPECT_EQ(std::string(info.name), server);
    // For a JACK server the driver field names the client library it is reached through.
    EXPECT_STREQ(info.driver, "libjack.so.0");
    unsigned devices = 1;
    // Counts the listed servers, because the time allowed below grows by one second per server.
    while (BASS_ASIO_GetDeviceInfo(devices, &info))
        ++devices;
    EXPECT_LT(secondsSince(t), 1.0 * devices);

    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    // The server's rate is the only rate SetRate takes; asking for another fails with
    // BASS_ERROR_FORMAT.
    EXPECT_EQ(BASS_ASIO_GetRate(), 44100.0);
    EXPECT_TRUE(BASS_ASIO_SetRate(44100));
    EXPECT_FALSE(BASS_ASIO_SetRate(48000));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_FORMAT);
    std::vector<std::string> names;
    BASS_ASIO_CHANNELINFO channel;
    // Collects output channel names until the first index that is refused.
    for (std::uint32_t i = 0; BASS_ASIO_ChannelGetInfo(false, i, &channel); ++i)
        names.emplace_back(channel.name);
    EXPECT_EQ(names, (std::vector<std::string>{"system:playback_1", "system:playback_2",
                                               "system:playback_3", "system:playback_4"}));
}

// What the callback writes reaches the chosen playback ports, value / 32768, bit for bit.
TEST_F(AsioLayer, JackPortsCarryTheCallbackValuesExactly)
{
    const std::string server = testEnvironment("SONDREL_TEST_JACK");
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    // Channels 2 and 3 are the server's playback_3 and playback_4, because the names count from 1.
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(false, 2, countingProc, &counter));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(false, 3, 2));
    ASSERT_TRUE(BASS_ASIO_ChannelSetFormat(false, 2, BASS_ASIO_FORMAT_16BIT));
    ASSERT_TRUE(BASS_ASIO_Start(0, 0));

    // Each chosen playback port must have exactly one connection, the layer's own port, while the
    // unused playback_1 has none.
    const auto left = jackConnections(server, "system:playback_3");
    const auto right = jackConnections(server, "system:playback_4");
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_TRUE(jackConnections(server, "system:playback_1").empty());

    // A recorder with two inputs taps the layer's ports directly and waits for half a second of
    // frames at 44100 Hz.
    JackRecorder recorder(server, 2);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(recorder.connect(left[0], 0));
    ASSERT_TRUE(recorder.connect(right[0], 1));
    ASSERT_TRUE(recorder.waitFor(44100 / 2, 10));
    const auto l = recorder.take(0);
    const auto r = recorder.take(1);
    ASSERT_TRUE(BASS_ASIO_Stop());

    // From the first frame the recorder saw on both ports, the values continue one by one (the
    // counter wraps like an int16). The two connections may take effect in different cycles.
    std::size_t first = 0;
    // Skips the frames before both taps were live, which show as zero on either side.
    while (first < l.size() && first < r.size() && (l[first] == 0.0f || r[first] == 0.0f))
        ++first;
    ASSERT_LT(first, std::min(l.size(), r.size()));
    // Turns the float back into the int16 the callback wrote on the left channel at that frame.
    const int start = static_cast<int>(l[first] * 32768.0f);
    std::size_t compared = 0;
    const std::string diff = compareRecording(
        {std::vector<float>(l.begin() + long(first), l.end()),
         std::vector<float>(r.begin() + long(first), r.end())},
        [start](std::size_t n, unsigned ch) {
            // Frame n of channel ch should hold start + 2n + ch, cast to int16 so it wraps. For
            // example, start 32767 at n = 0, ch = 1 gives 32768, which becomes -32768.
            return static_cast<std::int16_t>(start + 2 * n + ch) / 32768.0f;
        },
        recorder.period(), 2, &compared);
    EXPECT_EQ(diff, "");
    // Requires more than a quarter second of frames to have been compared.
    EXPECT_GT(compared, 44100u / 4);
}

// The server killed while playing: nothing hangs, the callbacks keep their pace, and the
// device can be stopped and closed at once.
TEST_F(AsioLayer, KilledJackServerNeitherHangsNorStopsTheCallbacks)
{
    // A server only this test uses, at 48000 Hz; the suffix keeps its name apart from the other
    // private server.
    PrivateJackServer server(testEnvironment("SONDREL_TEST_JACK_OWN") + "-kill", 48000);
    ASSERT_TRUE(server.running());
    BASS_ASIO_DEVICEINFO info;
    int index = -1;
    // Looks the private server up by name, because its index depends on what else is listed.
    for (int i = 0; BASS_ASIO_GetDeviceInfo(i, &info); ++i)
        if (server.name() == info.name)
            index = i;
    ASSERT_GE(index, 0);
    ASSERT_TRUE(BASS_ASIO_Init(index, BASS_ASIO_THREAD));
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(false, 0, countingProc, &counter));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(false, 1, 0));
    ASSERT_TRUE(BASS_ASIO_Start(0, 0));
    const auto started = Clock::now();
    // Waits up to 10 s for the first callback, so the kill lands while the device is playing.
    while (counter.calls.load() == 0 && secondsSince(started) < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(counter.calls.load(), 0);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(server.killHard());
    // The dead server runs no more cycles: callbacks that go on come from the stand-in clock,
    // so the loss has been noticed. A loaded machine may take a while to get there.
    const int atKill = counter.calls.load();
    const auto killed = Clock::now();
    while (counter.calls.load() < atKill + 5 && secondsSince(killed) < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int before = counter.calls.load();
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int during = counter.calls.load() - before;
    const double elapsed = secondsSince(from);
    const auto t = Clock::now();
    // Stop and Free together must take under a second against the dead server.
    EXPECT_TRUE(BASS_ASIO_Stop());
    EXPECT_TRUE(BASS_ASIO_Free());
    EXPECT_LT(secondsSince(t), 1.0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("JACK server \"" + server.name() + "\" went away"), std::string::npos)
        << err;
    // 512 frames at 48000 Hz: 94 periods a second, counted over the time really slept.
    const double periods = 48000.0 / 512 * elapsed;
    // Over 0.5 s that is about 46.9 periods, so the count must exceed about 28 and stay under
    // about 72.
    EXPECT_GT(during, 0.6 * periods);
    EXPECT_LT(during, 1.5 * periods + 2);
}

TEST_F(AsioLayer, ServerGoneBetweenListingAndInitIsADriverError)
{
    BASS_ASIO_DEVICEINFO info;
    int index = -1;
    {
        // The server lives only inside this block. The index is found while it runs, and Init is
        // then tried after it has ended.
        PrivateJackServer server(testEnvironment("SONDREL_TEST_JACK_OWN") + "-gone", 44100);
        ASSERT_TRUE(server.running());
        for (int i = 0; BASS_ASIO_GetDeviceInfo(i, &info); ++i)
            if (server.name() == info.name)
                index = i;
        ASSERT_GE(index, 0);
    }
    EXPECT_FALSE(BASS_ASIO_Init(index, BASS_ASIO_THREAD));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DRIVER);
}

// Leaving the process while the device runs (an exit on some error path) ends it normally.
TEST_F(AsioLayer, ProcessExitsCleanlyWhileTheDeviceRuns)
{
    // The block runs in a child process that must exit with 0. It exits with 1 if setup fails and
    // with 2 if no callback came within 10 s. The empty pattern places no requirement on what the
    // child prints to standard error.
    EXPECT_EXIT(
        {
            fakeAsioInstall({{"card", 2, 48000, 480}});
            if (!BASS_ASIO_Init(0, BASS_ASIO_THREAD) ||
                !BASS_ASIO_ChannelEnable(false, 0, countingProc, &counter) ||
                !BASS_ASIO_Start(0, 0))
                std::exit(1);
            fakeAsioLose(); // the device's own clock thread now runs the callbacks
            // Exit while they run; a loaded machine may take a while to run the first.
            const auto lost = Clock::now();
            while (counter.calls.load() == 0 && secondsSince(lost) < 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::exit(counter.calls.load() > 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
