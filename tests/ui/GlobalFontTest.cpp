/*
 * Checks that the embedded font bytes match the font file in the source tree. It then loads the
 * global font from those bytes and checks the family name. It also checks that every printable
 * ASCII character has its own glyph with one shared advance, and that a second load still gives
 * usable glyphs.
 */
#include "ui/GlobalFont.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

TEST(GlobalFont, EmbeddedBytesAreTheShippedFontFile)
{
    // SONDREL_SOURCE_DIR is a string literal pasted in front of the path, so the file is read from
    // the source tree whatever the working directory is.
    std::ifstream in(SONDREL_SOURCE_DIR "/ui/fonts/DejaVuSansMono.ttf", std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), embeddedFontSize);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), embeddedFont));
}

TEST(GlobalFont, LoadsFromMemoryAsAMonospaceFont)
{
    ASSERT_TRUE(loadGlobalFont());
    EXPECT_EQ(globalFont.getInfo().family, "DejaVu Sans Mono");
}

TEST(GlobalFont, CoversPrintableAscii)
{
    ASSERT_TRUE(loadGlobalFont());
    // A missing character would fall back to the one shared "missing" glyph,
    // so every visible character must have a glyph image of its own.
    std::set<std::pair<int, int>> places;
    // The advance of 'M' at size 11 is the width that every other character must match, as a
    // monospace font needs.
    const float advance = globalFont.getGlyph('M', 11, false).advance;
    EXPECT_GT(advance, 0.f);
    for (sf::Uint32 c = 32; c < 127; ++c) {
        const sf::Glyph& glyph = globalFont.getGlyph(c, 11, false);
        EXPECT_EQ(glyph.advance, advance) << "character " << c;
        if (c == ' ')
            continue;
        EXPECT_GT(glyph.bounds.width, 0.f) << "character " << c;
        EXPECT_TRUE(places.insert({glyph.textureRect.left, glyph.textureRect.top}).second)
            << "character " << c << " shares a glyph image";
    }
}

TEST(GlobalFont, ReloadingKeepsTheFontUsable)
{
    ASSERT_TRUE(loadGlobalFont());
    ASSERT_TRUE(loadGlobalFont());
    EXPECT_GT(globalFont.getGlyph('A', 11, false).bounds.width, 0.f);
}
