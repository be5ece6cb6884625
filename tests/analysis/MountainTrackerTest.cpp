// The peak tracker on hand-made key values: the worked sequence and the edge cases.
#include "analysis/MountainTracker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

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
