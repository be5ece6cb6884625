// One setting value, kept as text and converted on demand.
#pragma once

#include <string>

// The text is the value, whatever it was written from; every conversion
// scans it afresh and leniently, skipping bytes it does not understand.
// The numeric constructors format like a default stream in the classic
// locale ("44100", "-5", "0.5", "1e-05").
class Variant
{
public:
    /// The value; any text, including the empty one.
    std::string text;

    Variant();
    Variant(bool value);
    Variant(int value);
    Variant(unsigned value);
    Variant(float value);
    Variant(const std::string& value);
    /// A null pointer gives the empty text.
    Variant(const char* value);
    Variant(const Variant& other);
    virtual ~Variant();

    Variant& operator=(const Variant& other);
    Variant& operator=(const int& value);
    Variant& operator=(const unsigned& value);
    Variant& operator=(const float& value);
    Variant& operator=(const std::string& value);

    // The conversions below set *error (when given) to true, and back to
    // false only when the text held a usable value; an unusable text gives
    // false or 0. None of them changes the text.

    /// A "true" or "false" word anywhere in the text (either case, the
    /// first one wins), else a text of only '0', '-', '.', ',' and spaces
    /// (false) or of digits and those bytes (true). An empty text, or one
    /// that begins with a space, is unusable.
    bool toBool(bool* error = nullptr) const;
    /// Decimal digits up to the first ',' or '.', wrapping modulo 2^32;
    /// a '-' seen while nothing but zeros came before negates.
    int toInt(bool* error = nullptr) const;
    /// As toInt, with '-' skipped like any other byte.
    unsigned toUInt(bool* error = nullptr) const;
    /// Decimal digits with the last ',' or '.' as the decimal point; '-' as
    /// in toInt. Exponents are not recognised.
    float toFloat(bool* error = nullptr) const;
    std::string toString() const;
};
