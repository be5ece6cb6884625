// The peak tracker on hand-made key values: the worked sequence and the edge cases.
#include "analysis/MountainTracker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Values = std::array<float, 88>;

// Five keys around a top p (0.1, 0.2, 0.3, 0.2, 0.1), 0 after them and a
// small rise (0.05) that closes the mountain at p + 4.
Values hill(int p)
{
    Values v{};
    const float shape[] = {0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.0f, 0.05f};
    for (int i = 0; i < 7; ++i)
        v[p - 2 + i] = shape[i];
    return v;
}

int activeCount(const MountainTracker& t)
{
    int n = 0;
    for (int k = 0; k < 88; ++k)
        n += t.mountains[k].active;
    return n;
}

} // namespace

TEST(MountainTracker, StartsEmpty)
{
    MountainTracker t;
    EXPECT_EQ(t.stat0, 0);
    EXPECT_EQ(t.stat1, 0);
    EXPECT_EQ(t.stat2, 0);
    EXPECT_EQ(t.stat3, 0);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(activeCount(t), 0);
    for (float v : t.previous)
        EXPECT_EQ(v, 0.0f);
}

TEST(MountainTracker, WorkedSequenceOfFourBlocks)
{
    struct Step {
        int p;
        int stat0, stat1, stat2, stat3;
        unsigned count;
        int slot; // where the record stands afterwards
        unsigned age;
        bool moved;
    };
    const Step steps[] = {
        {30, 35, 0, 0, 0, 34, 30, 0, false},
        {30, 35, 0, 0, 0, 34, 30, 1, false},
        {31, 36, 0, 2, 0, 35, 31, 2, false},
        {30, 35, 0, 0, 4, 34, 30, 3, true},
    };
    MountainTracker t;
    int block = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE("block " + std::to_string(block++));
        const Values v = hill(s.p);
        t.update(true, true, v.data());
        EXPECT_EQ(t.stat0, s.stat0);
        EXPECT_EQ(t.stat1, s.stat1);
        EXPECT_EQ(t.stat2, s.stat2);
        EXPECT_EQ(t.stat3, s.stat3);
        EXPECT_EQ(t.count, s.count);
        EXPECT_EQ(activeCount(t), 1);
        const Mountain& m = t.mountains[s.slot];
        ASSERT_TRUE(m.active);
        EXPECT_TRUE(m.seen);
        EXPECT_EQ(m.age, s.age);
        EXPECT_EQ(m.key, s.slot);
        EXPECT_EQ(m.startKey, 30);
        EXPECT_EQ(m.moved, s.moved);
        EXPECT_EQ(m.value, 0.3f);
        EXPECT_EQ(m.max, 0.3f);
        EXPECT_EQ(m.width, s.count);
        for (int k = 0; k < 88; ++k)
            EXPECT_EQ(t.previous[k], v[k]);
    }
}

TEST(MountainTracker, ZerosCloseNothingAndDropEveryRecord)
{
    MountainTracker t;
    const Values v = hill(30);
    t.update(true, true, v.data());
    ASSERT_EQ(activeCount(t), 1);
    const Values zeros{};
    t.update(true, true, zeros.data());
    EXPECT_EQ(activeCount(t), 0);
    EXPECT_EQ(t.stat0, 0);
    EXPECT_EQ(t.stat1, 0);
    EXPECT_EQ(t.stat2, 0);
    EXPECT_EQ(t.stat3, 0);
    EXPECT_EQ(t.count, 0u);
}

TEST(MountainTracker, ValuesRisingToTheLastKeyNeverClose)
{
    MountainTracker t;
    Values v{};
    for (int k = 0; k < 88; ++k)
        v[k] = 0.01f * float(k + 1);
    t.update(true, true, v.data());
    EXPECT_EQ(activeCount(t), 0);
    EXPECT_EQ(t.count, 0u);
}

TEST(MountainTracker, CreationNeedsADoubledTopOrAStrongOne)
{
    // A single top at key 40 on zeros, with a rise at key 43 to close it.
    struct Case {
        const char* name;
        float before; // value at key 40 in the first block
        float top;    // value at key 40 in the second block
        bool detect;
        bool created;
    };
    const Case cases[] = {
        {"0.03 after 0.01", 0.01f, 0.03f, true, true},
        {"0.03 after 0.00005", 0.00005f, 0.03f, true, false},
        {"0.03 after 0.01 without detect", 0.01f, 0.03f, false, false},
        {"0.03 after 0.02: not doubled", 0.02f, 0.03f, true, false},
        {"0.025 after 0.01: not above 0.025", 0.01f, 0.025f, true, false},
        {"0.26 after nothing", 0.0f, 0.26f, true, true},
        {"0.26 without detect", 0.0f, 0.26f, false, true},
        {"0.25 after nothing", 0.0f, 0.25f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MountainTracker t;
        // The first block only sets previous: a top below 0.25 whose own
        // previous was 0 is never recorded.
        Values first{};
        first[40] = c.before;
        first[43] = c.before;
        t.update(c.detect, false, first.data());
        ASSERT_EQ(activeCount(t), 0);
        Values second{};
        second[40] = c.top;
        second[43] = 0.001f;
        t.update(c.detect, false, second.data());
        EXPECT_EQ(t.mountains[40].active, c.created);
        if (c.created) {
            EXPECT_EQ(t.mountains[40].value, c.top);
            EXPECT_EQ(t.mountains[40].startKey, 40);
            EXPECT_EQ(t.mountains[40].age, 0u);
            EXPECT_EQ(t.mountains[40].width, 43);
        }
    }
}

TEST(MountainTracker, CountNeedsAWideHighMountainClosingAtOrBelowKey50)
{
    struct Case {
        const char* name;
        int start; // first key of the mountain after the opening one
        int peak;
        int close; // key where the values turn upward
        float top;
        unsigned count;
    };
    const Case cases[] = {
        {"closes at 50", 44, 47, 50, 0.5f, 50},
        {"closes at 51", 45, 48, 51, 0.5f, 0},
        {"width 4", 40, 42, 44, 0.5f, 0},
        {"width 5", 39, 42, 44, 0.5f, 44},
        // 0.2 is a double: the float nearest 0.2 lies just above it.
        {"top 0.2f", 30, 33, 36, 0.2f, 36},
        {"top just below 0.2f", 30, 33, 36, std::nextafter(0.2f, 0.0f), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A low first mountain (top 0.001 at key 0) closes at c.start; the
        // next climbs from there to c.peak, falls, and closes at c.close.
        Values v{};
        v[0] = 0.001f;
        v[c.start] = 0.0005f;
        for (int k = c.start + 1; k <= c.peak; ++k)
            v[k] = c.top * float(k - c.start) / float(c.peak - c.start);
        for (int k = c.peak + 1; k < c.close; ++k)
            v[k] = 0.0001f;
        v[c.close] = 0.0002f;
        MountainTracker t;
        t.update(true, true, v.data());
        EXPECT_EQ(t.count, c.count);
    }
}

TEST(MountainTracker, RecordFallingBelowAThirdOfItsBestIsDropped)
{
    struct Case {
        float second;
        bool kept;
    };
    for (const Case& c : {Case{0.11f, true}, Case{0.09f, false}}) {
        MountainTracker t;
        Values v = hill(30);
        t.update(true, true, v.data());
        v[30] = c.second;
        v[29] = v[31] = c.second / 2;
        v[28] = v[32] = c.second / 4;
        t.update(true, true, v.data());
        EXPECT_EQ(t.mountains[30].active, c.kept) << c.second;
    }
}

TEST(MountainTracker, NullValuesKeepTheLastBlock)
{
    MountainTracker t;
    const Values v = hill(31);
    t.update(true, true, v.data());
    t.update(true, true, v.data());
    const int s0 = t.stat0, s2 = t.stat2;
    const unsigned c = t.count;
    t.update(true, true, nullptr);
    EXPECT_EQ(t.stat0, s0);
    EXPECT_EQ(t.stat2, s2);
    EXPECT_EQ(t.count, c);
    EXPECT_TRUE(t.mountains[31].active);
    EXPECT_EQ(t.mountains[31].age, 1u);
}

namespace
{

constexpr int most = std::numeric_limits<std::int32_t>::max();
constexpr float inf = std::numeric_limits<float>::infinity();

// Each (key, top) stands alone on zeros: the value at the key, 0 after it
// and a rise of 0.001 two keys later, where its mountain closes. Keys rise
// by at least 3. The first mountain is 2 + key wide, each later one as wide
// as the distance from the key before.
Values tops(const std::vector<std::pair<int, float>>& keysAndTops)
{
    Values v{};
    for (const auto& [key, top] : keysAndTops) {
        v[std::size_t(key)] = top;
        v[std::size_t(key) + 2] = 0.001f;
    }
    return v;
}

} // namespace

TEST(MountainTracker, StatisticsFollowTheRulesBlockByBlock)
{
    struct Block {
        std::vector<std::pair<int, float>> tops;
        int times; // the block given this many times; the figures are those of the last
        std::array<int, 4> stats;
        unsigned count;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::vector<int> active; // slots of the active records at the end
    };
    // trunc(5 x 0.3f) = 1, trunc(5 x 0.5f) = 2, trunc(5 x 0.029f) = 0. A top of
    // 0.21 at 25 closes at 27, 27 wide: count 27 (above 20); 0.21 makes no
    // record, as it is neither above 0.25 nor double its previous value.
    const Case cases[] = {
        // 40 closes at 42, 42 wide: count 42; record 40 below it, stat0 42 x 1 + 1.
        // Then 39: record 40 follows it down one key, stat1 40 - 39 + 1; count
        // 41, stat0 41 x 1 + 1.
        {"downward move below key 56",
         {{{{40, 0.3f}}, 1, {43, 0, 0, 0}, 42}, {{{39, 0.3f}}, 1, {42, 2, 0, 0}, 41}},
         {39}},
        // Closes at 62 and 61, above 50: count 0. Record 60 is above key 55:
        // stat2 1 + 2 each block. Moving down to 59 adds 60 - 59 + 1 to stat1
        // and, as 59 is above 56, to stat2 too: 3 + 2.
        {"downward move above key 56",
         {{{{60, 0.3f}}, 1, {0, 0, 3, 0}, 0}, {{{59, 0.3f}}, 1, {0, 2, 5, 0}, 0}},
         {59}},
        // 57 down to 56: stat1 2, but 56 is not above 56, so stat2 only the 3
        // of a record above key 55.
        {"downward move onto key 56",
         {{{{57, 0.3f}}, 1, {0, 0, 3, 0}, 0}, {{{56, 0.3f}}, 1, {0, 2, 3, 0}, 0}},
         {56}},
        // Count 0: a new record on key 56 gives stat2 1 + 2, on key 55 nothing
        // (age 0 is not above 4).
        {"record on key 56", {{{{56, 0.3f}}, 1, {0, 0, 3, 0}, 0}}, {56}},
        {"record on key 55", {{{{55, 0.3f}}, 1, {0, 0, 0, 0}, 0}}, {55}},
        // Count 0, key 50: ages 0 to 4 over five blocks give nothing; at age 5
        // stat1 gets 1 + 2.
        {"age above 4 with count 0",
         {{{{50, 0.3f}}, 5, {0, 0, 0, 0}, 0}, {{{50, 0.3f}}, 1, {0, 3, 0, 0}, 0}},
         {50}},
        // Count 27, record 60: the same, into stat1, though the key is above 55.
        {"age above 4 with count above 20",
         {{{{25, 0.21f}, {60, 0.3f}}, 5, {0, 0, 0, 0}, 27},
          {{{25, 0.21f}, {60, 0.3f}}, 1, {0, 3, 0, 0}, 27}},
         {60}},
        // Record 60 made by detection: 0.01, then 0.029 (above 0.02 and 0.025).
        // With count 27 it is below 0.03 and is dropped at once.
        {"below 0.03 above a count above 20",
         {{{{25, 0.21f}, {60, 0.01f}}, 1, {0, 0, 0, 0}, 27},
          {{{25, 0.21f}, {60, 0.029f}}, 1, {0, 0, 0, 0}, 27}},
         {}},
        // 0.031 is not below 0.03: kept, and at age 0 it counts nowhere.
        {"0.031 above a count above 20",
         {{{{25, 0.21f}, {60, 0.01f}}, 1, {0, 0, 0, 0}, 27},
          {{{25, 0.21f}, {60, 0.031f}}, 1, {0, 0, 0, 0}, 27}},
         {60}},
        // With count 0 only a negative height drops it; above key 55 it gives
        // stat2 0 + 2.
        {"below 0.03 with count 0",
         {{{{60, 0.01f}}, 1, {0, 0, 0, 0}, 0}, {{{60, 0.029f}}, 1, {0, 0, 2, 0}, 0}},
         {60}},
        // Key 50, count 0: a new high at age 1 gives stat2 trunc(5 x 0.5) + 3.
        {"new high at age 1",
         {{{{50, 0.3f}}, 1, {0, 0, 0, 0}, 0}, {{{50, 0.5f}}, 1, {0, 0, 5, 0}, 0}},
         {50}},
        // Nine blocks of 0.3 (ages 0 to 8; from age 5 stat1 1 + 2), then 0.5 at
        // age 9: stat2 2 + 3, and stat1 2 + 2 for the age.
        {"new high at age 9",
         {{{{50, 0.3f}}, 9, {0, 3, 0, 0}, 0}, {{{50, 0.5f}}, 1, {0, 4, 5, 0}, 0}},
         {50}},
        // Ten blocks of 0.3, then 0.5 at age 10: no bonus, stat1 2 + 2.
        {"new high at age 10",
         {{{{50, 0.3f}}, 10, {0, 3, 0, 0}, 0}, {{{50, 0.5f}}, 1, {0, 4, 0, 0}, 0}},
         {50}},
        // 10 closes at 12, 12 wide; 30 (0.21) closes at 32, 20 wide: count 32.
        // Record 10 weighs 12 x trunc(5 x 1e20) + 1, far above the 32-bit range.
        {"huge record below count", {{{{10, 1e20f}, {30, 0.21f}}, 1, {most, 0, 0, 0}, 32}}, {10}},
        {"infinite record below count", {{{{10, inf}, {30, 0.21f}}, 1, {most, 0, 0, 0}, 32}}, {10}},
        // Count 27, record 60 at age 5: stat1 trunc(5 x 1e20) + 2.
        {"huge record aged above 4",
         {{{{25, 0.21f}, {60, 1e20f}}, 5, {0, 0, 0, 0}, 27},
          {{{25, 0.21f}, {60, 1e20f}}, 1, {0, most, 0, 0}, 27}},
         {60}},
        // Count 0, record 60: a new infinite high at age 1 and the key above 55
        // both add without bound to stat2.
        {"infinite new high",
         {{{{60, 0.3f}}, 1, {0, 0, 3, 0}, 0}, {{{60, inf}}, 1, {0, 0, most, 0}, 0}},
         {60}},
        // Record 60 goes up to 61 and back: moved, stat3 trunc(5 x 1e20) + 3.
        {"huge record back on its start key",
         {{{{60, 1e20f}}, 1, {0, 0, most, 0}, 0},
          {{{61, 1e20f}}, 1, {0, 0, most, 0}, 0},
          {{{60, 1e20f}}, 1, {0, 0, most, most}, 0}},
         {60}},
        // NaN compares false: it is never a top and turns nothing upward. 10
        // closes at 12 (count 12, stat0 12 x 1 + 1); the NaN at 40 leaves the
        // rise at 42 to close a low mountain that counts nowhere.
        {"NaN key", {{{{10, 0.3f}, {40, NAN}}, 1, {13, 0, 0, 0}, 12}}, {10}},
        // -inf at 40: 0 at 41 turns upward and closes the same low mountain.
        {"-inf key", {{{{10, 0.3f}, {40, -inf}}, 1, {13, 0, 0, 0}, 12}}, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MountainTracker t;
        int block = 0;
        for (const Block& b : c.blocks) {
            SCOPED_TRACE("block " + std::to_string(++block));
            const Values v = tops(b.tops);
            for (int n = 0; n < b.times; ++n)
                t.update(true, true, v.data());
            EXPECT_EQ((std::array<int, 4>{t.stat0, t.stat1, t.stat2, t.stat3}), b.stats);
            EXPECT_EQ(t.count, b.count);
        }
        std::vector<int> active;
        for (int k = 0; k < 88; ++k)
            if (t.mountains[k].active)
                active.push_back(k);
        EXPECT_EQ(active, c.active);
    }
}

// A decoder's values never make a NaN height (NaN is never a top), but a record
// that holds one still weighs as height 0 and is not dropped by the 0.03 test.
TEST(MountainTracker, RecordOfNaNHeightCountsAsZero)
{
    MountainTracker t;
    for (int k : {10, 40})
        t.mountains[k] =
            Mountain{NAN, NAN, 5, std::uint8_t(k), std::uint8_t(k), 12, true, true, false};
    t.count = 30;
    t.postProcess();
    // Record 10, below count: 12 x 0 + 1. Record 40, above a count above 20 and
    // aged above 4: 0 + 2.
    EXPECT_EQ(t.stat0, 1);
    EXPECT_EQ(t.stat1, 2);
    EXPECT_EQ(t.stat2, 0);
    EXPECT_TRUE(t.mountains[10].active);
    EXPECT_TRUE(t.mountains[40].active);
}
