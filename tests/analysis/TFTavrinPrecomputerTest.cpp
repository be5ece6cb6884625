// The background key analysis over real files: rows, progress, hand-over and refusals.
#include "analysis/TFTavrinPrecomputer.h"

#include "analysis/TFTavrin.h"
#include "audio/BassDecoder.h"
#include "tests/tools/AudioFiles.h"
#include "tests/tools/HttpTestServer.h"

#include <SFML/System/Lock.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SONDREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SONDREL_SANITIZED 1
#endif
#endif

#ifdef SONDREL_SANITIZED
// A refused allocation must come back as null, not end the test.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

using namespace testaudio;

namespace
{

constexpr double pi = 3.14159265358979323846;

class PrecomputerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }
    TempDir tmp;
};

// Drives a run as the frame loop does: reads count and total under the lock
// until they meet, then finishes. False if the run never completes.
bool waitForRun(TFTavrinPrecomputer& p, unsigned* lastSeen = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        unsigned count, total;
        {
            sf::Lock lock(p.mutex);
            count = p.count;
        }
        {
            sf::Lock lock(p.mutex);
            total = p.total;
        }
        if (lastSeen)
            *lastSeen = count;
        if (count == total) {
            p.finish();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The live analysis of the left channel, block by block, from the start of
// the decoder's source (one decoder per process: the library has one state).
std::vector<std::vector<float>> liveRows(BassDecoder& d, unsigned blocks)
{
    std::vector<std::vector<float>> rows;
    d.rewind();
    auto t = std::make_unique<TFTavrin>();
    Signal left, right;
    for (unsigned b = 0; b < blocks; ++b) {
        d.read(left, right);
        t->pushSignal(left);
        t->computeMagnitudes();
        rows.emplace_back(t->magnitudes, t->magnitudes + 88);
    }
    return rows;
}

// A source whose block count is far more than memory can hold rows for.
class EndlessDecoder : public Decoder
{
public:
    bool open(const sf::String&) override { return true; }
    bool isEnded() const override { return false; }
    void rewind() override {}
    unsigned countBlocks() override { return 0xFFFFFFFFu; }
    int read(Signal&, Signal&) override
    {
        ++reads;
        return 0;
    }
    unsigned reads = 0;
};

// Lowers the address-space limit so that a large allocation fails for sure,
// whatever the machine's overcommit policy; restores it when it goes.
class AddressSpaceLimit
{
public:
    AddressSpaceLimit()
    {
#ifndef SONDREL_SANITIZED
        getrlimit(RLIMIT_AS, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(64) << 30;
        if (saved.rlim_cur == RLIM_INFINITY || saved.rlim_cur > lowered.rlim_cur)
            setrlimit(RLIMIT_AS, &lowered);
#endif
    }
    ~AddressSpaceLimit()
    {
#ifndef SONDREL_SANITIZED
        setrlimit(RLIMIT_AS, &saved);
#endif
    }

private:
    [[maybe_unused]] rlimit saved{};
};

} // namespace

TEST_F(PrecomputerTest, IdleBeforeAnyStart)
{
    TFTavrinPrecomputer p;
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.getCount(), 0u);
    EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(p.results, nullptr);
    EXPECT_EQ(p.decoder, nullptr);
}

TEST_F(PrecomputerTest, NullSourceLaunchesNothing)
{
    TFTavrinPrecomputer p;
    EXPECT_FALSE(p.start(nullptr));
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.getCount(), 0u);
    p.finish();
    EXPECT_FALSE(p.running);
}

TEST_F(PrecomputerTest, FinishWithNothingLaunchedReturnsAtOnce)
{
    TFTavrinPrecomputer p;
    p.finish();
    p.finish();
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.getCount(), 0u);
}

TEST_F(PrecomputerTest, TenWholeBlocksGiveElevenRows)
{
    const std::string file = tmp.path("ten.wav");
    writeWav(file, 44100, 2, 735 * 10, sines({440, 110}, 44100));
    BassDecoder d;
    ASSERT_TRUE(d.open(file));
    TFTavrinPrecomputer p;
    ASSERT_TRUE(p.start(&d));
    EXPECT_TRUE(p.running);
    unsigned seen = 0;
    ASSERT_TRUE(waitForRun(p, &seen));
    EXPECT_EQ(seen, 11u);
    EXPECT_EQ(p.total, 11u);
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.getCount(), 0u);
    ASSERT_NE(p.results, nullptr);

    // Rows 0 to 9 average the two channels' analyses of the blocks read.
    BassDecoder& again = d;
    again.rewind();
    auto l = std::make_unique<TFTavrin>();
    auto r = std::make_unique<TFTavrin>();
    Signal left, right;
    for (unsigned b = 0; b < 11; ++b) {
        again.read(left, right);
        l->pushSignal(left);
        l->computeMagnitudes();
        r->pushSignal(right);
        r->computeMagnitudes();
        for (unsigned k = 0; k < 88; ++k)
            ASSERT_FLOAT_EQ(p.results[b * 88 + k],
                            0.5f * l->magnitudes[k] + 0.5f * r->magnitudes[k])
                << "block " << b << " key " << k;
    }
    // Row 10 comes from two zero blocks: one-block keys see nothing, the
    // lowest keys still reach back into the data.
    const float* last = p.results + 10 * 88;
    for (unsigned k = 26; k < 88; ++k)
        EXPECT_EQ(last[k], 0.0f) << "key " << k;
    EXPECT_GT(last[0], 0.0f);
    EXPECT_GT(last[24], 0.0f);
}

TEST_F(PrecomputerTest, RowsAreTheSameBitsWithOneThreadOrSeveral)
{
    // Different material on the two channels, long enough for many chunks,
    // ending with a short block.
    const std::string file = tmp.path("long.wav");
    writeWav(file, 44100, 2, 735 * 700 + 123, [](std::size_t i, unsigned c) {
        const double t = double(i) / 44100;
        const double sweep = 0.3 * std::sin(2 * pi * (30 + 400 * t) * t);
        const double noise = 0.1 * std::sin(double(i * i % 7919));
        return float(c == 0 ? sweep + noise : 0.5 * std::sin(2 * pi * 27.5 * t) - noise);
    });
    BassDecoder d;
    ASSERT_TRUE(d.open(file));

    // The analysis block by block as the live analyser makes it, per channel.
    std::vector<float> expected;
    {
        auto l = std::make_unique<TFTavrin>();
        auto r = std::make_unique<TFTavrin>();
        Signal left, right;
        for (unsigned b = 0; b < 702; ++b) {
            d.read(left, right);
            l->pushSignal(left);
            l->computeMagnitudes();
            r->pushSignal(right);
            r->computeMagnitudes();
            for (unsigned k = 0; k < 88; ++k)
                expected.push_back(0.5f * l->magnitudes[k] + 0.5f * r->magnitudes[k]);
        }
    }

    TFTavrinPrecomputer p;
    for (unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        p.threads = threads;
        d.rewind();
        ASSERT_TRUE(p.start(&d));
        ASSERT_TRUE(waitForRun(p));
        ASSERT_EQ(p.total, 701u);
        // One more block than the count is analysed above: the count's rows are its first ones.
        EXPECT_EQ(std::memcmp(p.results, expected.data(), p.total * 88 * sizeof(float)), 0);
    }
}

TEST_F(PrecomputerTest, StartWhileRunningIsRefused)
{
    const std::string file = tmp.path("tone.wav");
    writeWav(file, 44100, 2, 735 * 20, sines({440, 220}, 44100));
    BassDecoder d;
    ASSERT_TRUE(d.open(file));
    TFTavrinPrecomputer p;
    ASSERT_TRUE(p.start(&d));
    // Until finish, even once the worker is done, a new start changes nothing.
    EXPECT_FALSE(p.start(&d));
    EXPECT_TRUE(p.running);
    EXPECT_EQ(p.decoder, &d);
    ASSERT_TRUE(waitForRun(p));
    EXPECT_EQ(p.total, 21u);
    EXPECT_FALSE(p.running);
}

TEST_F(PrecomputerTest, MonoRowsEqualTheLiveAnalysis)
{
    const std::string file = tmp.path("mono.wav");
    writeWav(file, 44100, 1, 735 * 30 + 200, [](std::size_t i, unsigned) {
        return float(0.4 * std::sin(2 * pi * 261.626 * i / 44100) +
                     0.2 * std::sin(2 * pi * 55 * i / 44100 + 0.3 * std::sin(i * 1e-3)));
    });
    BassDecoder d;
    ASSERT_TRUE(d.open(file));
    TFTavrinPrecomputer p;
    ASSERT_TRUE(p.start(&d));
    ASSERT_TRUE(waitForRun(p));
    // 30 whole blocks and a short one: the short read ends the count.
    ASSERT_EQ(p.total, 31u);
    const auto live = liveRows(d, p.total);
    for (unsigned b = 0; b < p.total; ++b)
        for (unsigned k = 0; k < 88; ++k)
            ASSERT_NEAR(p.results[b * 88 + k], live[b][k], 1e-6f * live[b][k])
                << "block " << b << " key " << k;
}

TEST_F(PrecomputerTest, LeftOnlyToneGivesHalfItsAmplitude)
{
    const std::string file = tmp.path("left.wav");
    writeWav(file, 44100, 2, 44100, [](std::size_t i, unsigned c) {
        return c == 0 ? float(0.5 * std::sin(2 * pi * 440 * i / 44100)) : 0.0f;
    });
    BassDecoder d;
    ASSERT_TRUE(d.open(file));
    TFTavrinPrecomputer p;
    ASSERT_TRUE(p.start(&d));
    ASSERT_TRUE(waitForRun(p));
    const auto live = liveRows(d, p.total);
    for (unsigned b = 2; b + 2 < p.total; ++b) {
        EXPECT_NEAR(p.results[b * 88 + 48], 0.25, 0.006) << "block " << b;
        EXPECT_NEAR(live[b][48], 0.5, 0.011) << "block " << b;
    }
}

TEST_F(PrecomputerTest, SecondRunReplacesTheRowsAndStartsFromSilence)
{
    const std::string loud = tmp.path("loud.wav"), quiet = tmp.path("quiet.wav");
    writeWav(loud, 44100, 2, 735 * 40, sines({27.5, 27.5}, 44100));
    writeWav(quiet, 44100, 2, 735 * 5, sines({27.5, 27.5}, 44100, 0.1));
    BassDecoder d;
    TFTavrinPrecomputer p;
    ASSERT_TRUE(d.open(loud));
    ASSERT_TRUE(p.start(&d));
    ASSERT_TRUE(waitForRun(p));
    ASSERT_EQ(p.total, 41u);
    ASSERT_TRUE(d.open(quiet));
    ASSERT_TRUE(p.start(&d));
    ASSERT_TRUE(waitForRun(p));
    ASSERT_EQ(p.total, 6u);
    const auto live = liveRows(d, 6);
    for (unsigned b = 0; b < 6; ++b)
        EXPECT_NEAR(p.results[b * 88], live[b][0], 1e-6) << "block " << b;
}

TEST_F(PrecomputerTest, RowsThatCannotBeAllocatedLaunchNothing)
{
    const std::string file = tmp.path("short.wav");
    writeWav(file, 44100, 2, 735 * 3, sines({440, 440}, 44100));
    BassDecoder d;
    ASSERT_TRUE(d.open(file));
    TFTavrinPrecomputer p;
    ASSERT_TRUE(p.start(&d));
    ASSERT_TRUE(waitForRun(p));
    ASSERT_NE(p.results, nullptr);

    EndlessDecoder endless;
    testing::internal::CaptureStderr();
    bool started;
    {
        AddressSpaceLimit limit;
        started = p.start(&endless);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started);
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.results, nullptr);
    EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(p.getCount(), 0u);
    EXPECT_EQ(endless.reads, 0u);
    // One line, saying how many bytes the rows needed.
    const std::string rowBytes = std::to_string(std::size_t(0xFFFFFFFFu) * 88 * 4);
    EXPECT_NE(err.find(rowBytes), std::string::npos) << err;
    // (A sanitizer's allocator may add a warning of its own.)
    std::size_t lines = 0;
    for (std::size_t at = err.find("error : "); at != std::string::npos;
         at = err.find("error : ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
    p.finish();
    EXPECT_FALSE(p.running);
}

TEST_F(PrecomputerTest, NetworkStreamGetsNoRun)
{
    TempDir served;
    writeWav(served.path("tone.wav"), 44100, 2, 44100 * 3, sines({440, 660}, 44100));
    HttpTestServer server(served.dir);
    ASSERT_GT(server.httpPort, 0);
    BassDecoder d;
    ASSERT_TRUE(d.open(server.url("/files/tone.wav")));
    ASSERT_TRUE(d.isNetworkStream());
    TFTavrinPrecomputer p;
    testing::internal::CaptureStdout();
    const bool started = p.start(&d);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(started);
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    // Nothing was counted: the stream still plays from its first block.
    Signal left, right;
    ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    for (unsigned i : {1u, 100u, 734u})
        EXPECT_EQ(left.samples[i], pcm16(float(0.5 * std::sin(2 * pi * 440 * i / 44100))));

    // A file opened afterwards on the same decoder is precomputed again.
    const std::string file = tmp.path("after.wav");
    writeWav(file, 44100, 2, 735 * 4, sines({440, 440}, 44100));
    ASSERT_TRUE(d.open(file));
    EXPECT_FALSE(d.isNetworkStream());
    ASSERT_TRUE(p.start(&d));
    ASSERT_TRUE(waitForRun(p));
    EXPECT_EQ(p.total, 5u);
}
