// The key analysis against its defining formulas and a double-precision reference.
#include "analysis/TFTavrin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Written out in double so that reference phases don't take on the rounding of a float constant.
constexpr double pi = 3.14159265358979323846;

// Every test starts at 44100 Hz and 60 blocks a second, so Signal::size is 735; TearDown restores
// that format for the tests that change it.
class TFTavrinTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }
    void TearDown() override { Signal::setFormat(44100, 60); }
};

// Feeds a sine of freq Hz at amp, starting at frame first, one block per call.
void pushSine(TFTavrin& t, Signal& block, double freq, double amp, std::size_t& frame,
              double phase = 0.0)
{
    // frame runs on across calls, so consecutive blocks continue one unbroken sine.
    for (unsigned i = 0; i < Signal::size; ++i, ++frame)
        block.samples[i] = float(amp * std::sin(2 * pi * freq * frame / Signal::frequency + phase));
    // Each push is followed by computeMagnitudes, so after every block the magnitudes describe the
    // window as it stands.
    t.pushSignal(block);
    t.computeMagnitudes();
}

// The amplitude the analysis defines for key k over the last `length`
// samples of x, all in double precision from the key's frequency.
double referenceMagnitude(const float* x, unsigned count, unsigned k, unsigned length)
{
    // The frequency passes through float first, so the reference uses the same frequency the
    // analyser does and differs from it only in precision.
    const double w = -2 * pi * double(float(keyFrequencies[k]));
    double re = 0, im = 0;
    // The phase is measured from position 0 of x rather than from the start of the span; this
    // changes only the phase of re and im, not the magnitude.
    for (unsigned a = count - length; a < count; ++a) {
        re += x[a] * std::cos(w * a / Signal::frequency);
        im += x[a] * std::sin(w * a / Signal::frequency);
    }
    // A sine of amplitude A over a whole number of periods correlates to A·length/2, so this gives
    // back A: 0.5 over 3207 samples yields 0.5.
    return 2 * std::sqrt(re * re + im * im) / length;
}

} // namespace

TEST(KeyFrequencies, EqualTemperamentToSixDigitsWithTheSixLowKeysAsStored)
{
    // Keys stored one unit off in the last digit.
    const struct {
        unsigned key;
        double stored;
    } off[] = {{1, 29.1353}, {4, 34.6479}, {7, 41.2035}, {8, 43.6536}, {10, 48.9995}, {11, 51.913}};
    // Each key's expected value is the equal-temperament formula rounded to six significant
    // digits, except for the six listed keys.
    for (unsigned k = 0; k < 88; ++k) {
        char text[32];
        // For example, key 32 gives 440·2^(-16/12) = 174.6141…, printed as "174.614".
        std::snprintf(text, sizeof text, "%.6g", 440.0 * std::pow(2.0, (double(k) - 48) / 12));
        double expected = std::strtod(text, nullptr);
        for (const auto& o : off)
            if (o.key == k)
                expected = o.stored;
        // An exact comparison: the stored constant must equal the double that the six-digit text
        // parses to.
        EXPECT_EQ(keyFrequencies[k], expected) << "key " << k;
    }
    EXPECT_EQ(keyFrequencies[0], 27.5);
    EXPECT_EQ(keyFrequencies[32], 174.614);
    EXPECT_EQ(keyFrequencies[48], 440.0);
    EXPECT_EQ(keyFrequencies[80], 2793.83);
    EXPECT_EQ(keyFrequencies[87], 4186.01);
}

TEST_F(TFTavrinTest, LengthsAreTwoPeriodsAndAtLeastOneBlock)
{
    auto t = std::make_unique<TFTavrin>();
    // Key 0 is 27.5 Hz, and two periods are 2·44100/27.5 = 3207.27 samples, which rounds to 3207.
    EXPECT_EQ(t->lengths[0], 3207u);
    EXPECT_EQ(t->lengths[12], 1604u);
    EXPECT_EQ(t->lengths[24], 802u);
    // Key 25 is about 116.54 Hz: 88200/116.54 = 756.8, which rounds to 757. Key 24 (110 Hz) gives
    // 801.8, which rounds to 802.
    EXPECT_EQ(t->lengths[25], 757u);
    unsigned sum = 0;
    for (unsigned k = 0; k < 88; ++k) {
        sum += t->lengths[k];
        // The length comes from the single-precision frequency, and it is never less than one
        // block (735).
        const double periods = 2.0 * 44100 / double(float(keyFrequencies[k]));
        EXPECT_EQ(t->lengths[k], std::max(735u, unsigned(std::lround(periods)))) << "key " << k;
    }
    EXPECT_EQ(sum, 89987u);

    // At 48000 Hz the lengths scale with the rate: 96000/27.5 = 3490.9, which rounds to 3491.
    ASSERT_TRUE(Signal::setFormat(48000, 60));
    auto t48 = std::make_unique<TFTavrin>();
    EXPECT_EQ(t48->lengths[0], 3491u);
}

TEST_F(TFTavrinTest, TablesHoldTheBackwardPhasorOfEachKey)
{
    auto t = std::make_unique<TFTavrin>();
    for (unsigned k : {0u, 25u, 48u, 80u, 87u}) {
        // The angular step is the single-precision product of -2 pi and the key's frequency.
        const double w = double(-6.2831855f * float(keyFrequencies[k]));
        // The positions run up to 3527, so rows are checked well past the 3207 samples that key 0
        // uses.
        for (unsigned j : {0u, 1u, 1000u, 3527u}) {
            EXPECT_NEAR(t->cosTable[k][j], std::cos(w * j / 44100), 2e-6) << k << " " << j;
            EXPECT_NEAR(t->sinTable[k][j], std::sin(w * j / 44100), 2e-6) << k << " " << j;
        }
    }
}

TEST_F(TFTavrinTest, ConstructionStartsFromSilence)
{
    auto t = std::make_unique<TFTavrin>();
    for (float v : t->window)
        ASSERT_EQ(v, 0.0f);
    for (unsigned k = 0; k < 88; ++k) {
        EXPECT_EQ(t->re[k], 0.0f);
        EXPECT_EQ(t->im[k], 0.0f);
        EXPECT_EQ(t->magnitudes[k], 0.0f);
    }
}

TEST_F(TFTavrinTest, SteadySineGivesItsAmplitude)
{
    // 440 Hz at several phases: 735 samples hold 7.3 periods, so the value
    // depends a little on the phase.
    for (double phase : {0.0, 0.7, 1.9, 3.3, 5.1}) {
        auto t = std::make_unique<TFTavrin>();
        Signal block;
        std::size_t frame = 0;
        for (int b = 0; b < 8; ++b) {
            pushSine(*t, block, 440, 0.5, frame, phase);
            // Key 48's length is 735 samples, one block, so its span already holds only sine from
            // the first block on.
            if (b >= 1) {
                EXPECT_GE(t->magnitudes[48], 0.49f) << "phase " << phase << " block " << b;
                EXPECT_LE(t->magnitudes[48], 0.51f) << "phase " << phase << " block " << b;
            }
        }
    }
    // 27.5 Hz: 3207 samples are two whole periods.
    auto t = std::make_unique<TFTavrin>();
    Signal block;
    std::size_t frame = 0;
    for (int b = 0; b < 12; ++b) {
        pushSine(*t, block, 27.5, 0.5, frame);
        // Key 0 needs 3207 samples, which is more than 4 blocks (2940), so it is fully sine only
        // from the fifth block (index 4).
        if (b >= 4) {
            EXPECT_NEAR(t->magnitudes[0], 0.5, 5e-5) << "block " << b;
        }
    }
}

TEST_F(TFTavrinTest, LowestKeyFillsOverFiveBlocks)
{
    auto t = std::make_unique<TFTavrin>();
    Signal block;
    std::size_t frame = 0;
    pushSine(*t, block, 27.5, 0.5, frame);
    // After one block, 735 of the 3207 samples are sine and the rest are zeros, giving roughly
    // 0.5·735/3207 ≈ 0.115.
    EXPECT_GE(t->magnitudes[0], 0.10f);
    EXPECT_LE(t->magnitudes[0], 0.13f);
    for (int b = 1; b < 5; ++b)
        pushSine(*t, block, 27.5, 0.5, frame);
    // Five blocks (3675 samples) cover all 3207, so the full amplitude is reached.
    EXPECT_NEAR(t->magnitudes[0], 0.5, 5e-5);
}

TEST_F(TFTavrinTest, SilenceGivesZeros)
{
    auto t = std::make_unique<TFTavrin>();
    Signal block;
    for (int b = 0; b < 6; ++b) {
        t->pushSignal(block);
        t->computeMagnitudes();
    }
    for (unsigned k = 0; k < 88; ++k)
        EXPECT_EQ(t->magnitudes[k], 0.0f) << "key " << k;
}

TEST_F(TFTavrinTest, KeysLongerThanTheWindowStayZero)
{
    // At 96000 Hz a block is 96000/60 = 1600 samples.
    ASSERT_TRUE(Signal::setFormat(96000, 60));
    ASSERT_EQ(Signal::size, 1600u);
    auto t = std::make_unique<TFTavrin>();
    Signal block;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::size_t frame = 0;
    for (int b = 0; b < 6; ++b) {
        for (unsigned i = 0; i < Signal::size; ++i, ++frame)
            block.samples[i] = noise(rng) + float(0.5 * std::sin(2 * pi * 27.5 * frame / 96000));
        t->pushSignal(block);
        t->computeMagnitudes();
        // Keys 0 to 11 need more samples than the window holds at this rate, so they stay exactly
        // zero whatever is played.
        for (unsigned k = 0; k < 12; ++k) {
            EXPECT_GT(t->lengths[k], TFTavrin::windowSize) << "key " << k;
            EXPECT_EQ(t->re[k], 0.0f);
            EXPECT_EQ(t->im[k], 0.0f);
            EXPECT_EQ(t->magnitudes[k], 0.0f) << "key " << k;
        }
        // Key 12 (55 Hz) needs 2·96000/55 ≈ 3491 samples and still fits, so it does get a
        // correlation.
        EXPECT_GT(t->magnitudes[12], 0.0f);
    }
}

TEST_F(TFTavrinTest, MagnitudesMatchADoublePrecisionCorrelation)
{
    auto t = std::make_unique<TFTavrin>();
    Signal block;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::size_t frame = 0;
    // Seven blocks (5145 samples) cover the longest key's 3207, so every key's span is fully
    // filled.
    for (int b = 0; b < 7; ++b) {
        // Noise plus a few tones, so that every key sees something.
        for (unsigned i = 0; i < Signal::size; ++i, ++frame)
            block.samples[i] =
                0.2f * noise(rng) + float(0.3 * std::sin(2 * pi * 110 * frame / 44100.0) +
                                          0.2 * std::sin(2 * pi * 1318.51 * frame / 44100.0 + 1));
        t->pushSignal(block);
        t->computeMagnitudes();
    }
    for (unsigned k = 0; k < 88; ++k) {
        const double expected =
            referenceMagnitude(t->window, TFTavrin::windowSize, k, t->lengths[k]);
        // The tolerance is relative (2e-4) plus a small absolute term, so keys that barely respond
        // still pass.
        EXPECT_NEAR(t->magnitudes[k], expected, 2e-4 * expected + 1e-5) << "key " << k;
    }
}

TEST_F(TFTavrinTest, ToneAtAKeysFrequencyPeaksOnThatKey)
{
    // Keys 0 to 25 correlate only two periods and may lose to a neighbour at some phases.
    for (unsigned k = 26; k < 88; ++k) {
        for (double phase : {0.0, 1.3}) {
            auto t = std::make_unique<TFTavrin>();
            Signal block;
            std::size_t frame = 0;
            // Three blocks (2205 samples) cover every length from key 26 up, which is at most 735.
            for (int b = 0; b < 3; ++b)
                pushSine(*t, block, keyFrequencies[k], 0.5, frame, phase);
            // Ties keep the lower key, because only a strictly larger magnitude replaces best.
            unsigned best = 0;
            for (unsigned j = 1; j < 88; ++j)
                if (t->magnitudes[j] > t->magnitudes[best])
                    best = j;
            EXPECT_EQ(best, k) << "phase " << phase;
        }
    }
}

TEST_F(TFTavrinTest, BlockAloneDiffersFromTheWindowOnlyByPhase)
{
    auto windowed = std::make_unique<TFTavrin>();
    auto alone = std::make_unique<TFTavrin>();
    Signal block;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (int b = 0; b < 3; ++b) {
        for (unsigned i = 0; i < Signal::size; ++i)
            block.samples[i] = 0.5f * noise(rng);
        windowed->pushSignal(block);
        windowed->computeMagnitudes();
    }
    // correlateSignal works on the last block alone, without the window's history.
    alone->correlateSignal(block);
    alone->computeMagnitudes();
    // Keys 0 to 25 need more than 735 samples (key 25 needs 757), so a single block gives them
    // nothing.
    for (unsigned k = 0; k < 26; ++k) {
        EXPECT_EQ(alone->re[k], 0.0f) << "key " << k;
        EXPECT_EQ(alone->im[k], 0.0f) << "key " << k;
        EXPECT_EQ(alone->magnitudes[k], 0.0f) << "key " << k;
    }
    // Keys 26 and above span exactly 735 samples, the same samples that end the window. They read
    // them at other table positions, so only the phase differs and the magnitudes agree.
    for (unsigned k = 26; k < 88; ++k) {
        EXPECT_NEAR(alone->magnitudes[k], windowed->magnitudes[k],
                    1e-4 * windowed->magnitudes[k] + 1e-6)
            << "key " << k;
        // The reference starts its phase at the block's first sample, matching the table rows that
        // correlateSignal reads.
        const double expected = referenceMagnitude(block.samples, Signal::size, k, 735);
        EXPECT_NEAR(alone->magnitudes[k], expected, 2e-4 * expected + 1e-6) << "key " << k;
    }
}

TEST_F(TFTavrinTest, BlockLongerThanTheWindowLeavesTheAnalyserAsItWas)
{
    auto t = std::make_unique<TFTavrin>();
    Signal block;
    std::size_t frame = 0;
    pushSine(*t, block, 440, 0.5, frame);
    // A full copy of the state, kept for the bitwise comparisons below.
    auto before = std::make_unique<TFTavrin>(*t);

    // The block format refuses such a length; the analyser must not rely on it.
    const unsigned size = Signal::size;
    // Both the size and the samples pointer are changed, and both are put back before any check,
    // so that later tests and the block's own buffer are unaffected.
    Signal::size = TFTavrin::windowSize + 1;
    std::vector<float> longBlock(Signal::size, 0.25f);
    float* const owned = block.samples;
    block.samples = longBlock.data();
    t->pushSignal(block);
    block.samples = owned;
    Signal::size = size;

    // memcmp compares bits, so any write at all, even of an equal value, would fail here only if
    // it changed a bit.
    EXPECT_EQ(std::memcmp(t->window, before->window, sizeof t->window), 0);
    EXPECT_EQ(std::memcmp(t->re, before->re, sizeof t->re), 0);
    EXPECT_EQ(std::memcmp(t->im, before->im, sizeof t->im), 0);
    EXPECT_EQ(std::memcmp(t->magnitudes, before->magnitudes, sizeof t->magnitudes), 0);
}

TEST_F(TFTavrinTest, CountBeyondTheTablesCorrelatesNothing)
{
    auto t = std::make_unique<TFTavrin>();
    std::vector<float> x(TFTavrin::windowSize + 100, 0.5f);
    // The count is larger than windowSize, and the test expects no key to be correlated for it.
    t->correlate(x.data(), unsigned(x.size()));
    t->computeMagnitudes();
    for (unsigned k = 0; k < 88; ++k) {
        EXPECT_EQ(t->re[k], 0.0f);
        EXPECT_EQ(t->magnitudes[k], 0.0f);
    }
}

namespace
{

// The correlation exactly as defined: per key, single-precision sums rounded
// after every addition, ascending positions, read from the key's own rows.
void referenceCorrelate(const TFTavrin& t, const float* x, unsigned count, float* re, float* im)
{
    for (unsigned k = 0; k < 88; ++k) {
        float sumRe = 0.0f, sumIm = 0.0f;
        // A key whose length exceeds count keeps sums of zero, as the analyser's zero rows
        // require.
        if (t.lengths[k] <= count) {
            for (unsigned a = count - t.lengths[k]; a < count; ++a) {
                // The table row is read at the absolute position a, not at a - (count - length).
                const float pc = x[a] * t.cosTable[k][a];
                sumRe = sumRe + pc;
                const float ps = x[a] * t.sinTable[k][a];
                sumIm = sumIm + ps;
            }
        }
        re[k] = sumRe;
        im[k] = sumIm;
    }
}

void referenceMagnitudes(const TFTavrin& t, const float* re, const float* im, float* out)
{
    for (unsigned k = 0; k < 88; ++k) {
        // Square root, doubling and division are each done in float, matching the steps of the
        // analyser's magnitude.
        const float root = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        const float twice = 2.0f * root;
        out[k] = twice / float(t.lengths[k]);
    }
}

// Noise over many scales, with now and then +0, -0, denormals, infinities
// and NaN. The NaN is the one the processor makes itself (inf x 0), so that
// the bits of a sum never depend on which NaN operand an addition keeps.
float noisySample(std::mt19937& rng, unsigned block)
{
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> scale(-30, 3);
    // The magnitude spans 2^-30 to 8, so the sums mix very different scales.
    const float v = std::ldexp(unit(rng), scale(rng));
    // Only every fifth block can carry special values; the rest hold ordinary noise.
    if (block % 5 != 0)
        return v;
    switch (std::uniform_int_distribution<int>(0, 400)(rng)) {
    case 0:
        return 0.0f;
    case 1:
        return -0.0f;
    case 2:
        // Between 1 and 1000 times the smallest denormal.
        return std::numeric_limits<float>::denorm_min() * float(1 + rng() % 1000);
    case 3:
        return -std::numeric_limits<float>::denorm_min() * float(1 + rng() % 1000);
    case 4:
        if (block % 25 == 0)
            return std::numeric_limits<float>::infinity();
        return v;
    case 5:
        if (block % 35 == 0)
            return -std::numeric_limits<float>::infinity();
        return v;
    case 6: {
        if (block % 45 != 0)
            return v;
        const float inf = std::numeric_limits<float>::infinity();
        volatile float zero = 0.0f;
        return inf * zero;
    }
    default:
        // In every tenth block, scaling by 1e-38 pushes the values to the normal/denormal boundary
        // or below it.
        return block % 10 == 0 ? v * 1e-38f : v;
    }
}

struct SameBitsCase {
    // rate and refresh set the format; blocks is how many blocks to feed; wide sets
    // TFTavrin::wideVectors for the run.
    unsigned rate, refresh, blocks;
    bool wide;
};

class SameBitsTest : public TFTavrinTest, public ::testing::WithParamInterface<SameBitsCase>
{
};

} // namespace

TEST_P(SameBitsTest, EverySumHasTheBitsOfThePlainLoop)
{
    const SameBitsCase c = GetParam();
    ASSERT_TRUE(Signal::setFormat(c.rate, c.refresh));
    const bool wide = TFTavrin::wideVectors;
    // The flag is global, so its old value is saved here and restored after the loop.
    TFTavrin::wideVectors = c.wide;
    auto t = std::make_unique<TFTavrin>();
    auto alone = std::make_unique<TFTavrin>();
    Signal block;
    // The seed depends on the case, so each case sees its own noise.
    std::mt19937 rng(c.rate + c.blocks);
    float re[88], im[88], magnitudes[88];
    unsigned mismatches = 0, nanBlocks = 0;
    // The loop stops after five mismatching blocks, which keeps the failure output short.
    for (unsigned b = 0; b < c.blocks && mismatches < 5; ++b) {
        for (unsigned i = 0; i < Signal::size; ++i)
            block.samples[i] = noisySample(rng, b);
        t->pushSignal(block);
        t->computeMagnitudes();
        // The reference reads the analyser's own window and tables, so only the summation itself
        // is compared.
        referenceCorrelate(*t, t->window, TFTavrin::windowSize, re, im);
        referenceMagnitudes(*t, re, im, magnitudes);
        const bool same = std::memcmp(re, t->re, sizeof re) == 0 &&
                          std::memcmp(im, t->im, sizeof im) == 0 &&
                          std::memcmp(magnitudes, t->magnitudes, sizeof magnitudes) == 0;
        mismatches += !same;
        EXPECT_TRUE(same) << "block " << b;
        // Key 87's span is the last 735 samples, so its re turns NaN only while a NaN or an inf·0
        // product lies in the latest block.
        nanBlocks += std::isnan(t->re[87]);

        // A separate analyser checks the single-block path against the same reference, block by
        // block.
        alone->correlateSignal(block);
        alone->computeMagnitudes();
        referenceCorrelate(*alone, block.samples, Signal::size, re, im);
        referenceMagnitudes(*alone, re, im, magnitudes);
        EXPECT_EQ(std::memcmp(re, alone->re, sizeof re), 0) << "block alone " << b;
        EXPECT_EQ(std::memcmp(im, alone->im, sizeof im), 0) << "block alone " << b;
        EXPECT_EQ(std::memcmp(magnitudes, alone->magnitudes, sizeof magnitudes), 0)
            << "block alone " << b;
    }
    TFTavrin::wideVectors = wide;
    // The special values did reach the sums, without swamping them.
    EXPECT_GT(nanBlocks, 0u);
    // Special values appear only in some blocks, so fewer than half of them should leave key 87
    // NaN.
    EXPECT_LT(nanBlocks, c.blocks / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SameBitsTest,
    ::testing::Values(SameBitsCase{44100, 60, 3000, true}, SameBitsCase{44100, 60, 3000, false},
                      SameBitsCase{48000, 60, 600, true}, SameBitsCase{48000, 60, 600, false},
                      SameBitsCase{96000, 60, 400, true}, SameBitsCase{96000, 60, 400, false},
                      SameBitsCase{44100, 50, 600, true}, SameBitsCase{8000, 60, 600, true},
                      SameBitsCase{8000, 60, 600, false}, SameBitsCase{22050, 7, 300, true}),
    [](const ::testing::TestParamInfo<SameBitsCase>& info) {
        // A name is built from rate, refresh and wide only; the listed cases differ in at least
        // one of these, which keeps the names unique.
        return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.refresh) + "_" +
               (info.param.wide ? "wide" : "baseline");
    });
