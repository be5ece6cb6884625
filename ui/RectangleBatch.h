// Many level rectangles of one panel (bars, keys, gauges) drawn in one call.
#pragma once

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Drawable.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/Vector2.hpp>

#include <cstddef>
#include <vector>

/// Rectangle i stands for an sf::RectangleShape turned by 180 degrees about
/// its default origin: its position is its lower right corner, and a size
/// (w, h) covers x from position.x - w to position.x and y from
/// position.y - h to position.y. All rectangles start at (0, 0) with size
/// (0, 0), white.
///
/// They are drawn as one triangle list, in draw order (index order unless
/// setDrawOrder says otherwise): a later rectangle lies over an earlier one,
/// exactly as if each shape were drawn on its own in that order. Changing a
/// rectangle rewrites only its own six vertices; nothing is allocated after
/// construction.
class RectangleBatch : public sf::Drawable
{
public:
    explicit RectangleBatch(std::size_t count);

    std::size_t getCount() const { return positions.size(); }

    /// Draws rectangle order[0] first, order[1] next, and so on; order must
    /// be a permutation of 0 to count - 1 (anything else is refused: false).
    bool setDrawOrder(const std::vector<std::size_t>& order);

    void setPosition(std::size_t i, const sf::Vector2f& position);
    void setSize(std::size_t i, const sf::Vector2f& size);
    void setFillColor(std::size_t i, const sf::Color& color);
    const sf::Vector2f& getPosition(std::size_t i) const { return positions[i]; }
    const sf::Vector2f& getSize(std::size_t i) const { return sizes[i]; }
    const sf::Color& getFillColor(std::size_t i) const { return vertices[6 * slots[i]].color; }

    /// One draw call for all rectangles, with the given states.
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;

private:
    /// Writes the corners of rectangle i into its vertices.
    void place(std::size_t i);

    std::vector<sf::Vector2f> positions;
    std::vector<sf::Vector2f> sizes;
    /// Draw position of each rectangle; its vertices are 6 x slot onward.
    std::vector<std::size_t> slots;
    std::vector<sf::Vertex> vertices;
};
