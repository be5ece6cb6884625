/*
 * Turns an RGBA picture into flat-coloured quads, one for each run of equal, non-transparent
 * texels within a row. build fills the vertex list, which reserve can presize, and draw renders
 * all the quads in one call through the stored transform.
 */
#include "ui/TexelRuns.h"

#include <SFML/Graphics/RenderTarget.hpp>

#include <cstring>

void TexelRuns::reserve(std::size_t quads)
{
    vertices.reserve(4 * quads);
}

void TexelRuns::build(const std::uint8_t* pixels, unsigned w, unsigned h)
{
    vertices.clear();
    if (!pixels)
        return;
    for (unsigned v = 0; v < h; ++v) {
        // Rows are w texels of 4 bytes each, with no padding.
        const std::uint8_t* row = pixels + 4 * static_cast<std::size_t>(v) * w;
        unsigned u = 0;
        while (u < w) {
            // The fourth byte is alpha. Alpha 0 starts no quad.
            if (row[4 * u + 3] == 0) {
                ++u;
                continue;
            }
            const unsigned start = u;
            std::uint32_t texel;
            std::memcpy(&texel, row + 4 * u, 4);
            ++u;
            // A run goes on while all 4 bytes match. A row of texels A, A, B, then transparent
            // gives two quads: [0, 2) and [2, 3).
            while (u < w && std::memcmp(row + 4 * u, &texel, 4) == 0)
                ++u;
            const sf::Color color(row[4 * start], row[4 * start + 1], row[4 * start + 2],
                                  row[4 * start + 3]);
            const float left = static_cast<float>(start), right = static_cast<float>(u);
            const float top = static_cast<float>(v), bottom = static_cast<float>(v + 1);
            vertices.emplace_back(sf::Vector2f(left, top), color);
            vertices.emplace_back(sf::Vector2f(right, top), color);
            vertices.emplace_back(sf::Vector2f(right, bottom), color);
            vertices.emplace_back(sf::Vector2f(left, bottom), color);
        }
    }
}

void TexelRuns::draw(sf::RenderTarget& target, sf::RenderStates states) const
{
    if (vertices.empty())
        return;
    states.transform *= transform;
    // Dropping any incoming texture keeps the quads drawn in plain colour.
    states.texture = nullptr;
    target.draw(vertices.data(), vertices.size(), sf::Quads, states);
}
