#include "app/DemoSound.h"

#include <gtest/gtest.h>

#include "../tools/ChildProcess.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using testing_tools::runCommand;

namespace
{

constexpr double pi = 3.141592653589793;

// Equal temperament from A0, derived here rather than taken from the generator.
double pianoKey(int key)
{
    return 27.5 * std::pow(2.0, key / 12.0);
}

const std::vector<float>& piece()
{
    static const std::vector<float> frames = DemoSound::render();
    return frames;
}

// Power of one channel at `frequency` over [from, to) seconds (Hann-windowed Goertzel).
double powerAt(int channel, double from, double to, double frequency)
{
    const auto& f = piece();
    const size_t a = static_cast<size_t>(from * 44100), b = static_cast<size_t>(to * 44100);
    const double w = 2 * pi * frequency / 44100, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * pi * (i - a) / (b - a));
        const double s = f[i * 2 + channel] * hann + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

double rms(int channel, double from, double to)
{
    const auto& f = piece();
    double sum = 0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(from * 44100); i < static_cast<size_t>(to * 44100);
         ++i, ++n)
        sum += f[i * 2 + channel] * f[i * 2 + channel];
    return n ? std::sqrt(sum / n) : 0;
}

// Upward zero crossings per second of the left channel: the pitch of a sine.
double crossingRate(double from, double to)
{
    const auto& f = piece();
    unsigned crossings = 0;
    for (size_t i = static_cast<size_t>(from * 44100) + 1; i < static_cast<size_t>(to * 44100); ++i)
        if (f[(i - 1) * 2] < 0 && f[i * 2] >= 0)
            ++crossings;
    return crossings / (to - from);
}

} // namespace

TEST(DemoSound, TwentySecondsOfStereoPeakingAtTheLevelLeftForTheOutput)
{
    const auto& f = piece();
    ASSERT_EQ(f.size(), 20u * 44100u * 2u);
    float loudest = 0;
    for (float s : f)
        loudest = std::max(loudest, std::fabs(s));
    EXPECT_NEAR(loudest, 0.8f, 1e-6);
}

TEST(DemoSound, SingleNotesWalkUpTheKeyboard)
{
    // Note n sounds key 2n; each is clearly louder at its own pitch than at the
    // pitch of its neighbours in the walk.
    for (int n : {12, 20, 24, 33, 43}) {
        SCOPED_TRACE("note " + std::to_string(n));
        const double from = n * 0.16 + 0.01, to = from + 0.14;
        const double own = powerAt(0, from, to, pianoKey(2 * n));
        EXPECT_GT(own, 50 * powerAt(0, from, to, pianoKey(2 * n - 2)));
        EXPECT_GT(own, 50 * powerAt(0, from, to, pianoKey(2 * n + 2)));
        EXPECT_GT(powerAt(1, from, to, pianoKey(2 * n)),
                  50 * powerAt(1, from, to, pianoKey(2 * n + 2)));
    }
    // The lowest note, A0, starts the piece.
    EXPECT_NEAR(crossingRate(0.01, 0.15), 27.5, 7.5);
}

TEST(DemoSound, ChordsSoundEveryOneOfTheirNotes)
{
    struct Chord {
        std::vector<int> keys;
        int absent; // a key of none of the chord's notes or their octaves
    };
    const Chord chords[] = {{{27, 31, 34, 39}, 29},          // C E G C
                            {{24, 39, 43, 48}, 41},          // A C E A
                            {{20, 36, 39, 44}, 38},          // F A C F
                            {{22, 38, 41, 44}, 40},          // G B D F
                            {{15, 34, 39, 43, 46, 51}, 37}}; // C G C E G C
    for (unsigned c = 0; c < 5; ++c) {
        SCOPED_TRACE("chord " + std::to_string(c));
        EXPECT_EQ(DemoSound::chordKeys(c), chords[c].keys);
        const double from = 7.2 + 1.2 * c + 0.05, to = from + 1.0;
        const double off = std::max(powerAt(0, from, to, pianoKey(chords[c].absent)),
                                    powerAt(1, from, to, pianoKey(chords[c].absent)));
        for (int key : chords[c].keys)
            EXPECT_GT(powerAt(0, from, to, pianoKey(key)) + powerAt(1, from, to, pianoKey(key)),
                      20 * off)
                << "key " << key;
    }
    EXPECT_TRUE(DemoSound::chordKeys(5).empty());
}

TEST(DemoSound, SweepRisesEvenlyInPitchFromA0ToC8)
{
    for (double t : {0.5, 1.0, 2.0, 3.0, 3.5}) {
        SCOPED_TRACE("t = " + std::to_string(t));
        const double expected = 27.5 * std::pow(4186.01 / 27.5, t / 4.0);
        const double span = std::max(0.05, 3.0 / expected); // a few periods at least
        EXPECT_NEAR(crossingRate(13.4 + t - span / 2, 13.4 + t + span / 2), expected,
                    0.05 * expected + 1.0 / span);
    }
}

TEST(DemoSound, NoiseBurstIsBroadbandAndDifferentOnBothChannels)
{
    const auto& f = piece();
    const size_t a = static_cast<size_t>(17.8 * 44100), b = static_cast<size_t>(18.9 * 44100);
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = a; i < b; ++i) {
        lr += f[i * 2] * f[i * 2 + 1];
        ll += f[i * 2] * f[i * 2];
        rr += f[i * 2 + 1] * f[i * 2 + 1];
    }
    EXPECT_LT(std::fabs(lr / std::sqrt(ll * rr)), 0.05);
    // White noise crosses zero upward about once every four samples.
    EXPECT_NEAR(crossingRate(17.8, 18.9), 44100 / 4.0, 44100 / 40.0);
    EXPECT_GT(rms(0, 17.8, 18.9), 0.1);
    EXPECT_GT(rms(1, 17.8, 18.9), 0.1);
}

TEST(DemoSound, QuietBetweenTheSectionsAndAtTheEnd)
{
    for (auto gap : {std::pair<double, double>{17.42, 17.58}, {19.12, 20.0}}) {
        EXPECT_LT(rms(0, gap.first, gap.second), 1e-4) << gap.first;
        EXPECT_LT(rms(1, gap.first, gap.second), 1e-4) << gap.first;
    }
}

TEST(DemoSound, WrittenFileIsAWavThatFfmpegReadsBackSampleForSample)
{
    char dir[] = "/tmp/sondrel-demo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string wav = std::string(dir) + "/demo.wav";
    ASSERT_TRUE(DemoSound::writeWav(wav, piece(), DemoSound::rate));

    const std::string probe = runCommand("ffprobe -v error -show_entries "
                                         "stream=codec_name,sample_rate,channels:format=duration "
                                         "-of default=nw=1 '" +
                                         wav + "'");
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration=20.000000"), std::string::npos) << probe;

    const std::string raw = runCommand("ffmpeg -v error -i '" + wav + "' -f f32le -");
    ASSERT_EQ(raw.size(), piece().size() * 4);
    const float* decoded = reinterpret_cast<const float*>(raw.data());
    float worst = 0;
    for (size_t i = 0; i < piece().size(); ++i)
        worst = std::max(worst, std::fabs(decoded[i] - piece()[i]));
    // Written as round(x * 32767), read back as v / 32768.
    EXPECT_LE(worst, 1.5f / 32768);

    std::remove(wav.c_str());
    rmdir(dir);
}

TEST(DemoSound, UnwritablePathFailsAndLeavesNothing)
{
    EXPECT_FALSE(DemoSound::writeWav("/nonexistent-folder/demo.wav", piece(), DemoSound::rate));

    // A file size limit makes the writes fail part way: no truncated file remains.
    char dir[] = "/tmp/sondrel-demo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string wav = std::string(dir) + "/demo.wav";
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 100000;
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = DemoSound::writeWav(wav, piece(), DemoSound::rate);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(written);
    EXPECT_NE(access(wav.c_str(), F_OK), 0);
    rmdir(dir);
}
