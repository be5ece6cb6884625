#include "ui/TextBuilder.h"

#include <cstring>
#include <string>

TextBuilder::TextBuilder() : buffer(), length(0), shownBuffer(), shownLength(0), shownOnce(false) {}

TextBuilder& TextBuilder::append(const char* text)
{
    while (*text && length < capacity)
        buffer[length++] = *text++;
    return *this;
}

TextBuilder& TextBuilder::append(std::int64_t value)
{
    char digits[24];
    std::size_t n = 0;
    // Digits of the magnitude, least significant first; unsigned so the most
    // negative value has one too.
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0 && length < capacity)
        buffer[length++] = '-';
    while (n && length < capacity)
        buffer[length++] = digits[--n];
    return *this;
}

bool TextBuilder::showIn(sf::Text& text)
{
    if (shownOnce && length == shownLength && std::memcmp(buffer, shownBuffer, length) == 0)
        return false;
    std::memcpy(shownBuffer, buffer, length);
    shownLength = length;
    if (!shownOnce) {
        // The text keeps its string's storage across shorter assignments:
        // size it once for the longest text, so a longer line later does
        // not allocate.
        text.setString(sf::String(std::basic_string<sf::Uint32>(capacity, U' ')));
        shownOnce = true;
    }
    // Built character by character into kept storage: constructing a string
    // from the whole buffer would allocate on every change.
    string.clear();
    for (std::size_t i = 0; i < length; ++i)
        string += sf::String(static_cast<sf::Uint32>(static_cast<unsigned char>(buffer[i])));
    text.setString(string);
    return true;
}
