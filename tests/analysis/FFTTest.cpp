/*
 * Checks the FFT analysis class against reference computations: a direct double-precision DFT, a
 * string-built bit reversal and hand-traced history positions. Each FFT is built from a length
 * request that is rounded up to a power of two and announced on standard output, so the tests
 * capture that stream around the constructor. Signal blocks go through pushHistory, which writes a
 * circular history, and transformHistory; pushDecimated does both. computeMagnitudes then fills
 * every eighth bin from the spectrum of averages of eight history samples, and smoothMagnitudes
 * filters across the bins.
 */
#include "analysis/FFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace
{

const double pi = 3.14159265358979323846;

// Blocks of 735 samples at 44100 Hz, the player's default format.
class FFTTest : public ::testing::Test
{
protected:
    // Every FFTTest case starts from this format, so Signal::size is 735. The ASSERT stops a case
    // whose format is refused before any FFT is built.
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }
};

// Reference transform: bin k sums x[j] times e^(-2 pi i k j / n), at O(n^2) cost. Reducing k j
// modulo n keeps the angle below 2 pi, so large products do not lose precision in polar. For
// example, n 512 and k = j = 511 give 261121 % 512 = 1.
std::vector<std::complex<double>> directDft(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            sum += x[j] * std::polar(1.0, -2.0 * pi * static_cast<double>((k * j) % n) /
                                              static_cast<double>(n));
        out[k] = sum;
    }
    return out;
}

// Needs bits of at least 1, since stoul throws on an empty string. Example: value 1 with 3 bits
// writes "100", which reads as 4.
unsigned reverseBits(unsigned value, unsigned bits)
{
    std::string text;
    for (unsigned a = 0; a < bits; ++a)
        text += (value >> a) & 1u ? '1' : '0'; // lowest bit first: already reversed
    return static_cast<unsigned>(std::stoul(text, nullptr, 2));
}

// A length request and the size and log2Size the constructor should settle on.
struct SizeCase {
    unsigned request;
    unsigned size;
    unsigned log2;
};

} // namespace

// highestSetBit gives the index of the top set bit, with 0 for input 0 as for 1. ceilLog2 rounds
// up, so 4097 gives 13 and 0x80000001 gives 32, one past any bit index. Input 0 is expected to
// give 1, not 0.
TEST(BitFunctions, HighestSetBitAndCeilLog2)
{
    EXPECT_EQ(highestSetBit(0), 0u);
    EXPECT_EQ(highestSetBit(1), 0u);
    EXPECT_EQ(highestSetBit(2), 1u);
    EXPECT_EQ(highestSetBit(4097), 12u);
    EXPECT_EQ(highestSetBit(0xffffffffu), 31u);
    const unsigned cases[][2] = {
        {1, 0},           {0, 1},     {2, 1},     {3, 2}, {4, 2},
        {1000, 10},       {4096, 12}, {4097, 13}, {5, 3}, {0x80000000u, 31},
        {0x80000001u, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(ceilLog2(c[0]), c[1]) << c[0];
}

// Requests round up: 3000 becomes 4096 (2^12) and 4097 becomes 8192. A power of two stays as it
// is, and 8 is the smallest length.
TEST_F(FFTTest, LengthIsTheNextPowerOfTwoAndIsAnnounced)
{
    // 2, 3 and 4 have no group of eight to average: they get the smallest length that has one.
    const SizeCase cases[] = {{4096, 4096, 12}, {3000, 4096, 12}, {2049, 4096, 12},
                              {4097, 8192, 13}, {2, 8, 3},        {3, 8, 3},
                              {4, 8, 3},        {5, 8, 3},        {2048, 2048, 11}};
    for (const SizeCase& c : cases) {
        // Both streams are captured so the test sees exactly one configuration line on standard
        // output and nothing on standard error for a usable request.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        FFT fft(c.request);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fft.size, c.size) << c.request;
        EXPECT_EQ(fft.log2Size, c.log2) << c.request;
        EXPECT_EQ(fft.writePos, 0u);
        EXPECT_EQ(out, "FFT configuration : " + std::to_string(c.size) + " samples (2^" +
                           std::to_string(c.log2) + ")\n");
        EXPECT_EQ(err, "");
        // A new transform starts with zeroed history and magnitudes over its whole length.
        for (unsigned i = 0; i < fft.size; ++i) {
            ASSERT_EQ(fft.history[i], 0.0f);
            ASSERT_EQ(fft.magnitudes[i], 0.0f);
        }
    }
}

// A request of 1 leaves size 0 and every array null. Each later call must then do nothing and
// print nothing, smoothing included.
TEST_F(FFTTest, RequestOfOneIsAnEmptyTransform)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    FFT fft(1);
    Signal block;
    block.fill(0.25f);
    fft.pushDecimated(block);
    fft.computeMagnitudes();
    fft.transformSignal(block);
    fft.smoothMagnitudes(10.0f, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fft.size, 0u);
    EXPECT_EQ(fft.magnitudes, nullptr);
    EXPECT_EQ(fft.re, nullptr);
    EXPECT_EQ(fft.history, nullptr);
}

TEST_F(FFTTest, UnusableRequestsFallBackTo4096WithOneLineOnStandardError)
{
    // 0; -100 read from the settings as unsigned; past 2^31; 2^31 itself, whose arrays
    // (64 GiB) are not granted.
    const unsigned requests[] = {0u, static_cast<unsigned>(-100), 0x80000001u, 0xffffffffu,
                                 0x80000000u};
    for (unsigned request : requests) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        FFT fft(request);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fft.size, 4096u) << request;
        EXPECT_EQ(fft.log2Size, 12u);
        EXPECT_EQ(out, "FFT configuration : 4096 samples (2^12)\n");
        // A single warning line, which must name the length actually used.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("4096"), std::string::npos) << err;
        ASSERT_NE(fft.magnitudes, nullptr);
    }
}

// Stage tables are packed one after another: the stage of length len starts at len/2 - 1. For 64
// the stages 2, 4, ..., 64 take 1 + 2 + ... + 32 = 63 entries. Entry i holds cos(2 pi i / len) and
// -sin(2 pi i / len), the forward rotation.
TEST_F(FFTTest, TwiddlesFollowTheirStages)
{
    testing::internal::CaptureStdout();
    FFT fft(64);
    testing::internal::GetCapturedStdout();
    for (unsigned len = 2; len <= 64; len *= 2)
        for (unsigned i = 0; i < len / 2; ++i) {
            const unsigned at = len / 2 - 1 + i;
            EXPECT_NEAR(fft.cosTable[at], std::cos(2.0 * pi * i / len), 1e-7);
            EXPECT_NEAR(fft.sinTable[at], -std::sin(2.0 * pi * i / len), 1e-7);
        }
}

TEST_F(FFTTest, BitReversalIsATruePermutationForOddAndEvenPowers)
{
    for (unsigned request : {2048u, 4096u, 8u}) {
        testing::internal::CaptureStdout();
        FFT fft(request);
        testing::internal::GetCapturedStdout();
        std::vector<bool> seen(fft.size, false);
        // Each target must be in range and appear once, which makes the table a permutation. It
        // must also equal the reference reversal over log2Size bits.
        for (unsigned i = 0; i < fft.size; ++i) {
            const unsigned to = static_cast<unsigned>(fft.bitReverse[i]);
            ASSERT_LT(to, fft.size);
            EXPECT_FALSE(seen[to]);
            seen[to] = true;
            EXPECT_EQ(to, reverseBits(i, fft.log2Size)) << i;
        }
        if (request == 2048) {
            EXPECT_EQ(fft.bitReverse[32], 32); // the middle bit of 11 stays put
        }
    }
}

TEST_F(FFTTest, ImpulseAnywhereHasUnitMagnitudeInEveryBin)
{
    testing::internal::CaptureStdout();
    FFT fft(2048);
    testing::internal::GetCapturedStdout();
    for (unsigned position : {0u, 1u, 32u, 1023u, 1024u, 2047u}) {
        std::vector<float> in(2048, 0.0f);
        in[position] = 1.0f;
        fft.transform(in.data(), 2048);
        for (unsigned k = 0; k < 2048; ++k) {
            // The transform is unscaled: a unit impulse gives magnitude 1 in each bin, not 1/N.
            const double m = std::hypot(fft.re[k], fft.im[k]);
            ASSERT_NEAR(m, 1.0, 1e-5) << "impulse at " << position << ", bin " << k;
        }
        // The phase turns by -2 pi k position / N: the natural order of the bins.
        const double expected = -2.0 * pi * position / 2048.0;
        EXPECT_NEAR(fft.re[1], std::cos(expected), 1e-5);
        EXPECT_NEAR(fft.im[1], std::sin(expected), 1e-5);
    }
}

TEST_F(FFTTest, TransformMatchesADirectDftWithinFloatRounding)
{
    // Fixed seeds keep the inputs, and so the measured error, the same on every run.
    std::mt19937 random(12);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    testing::internal::CaptureStdout();
    FFT fft(512);
    testing::internal::GetCapturedStdout();
    // Fewer samples than the length are padded with zeros; more are cut.
    for (unsigned count : {512u, 300u, 2000u}) {
        std::vector<float> in(count);
        for (float& x : in)
            x = uniform(random);
        // padded is what transform should see: the first min(count, 512) samples, then zeros.
        std::vector<double> padded(512, 0.0);
        for (unsigned j = 0; j < std::min(count, 512u); ++j)
            padded[j] = in[j];
        const auto expected = directDft(padded);
        fft.transform(in.data(), count);
        double worst = 0.0;
        for (unsigned k = 0; k < 512; ++k)
            worst =
                std::max(worst, std::abs(expected[k] - std::complex<double>(fft.re[k], fft.im[k])));
        // About log2(N) roundings of sums whose size is sqrt(N).
        EXPECT_LT(worst, 9 * 6e-8 * std::sqrt(512.0) * 4) << count;
    }
}

TEST_F(FFTTest, ConstantGivesItsValueInBinZeroOnly)
{
    testing::internal::CaptureStdout();
    FFT fft(4096);
    testing::internal::GetCapturedStdout();
    Signal block;
    block.fill(0.5f);
    for (int i = 0; i < 6; ++i) // 4410 samples fill the history
        fft.pushDecimated(block);
    fft.computeMagnitudes();
    // Bin 0 equals the mean of the input. The magnitudes are therefore scaled by the number of
    // averages: 512 averages of 0.5, summed and divided by 512.
    EXPECT_NEAR(fft.magnitudes[0], 0.5f, 1e-6);
    for (unsigned k = 1; k < 4096; ++k)
        ASSERT_NEAR(fft.magnitudes[k], 0.0f, 1e-6) << k;
}

TEST_F(FFTTest, SinusoidOnABinPeaksThereAndAtItsMirror)
{
    testing::internal::CaptureStdout();
    FFT fft(4096);
    testing::internal::GetCapturedStdout();
    const double frequency = 40.0 * 44100.0 / 4096.0; // 430.66 Hz
    Signal block;
    unsigned t = 0;
    // Eight blocks are 5880 samples, more than the 4096 of history. t keeps running across blocks,
    // so the history holds 4096 contiguous samples: exactly 40 periods.
    for (int b = 0; b < 8; ++b) {
        for (unsigned i = 0; i < Signal::size; ++i, ++t)
            block.samples[i] =
                static_cast<float>(0.5 * std::sin(2.0 * pi * frequency * t / 44100.0));
        fft.pushDecimated(block);
    }
    fft.computeMagnitudes();
    // Half the amplitude in each of the two bins, times the gain of an
    // average of eight at 40/4096 of the sample rate.
    const double x = pi * 40.0 / 4096.0;
    const double expected = 0.25 * std::sin(8.0 * x) / (8.0 * std::sin(x));
    // The averages form a 512-point sequence. Its bin 40 is stored at 8 x 40 = 320, and its mirror
    // 472 at 8 x 472 = 3776. Here x is about 0.0307 and the expected value is about 0.2475.
    EXPECT_NEAR(fft.magnitudes[320], expected, 2e-5);
    EXPECT_NEAR(fft.magnitudes[3776], expected, 2e-5);
    for (unsigned k = 0; k < 4096; ++k) {
        // Bins that are not multiples of 8 must stay near zero, because only every eighth bin is
        // written.
        if (k % 8 != 0) {
            ASSERT_LT(fft.magnitudes[k], 1e-6f) << k;
        } else if (k != 320 && k != 3776) {
            ASSERT_LT(fft.magnitudes[k], 1e-4f) << k;
        }
    }
}

TEST_F(FFTTest, MagnitudesAreTheSpectrumOfTheAveragesInStorageOrder)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    testing::internal::CaptureStdout();
    FFT fft(1024);
    testing::internal::GetCapturedStdout();
    Signal block;
    std::vector<float> stream;
    for (int b = 0; b < 3; ++b) {
        for (unsigned i = 0; i < Signal::size; ++i) {
            block.samples[i] = uniform(random);
            stream.push_back(block.samples[i]);
        }
        fft.pushDecimated(block);
    }
    fft.computeMagnitudes();
    // 2205 samples into 1024 positions: position p holds the latest sample written there.
    std::vector<double> history(1024);
    for (std::size_t t = 0; t < stream.size(); ++t)
        history[t % 1024] = stream[t];
    // 2205 % 1024 = 157. writePos is the next position to be written.
    EXPECT_EQ(fft.writePos, stream.size() % 1024);
    std::vector<double> averages(128);
    // Averages are taken over storage positions from 0, not in time order from writePos.
    for (unsigned j = 0; j < 128; ++j) {
        double sum = 0.0;
        for (unsigned i = 0; i < 8; ++i)
            sum += history[8 * j + i];
        averages[j] = sum / 8.0;
    }
    const auto spectrum = directDft(averages);
    for (unsigned q = 0; q < 128; ++q)
        EXPECT_NEAR(fft.magnitudes[8 * q], std::abs(spectrum[q]) / 128.0, 1e-6) << q;
    for (unsigned k = 0; k < 1024; ++k) {
        if (k % 8 != 0) {
            ASSERT_LT(fft.magnitudes[k], 1e-6f) << k;
        }
    }
}

TEST_F(FFTTest, ShortHistoryKeepsTheFirstSamplesOfEachBlock)
{
    testing::internal::CaptureStdout();
    FFT fft(512);
    testing::internal::GetCapturedStdout();
    Signal block;
    for (int b = 0; b < 3; ++b) {
        for (unsigned i = 0; i < Signal::size; ++i)
            block.samples[i] = static_cast<float>(b * 1000 + i);
        fft.pushDecimated(block);
        // A 512-sample history takes the first 512 of the 735 samples, and writePos comes back to
        // 0. The other 223 samples of each block are dropped.
        EXPECT_EQ(fft.writePos, 0u);
        for (unsigned i = 0; i < 512; ++i)
            ASSERT_EQ(fft.history[i], static_cast<float>(b * 1000 + i));
    }
}

TEST_F(FFTTest, HistoryWrapsAndTheNextBlockFollowsTheWrappedSamples)
{
    testing::internal::CaptureStdout();
    FFT fft(4096);
    testing::internal::GetCapturedStdout();
    Signal block;
    unsigned t = 0;
    // Positions after each block: 735, 1470, ..., 3675, then the sixth block
    // puts 421 samples at the end and 314 from position 0.
    const unsigned positions[] = {735, 1470, 2205, 2940, 3675, 314, 1049, 1784};
    for (unsigned expected : positions) {
        for (unsigned i = 0; i < Signal::size; ++i)
            block.samples[i] = static_cast<float>(++t);
        fft.pushDecimated(block);
        ASSERT_EQ(fft.writePos, expected);
    }
    // Read from writePos on, the history is the last 4096 samples in time order.
    for (unsigned k = 0; k < 4096; ++k)
        ASSERT_EQ(fft.history[(fft.writePos + k) % 4096], static_cast<float>(t - 4095 + k)) << k;
}

TEST_F(FFTTest, HistoryStepsThenOneTransformGiveWhatPushDecimatedGives)
{
    // A caller that transforms every third block only, and one that pushes
    // and transforms every block, hold the same history and show the same
    // spectrum after the third: the two steps make pushDecimated.
    testing::internal::CaptureStdout();
    FFT everyBlock(4096), everyThird(4096);
    testing::internal::GetCapturedStdout();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Signal block;
    for (int b = 1; b <= 9; ++b) {
        for (unsigned i = 0; i < Signal::size; ++i)
            block.samples[i] = uniform(random);
        everyBlock.pushDecimated(block);
        everyThird.pushHistory(block);
        if (b % 3 == 0)
            everyThird.transformHistory();
        // writePos moves in pushHistory alone, so the two agree after every block, not only after
        // each third.
        ASSERT_EQ(everyThird.writePos, everyBlock.writePos) << b;
    }
    everyBlock.computeMagnitudes();
    everyThird.computeMagnitudes();
    for (unsigned k = 0; k < 4096; ++k) {
        // Exact equality: both objects did the same float operations on the same data.
        ASSERT_EQ(everyThird.history[k], everyBlock.history[k]) << k;
        ASSERT_EQ(everyThird.magnitudes[k], everyBlock.magnitudes[k]) << k;
    }
    // The steps of an empty transform do nothing.
    testing::internal::CaptureStdout();
    FFT empty(1);
    testing::internal::GetCapturedStdout();
    // On the empty transform, the two separate steps must also leave it empty and its arrays null.
    empty.pushHistory(block);
    empty.transformHistory();
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.history, nullptr);
}

TEST_F(FFTTest, TransformSignalTakesTheBlockAlone)
{
    testing::internal::CaptureStdout();
    FFT fft(1024);
    testing::internal::GetCapturedStdout();
    Signal block;
    block.samples[3] = 1.0f;
    // The impulse is at sample 3 of the block, and the length is 1024, more than 735. Unit
    // magnitude in every bin shows the transform took the block by itself, with no history mixed
    // in.
    fft.transformSignal(block);
    for (unsigned k = 0; k < 1024; ++k)
        ASSERT_NEAR(std::hypot(fft.re[k], fft.im[k]), 1.0, 1e-5) << k;
}

TEST_F(FFTTest, SmoothingIsTheTwoPoleRecurrenceAcrossTheBins)
{
    testing::internal::CaptureStdout();
    FFT fft(256);
    testing::internal::GetCapturedStdout();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<float> before(256);
    for (unsigned k = 0; k < 256; ++k)
        fft.magnitudes[k] = before[k] = uniform(random);
    const float cutoff = 20.0f;
    const float damping = 0.5f;
    fft.smoothMagnitudes(cutoff, damping);
    // y'' + 2 z w y' + w^2 y = w^2 x with backward differences, step 1/N.
    const double w = 6.283 * cutoff / 256.0;
    double y1 = 0.0, y2 = 0.0;
    // The recurrence runs upward from bin 0 with zero state, so y0 is w^2 x0 / 1.7318, about 0.139
    // x0.
    for (unsigned k = 0; k < 256; ++k) {
        const double y = (w * w * before[k] + (2.0 + 2.0 * damping * w) * y1 - y2) /
                         (1.0 + 2.0 * damping * w + w * w);
        EXPECT_NEAR(fft.magnitudes[k], y, 1e-5) << k;
        y2 = y1;
        y1 = y;
    }
}
