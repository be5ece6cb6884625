// Lit texels drawn as flat quads must give exactly the pixels of the textured
// sprite they replace.
#include "ui/TexelRuns.h"

#include "tests/ui/AllocationCounter.h"
#include "tests/ui/SfmlPrint.h"

#include <gtest/gtest.h>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/Graphics/VertexArray.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{

/// A busy, uneven background, so that blending with what lies below shows.
void drawBackground(sf::RenderTexture& target)
{
    const sf::Vector2u size = target.getSize();
    sf::VertexArray quad(sf::Quads, 4);
    const float w = float(size.x), h = float(size.y);
    quad[0] = sf::Vertex(sf::Vector2f(0, 0), sf::Color(200, 30, 30));
    quad[1] = sf::Vertex(sf::Vector2f(w, 0), sf::Color(30, 200, 30));
    quad[2] = sf::Vertex(sf::Vector2f(w, h), sf::Color(30, 30, 200));
    quad[3] = sf::Vertex(sf::Vector2f(0, h), sf::Color(250, 250, 10));
    target.clear(sf::Color(42, 42, 42));
    target.draw(quad);
}

/// Where the first mismatch is, or success.
::testing::AssertionResult samePixels(const sf::Image& a, const sf::Image& b)
{
    const sf::Vector2u size = a.getSize();
    for (unsigned y = 0; y < size.y; ++y)
        for (unsigned x = 0; x < size.x; ++x)
            if (a.getPixel(x, y) != b.getPixel(x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): sprite "
                       << ::testing::PrintToString(a.getPixel(x, y)) << ", runs "
                       << ::testing::PrintToString(b.getPixel(x, y));
    return ::testing::AssertionSuccess();
}

struct Placement {
    const char* name;
    /// The sprite's placement and the target's size.
    float originX, originY, positionX, positionY, rotation, scale;
    unsigned targetW, targetH;
};

/// Pictures of every kind the scope makes and more: clear texels, the
/// trace's 120-255-120 dots, the spectrum's long bars, a colour per row as
/// the gradient gives, texels on every edge, and random alphas.
std::vector<std::uint8_t> picture(unsigned w, unsigned h, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> pixels(4 * std::size_t(w) * h, 0);
    const std::uint8_t alphas[] = {0, 0, 0, 0, 120, 255, 1, 254};
    for (unsigned v = 0; v < h; ++v) {
        const std::uint8_t r = std::uint8_t(random()), g = std::uint8_t(random()),
                           b = std::uint8_t(random());
        std::uint8_t* row = &pixels[4 * std::size_t(v) * w];
        const unsigned kind = v % 4;
        for (unsigned u = 0; u < w; ++u) {
            row[4 * u] = r;
            row[4 * u + 1] = g;
            row[4 * u + 2] = b;
            if (kind == 0) // a trace dot
                row[4 * u + 3] = u == v % w ? 255 : (u + 1 == v % w || u == v % w + 1) ? 120 : 0;
            else if (kind == 1) // a bar from the end
                row[4 * u + 3] = u >= w - (v * 7) % (w + 1) ? 255 : 0;
            else // anything, runs included
                row[4 * u + 3] = alphas[(random() >> 4) % (u % 3 == 0 ? 8 : 2)];
        }
    }
    // Both ends of the first and last rows lit.
    for (unsigned v : {0u, h - 1}) {
        pixels[4 * std::size_t(v) * w + 3] = 200;
        pixels[4 * (std::size_t(v) * w + w - 1) + 3] = 200;
    }
    return pixels;
}

TEST(TexelRuns, SamePixelsAsTheTexturedSprite)
{
    const unsigned w = 100, h = 735;
    const Placement placements[] = {
        // As the scope places it: turned by 90 degrees about the picture's middle.
        {"scope", 50, 367, 367, 50, 90, 1, 735, 100},
        {"level", 0, 0, 3, 5, 0, 1, 110, 745},
        {"scope at twice the size", 50, 367, 734, 100, 90, 2, 1470, 200},
    };
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::vector<std::uint8_t> pixels = picture(w, h, seed);
        sf::Texture texture;
        ASSERT_TRUE(texture.create(w, h));
        texture.update(pixels.data());
        for (const Placement& p : placements) {
            SCOPED_TRACE(std::string(p.name) + ", picture " + std::to_string(seed));
            sf::Sprite sprite(texture);
            sprite.setOrigin(p.originX, p.originY);
            sprite.setPosition(p.positionX, p.positionY);
            sprite.setRotation(p.rotation);
            sprite.setScale(p.scale, p.scale);
            TexelRuns runs;
            runs.transform = sprite.getTransform();
            runs.build(pixels.data(), w, h);

            sf::RenderTexture target;
            ASSERT_TRUE(target.create(p.targetW, p.targetH));
            drawBackground(target);
            target.draw(sprite);
            target.display();
            const sf::Image expected = target.getTexture().copyToImage();
            drawBackground(target);
            target.draw(runs);
            target.display();
            const sf::Image got = target.getTexture().copyToImage();
            EXPECT_TRUE(samePixels(expected, got));
        }
    }
}

TEST(TexelRuns, RunsOfEqualTexelsAndNothingForClearOrNull)
{
    // One row: clear, two equal lit, one other, clear, one lit at the end.
    const std::uint8_t row[] = {9, 9,   9, 0, 1, 2, 3, 120, 1, 2, 3, 120, 1, 2,
                                3, 255, 1, 2, 3, 0, 0, 0,   0, 0, 7, 7,   7, 1};
    TexelRuns runs;
    runs.build(row, 7, 1);
    EXPECT_EQ(runs.getQuadCount(), 3u);
    runs.build(nullptr, 7, 1);
    EXPECT_EQ(runs.getQuadCount(), 0u);
    const std::vector<std::uint8_t> clear(4 * 100 * 735, 0);
    runs.build(clear.data(), 100, 735);
    EXPECT_EQ(runs.getQuadCount(), 0u);
}

TEST(TexelRuns, RebuildingWithinTheReserveAllocatesNothing)
{
    const unsigned w = 100, h = 735;
    std::vector<std::uint8_t> pixels(4 * w * h, 255);
    TexelRuns runs;
    runs.reserve(3 * h);
    allocations::Counter counter;
    for (unsigned call = 0; call < 20; ++call) {
        // Three runs a row, moving from call to call, as a trace's dots do.
        for (unsigned v = 0; v < h; ++v) {
            const unsigned dot = 1 + (v + call) % (w - 2);
            for (unsigned u = 0; u < w; ++u)
                pixels[4 * (v * w + u) + 3] = u == dot                       ? 255
                                              : u + 1 == dot || u == dot + 1 ? 120
                                                                             : 0;
        }
        runs.build(pixels.data(), w, h);
    }
    EXPECT_EQ(counter.made(), 0u);
}

} // namespace
