/*
 * Variant stores every value as text. The number constructors and assignments format it in the
 * classic locale, and the to… methods scan that text back leniently. Each converter sets *error to
 * true first and clears it only once it finds something usable. A null error pointer is accepted
 * everywhere through setFlag.
 */
#include "core/Variant.h"

#include <locale>
#include <sstream>

namespace
{

template <typename T> std::string formatted(T value)
{
    std::ostringstream out;
    // The classic locale keeps a '.' decimal point and no digit grouping, whatever the global
    // locale is, so 1.5f becomes "1.5".
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Matches word (lower case) at text[p] in either case, byte by byte.
bool wordAt(const std::string& text, std::string::size_type p, const char* word)
{
    for (const char* w = word; *w; ++w, ++p) {
        if (p >= text.size())
            return false;
        const char c = text[p];
        // *w - ('a' - 'A') is the upper-case form of a lower-case ASCII letter, so "TRUE" and
        // "tRuE" both match "true".
        if (c != *w && c != *w - ('a' - 'A'))
            return false;
    }
    return true;
}

void setFlag(bool* error, bool value)
{
    if (error)
        *error = value;
}

// The digits before the first ',' or '.', modulo 2^32, and whether a '-'
// came while the value was still 0.
unsigned scanInteger(const std::string& text, bool* error, bool* negative)
{
    setFlag(error, true);
    unsigned accumulator = 0;
    for (const char c : text) {
        if (c == '-') {
            // A '-' counts only while the value is still 0. "-12" and "0-5" come out negative, but
            // "1-2" reads as a positive 12.
            if (negative && accumulator == 0)
                *negative = true;
        } else if (c == ',' || c == '.') {
            // Anything after the first separator is ignored, so "12.7" gives 12.
            break;
        } else if (isDigit(c)) {
            // Unsigned arithmetic wraps, so an overlong digit string gives its value modulo 2^32
            // with no error.
            accumulator = accumulator * 10u + static_cast<unsigned>(c - '0');
            setFlag(error, false);
        }
    }
    return accumulator;
}

} // namespace

Variant::Variant() = default;
Variant::Variant(bool value) : text(value ? "true" : "false") {}
Variant::Variant(int value) : text(formatted(value)) {}
Variant::Variant(unsigned value) : text(formatted(value)) {}
Variant::Variant(float value) : text(formatted(value)) {}
Variant::Variant(const std::string& value) : text(value) {}
Variant::Variant(const char* value) : text(value ? value : "") {}
Variant::Variant(const Variant& other) = default;
Variant::~Variant() = default;

Variant& Variant::operator=(const Variant& other) = default;

Variant& Variant::operator=(const int& value)
{
    text = formatted(value);
    return *this;
}

Variant& Variant::operator=(const unsigned& value)
{
    text = formatted(value);
    return *this;
}

Variant& Variant::operator=(const float& value)
{
    text = formatted(value);
    return *this;
}

Variant& Variant::operator=(const std::string& value)
{
    text = value;
    return *this;
}

bool Variant::toBool(bool* error) const
{
    setFlag(error, true);
    // A leading space gives false with the error still set.
    if (text.empty() || text[0] == ' ')
        return false;
    // The first "true" or "false" found anywhere wins, so "not true" gives true.
    for (std::string::size_type p = 0; p < text.size(); ++p) {
        if (wordAt(text, p, "true")) {
            setFlag(error, false);
            return true;
        }
        if (wordAt(text, p, "false")) {
            setFlag(error, false);
            return false;
        }
    }
    bool onlyZeros = true;
    bool onlyNumeric = true;
    // The fallback reads numbers. "0.0" gives false with no error, "12" gives true, and "abc"
    // gives false with the error set.
    for (const char c : text) {
        const bool punctuation = c == '-' || c == '.' || c == ',' || c == ' ';
        if (!(punctuation || c == '0'))
            onlyZeros = false;
        if (!(punctuation || isDigit(c)))
            onlyNumeric = false;
    }
    if (onlyNumeric)
        setFlag(error, false);
    return onlyNumeric && !onlyZeros;
}

int Variant::toInt(bool* error) const
{
    bool negative = false;
    // For "-5", the magnitude is 5 and 0u - 5 is 4294967291, which reads as -5 once converted to
    // int.
    const unsigned magnitude = scanInteger(text, error, &negative);
    // Two's complement wrap, as the 32-bit accumulator is taken as signed.
    return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

unsigned Variant::toUInt(bool* error) const
{
    // Passing no negative flag makes toUInt ignore '-', so "-5" gives 5.
    return scanInteger(text, error, nullptr);
}

float Variant::toFloat(bool* error) const
{
    setFlag(error, true);
    float accumulator = 0.0f;
    unsigned digits = 0;
    unsigned digitsBeforePoint = 0;
    bool pointSeen = false;
    bool negative = false;
    for (const char c : text) {
        if (c == '-') {
            if (accumulator == 0.0f)
                negative = true;
        } else if (c == ',' || c == '.') {
            pointSeen = true;
            // The last separator wins. "3,25" gives accumulator 325 with 3 digits, 1 of them
            // before the point, so 325 is divided by 10 twice to give 3.25.
            digitsBeforePoint = digits;
        } else if (isDigit(c)) {
            // Worked out exactly in double, then rounded to float once.
            accumulator = static_cast<float>(static_cast<double>(accumulator) * 10.0 + (c - '0'));
            ++digits;
            setFlag(error, false);
        }
    }
    double value = accumulator;
    if (pointSeen)
        for (unsigned i = digitsBeforePoint; i < digits; ++i)
            value /= 10.0;
    const float result = static_cast<float>(value);
    return negative ? -result : result;
}

std::string Variant::toString() const
{
    return text;
}
