/*
 * Checks toOutputSample and convertStereo. toOutputSample scales a float sample by 0.78 × 32768,
 * truncates toward zero and clamps to the 16-bit range, with NaN giving 0. convertStereo
 * interleaves a left and a right block into 16-bit pairs. A table pins the edge cases, and a fine
 * sweep compares every unclamped value with the plain formula. A block test checks that each
 * interleaved value equals the single-sample conversion of its input.
 */
#include "audio/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{

// One row of the table: an input sample and the integer that toOutputSample must return for it.
struct Case {
    float sample;
    int expected;
};

} // namespace

// 0.78 x 32768 = 25559.04: the scale of a full-range sample.
TEST(SampleConversion, Table)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Worked: 0.5 gives 12779.52 and -0.5 gives -12779.52, truncated to 12779 and -12779. 2.0
    // gives 51118.08, beyond 32767, so it clamps; -2.0 clamps to -32768. Infinities clamp the same
    // way.
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 25559},
        {-1.0f, -25559},
        {0.5f, 12779},
        {-0.5f, -12779}, // toward zero, not down
        {1.282f, 32766},
        {-1.282f, -32766},
        {0.00001f, 0},
        {-0.00001f, 0},
        {2.0f, 32767},
        {-2.0f, -32768},
        {static_cast<float>(1.0 / 0.78), 32767},
        {static_cast<float>(-1.0 / 0.78), -32768},
        {1e30f, 32767},
        {-1e30f, -32768},
        {inf, 32767},
        {-inf, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toOutputSample(c.sample), c.expected) << "sample " << c.sample;
}

// Every value just inside the range converts by the plain formula: the
// clamp only touches what would not fit.
TEST(SampleConversion, InsideTheRangeIsThePlainTruncatedProduct)
{
    // 1.282 × 25559.04 is about 32766.7, so the sweep stays just inside the 16-bit range and never
    // reaches the clamp. The reference is computed in double.
    for (float x = -1.2820f; x < 1.2820f; x += 0.0001f)
        ASSERT_EQ(toOutputSample(x), static_cast<int>(std::trunc(0.78 * x * 32768.0))) << x;
}

// The block conversion interleaves and gives, value for value, what the
// sample conversion gives, also for the awkward values and for lengths
// that leave a remainder.
TEST(SampleConversion, StereoBlocksInterleaveTheSameValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> left = {1.0f,
                               -1.0f,
                               0.5f,
                               1.282f,
                               2.0f,
                               -2.0f,
                               nan,
                               inf,
                               -inf,
                               -0.0f,
                               static_cast<float>(1.0 / 0.78),
                               static_cast<float>(-1.0 / 0.78),
                               1e-40f,
                               -1e-40f,
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::lowest()};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> wide(-1.5f, 1.5f);
    while (left.size() < 1000)
        left.push_back(wide(random));
    // The right channel is the left one reversed, so the awkward values sit at its end. Only the
    // 999- and 1000-frame blocks reach them on the right.
    std::vector<float> right(left.rbegin(), left.rend());
    // Besides the empty block, the counts include multiples of 4 and lengths that leave a
    // remainder of 1 or 3 when divided by 4.
    for (unsigned frames : {0u, 1u, 3u, 4u, 5u, 735u, 999u, 1000u}) {
        // One slot past the 2 × frames outputs holds the sentinel 99, which must still be there
        // after the conversion.
        std::vector<std::int16_t> out(2 * frames + 1, 99);
        convertStereo(left.data(), right.data(), frames, out.data());
        for (unsigned i = 0; i < frames; ++i) {
            ASSERT_EQ(out[2 * i], toOutputSample(left[i])) << frames << " left " << left[i];
            ASSERT_EQ(out[2 * i + 1], toOutputSample(right[i])) << frames << " right " << right[i];
        }
        EXPECT_EQ(out[2 * frames], 99) << "wrote past the block of " << frames;
    }
}
