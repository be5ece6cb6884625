/*
 * Splits each block's 88 key values into mountains that run from one valley to the next, and keeps
 * one Mountain record per top key. update closes each mountain when the scan meets a rise, lets a
 * record follow its mountain to a neighbouring key, then matches or creates it and adds to the
 * statistics. postProcess then drops records the block did not see and scores the rest against
 * count. clearFrame runs at the start of every update, so the statistics describe one block, and
 * previous gives creation the last block's values.
 */
#include "analysis/MountainTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

constexpr int keys = 88;

// trunc(5h), taken on the exact product; the analysis hands over whatever a
// decoder gave it, so a huge or infinite height saturates instead of
// overflowing the conversion. A NaN height counts as 0.
std::int64_t fiveTimes(float h)
{
    // A float times 5 is exact in double, so truncating it gives trunc(5h) with one rounding only:
    // 0.3 gives 1 and -0.3 gives -1. The bounds of ±4e18 lie inside the int64 range, so the
    // conversion is always defined.
    const double v = 5.0 * double(h);
    // A NaN fails both comparisons, so it is caught here before either bound applies.
    if (!(v > -4e18))
        return std::isnan(v) ? 0 : -std::int64_t(4e18);
    if (!(v < 4e18))
        return std::int64_t(4e18);
    return std::int64_t(v);
}

// width x trunc(5h) for a record's weight. A height saturated by fiveTimes
// would overflow the product, so it is held first to a bound still far
// outside the 32-bit range: the statistic saturates just the same.
std::int64_t weight(unsigned width, float h)
{
    // Widths are below 256 and heights are held to 2^40, so the product stays under 2^48.
    constexpr std::int64_t bound = std::int64_t(1) << 40;
    return std::int64_t(width) * std::clamp(fiveTimes(h), -bound, bound);
}

// stat += amount, held in the 32-bit range however long a statistic runs.
void add(std::int32_t& stat, std::int64_t amount)
{
    // Both terms are far inside int64, so the sum cannot overflow; only the clamp to 32 bits
    // saturates.
    const std::int64_t sum = std::int64_t(stat) + amount;
    if (sum > std::numeric_limits<std::int32_t>::max())
        stat = std::numeric_limits<std::int32_t>::max();
    else if (sum < std::numeric_limits<std::int32_t>::min())
        stat = std::numeric_limits<std::int32_t>::min();
    else
        stat = std::int32_t(sum);
}

} // namespace

// The trailing () value-initialises all 88 records, so every field is zero before reset runs.
MountainTracker::MountainTracker()
    : stat0(0), stat1(0), stat2(0), stat3(0), count(0), mountains(new Mountain[keys]())
{
    reset();
}

MountainTracker::~MountainTracker()
{
    delete[] mountains;
}

void MountainTracker::reset()
{
    for (int k = 0; k < keys; ++k) {
        previous[k] = 0.0f;
        mountains[k].active = false;
    }
}

void MountainTracker::clearFrame()
{
    stat0 = stat1 = stat2 = stat3 = 0;
    for (int k = 0; k < keys; ++k)
        mountains[k].seen = false;
}

void MountainTracker::update(bool detect, bool prune, const float* values)
{
    // A null pointer returns before clearFrame, so the previous block's statistics and count
    // stand.
    if (!values)
        return;
    clearFrame();
    count = 0;

    float top = 0.0f;
    float last = 0.0f;
    int peak = 0;
    int start = 0;
    // top is the highest value since the mountain began and last is the previous value. A value
    // above top moves the peak, and a value no higher than last continues the slope. Any other
    // value is a rise after a fall: the valley where the mountain closes at i. Example: 0.1, 0.5,
    // 0.3, 0.4 close a mountain of width 3, topped at key 1, when key 3 is reached. A mountain
    // still open at the last key is not handled.
    for (int i = 0; i < keys; ++i) {
        const float x = values[i];
        if (x > top) {
            peak = i;
            top = x;
            last = x;
            continue;
        }
        if (!(x > last)) {
            last = x;
            continue;
        }

        // The mountain from start with its top at peak closes here.
        const int width = i - start;
        // A neighbour's record is moved onto the new top, the one above before the one below, and
        // keeps its age and max. Whatever stood at peak is replaced, and the neighbour's slot is
        // freed.
        if (peak < keys - 1 && mountains[peak + 1].active) {
            mountains[peak] = mountains[peak + 1];
            mountains[peak + 1].active = false;
            if (mountains[peak].startKey == peak)
                mountains[peak].moved = true;
        } else if (peak > 0 && mountains[peak - 1].active) {
            mountains[peak] = mountains[peak - 1];
            mountains[peak - 1].active = false;
            if (mountains[peak].startKey == peak)
                mountains[peak].moved = true;
        }

        Mountain& m = mountains[peak];
        if (m.active) {
            m.value = top;
            m.age += 1;
            m.width = std::uint8_t(width);
            m.key = std::uint8_t(peak);
            m.seen = true;
            if (m.key > m.startKey) {
                add(stat2, m.key - m.startKey + 1);
            } else if (m.key < m.startKey) {
                add(stat1, m.startKey - m.key + 1);
                if (peak > 56)
                    add(stat2, m.startKey - m.key + 1);
            }
            if (m.moved)
                add(stat3, fiveTimes(m.max) + 3);
            // Only matches 1 to 9 can score a new high in stat2, because age was already raised
            // for this match.
            if (top > m.max) {
                m.max = top;
                if (m.age <= 9)
                    add(stat2, fiveTimes(top) + 3);
            }
            if (prune && double(m.max) > 3.0 * double(top))
                m.active = false;
        } else if ((detect && top > 2.0f * previous[peak] && previous[peak] > 0.0001 &&
                    top > 0.025f) ||
                   top > 0.25f) {
            // A record is created only where none is active: for any top above 0.25, or, with
            // detect, for a top above 0.025 that is more than twice the last block's value at this
            // key, when that value is above 0.0001.
            m.value = top;
            m.max = top;
            m.width = std::uint8_t(width);
            m.key = std::uint8_t(peak);
            m.startKey = std::uint8_t(peak);
            m.age = 0;
            m.seen = true;
            m.active = true;
            m.moved = false;
        }

        if (width > 4 && top > 0.2 && i <= 50)
            count = unsigned(i);

        start = i;
        peak = i;
        top = x;
        last = x;
    }

    std::memcpy(previous, values, sizeof previous);
    if (prune)
        postProcess();
}

void MountainTracker::postProcess()
{
    // Unseen records are dropped first. Seen records below count add width × trunc(5h) + 1 to
    // stat0: width 5 and value 0.5 add 5 × 2 + 1 = 11.
    const int c = int(count);
    for (int k = 0; k < keys; ++k) {
        Mountain& m = mountains[k];
        if (!m.active)
            continue;
        if (!m.seen) {
            m.active = false;
            continue;
        }
        if (k < c)
            add(stat0, weight(m.width, m.value) + 1);
    }
    // At count and above, a record is dropped below 0.03 when count exceeds 20, and otherwise only
    // when negative. A survivor adds trunc(5h) + 2 to stat1 once older than four matches. When
    // count is 20 or less, one above key 55 adds to stat2 instead.
    for (int k = c; k < keys; ++k) {
        Mountain& m = mountains[k];
        if (!m.active)
            continue;
        if (c > 20) {
            if (m.value < 0.03f)
                m.active = false;
            else if (m.age > 4)
                add(stat1, fiveTimes(m.value) + 2);
        } else {
            if (m.value < 0.0f)
                m.active = false;
            else if (k > 55)
                add(stat2, fiveTimes(m.value) + 2);
            else if (m.age > 4)
                add(stat1, fiveTimes(m.value) + 2);
        }
    }
}
