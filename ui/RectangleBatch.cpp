/*
 * Keeps each rectangle's position and size beside one shared vertex array, six vertices (two
 * triangles) per rectangle, starting at 6 x its slot. place rewrites a single rectangle's corners
 * there. setDrawOrder only remaps slots, so colours, which live nowhere but in the vertices, have
 * to be carried across a reorder.
 */
#include "ui/RectangleBatch.h"

#include <SFML/Graphics/RenderTarget.hpp>

#include <cmath>

namespace
{
// Far outside any view, yet small enough for the rasteriser's fixed point:
// a height from an absurd statistic still covers the whole panel height.
const float coordinateLimit = 1e7f;

// NaN passes through unchanged here; place screens it out before calling.
float bounded(float v)
{
    if (v > coordinateLimit)
        return coordinateLimit;
    if (v < -coordinateLimit)
        return -coordinateLimit;
    return v;
}
} // namespace

RectangleBatch::RectangleBatch(std::size_t count)
    : positions(count), sizes(count), slots(count), vertices(6 * count)
{
    for (std::size_t i = 0; i < count; ++i)
        slots[i] = i;
}

bool RectangleBatch::setDrawOrder(const std::vector<std::size_t>& order)
{
    const std::size_t count = positions.size();
    if (order.size() != count)
        return false;
    // Rejects indices out of range and repeats; with the size already equal to count, only
    // permutations get through.
    std::vector<bool> taken(count, false);
    for (std::size_t i : order) {
        if (i >= count || taken[i])
            return false;
        taken[i] = true;
    }
    // Colours are read before the slots change, because getFillColor looks them up through the old
    // slot; swapping two rectangles without this would give each the other's colour.
    std::vector<sf::Color> colors(count);
    for (std::size_t i = 0; i < count; ++i)
        colors[i] = getFillColor(i);
    // order maps slot to rectangle and slots the other way: order {2, 0, 1} gives slots[2] = 0,
    // slots[0] = 1, slots[1] = 2.
    for (std::size_t slot = 0; slot < count; ++slot)
        slots[order[slot]] = slot;
    for (std::size_t i = 0; i < count; ++i) {
        place(i);
        setFillColor(i, colors[i]);
    }
    return true;
}

void RectangleBatch::setPosition(std::size_t i, const sf::Vector2f& position)
{
    // An unchanged value skips the vertex rewrite.
    if (positions[i] == position)
        return;
    positions[i] = position;
    place(i);
}

void RectangleBatch::setSize(std::size_t i, const sf::Vector2f& size)
{
    if (sizes[i] == size)
        return;
    sizes[i] = size;
    place(i);
}

void RectangleBatch::setFillColor(std::size_t i, const sf::Color& color)
{
    sf::Vertex* v = &vertices[6 * slots[i]];
    for (int k = 0; k < 6; ++k)
        v[k].color = color;
}

void RectangleBatch::place(std::size_t i)
{
    sf::Vertex* v = &vertices[6 * slots[i]];
    const sf::Vector2f& p = positions[i];
    const sf::Vector2f& s = sizes[i];
    // Position (10, 20) with size (4, 5) spans x 6 to 10 and y 15 to 20.
    const float right = p.x, bottom = p.y, left = p.x - s.x, top = p.y - s.y;
    // All six vertices at the origin form degenerate triangles that cover no pixel.
    if (std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom)) {
        // Nothing sensible to show: an empty rectangle.
        for (int k = 0; k < 6; ++k)
            v[k].position = sf::Vector2f(0, 0);
        return;
    }
    const float l = bounded(left), t = bounded(top), r = bounded(right), b = bounded(bottom);
    // Two triangles, (l,t)(r,t)(r,b) and (l,t)(r,b)(l,b), share the diagonal from top left to
    // bottom right.
    v[0].position = sf::Vector2f(l, t);
    v[1].position = sf::Vector2f(r, t);
    v[2].position = sf::Vector2f(r, b);
    v[3].position = sf::Vector2f(l, t);
    v[4].position = sf::Vector2f(r, b);
    v[5].position = sf::Vector2f(l, b);
}

void RectangleBatch::draw(sf::RenderTarget& target, sf::RenderStates states) const
{
    if (!vertices.empty())
        target.draw(vertices.data(), vertices.size(), sf::Triangles, states);
}
