/*
 * Checks Signal, whose format lives in static fields shared by every block: frequency, refresh
 * rate, samples per block and bytes per block. When setFormat accepts a format, it derives the
 * block length and the tests expect every live block to be zeroed. Blocks are reached through the
 * instances registry, which blocks join when built and leave when destroyed. The fixture restores
 * the starting format before each test because these statics outlive any single test.
 */
#include "core/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Expected format after a call; byteSize is left out because the tests expect it to be four bytes
// per sample.
struct Format {
    unsigned frequency, refreshRate, size;
};

// Puts the format back to the program's initial one between tests.
class SignalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Signal::frequency = 44100;
        Signal::refreshRate = 50;
        Signal::size = 882;
        Signal::byteSize = 3528;
    }
};

// Reads only the first Signal::size samples, so it checks the block at the current format's
// length.
bool allZero(const Signal& s)
{
    for (unsigned i = 0; i < Signal::size; ++i)
        if (s.samples[i] != 0.0f)
            return false;
    return true;
}

} // namespace

// Uses no fixture, so it sees the statics as the program starts, with no block alive yet.
TEST(SignalInitial, FormatBeforeTheEntryPointSetsIt)
{
    EXPECT_EQ(Signal::frequency, 44100u);
    EXPECT_EQ(Signal::refreshRate, 50u);
    EXPECT_EQ(Signal::size, 882u);
    EXPECT_EQ(Signal::byteSize, 3528u);
    EXPECT_TRUE(Signal::instances.empty());
}

// The block length is frequency / refreshRate with the remainder dropped, e.g. 8000 / 60 gives 133
// and 44100 / 60 gives 735. A refused call leaves all four fields as they were. An ignored rate or
// refresh rate still lets the other one apply, and the call returns true.
TEST_F(SignalTest, SetFormatTable)
{
    struct Case {
        unsigned frequency, refreshRate;
        bool accepted;
        Format expected;
    } cases[] = {
        {44100, 60, true, {44100, 60, 735}},
        {44100, 0, true, {44100, 50, 882}}, // refresh 0 ignored
        {7999, 60, true, {44100, 60, 735}}, // rate below 8000 ignored
        {8000, 60, true, {8000, 60, 133}},  // truncated
        {48000, 60, true, {48000, 60, 800}},
        {176400, 50, true, {176400, 50, 3528}},  // the largest block
        {44100, 12, false, {44100, 50, 882}},    // 3675 samples: refused
        {44100, 44101, false, {44100, 50, 882}}, // 0 samples: refused
        {static_cast<unsigned>(-44100), 60, false, {44100, 50, 882}},
    };
    for (const Case& c : cases) {
        // Each case restarts from 44100 Hz at 50, since an accepted case changes the statics the
        // next one reads.
        SetUp();
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz at " << c.refreshRate);
        EXPECT_EQ(Signal::setFormat(c.frequency, c.refreshRate), c.accepted);
        EXPECT_EQ(Signal::frequency, c.expected.frequency);
        EXPECT_EQ(Signal::refreshRate, c.expected.refreshRate);
        EXPECT_EQ(Signal::size, c.expected.size);
        EXPECT_EQ(Signal::byteSize, 4 * c.expected.size);
    }
}

TEST_F(SignalTest, FormatChangeZeroesEveryLiveBlock)
{
    Signal a, b;
    a.fill(0.25f);
    b.fill(-0.5f);
    ASSERT_TRUE(Signal::setFormat(44100, 50)); // same length: still zeroed
    EXPECT_TRUE(allZero(a));
    EXPECT_TRUE(allZero(b));
    a.fill(1.0f);
    // 48000 / 60 gives 800 samples, fewer than the 882 filled before.
    ASSERT_TRUE(Signal::setFormat(48000, 60));
    EXPECT_EQ(Signal::size, 800u);
    EXPECT_TRUE(allZero(a)); // all 800 samples readable and zero
    Signal c;
    c.fill(1.0f);
    // 44100 / 10 would be 4410 samples, more than the 3675 the table already shows refused, so
    // sample 799 of the 800-sample block keeps its 1.0.
    EXPECT_FALSE(Signal::setFormat(44100, 10)); // refused: contents kept
    EXPECT_EQ(c.samples[799], 1.0f);
}

TEST_F(SignalTest, RegistryFollowsLifetimes)
{
    // A copy of the registry, compared whole at the end so that both the block and its copy must
    // have left it.
    const auto before = Signal::instances;
    {
        Signal a;
        EXPECT_EQ(Signal::instances.size(), before.size() + 1);
        EXPECT_TRUE(Signal::instances.count(&a));
        Signal copy(a);
        EXPECT_TRUE(Signal::instances.count(&copy));
    }
    EXPECT_EQ(Signal::instances, before);
}

TEST_F(SignalTest, NewBlockIsZeroAndCopyCopies)
{
    Signal a;
    EXPECT_TRUE(allZero(a));
    for (unsigned i = 0; i < Signal::size; ++i)
        a.samples[i] = static_cast<float>(i);
    Signal b(a);
    Signal c;
    c.copyFrom(a);
    for (unsigned i = 0; i < Signal::size; ++i) {
        EXPECT_EQ(b.samples[i], static_cast<float>(i));
        EXPECT_EQ(c.samples[i], static_cast<float>(i));
    }
}

TEST_F(SignalTest, ElementWiseOperations)
{
    Signal blocks[2];
    blocks[0].fill(2.0f);
    blocks[1].fill(3.0f);
    Signal s;
    s.fill(1.0f);
    // multiply and add take an array and a count and apply each block in turn: 1 x 2 x 3 gives 6,
    // then 6 + 2 + 3 gives 11, then subtracting 1 gives 10 and halving gives 5 in every sample.
    s.multiply(blocks, 2);
    EXPECT_EQ(s.samples[0], 6.0f);
    s.add(blocks, 2);
    EXPECT_EQ(s.samples[Signal::size - 1], 11.0f);
    s.addConstant(-1.0f);
    EXPECT_EQ(s.samples[3], 10.0f);
    s.scale(0.5f);
    EXPECT_EQ(s.samples[3], 5.0f);
    s.samples[0] = -9.0f;
    s.samples[1] = 0.5f;
    s.clamp(-1.0f, 1.0f);
    EXPECT_EQ(s.samples[0], -1.0f);
    EXPECT_EQ(s.samples[1], 0.5f);
    EXPECT_EQ(s.samples[2], 1.0f);
}

TEST_F(SignalTest, EnergyPeakNormalize)
{
    Signal s;
    // A silent block has peak 0, and the test expects normalizing it to leave every sample zero.
    EXPECT_EQ(s.peak(), 0.0f);
    s.normalize();
    EXPECT_TRUE(allZero(s));

    s.fill(0.25f);
    s.samples[10] = -0.5f;
    s.samples[11] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(s.peak(), 0.5f); // NaN passed over
    s.samples[11] = 0.25f;
    // Energy is the sum of squares: every sample but one is 0.25, squaring to 0.0625, and sample
    // 10 is -0.5, squaring to 0.25.
    const long double expected = (Signal::size - 1) * 0.0625L + 0.25L;
    EXPECT_NEAR(static_cast<double>(s.energy()), static_cast<double>(expected), 1e-9);

    s.normalize();
    // The test expects normalize to divide by the peak plus 0.001, here 0.501, which keeps the
    // largest magnitude just under 1.
    const float factor = static_cast<float>(1.0 / 0.501);
    EXPECT_EQ(s.samples[10], -0.5f * factor);
    EXPECT_EQ(s.samples[0], 0.25f * factor);
    EXPECT_LT(std::fabs(s.samples[10]), 1.0f);
}
