// The decoder on network streams from a local HTTP server: playing, failing in time, stalls.
#include "audio/BassDecoder.h"

#include "tests/tools/AudioFiles.h"
#include "tests/tools/HttpTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace testaudio;
using Clock = std::chrono::steady_clock;

namespace
{

class NetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Signal::setFormat(44100, 60));
        ASSERT_GT(server.httpPort, 0);
        // Three seconds: a 440 Hz left channel and a 660 Hz right one.
        wav = tmp.path("tone.wav");
        writeWav(wav, 44100, 2, 44100 * 3, sines({440, 660}, 44100));
    }

    TempDir tmp;
    HttpTestServer server{tmp.dir};
    std::string wav;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

TEST_F(NetworkTest, FlacAndMp3StreamsPlay)
{
    ASSERT_TRUE(ffmpeg(wav, "-c:a flac", tmp.path("tone.flac")));
    ASSERT_TRUE(ffmpeg(wav, "-c:a libmp3lame -b:a 192k", tmp.path("tone.mp3")));
    BassDecoder d;
    for (const char* name : {"tone.flac", "tone.mp3"}) {
        ASSERT_TRUE(d.open(server.url(std::string("/files/") + name))) << name;
        EXPECT_EQ(d.info.chans, 2u);
        EXPECT_EQ(d.info.freq, 44100u);
        Signal left, right;
        std::vector<float> l, r;
        unsigned full = 0;
        std::size_t bytes = 0;
        const auto start = Clock::now();
        while (!d.isEnded() && Clock::now() - start < std::chrono::seconds(20)) {
            const int got = d.read(left, right);
            if (got <= 0)
                continue;
            bytes += std::size_t(got);
            // Reads outrun the network now and then: those blocks are short.
            if (got == int(d.blockBytes) && ++full > 10 && l.size() < 44100) {
                l.insert(l.end(), left.samples, left.samples + Signal::size);
                r.insert(r.end(), right.samples, right.samples + Signal::size);
            }
        }
        EXPECT_TRUE(d.isEnded()) << name;
        // Three seconds of stereo floats, give or take the codec's edges.
        EXPECT_NEAR(double(bytes) / 8.0, 3.0 * 44100.0, 1200.0) << name;
        EXPECT_NEAR(dominantFrequency(l, 44100, 200, 1000), 440, 2) << name;
        EXPECT_NEAR(dominantFrequency(r, 44100, 200, 1000), 660, 2) << name;
    }
}

// Reads until a read gives data (a reconnection takes a moment), at most five seconds.
int readSome(BassDecoder& d, Signal& left, Signal& right)
{
    const auto start = Clock::now();
    int got = 0;
    while (got <= 0 && Clock::now() - start < std::chrono::seconds(5))
        got = d.read(left, right);
    return got;
}

TEST_F(NetworkTest, RewindAndCountStartTheStreamAgain)
{
    ASSERT_TRUE(ffmpeg(wav, "-c:a flac", tmp.path("tone.flac")));
    BassDecoder d;
    ASSERT_TRUE(d.open(server.url("/files/tone.flac")));
    Signal left, right;
    ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    const Signal first(left);
    for (int b = 0; b < 30; ++b)
        d.read(left, right);

    d.rewind();
    EXPECT_FALSE(d.isEnded());
    int got = readSome(d, left, right);
    ASSERT_GT(got, 0);
    for (int i = 0; i < got / 8; ++i)
        ASSERT_EQ(left.samples[i], first.samples[i]) << i;

    // Counting cannot wait for the network: it counts what has arrived,
    // and leaves the stream at its start.
    const auto before = Clock::now();
    const unsigned blocks = d.countBlocks();
    EXPECT_LT(seconds(Clock::now() - before), 2.0);
    EXPECT_GE(blocks, 1u);
    got = readSome(d, left, right);
    ASSERT_GT(got, 0);
    for (int i = 0; i < got / 8; ++i)
        ASSERT_EQ(left.samples[i], first.samples[i]) << i;
}

TEST_F(NetworkTest, DeadUrlsFailWithinTheBound)
{
    BassDecoder d;
    const std::string cases[] = {
        server.url("/files/missing.mp3"),                      // 404
        server.url("/nothing", server.refusedPort),            // connection refused
        server.url("/tone.mp3", server.silentPort),            // accepts, never answers
        "http://127.0.0.1:" + std::to_string(server.httpPort), // the server's root: 404
    };
    for (const std::string& url : cases) {
        const auto start = Clock::now();
        EXPECT_FALSE(d.open(url)) << url;
        EXPECT_LT(seconds(Clock::now() - start), 10.0) << url;
        EXPECT_TRUE(d.isEnded());
        EXPECT_EQ(d.handle, 0u);
    }
}

TEST_F(NetworkTest, AStallMidStreamNeverBlocksARead)
{
    ASSERT_TRUE(ffmpeg(wav, "-c:a libmp3lame -b:a 128k", tmp.path("tone.mp3")));
    BassDecoder d;
    ASSERT_TRUE(d.open(server.url("/stall/tone.mp3")));
    const double blockTime = 1.0 / 60.0;
    Signal left, right;
    std::vector<double> times;
    std::size_t bytes = 0;
    unsigned empty = 0;
    const auto start = Clock::now();
    // Half of three seconds arrives, then the server goes quiet.
    while (Clock::now() - start < std::chrono::seconds(3)) {
        const auto before = Clock::now();
        const int got = d.read(left, right);
        times.push_back(seconds(Clock::now() - before));
        bytes += std::size_t(std::max(got, 0));
        if (got == 0) {
            ++empty;
            EXPECT_EQ(left.energy(), 0);
        }
        ASSERT_FALSE(d.isEnded()) << "the end is not reported while the server only waits";
    }
    // A read waits a fraction of a block for data that is late. The
    // machine's scheduling may stretch a few reads, never to the seconds a
    // blocked network read would take.
    std::sort(times.begin(), times.end());
    EXPECT_LT(times[times.size() * 95 / 100], blockTime);
    EXPECT_LT(times.back(), 0.2);
    // Half of the file is about half of its three seconds.
    EXPECT_NEAR(double(bytes) / 8.0, 1.5 * 44100.0, 0.15 * 44100.0);
    EXPECT_GT(empty, 0u);
    const auto before = Clock::now();
    d.close();
    EXPECT_LT(seconds(Clock::now() - before), 1.5);
}

TEST_F(NetworkTest, AStalledStreamEndsWhenTheServerStaysSilent)
{
    ASSERT_TRUE(ffmpeg(wav, "-c:a flac", tmp.path("tone.flac")));
    BassDecoder d;
    ASSERT_TRUE(d.open(server.url("/stall/tone.flac")));
    Signal left, right;
    const auto start = Clock::now();
    while (!d.isEnded() && Clock::now() - start < std::chrono::seconds(15)) {
        d.read(left, right);
        usleep(2000);
    }
    EXPECT_TRUE(d.isEnded());
    EXPECT_LT(seconds(Clock::now() - start), 10.0);
}

} // namespace
