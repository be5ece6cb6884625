// The lit texels of an RGBA picture drawn as flat quads instead of a textured sprite.
#pragma once

#include <SFML/Graphics/Drawable.hpp>
#include <SFML/Graphics/Transform.hpp>
#include <SFML/Graphics/Vertex.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

/// Draws the same pixels as a sprite showing the picture at nearest-texel
/// sampling with alpha blending, since a texel of alpha 0 leaves what lies
/// below unchanged: each run of equal texels with alpha above 0 along a
/// picture row becomes one quad of that colour, placed in picture
/// coordinates (texel (u, v) covers [u, u + 1) x [v, v + 1)) and drawn
/// through `transform`. A software rasteriser fills flat quads several
/// times faster than it samples a texture, and nothing is uploaded.
class TexelRuns : public sf::Drawable
{
public:
    /// Maps picture coordinates to the target's: a sprite's transform.
    sf::Transform transform;

    /// Keeps room for `quads` runs, so that rebuilding allocates nothing
    /// until a picture has more.
    void reserve(std::size_t quads);
    /// Replaces the runs with those of a picture of w x h RGBA texels, rows
    /// of w; a null picture leaves none.
    void build(const std::uint8_t* pixels, unsigned w, unsigned h);
    std::size_t getQuadCount() const { return vertices.size() / 4; }

    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;

private:
    std::vector<sf::Vertex> vertices;
};
