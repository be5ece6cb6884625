/*
 * Turns raw file-name bytes into sf::String and back without loss. fileNameText walks the bytes
 * and takes each valid UTF-8 sequence as its code point and each other byte as a reserved escape
 * code point. fileNameBytes reverses that. decodeOne does the checking and appendUtf8 does the
 * encoding.
 */
#include "audio/FileNameText.h"

namespace
{

// Escapes are escapeBase + byte. Only bytes 0x80 to 0xFF are ever escaped, because lower bytes
// always decode as ASCII, so escapes span U+DC80 to U+DCFF.
constexpr sf::Uint32 escapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at bytes[i] and its code point; 0 when the bytes there
// are not one (a stray or missing continuation, an overlong form, a surrogate, or a value
// above U+10FFFF).
std::size_t decodeOne(const std::string& bytes, std::size_t i, sf::Uint32& code)
{
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    sf::Uint32 minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is not valid. Its lead and each of its
    // continuation bytes are then escaped one at a time.
    if (bytes.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, which is below the 0x800 minimum, so it is rejected as an
    // overlong form.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void appendUtf8(std::string& out, sf::Uint32 code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

sf::String fileNameText(const std::string& bytes)
{
    std::basic_string<sf::Uint32> text;
    for (std::size_t i = 0; i < bytes.size();) {
        sf::Uint32 code = 0;
        const std::size_t length = decodeOne(bytes, i, code);
        if (length == 0) {
            // The failing byte alone is escaped and the scan moves on by one, so the bytes after
            // it get their own chance to decode.
            text += escapeBase + static_cast<unsigned char>(bytes[i]);
            ++i;
        } else {
            text += code;
            i += length;
        }
    }
    return sf::String(text);
}

std::string fileNameBytes(const sf::String& text)
{
    std::string bytes;
    for (sf::Uint32 code : text.toUtf32()) {
        // Only escape values become single bytes. Any other surrogate, and any value above
        // U+10FFFF, writes nothing.
        if (code >= escapeBase + 0x80 && code <= escapeBase + 0xFF)
            bytes += char(code - escapeBase);
        else if (code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
            appendUtf8(bytes, code);
    }
    return bytes;
}
