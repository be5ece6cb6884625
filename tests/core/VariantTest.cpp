/*
 * Checks Variant, which keeps any value as its text field and parses that text again on each
 * conversion. Constructors and assignments write the text. toInt, toUInt, toFloat and toBool read
 * it leniently and report failure through an optional flag. The shared helper runs each conversion
 * table with a flag and with a null pointer, and checks that converting leaves the text untouched.
 */
#include "core/Variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{

// Every conversion is checked twice: with an error flag and with a null
// pointer, which must give the same result.
template <typename T> struct Case {
    const char* text;
    T expected;
    bool error;
};

// Each case builds its Variant from the text alone. A case with error set also states the value
// returned on failure, which the tables give as zero or false.
template <typename T, typename Convert>
void checkConversion(const std::vector<Case<T>>& cases, Convert convert)
{
    for (const Case<T>& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        const Variant v(c.text);
        bool error = !c.error; // the conversion must overwrite it
        EXPECT_EQ(convert(v, &error), c.expected);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(convert(v, nullptr), c.expected);
        EXPECT_EQ(v.text, c.text); // conversions never change the text
    }
}

} // namespace

// Floats are written in general form with six significant digits: 123456 stays whole but 1234567
// becomes 1.23457e+06, 0.00001 switches to exponent form and 3.14159265 is cut to 3.14159. A null
// char pointer gives the empty text.
TEST(VariantTest, ConstructorsWriteTheText)
{
    struct {
        Variant value;
        const char* text;
    } cases[] = {
        {Variant(), ""},
        {Variant(true), "true"},
        {Variant(false), "false"},
        {Variant(44100), "44100"},
        {Variant(-5), "-5"},
        {Variant(0), "0"},
        {Variant(INT_MIN), "-2147483648"},
        {Variant(4294967295u), "4294967295"},
        {Variant(0u), "0"},
        {Variant(0.5f), "0.5"},
        {Variant(-1.5f), "-1.5"},
        {Variant(44100.0f), "44100"},
        {Variant(0.1f), "0.1"},
        {Variant(1.0f), "1"},
        {Variant(123456.0f), "123456"},
        {Variant(1234567.0f), "1.23457e+06"},
        {Variant(0.0001f), "0.0001"},
        {Variant(0.00001f), "1e-05"},
        {Variant(3.14159265f), "3.14159"},
        {Variant(std::string("My Device")), "My Device"},
        {Variant("a;b"), "a;b"},
        {Variant(static_cast<const char*>(nullptr)), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.text, c.text);
}

TEST(VariantTest, CopyAndAssignmentsReplaceTheText)
{
    Variant original("abc");
    Variant copy(original);
    EXPECT_EQ(copy.text, "abc");
    copy.text = "changed";
    EXPECT_EQ(original.text, "abc"); // a copy owns its text

    Variant v("old");
    // Assignment returns the Variant it was applied to, so assignments can be chained.
    EXPECT_EQ(&(v = Variant("x")), &v);
    EXPECT_EQ(v.text, "x");
    // Assigning an int, unsigned, float or string rewrites the text the same way the matching
    // constructor does.
    v = -12;
    EXPECT_EQ(v.text, "-12");
    v = 4294967295u;
    EXPECT_EQ(v.text, "4294967295");
    v = 0.25f;
    EXPECT_EQ(v.text, "0.25");
    v = std::string("two words");
    EXPECT_EQ(v.text, "two words");
    EXPECT_EQ(v.toString(), "two words");
}

TEST(VariantTest, ToInt)
{
    // The table expects digits anywhere in the text to be joined in order while other characters
    // are passed over, until a point or comma ends the scan. A minus counts only while no nonzero
    // digit has been read, so 12-3 is 123, and a second minus does not cancel the first. Text with
    // no digit before the scan ends is an error. Values wrap modulo 2^32, so 2147483648 gives
    // INT_MIN and 4294967295 gives -1.
    checkConversion<int>(
        {
            {"44100", 44100, false},
            {"-12", -12, false},
            {"0-5", -5, false}, // a minus after a leading zero still counts
            {"12-3", 123, false},
            {"--4", -4, false},
            {"+7", 7, false},
            {"1.9", 1, false},
            {"1,9", 1, false},
            {"x7y", 7, false},
            {" 4 2 ", 42, false},
            {"4294967297", 1, false}, // wraps modulo 2^32
            {"2147483648", INT_MIN, false},
            {"-2147483648", INT_MIN, false},
            {"4294967295", -1, false},
            {"", 0, true},
            {"abc", 0, true},
            {"-", 0, true},
            {".5", 0, true}, // the scan ends before the digit
            {"\xff\x80", 0, true},
        },
        [](const Variant& v, bool* e) { return v.toInt(e); });
}

TEST(VariantTest, ToUInt)
{
    // Unsigned reading drops the sign, so -5 gives 5, and wraps the same way, with 4294967296
    // giving 0. A lone minus still has no digits and fails.
    checkConversion<unsigned>(
        {
            {"-5", 5u, false},
            {"4294967295", 4294967295u, false},
            {"4294967296", 0u, false},
            {"7.5", 7u, false},
            {"7,5", 7u, false},
            {"0", 0u, false},
            {"", 0u, true},
            {"-", 0u, true},
            {"abc", 0u, true},
        },
        [](const Variant& v, bool* e) { return v.toUInt(e); });
}

TEST(VariantTest, ToFloat)
{
    // Point and comma both mark the fraction. Letters are skipped rather than read as an exponent,
    // so 1e-05 joins its digits into 105. A minus after the nonzero 1 in 1-5 is dropped, giving
    // 15, while 0-2.5 stays negative. Text with no digit fails, even when it holds a point.
    checkConversion<float>(
        {
            {"1.5", 1.5f, false},
            {"1,5", 1.5f, false},
            {"-0.25", -0.25f, false},
            {".5", 0.5f, false},
            {"3.", 3.0f, false},
            {"1.000.5", 1000.5f, false}, // the last point counts
            {"1-5", 15.0f, false},
            {"1e-05", 105.0f, false}, // no exponent notation
            {"0.1", 0.1f, false},
            {"44100", 44100.0f, false},
            // Each step rounds once: 3357341 x 10 + 5 is 33573415, whose
            // nearest float is 33573416 (rounding the product first gives 33573412).
            {"33573415", 33573416.0f, false},
            {"0-2.5", -2.5f, false},
            {"abc", 0.0f, true},
            {"", 0.0f, true},
            {"-.", 0.0f, true},
        },
        [](const Variant& v, bool* e) { return v.toFloat(e); });
}

TEST(VariantTest, ToBool)
{
    // The cases expect a true or false found in the text, in any letter case and even inside a
    // longer word, to decide the result. Other text is read as a number: zero, including a lone
    // minus or 0, 0, is false and any other value true. The texts yes, t, tru, 1a and any text
    // starting with a space fail.
    checkConversion<bool>(
        {
            {"true", true, false},   {"TRUE", true, false},
            {"tRuE", true, false},   {"False", false, false},
            {"untrue", true, false}, {"falsetrue", false, false}, // the first word wins
            {"true ", true, false},  {"xfalse", false, false},
            {" true", false, true}, // a leading space ends the scan
            {"", false, true},       {"0", false, false},
            {"0.0", false, false},   {"-0", false, false},
            {"-", false, false},     {"0, 0", false, false},
            {"1", true, false},      {"42", true, false},
            {"-1", true, false},     {"1.5", true, false},
            {"yes", false, true},    {"t", false, true},
            {"tru", false, true},    {"1a", false, true},
        },
        [](const Variant& v, bool* e) { return v.toBool(e); });
}

TEST(VariantTest, WrittenTextsReadBack)
{
    // Each value is written by a constructor and read back by the matching conversion, with
    // INT_MIN, INT_MAX and the largest unsigned checking the ends of the ranges.
    for (const bool b : {true, false})
        EXPECT_EQ(Variant(b).toBool(), b);
    for (const int i : {0, 1, -1, 44100, -12345, INT_MAX, INT_MIN})
        EXPECT_EQ(Variant(i).toInt(), i);
    for (const unsigned u : {0u, 1u, 4096u, 4294967295u})
        EXPECT_EQ(Variant(u).toUInt(), u);
    // Fixed-form texts read back to the six digits they keep.
    for (const float f : {-1.5f, 0.5f, 0.25f, 44100.0f, 123.456f, -0.001f, 999999.0f}) {
        SCOPED_TRACE(Variant(f).text);
        // Compares with the standard library's parse of the written text rather than with f
        // itself, because six significant digits need not give f back exactly.
        EXPECT_EQ(Variant(f).toFloat(), std::stof(Variant(f).text));
    }
}
