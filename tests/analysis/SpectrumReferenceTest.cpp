/*
 * Runs the fast spectrum, filter and statistics beside the plain loops of the reference header on
 * the same generated blocks, and requires the same bits after every block. The carried state must
 * match too: the write position and history, each section's samples, and the previous value and
 * steps. Inputs range from a tone to tiny, near-overflow and non-finite samples, plus a sawtooth
 * whose falls give the triangle rule something to count.
 */
#include "tests/analysis/SpectrumReference.h"

#include "analysis/VisualSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The fast spectrum, filter and statistics against the plain loops, bit for bit.

namespace
{

class SameBitsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }
};

enum class Input { Tone, Noise, Quiet, Loud, Special, Saw };

/// A stream of blocks of a given character, sample t at a time.
struct Stream {
    Input kind;
    // With a fixed seed, a failing kind and block come back the same on every run.
    std::mt19937 random{5};
    unsigned t = 0;

    float next()
    {
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        // The post-increment runs before the switch, so the tone uses t while the sawtooth sees t
        // + 1.
        const double tone = std::sin(2.0 * 3.14159265358979 * 523.25 * t++ / 44100.0);
        switch (kind) {
        case Input::Tone:
            return static_cast<float>(0.7 * tone);
        case Input::Noise:
            return static_cast<float>(0.6 * tone) + 0.06f * uniform(random);
        case Input::Saw: // falls of 90 samples, rising over two
            // At t % 92 of 90 and 91 the rise gives −0.3 and 0.2; at 0 the wave jumps back to 0.8.
            return (t % 92) < 90 ? 0.8f - 1.6f * static_cast<float>(t % 92) / 90.0f
                                 : static_cast<float>(t % 92 - 89) * 0.5f - 0.8f;
        case Input::Quiet:
            // Their squares in the magnitudes fall below the range of float.
            return 1e-30f * uniform(random); // subnormal territory after scaling
        case Input::Loud:
            // Close to the float maximum, so sums in the decimation and in the butterflies can
            // overflow to infinity.
            return 3e38f * uniform(random);
        case Input::Special: {
            const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      1e30f,
                                      -1e30f,
                                      -0.0f,
                                      2.0f,
                                      -2.0f};
            // About one sample in sixteen is drawn from the specials; every random() call advances
            // the generator.
            return random() % 16 == 0 ? specials[random() % 8] : uniform(random);
        }
        }
        return 0.0f;
    }

    void fill(float* out, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            out[i] = next();
    }
};

/// The same bits, except that any NaN matches any NaN: which operand's NaN
/// an operation passes on is the compiler's choice of operand order.
bool sameBits(const float* a, const float* b, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        // Two NaNs with different payloads would fail memcmp; +0 and −0 still count as different
        // here.
        if (std::isnan(a[i]) && std::isnan(b[i]))
            continue;
        if (std::memcmp(a + i, b + i, sizeof(float)) != 0)
            return false;
    }
    return true;
}

const Input allInputs[] = {Input::Tone, Input::Noise,   Input::Quiet,
                           Input::Loud, Input::Special, Input::Saw};

} // namespace

TEST_F(SameBitsTest, SpectrumOfTheAveragedHistory)
{
    // Lengths 8, 16 and 512 keep only the first samples of each block, while 14 blocks of 735 are
    // enough for every longer history to wrap.
    for (unsigned length : {8u, 16u, 512u, 1024u, 4096u, 8192u}) {
        for (Input kind : allInputs) {
            // Output printed while the FFT is built is captured and discarded.
            testing::internal::CaptureStdout();
            FFT fft(length);
            testing::internal::GetCapturedStdout();
            reference::Spectrum plain(fft);
            Stream stream{kind};
            Signal block;
            for (int b = 0; b < 14; ++b) {
                stream.fill(block.samples, Signal::size);
                fft.pushDecimated(block);
                fft.computeMagnitudes();
                plain.pushDecimated(block.samples, Signal::size);
                plain.computeMagnitudes();
                // The ring buffer is compared first, so a divergence there shows up before its
                // effect on the spectrum.
                ASSERT_EQ(fft.writePos, plain.writePos);
                ASSERT_TRUE(sameBits(fft.history, plain.history.data(), length));
                ASSERT_TRUE(sameBits(fft.magnitudes, plain.magnitudes.data(), length))
                    << length << " samples, input " << static_cast<int>(kind) << ", block " << b;
                // Zeros may differ in sign only.
                for (unsigned k = 0; k < length; ++k) {
                    // Operation order decides which part of a bin a NaN reaches, so a NaN in
                    // either reference part only needs a NaN somewhere in the fast bin.
                    if (std::isnan(plain.re[k]) || std::isnan(plain.im[k])) {
                        ASSERT_TRUE(std::isnan(fft.re[k]) || std::isnan(fft.im[k]));
                    } else {
                        ASSERT_EQ(fft.re[k], plain.re[k]) << k;
                        ASSERT_EQ(fft.im[k], plain.im[k]) << k;
                    }
                }
            }
        }
    }
}

TEST_F(SameBitsTest, TransformOfAnyInput)
{
    for (Input kind : allInputs) {
        testing::internal::CaptureStdout();
        FFT fft(2048);
        testing::internal::GetCapturedStdout();
        reference::Spectrum plain(fft);
        Stream stream{kind};
        std::vector<float> in(2048);
        stream.fill(in.data(), 2048);
        // Raw samples go straight into the transform, so loud and special values reach the
        // butterflies without the eight-sample averaging.
        fft.transform(in.data(), 2048);
        plain.transform(in.data(), 2048);
        ASSERT_TRUE(sameBits(fft.re, plain.re.data(), 2048));
        ASSERT_TRUE(sameBits(fft.im, plain.im.data(), 2048));
    }
}

TEST_F(SameBitsTest, FilterSectionsInterleaved)
{
    for (Input kind : allInputs) {
        RedFilter filter(174.614f, 0.5f);
        reference::Filter plain(filter);
        Stream stream{kind};
        Signal block;
        std::vector<float> copy(Signal::size);
        for (int b = 0; b < 20; ++b) {
            stream.fill(block.samples, Signal::size);
            std::memcpy(copy.data(), block.samples, Signal::byteSize);
            filter.process(block);
            // The reference runs the sections one after another. After every block, the fast
            // output and each section's two samples must match it, including after a non-finite
            // value resets the state.
            plain.process(copy.data(), Signal::size);
            ASSERT_TRUE(sameBits(block.samples, copy.data(), Signal::size))
                << static_cast<int>(kind) << ", block " << b;
            for (int s = 0; s < 3; ++s) {
                ASSERT_TRUE(sameBits(&filter.sections[s].older, &plain.state[s][0], 1));
                ASSERT_TRUE(sameBits(&filter.sections[s].last, &plain.state[s][1], 1));
            }
        }
    }
}

TEST_F(SameBitsTest, StatisticsWithoutBranches)
{
    // Odd lengths too, so the four-at-a-time loops leave tails.
    std::int32_t triangles = 0;
    // At 13 and 43 blocks per second a block is longer than 1024 samples, so only its first 1024
    // are analysed.
    for (unsigned rate : {60u, 61u, 59u, 43u, 13u}) {
        ASSERT_TRUE(Signal::setFormat(44100, rate));
        for (Input kind : allInputs) {
            VisualSignal fast;
            reference::Statistics plain;
            Stream stream{kind};
            Signal block;
            // The same two analysers see twelve blocks in a row, so the values carried between
            // calls are compared as well.
            for (int b = 0; b < 12; ++b) {
                stream.fill(block.samples, Signal::size);
                fast.analyse(block);
                plain.analyse(block.samples, Signal::size);
                const unsigned n = std::min(Signal::size, 1024u);
                ASSERT_EQ(std::memcmp(fast.values, plain.values, n * sizeof(std::int32_t)), 0);
                ASSERT_EQ(fast.noise, plain.noise) << rate << " " << static_cast<int>(kind);
                ASSERT_EQ(fast.clean, plain.clean);
                ASSERT_EQ(fast.distord, plain.distord);
                ASSERT_EQ(fast.linear, plain.linear);
                ASSERT_EQ(fast.triangles, plain.triangles) << rate << " " << static_cast<int>(kind);
                ASSERT_EQ(fast.previousValue, plain.previousValue);
                ASSERT_EQ(fast.previousDelta, plain.previousDelta);
                ASSERT_EQ(fast.previousDelta2, plain.previousDelta2);
                triangles += plain.triangles;
            }
        }
    }
    EXPECT_GT(triangles, 0); // falls were judged, not only walked
}
