#include "analysis/VisualSignal.h"

#include <gtest/gtest.h>

#include <limits>
#include <typeinfo>
#include <vector>

namespace
{

class VisualSignalTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }
    void TearDown() override { Signal::setFormat(44100, 60); }
};

/// A sample that quantises to v: the middle of v's interval.
float sampleFor(int v)
{
    return (static_cast<float>(v) + 0.5f - 50.0f) / 50.0f;
}

struct Counters {
    int noise, clean, distord, linear, triangles;
};

void expectCounters(const VisualSignal& s, const Counters& c)
{
    EXPECT_EQ(s.noise, c.noise);
    EXPECT_EQ(s.clean, c.clean);
    EXPECT_EQ(s.distord, c.distord);
    EXPECT_EQ(s.linear, c.linear);
    EXPECT_EQ(s.triangles, c.triangles);
}

} // namespace

TEST_F(VisualSignalTest, StartsFromSilence)
{
    VisualSignal s;
    expectCounters(s, {0, 0, 0, 0, 0});
    EXPECT_EQ(s.previousValue, 50);
    EXPECT_EQ(s.previousDelta, 0);
    EXPECT_EQ(s.previousDelta2, 0);
    EXPECT_NE(dynamic_cast<VisualSignal*>(&s), nullptr);
}

TEST_F(VisualSignalTest, QuantisesTowardZero)
{
    const float samples[] = {-1.0f, 0.0f, 1.0f, 0.999f, -0.999f, 0.5f, -0.01f, 0.0199f};
    const int expected[] = {0, 50, 100, 99, 0, 75, 49, 50};
    VisualSignal s;
    Signal block;
    for (unsigned i = 0; i < 8; ++i)
        block.samples[i] = samples[i];
    s.analyse(block);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(s.values[i], expected[i]) << samples[i];
}

TEST_F(VisualSignalTest, SilenceIsCleanAndLinearBlockAfterBlock)
{
    // Every step 0: 6 clean points and 3 linear points per sample.
    VisualSignal s;
    Signal block;
    for (int b = 0; b < 3; ++b) {
        s.analyse(block);
        expectCounters(s, {0, 6144, 0, 3072, 0});
    }
}

TEST_F(VisualSignalTest, FallingRampIsOneTriangle)
{
    // 70, 90, then 88 down to 10 by 2 (40 samples), then 12 to the end.
    // Noise: steps of 20 and 20 (40). Clean: 1 + 38 x 6 on the ramp, 1 + 690 x 6
    // on the plateau (4370). Slope changes 20, 22, 4 (46). Runs of equal steps:
    // 38 + 690, 3 points each (2184).
    // Per 1024 of 735 samples: 55, 6088, 64, 3042. The fall from 90 to 10 is
    // off the straight line by exactly 2 everywhere: tolerated, so one triangle.
    Signal block;
    block.samples[0] = sampleFor(70);
    block.samples[1] = sampleFor(90);
    for (int i = 0; i < 40; ++i)
        block.samples[2 + i] = sampleFor(88 - 2 * i);
    for (unsigned i = 42; i < Signal::size; ++i)
        block.samples[i] = sampleFor(12);
    VisualSignal s;
    s.analyse(block);
    EXPECT_EQ(s.values[41], 10);
    expectCounters(s, {55, 6088, 64, 3042, 1});
    EXPECT_EQ(s.previousValue, 12);
    EXPECT_EQ(s.previousDelta, 0);
    EXPECT_EQ(s.previousDelta2, 0);
    // Again, the first step now starts from 12: 58 + 20 of noise (78), slope
    // changes 58, 38, 22, 4 (122).
    s.analyse(block);
    expectCounters(s, {108, 6088, 169, 3042, 1});
}

TEST_F(VisualSignalTest, OneSampleSpike)
{
    // Steps -50 and +50 (noise 100); slope changes 50, 100, 50 (200); clean:
    // 10 x 6 before, 1 + 1 after the spike, 721 x 6 (4388); runs 10 + 721 (2193).
    Signal block;
    block.samples[10] = 1.0f;
    VisualSignal s;
    s.analyse(block);
    expectCounters(s, {139, 6113, 278, 3055, 0});
}

TEST_F(VisualSignalTest, LongBlockUsesItsFirst1024Samples)
{
    ASSERT_TRUE(Signal::setFormat(8192, 4));
    ASSERT_EQ(Signal::size, 2048u);
    Signal block;
    for (unsigned i = 1024; i < 2048; ++i)
        block.samples[i] = i % 2 ? 0.9f : -0.9f;
    VisualSignal s;
    s.analyse(block);
    // Silence over 1024 samples, divided by 1024.
    expectCounters(s, {0, 6144, 0, 3072, 0});
    EXPECT_EQ(s.values[1023], 50);
    EXPECT_EQ(s.previousValue, 50);
}

TEST_F(VisualSignalTest, SpikeInALongBlockCountsPer1024)
{
    ASSERT_TRUE(Signal::setFormat(8192, 4));
    Signal block;
    block.samples[10] = 1.0f;
    VisualSignal s;
    s.analyse(block);
    // As the 735-sample spike, over 1024 samples: clean 10 x 6 + 2 + 1010 x 6.
    expectCounters(s, {100, 6122, 200, 3060, 0});
}

TEST_F(VisualSignalTest, EmptyBlockLeavesZeros)
{
    VisualSignal s;
    Signal block;
    block.samples[10] = 1.0f;
    s.analyse(block);
    ASSERT_NE(s.clean, 0);
    const unsigned saved = Signal::size;
    Signal::size = 0;
    s.analyse(block);
    Signal::size = saved;
    expectCounters(s, {0, 0, 0, 0, 0});
    EXPECT_EQ(s.previousValue, 50);
}

TEST_F(VisualSignalTest, ExtremeSamplesSaturateAndNaNCountsAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Signal block;
    const float pattern[] = {1e30f, -1e30f, inf, -inf, nan, 3.4e38f, -3.4e38f, 0.0f, 1e6f};
    for (unsigned i = 0; i < Signal::size; ++i)
        block.samples[i] = pattern[i % 9];
    VisualSignal s;
    for (int b = 0; b < 3; ++b) {
        s.analyse(block);
        EXPECT_GE(s.noise, 0);
        EXPECT_GE(s.clean, 0);
        EXPECT_GE(s.distord, 0);
        EXPECT_GE(s.linear, 0);
        EXPECT_GE(s.triangles, 0);
    }
    EXPECT_GT(s.values[0], 100);
    EXPECT_EQ(s.values[0], s.values[2]); // 1e30 and infinity both at the top
    EXPECT_EQ(s.values[1], s.values[3]);
    EXPECT_LT(s.values[1], 0);
    EXPECT_EQ(s.values[4], 0);
    EXPECT_EQ(s.values[7], 50);
    EXPECT_EQ(s.values[8], 50000050);
    EXPECT_GT(s.noise, 0);
}

TEST_F(VisualSignalTest, HugeStepsSaturateTheCountersInsteadOfWrapping)
{
    // Steps of 2^29 on every sample: far more than 2^31 per 1024 samples.
    Signal block;
    for (unsigned i = 0; i < Signal::size; ++i)
        block.samples[i] = i % 2 ? 1e30f : -1e30f;
    VisualSignal s;
    s.analyse(block);
    EXPECT_EQ(s.noise, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(s.distord, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(s.clean, 0);
    EXPECT_EQ(s.linear, 0);
    EXPECT_EQ(s.values[1] - s.values[0], 1 << 29);
}
