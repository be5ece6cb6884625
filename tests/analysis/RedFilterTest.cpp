/*
 * Checks the three-section filter against its own formula: the coefficients set at construction,
 * the steady-state gain measured on sinusoids against the gain computed from those coefficients,
 * the level a constant input settles at, and how section state carries from one process call to
 * the next, including after NaN or infinite input. Every test first sets 44100 Hz and 60 blocks
 * per second, because a filter takes its coefficients from the rate in force when it is built.
 */
#include "analysis/RedFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <typeinfo>
#include <vector>

namespace
{

const double pi = 3.14159265358979323846;
const float keyFrequency = 174.614f; // the cutoff the player uses

class RedFilterTest : public ::testing::Test
{
protected:
    // Runs before every test, so the 48000 Hz format that one test sets does not reach the tests
    // after it.
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }
};

/// Gain of the three sections at f Hz, from the stored coefficients: each is
/// G A / (1 - G (B + 2) z^-1 + G z^-2).
double cascadeGain(const RedFilter& filter, double f, double rate)
{
    // z1 is one sample's delay at f. With inputWeight = w² and feedback = 2 + 2w, gain × (1 + w)²
    // = 1. So at f = 0, where z1 = 1, the numerator gain × w² equals the denominator 1 − gain ×
    // feedback + gain, and each section passes a constant at unit gain.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * f / rate);
    const double g = filter.gain;
    const std::complex<double> section =
        g * filter.inputWeight / (1.0 - g * filter.feedback * z1 + g * z1 * z1);
    // All three sections share the coefficients, so the cascade is one section cubed: about −6.13
    // dB per section gives the −18.4 dB expected at 174.6 Hz.
    return std::pow(std::abs(section), 3.0);
}

/// Steady-state gain measured on a sinusoid: its component at f after the
/// filter has settled, over a whole number of periods.
double measuredGain(double f)
{
    RedFilter filter(keyFrequency, 0.5f);
    Signal block;
    const unsigned settle = 60; // one second
    const unsigned measure = 120;
    // in and out project the input and output onto e^(−i2πft), and the ratio of their magnitudes
    // is the gain at f; the start-up transient falls in the 60 settling blocks, before anything is
    // summed.
    std::complex<double> in = 0.0, out = 0.0;
    unsigned t = 0;
    for (unsigned b = 0; b < settle + measure; ++b) {
        std::vector<double> x(Signal::size);
        for (unsigned i = 0; i < Signal::size; ++i, ++t) {
            x[i] = 0.5 * std::sin(2.0 * pi * f * t / 44100.0);
            block.samples[i] = static_cast<float>(x[i]);
        }
        filter.process(block);
        if (b < settle)
            continue;
        for (unsigned i = 0; i < Signal::size; ++i) {
            // The fill loop above has already moved t past this block, so t − Signal::size + i is
            // the time of sample i.
            const std::complex<double> probe =
                std::polar(1.0, -2.0 * pi * f * (t - Signal::size + i) / 44100.0);
            in += x[i] * probe;
            out += static_cast<double>(block.samples[i]) * probe;
        }
    }
    return std::abs(out) / std::abs(in);
}

double decibels(double gain)
{
    return 20.0 * std::log10(gain);
}

} // namespace

TEST_F(RedFilterTest, CoefficientsAtTheKeyFrequency)
{
    RedFilter filter(keyFrequency, 0.5f);
    // With w = 6.283 × 174.614 / 44100 ≈ 0.0248776, the formula gives w² ≈ 0.000618892, 2 + 2w ≈
    // 2.0497551 and 1 / (1 + w)² ≈ 0.952042.
    EXPECT_NEAR(filter.inputWeight, 0.000618892, 5e-10);
    EXPECT_NEAR(filter.feedback, 2.0497551, 2e-7);
    EXPECT_NEAR(filter.gain, 0.9520419, 1e-7);
    // From the formula with the short 6.283 and T = 1 / 44100.
    const double w = 6.283 * 174.614 / 44100.0;
    EXPECT_NEAR(filter.inputWeight, w * w, 1e-9);
    EXPECT_NEAR(filter.feedback, 2.0 + 2.0 * w, 1e-6);
    EXPECT_NEAR(filter.gain, 1.0 / (1.0 + w * w + 2.0 * w), 1e-6);
    for (const RedFilter::Section& s : filter.sections) {
        EXPECT_EQ(s.older, 0.0f);
        EXPECT_EQ(s.last, 0.0f);
    }
    // typeid on a reference to a polymorphic base gives the object's dynamic type, so this holds
    // only if the base has a virtual member.
    const AbstractSignalModifier& modifier = filter;
    EXPECT_EQ(typeid(modifier), typeid(RedFilter));
}

TEST_F(RedFilterTest, CoefficientsFollowTheRateAtConstruction)
{
    // Set before construction, so the coefficients take this rate and w drops to about 0.0228558.
    ASSERT_TRUE(Signal::setFormat(48000, 60));
    RedFilter filter(keyFrequency, 0.5f);
    const double w = 6.283 * 174.614 / 48000.0;
    EXPECT_NEAR(filter.inputWeight, w * w, 1e-9);
    EXPECT_NEAR(filter.feedback, 2.0 + 2.0 * w, 1e-6);
}

TEST_F(RedFilterTest, AttenuationMeasuredOnSinusoids)
{
    struct Case {
        double frequency;
        double decibels; // as three critically damped sections at 174.6 Hz give it
        double tolerance;
    };
    // Each case is checked twice: against the gain computed from the same coefficients, to within
    // 0.05 dB, and against its fixed expected level.
    const Case cases[] = {{60.0, -3.0, 0.1},
                          {100.0, -7.6, 0.1},
                          {174.6, -18.4, 0.1},
                          {440.0, -52.5, 0.1},
                          {1000.0, -92.0, 0.5}};
    RedFilter coefficients(keyFrequency, 0.5f);
    for (const Case& c : cases) {
        const double measured = decibels(measuredGain(c.frequency));
        EXPECT_NEAR(measured, decibels(cascadeGain(coefficients, c.frequency, 44100.0)), 0.05)
            << c.frequency;
        EXPECT_NEAR(measured, c.decibels, c.tolerance) << c.frequency;
    }
}

TEST_F(RedFilterTest, StepEndsTheFirstBlockJustBelowAndThenHoldsJustAbove)
{
    // Evaluated in double and stored per sample as a float, the sections stop
    // where rounding maps a value onto itself: 0.50016. Evaluated wholly in
    // float they would stop at 0.500047.
    RedFilter filter(keyFrequency, 0.5f);
    Signal block;
    block.fill(0.5f);
    filter.process(block);
    EXPECT_NEAR(block.samples[Signal::size - 1], 0.4999f, 0.00001f);
    for (int b = 0; b < 10; ++b) {
        // process writes its output over the block, so the constant is refilled before each call.
        block.fill(0.5f);
        filter.process(block);
    }
    for (unsigned i = 0; i < Signal::size; ++i)
        ASSERT_NEAR(block.samples[i], 0.50016f, 0.000005f) << i;
}

TEST_F(RedFilterTest, StateCarriesOverAnUnfilteredBlock)
{
    // Blocks 1 and 3 filtered, block 2 played as it is: block 3 continues
    // from the state block 1 left.
    RedFilter skipping(keyFrequency, 0.5f);
    RedFilter direct(keyFrequency, 0.5f);
    RedFilter fresh(keyFrequency, 0.5f);
    Signal first, third, reference, restarted;
    for (unsigned i = 0; i < Signal::size; ++i) {
        first.samples[i] = static_cast<float>(std::sin(0.01 * i));
        third.samples[i] = static_cast<float>(std::cos(0.02 * i));
    }
    reference.copyFrom(first);
    skipping.process(first);
    direct.process(reference);
    reference.copyFrom(third);
    restarted.copyFrom(third);
    skipping.process(third);
    direct.process(reference);
    fresh.process(restarted);
    for (unsigned i = 0; i < Signal::size; ++i)
        ASSERT_EQ(third.samples[i], reference.samples[i]) << i;
    // From zero state the first sample comes out differently, so the equality above depends on the
    // carried state.
    EXPECT_NE(third.samples[0], restarted.samples[0]);
}

TEST_F(RedFilterTest, NonFiniteBlockDoesNotPoisonTheNextOne)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float value : bad) {
        RedFilter filter(keyFrequency, 0.5f);
        RedFilter fresh(keyFrequency, 0.5f);
        Signal block, reference;
        block.fill(0.3f);
        // The bad sample spoils the rest of this block and the section state; an infinity becomes
        // NaN two samples later, when it is subtracted from itself. The next block matches a fresh
        // filter bit for bit, which shows the state is reset to zero rather than carried.
        block.samples[100] = value;
        filter.process(block);
        for (unsigned i = 0; i < Signal::size; ++i) {
            block.samples[i] = static_cast<float>(std::sin(0.05 * i));
            reference.samples[i] = block.samples[i];
        }
        filter.process(block);
        fresh.process(reference);
        for (unsigned i = 0; i < Signal::size; ++i)
            ASSERT_EQ(block.samples[i], reference.samples[i]) << value << " at " << i;
    }
}
