// The reusable status-text buffer of the panels.
#include "ui/TextBuilder.h"
#include "ui/GlobalFont.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace
{

// Copies exactly size() bytes from data(), so the check does not depend on any terminating zero in
// the buffer.
std::string built(const TextBuilder& b)
{
    return std::string(b.data(), b.size());
}

TEST(TextBuilderTest, NumbersInDecimal)
{
    struct Case {
        std::int64_t value;
        const char* text;
    };
    // The cases cover both signs, the 32-bit minimum whose magnitude has no positive int32, the
    // unsigned 32-bit maximum that does not fit int32, and the 64-bit minimum.
    const Case cases[] = {{0, "0"},
                          {7, "7"},
                          {-7, "-7"},
                          {6144, "6144"},
                          {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
                          {std::numeric_limits<std::uint32_t>::max(), "4294967295"},
                          {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}};
    for (const Case& c : cases) {
        TextBuilder b;
        b.append(c.value);
        EXPECT_EQ(built(b), c.text);
    }
    TextBuilder b;
    // Each append returns the builder, so the calls chain and add to one buffer until clear()
    // empties it.
    b.append("peaks: ").append(std::uint32_t(3)).append(" / ").append(std::int32_t(-12));
    EXPECT_EQ(built(b), "peaks: 3 / -12");
    b.clear();
    EXPECT_EQ(built(b), "");
}

TEST(TextBuilderTest, TextBeyondCapacityIsDropped)
{
    TextBuilder b;
    const std::string line(100, 'a');
    for (int i = 0; i < 3; ++i)
        b.append(line.c_str());
    // Three 100-character lines are 300 characters, so these expectations hold only if capacity is
    // at most 300, with the number dropped entirely.
    b.append(std::int64_t(123456));
    EXPECT_EQ(b.size(), TextBuilder::capacity);
    EXPECT_EQ(built(b), std::string(TextBuilder::capacity, 'a'));
}

TEST(TextBuilderTest, ShowsOnlyChangedText)
{
    sf::Text text(sf::String("old"), globalFont, 11);
    TextBuilder b;
    b.append("noise: ").append(std::int64_t(0)).append("\n");
    EXPECT_TRUE(b.showIn(text));
    EXPECT_EQ(text.getString().toAnsiString(), "noise: 0\n");
    b.clear();
    b.append("noise: ").append(std::int64_t(0)).append("\n");
    // The same characters rebuilt give false, and the text is left as it was.
    EXPECT_FALSE(b.showIn(text));
    b.clear();
    b.append("noise: ").append(std::int64_t(10)).append("\n");
    EXPECT_TRUE(b.showIn(text));
    EXPECT_EQ(text.getString().toAnsiString(), "noise: 10\n");
    // An empty text is shown too, the first time.
    TextBuilder empty;
    // The text still holds "noise: 10" here, and a fresh builder's empty content replaces it.
    EXPECT_TRUE(empty.showIn(text));
    EXPECT_EQ(text.getString().toAnsiString(), "");
}

} // namespace
