/*
 * Checks that fileNameText turns the bytes of a file name into sf::String code points and that
 * fileNameBytes turns them back into the very same bytes. Valid UTF-8 must decode just as
 * sf::String::fromUtf8 decodes it. Each byte of an invalid sequence must become its own code
 * point, 0xDC00 plus the byte. Every byte string, valid or not, must survive the round trip.
 */
#include "audio/FileNameText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

using Codes = std::basic_string<sf::Uint32>;

TEST(FileNameText, ValidUtf8GivesItsCharacters)
{
    // The names run from the empty one through multi-byte sequences of every length, so decoding
    // and re-encoding are both checked against the library's own UTF-8 reader.
    for (const std::string name :
         {"", "/music/a.wav", "/tmp/Zoë – ünï.mp3", "http://h/x?y=1", "日本語/音楽.flac",
          "emoji \xF0\x9F\x8E\xB5.ogg", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF last"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fileNameText(name).toUtf32(),
                  sf::String::fromUtf8(name.begin(), name.end()).toUtf32());
        EXPECT_EQ(fileNameBytes(fileNameText(name)), name);
    }
}

TEST(FileNameText, EveryByteOfAnInvalidSequenceBecomesItsReservedCodePoint)
{
    // Worked: 0xFF becomes 0xDCFF and 0x80 becomes 0xDC80, so the original byte sits in the low
    // eight bits of the code point.
    const auto escaped = [](unsigned char byte) { return sf::Uint32(0xDC00 + byte); };
    struct Case {
        const char* what;
        std::string bytes;
        Codes codes;
    };
    const std::vector<Case> cases = {
        {"bytes that never start a sequence", "odd-\xff\xfe-\xc3(.wav",
         Codes{'o', 'd', 'd', '-', escaped(0xFF), escaped(0xFE), '-', escaped(0xC3), '(', '.', 'w',
               'a', 'v'}},
        {"Latin-1", "caf\xe9", Codes{'c', 'a', 'f', escaped(0xE9)}},
        {"a lone continuation byte", "\x80x", Codes{escaped(0x80), 'x'}},
        {"an overlong slash", "\xc0\xaf", Codes{escaped(0xC0), escaped(0xAF)}},
        {"an overlong three-byte form", "\xe0\x80\xaf",
         Codes{escaped(0xE0), escaped(0x80), escaped(0xAF)}},
        {"an encoded surrogate", "\xed\xa0\x80",
         Codes{escaped(0xED), escaped(0xA0), escaped(0x80)}},
        {"above U+10FFFF", "\xf4\x90\x80\x80",
         Codes{escaped(0xF4), escaped(0x90), escaped(0x80), escaped(0x80)}},
        {"a sequence cut by the end", "a\xe2\x82", Codes{'a', escaped(0xE2), escaped(0x82)}},
        {"a sequence cut by an ASCII byte", "\xe2\x82z\xc3\xa9",
         Codes{escaped(0xE2), escaped(0x82), 'z', 0xE9}},
    };
    // In the last case the cut sequence is escaped byte by byte, while the complete pair after the
    // 'z' still decodes to the single code point 0xE9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileNameText(c.bytes).toUtf32(), c.codes);
        EXPECT_EQ(fileNameBytes(fileNameText(c.bytes)), c.bytes);
    }
}

TEST(FileNameText, AnyBytesComeBackUnchanged)
{
    // Every one- and two-byte name, then random longer ones.
    for (unsigned a = 1; a < 256; ++a) {
        // The first byte runs from 1, so no name begins with a zero byte. The second byte takes
        // all 256 values, zero included, giving 65,280 two-byte names.
        for (unsigned b = 0; b < 256; ++b) {
            const std::string name = {char(a), char(b)};
            ASSERT_EQ(fileNameBytes(fileNameText(name)), name) << a << " " << b;
        }
    }
    std::mt19937 random(7);
    // Random bytes avoid zero, and lengths run from 0 to 40. The fixed seed 7 makes every run test
    // the same 20,000 names.
    std::uniform_int_distribution<int> byte(1, 255), length(0, 40);
    for (int i = 0; i < 20000; ++i) {
        std::string name(std::size_t(length(random)), ' ');
        for (char& c : name)
            c = char(byte(random));
        ASSERT_EQ(fileNameBytes(fileNameText(name)), name);
    }
}

} // namespace
