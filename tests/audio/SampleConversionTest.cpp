#include "audio/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

struct Case {
    float sample;
    int expected;
};

} // namespace

// 0.78 x 32768 = 25559.04: the scale of a full-range sample.
TEST(SampleConversion, Table)
{
    const float inf = std::numeric_limits<float>::infinity();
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
    for (float x = -1.2820f; x < 1.2820f; x += 0.0001f)
        ASSERT_EQ(toOutputSample(x), static_cast<int>(std::trunc(0.78 * x * 32768.0))) << x;
}
