// A panel's status text, written anew every block without allocating.
#pragma once

#include <SFML/Graphics/Text.hpp>
#include <SFML/System/String.hpp>

#include <cstddef>
#include <cstdint>

/// Collects 8-bit text and numbers in a fixed buffer, then hands it to an
/// sf::Text only when it differs from what was shown last, so an unchanged
/// line costs no new text geometry. Text beyond capacity is dropped.
class TextBuilder
{
public:
    static constexpr std::size_t capacity = 256;

    TextBuilder();

    /// Starts a new text.
    void clear() { length = 0; }
    TextBuilder& append(const char* text);
    TextBuilder& append(std::int64_t value);
    TextBuilder& append(std::uint32_t value) { return append(static_cast<std::int64_t>(value)); }
    TextBuilder& append(std::int32_t value) { return append(static_cast<std::int64_t>(value)); }

    /// The text collected since clear.
    const char* data() const { return buffer; }
    std::size_t size() const { return length; }

    /// Makes the collected text the string of text, unless it already shows
    /// exactly this; true when it changed the text.
    bool showIn(sf::Text& text);

private:
    char buffer[capacity];
    std::size_t length;
    char shownBuffer[capacity];
    std::size_t shownLength;
    bool shownOnce;
    /// Reused for every change, so its storage is kept.
    sf::String string;
};
