/*
 * These tests check AudioStream, a ring of interleaved shorts whose begin, end, readPos, writePos,
 * fill and capacity fields the tests read directly. pushStereo and pushMono add one whole Signal
 * block as left/right pairs, write adds raw shorts, and read takes them out oldest first. Capacity
 * is counted in shorts, so one stereo block uses 2 × Signal::size. Signal::setFormat sets that
 * block size and is reapplied before each test.
 */
#include "audio/AudioStream.h"

#include "audio/SampleConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Blocks of 735 samples (44100 Hz, 60 per second) with distinct contents.
class AudioStreamTest : public ::testing::Test
{
protected:
    // 44100 / 60 gives Signal::size = 735, so one stereo block takes 1470 shorts.
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }

    // Adding i/1000 makes every sample in a block different, so misordered output is caught. With
    // base 0.2 the values run from 0.2 to 0.934.
    static void fillBlock(Signal& s, float base)
    {
        for (unsigned i = 0; i < Signal::size; ++i)
            s.samples[i] = base + static_cast<float>(i) / 1000.0f;
    }

    // The interleaved values one pushStereo of these blocks must produce.
    static std::vector<short> expected(const Signal& left, const Signal& right)
    {
        // Pairs follow the ring's layout, left first, each passed through toOutputSample.
        std::vector<short> v;
        for (unsigned i = 0; i < Signal::size; ++i) {
            v.push_back(toOutputSample(left.samples[i]));
            v.push_back(toOutputSample(right.samples[i]));
        }
        return v;
    }
};

TEST_F(AudioStreamTest, ThreeBlocksFillTheRingAndAFourthIsRefused)
{
    // 6 × 735 = 4410 shorts, which is room for exactly three stereo blocks.
    AudioStream ring(6 * Signal::size);
    Signal left, right;
    EXPECT_EQ(ring.fill, 0u);
    EXPECT_EQ(ring.writePos, ring.begin);
    EXPECT_EQ(ring.end - ring.begin, 4410);
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE(ring.pushStereo(left, right)) << b;
    EXPECT_EQ(ring.fill, 4410u);
    // After the third push the write position wraps to begin rather than stopping at end.
    EXPECT_EQ(ring.writePos, ring.begin); // never left at end
    // A full ring refuses a whole block instead of writing part of one, so fill stays unchanged.
    EXPECT_FALSE(ring.pushStereo(left, right));
    EXPECT_FALSE(ring.pushMono(left));
    EXPECT_EQ(ring.fill, 4410u);
    EXPECT_EQ(ring.writePos, ring.begin);
}

TEST_F(AudioStreamTest, ReadGivesLeftRightPairsInPushOrder)
{
    AudioStream ring(6 * Signal::size);
    Signal left, right;
    std::vector<short> all;
    for (int b = 0; b < 3; ++b) {
        fillBlock(left, -0.9f + 0.3f * b);
        fillBlock(right, 0.1f * b - 0.35f);
        ASSERT_TRUE(ring.pushStereo(left, right));
        const std::vector<short> block = expected(left, right);
        all.insert(all.end(), block.begin(), block.end());
    }
    // Filled beforehand with 12345 so that any slot read leaves unwritten still shows.
    std::vector<short> out(4410, 12345);
    EXPECT_EQ(ring.read(out.data(), 4410), 4410u);
    EXPECT_EQ(out, all);
    EXPECT_EQ(ring.fill, 0u);
    // Reading all 4410 values wraps readPos back to begin as well.
    EXPECT_EQ(ring.readPos, ring.begin);
}

TEST_F(AudioStreamTest, ReadingOneBlockMakesRoomAndTheNextPushStartsAtBegin)
{
    AudioStream ring(6 * Signal::size);
    Signal left, right;
    std::vector<short> later;
    for (int b = 0; b < 3; ++b) {
        fillBlock(left, 0.2f * b);
        fillBlock(right, -0.2f * b);
        ASSERT_TRUE(ring.pushStereo(left, right));
        // Block 0 is read out first and thrown away, so later keeps only blocks 1 and 2. The
        // fourth block is appended later.
        if (b > 0) {
            const std::vector<short> block = expected(left, right);
            later.insert(later.end(), block.begin(), block.end());
        }
    }
    std::vector<short> first(1470);
    // Reading one block's 1470 values leaves 4410 − 1470 = 2940, room for exactly one more push.
    EXPECT_EQ(ring.read(first.data(), 1470), 1470u);
    EXPECT_EQ(ring.fill, 2940u);

    fillBlock(left, 0.7f);
    fillBlock(right, -0.7f);
    EXPECT_TRUE(ring.pushStereo(left, right));
    EXPECT_EQ(ring.fill, 4410u);
    const std::vector<short> fourth = expected(left, right);
    // writePos had wrapped to begin, so the fourth block lands at the start of the storage.
    EXPECT_EQ(std::vector<short>(ring.begin, ring.begin + 1470), fourth);
    EXPECT_EQ(ring.writePos, ring.begin + 1470);

    // The rest comes out across the wrap, oldest first.
    later.insert(later.end(), fourth.begin(), fourth.end());
    std::vector<short> out(4410);
    // readPos is at begin + 1470. It reads 2940 values up to end, then wraps and reads the 1470 at
    // begin.
    EXPECT_EQ(ring.read(out.data(), 4410), 4410u);
    EXPECT_EQ(out, later);
}

TEST_F(AudioStreamTest, ReadReturnsWhatIsThere)
{
    AudioStream ring(6 * Signal::size);
    Signal left, right;
    std::vector<short> out(5000, 7);
    // An empty ring returns 0 and leaves the output buffer untouched.
    EXPECT_EQ(ring.read(out.data(), 100), 0u);
    EXPECT_EQ(out[0], 7);
    ASSERT_TRUE(ring.pushStereo(left, right));
    // It asks for 5000 but gets only the 1470 that are queued.
    EXPECT_EQ(ring.read(out.data(), 5000), 1470u);
    EXPECT_EQ(ring.fill, 0u);
    EXPECT_EQ(out[1470], 7); // nothing written past what was queued
    EXPECT_EQ(ring.read(out.data(), 5000), 0u);
}

TEST_F(AudioStreamTest, PushMonoPutsTheBlockOnBothChannels)
{
    AudioStream ring(6 * Signal::size);
    Signal mono;
    fillBlock(mono, -0.3f);
    ASSERT_TRUE(ring.pushMono(mono));
    std::vector<short> out(1470);
    ASSERT_EQ(ring.read(out.data(), 1470), 1470u);
    EXPECT_EQ(out, expected(mono, mono));
}

TEST_F(AudioStreamTest, WriteStopsWhenFull)
{
    AudioStream ring(10);
    const std::vector<short> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(ring.write(values.data(), 4), 4u);
    // Only 6 of the 8 values fit (4 + 6 = 10). write returns the count it stored and wraps
    // writePos to begin.
    EXPECT_EQ(ring.write(values.data() + 4, 8), 6u);
    EXPECT_EQ(ring.fill, 10u);
    EXPECT_EQ(ring.writePos, ring.begin);
    EXPECT_EQ(ring.write(values.data(), 1), 0u);
    std::vector<short> out(10);
    EXPECT_EQ(ring.read(out.data(), 10), 10u);
    EXPECT_EQ(out, std::vector<short>(values.begin(), values.begin() + 10));
}

TEST_F(AudioStreamTest, ResizeOnlyWhenEmpty)
{
    AudioStream ring(6 * Signal::size);
    Signal left, right;
    ASSERT_TRUE(ring.pushStereo(left, right));
    short* const before = ring.begin;
    // Resize is refused while any value is queued. Storage, capacity and fill all stay as they
    // were.
    EXPECT_FALSE(ring.resize(8 * Signal::size));
    EXPECT_EQ(ring.begin, before);
    EXPECT_EQ(ring.capacity, 6 * Signal::size);
    EXPECT_EQ(ring.fill, 1470u);

    std::vector<short> out(1470);
    ASSERT_EQ(ring.read(out.data(), 1470), 1470u);
    // Once the ring is empty it can resize to 4 × 735 = 2940, and both positions go back to begin.
    EXPECT_TRUE(ring.resize(4 * Signal::size));
    EXPECT_EQ(ring.capacity, 2940u);
    EXPECT_EQ(ring.end, ring.begin + 2940);
    EXPECT_EQ(ring.writePos, ring.begin);
    EXPECT_EQ(ring.readPos, ring.begin);

    fillBlock(left, 0.4f);
    fillBlock(right, -0.6f);
    ASSERT_TRUE(ring.pushStereo(left, right));
    EXPECT_EQ(std::vector<short>(ring.begin, ring.begin + 1470), expected(left, right));
    EXPECT_TRUE(ring.pushStereo(left, right));
    // 2940 holds two blocks of 1470, so the third is refused.
    EXPECT_FALSE(ring.pushStereo(left, right));
}

// An odd capacity (possible through the constructor, write or resize)
// leaves a single value before end; a pair must then wrap instead of
// being written past the storage, and the order must survive.
TEST_F(AudioStreamTest, AnOddLayoutWrapsInsideTheStorage)
{
    // 8000 / 2000 = 4 samples, so a stereo block is 8 shorts in a 9-short ring.
    ASSERT_TRUE(Signal::setFormat(8000, 2000)); // 4 samples per block
    AudioStream ring(9);
    Signal left, right;
    fillBlock(left, 0.1f);
    fillBlock(right, -0.1f);
    const short one = 42;
    // Writing and reading one value moves both positions to begin + 1. Round 0 then ends exactly
    // at end. Round 1 ends at begin + 8. Round 2 starts with a single slot left before end, so its
    // first pair has to wrap.
    ASSERT_EQ(ring.write(&one, 1), 1u);
    short dropped;
    ASSERT_EQ(ring.read(&dropped, 1), 1u);
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(ring.pushStereo(left, right)) << round;
        // writePos must stay in [begin, end) after every push.
        EXPECT_GE(ring.writePos, ring.begin);
        EXPECT_LT(ring.writePos, ring.end);
        std::vector<short> out(8);
        ASSERT_EQ(ring.read(out.data(), 8), 8u);
        EXPECT_EQ(out, expected(left, right)) << round;
    }
}

TEST_F(AudioStreamTest, AZeroCapacityRingRefusesEverything)
{
    // With capacity 0, every push, write and read returns false or 0, and fill stays 0.
    AudioStream ring(0);
    Signal left, right;
    short v = 1;
    EXPECT_FALSE(ring.pushStereo(left, right));
    EXPECT_EQ(ring.write(&v, 1), 0u);
    EXPECT_EQ(ring.read(&v, 1), 0u);
    EXPECT_EQ(ring.fill, 0u);
}

} // namespace
