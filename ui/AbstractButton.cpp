/*
 * Draws a rectangular button and runs its press and release: either a solid face with four bevel
 * strips, or a region of a texture, plus a centred caption. Both constructors size and colour the
 * shapes through buildShapes, then take the released look. pressedLook and releasedLook swap the
 * face colour and texture rectangle and move the strips so the lit and shaded sides trade places.
 * A press that hits takes the pressed look; the release always restores the released look and runs
 * onClick only when its point also hits.
 */
#include "ui/AbstractButton.h"

#include "ui/GlobalFont.h"

namespace
{
const sf::Color white(255, 255, 255, 255);
const sf::Color lightEdgeColor(255, 255, 255, 128);
const sf::Color darkEdgeColor(20, 20, 20, 255);
const unsigned captionSize = 11;
} // namespace

AbstractButton::AbstractButton(const sf::Vector2f& size, const sf::String& text)
    : idleColor(75, 75, 75, 128), pressedColor(142, 142, 142, 128), releasedRect(0, 0, 0, 0),
      pressedRect(0, 0, 0, 0), bevel(true)
{
    // Shapes come first because setLabel centres the caption on the face size that buildShapes
    // sets.
    buildShapes(size);
    label.setFont(globalFont);
    label.setCharacterSize(captionSize);
    setLabel(text);
    label.setFillColor(white);
    releasedLook();
}

// Both face colours are white, so SFML's colour modulation leaves the texture's own colours
// unchanged.
AbstractButton::AbstractButton(const sf::Texture* texture, const sf::IntRect& released,
                               const sf::IntRect& pressed)
    : idleColor(white), pressedColor(white), releasedRect(released), pressedRect(pressed),
      bevel(false)
{
    buildShapes(
        sf::Vector2f(static_cast<float>(released.width), static_cast<float>(released.height)));
    label.setFont(globalFont);
    label.setCharacterSize(captionSize);
    label.setFillColor(white);
    // Passing false keeps the texture rectangle from being reset to the whole texture; the next
    // line picks the released region.
    background.setTexture(texture, false);
    background.setTextureRect(releasedRect);
    releasedLook();
}

AbstractButton::~AbstractButton() = default;

// Example for a 100x20 face: light strips 99.5x0.8 and 0.8x19.5, dark strips 1.5x20 and 100x1.5.
void AbstractButton::buildShapes(const sf::Vector2f& size)
{
    const float w = size.x, h = size.y;
    background.setSize(size);
    lightHorizontalEdge.setSize(sf::Vector2f(w - 0.5f, 0.8f));
    lightVerticalEdge.setSize(sf::Vector2f(0.8f, h - 0.5f));
    darkVerticalEdge.setSize(sf::Vector2f(1.5f, h));
    darkHorizontalEdge.setSize(sf::Vector2f(w, 1.5f));

    background.setFillColor(idleColor);
    // The outline colour only shows once an owner gives the face a non-zero outline thickness.
    background.setOutlineColor(white);
    lightHorizontalEdge.setFillColor(lightEdgeColor);
    lightVerticalEdge.setFillColor(lightEdgeColor);
    darkVerticalEdge.setFillColor(darkEdgeColor);
    darkHorizontalEdge.setFillColor(darkEdgeColor);
}

void AbstractButton::draw(sf::RenderTarget& target, sf::RenderStates states) const
{
    states.transform *= getTransform();
    // With no texture and no outline, each shape's pixels depend only on its fill colour and
    // transform, which the vertex list below can reproduce.
    const bool plainFace = !background.getTexture() && background.getOutlineThickness() == 0 &&
                           !lightHorizontalEdge.getTexture() && !lightVerticalEdge.getTexture() &&
                           !darkVerticalEdge.getTexture() && !darkHorizontalEdge.getTexture() &&
                           lightHorizontalEdge.getOutlineThickness() == 0 &&
                           lightVerticalEdge.getOutlineThickness() == 0 &&
                           darkVerticalEdge.getOutlineThickness() == 0 &&
                           darkHorizontalEdge.getOutlineThickness() == 0;
    if (plainFace) {
        // The face and its edges as one list of triangles, in the same order
        // and colours: the same pixels as five separate shapes, in one draw
        // call instead of five (drawing calls set most of the frame's cost
        // under software rendering).
        sf::Vertex vertices[30];
        // Five rectangles of six vertices each fill the 30 slots exactly.
        std::size_t n = 0;
        auto addRectangle = [&vertices, &n](const sf::RectangleShape& shape) {
            // Each strip's own position is applied here, since the vertices are in button
            // coordinates and states already carries the button's transform.
            const sf::Transform& t = shape.getTransform();
            const sf::Vector2f size = shape.getSize();
            const sf::Vector2f a = t.transformPoint(0, 0), b = t.transformPoint(size.x, 0),
                               c = t.transformPoint(size.x, size.y),
                               d = t.transformPoint(0, size.y);
            const sf::Color color = shape.getFillColor();
            // Two triangles per rectangle, a-b-c and a-c-d, sharing the diagonal a-c.
            for (const sf::Vector2f& p : {a, b, c, a, c, d})
                vertices[n++] = sf::Vertex(p, color);
        };
        addRectangle(background);
        if (bevel) {
            addRectangle(lightHorizontalEdge);
            addRectangle(lightVerticalEdge);
            addRectangle(darkVerticalEdge);
            addRectangle(darkHorizontalEdge);
        }
        // Six vertices without bevel, thirty with it.
        target.draw(vertices, n, sf::Triangles, states);
    } else {
        target.draw(background, states);
        if (bevel) {
            target.draw(lightHorizontalEdge, states);
            target.draw(lightVerticalEdge, states);
            target.draw(darkVerticalEdge, states);
            target.draw(darkHorizontalEdge, states);
        }
    }
    // The caption comes last in both paths, so it lies over the face and edges.
    target.draw(label, states);
}

bool AbstractButton::onMousePress(float x, float y)
{
    if (!isEnabled() || !hitTest(x, y))
        return false;
    pressedLook();
    return true;
}

void AbstractButton::onMouseMove(float, float) {}

// The look is restored on every release, hit or miss, so a press dragged off the button does not
// stay sunk.
void AbstractButton::onMouseRelease(float x, float y)
{
    releasedLook();
    if (hitTest(x, y))
        onClick();
}

void AbstractButton::update() {}

bool AbstractButton::isEnabled() const
{
    return true;
}

void AbstractButton::setLabel(const sf::String& text)
{
    label.setString(text);
    const sf::FloatRect bounds = label.getLocalBounds();
    const sf::Vector2f size = background.getSize();
    // Example: face 100x20, caption bounds 30x8, position (35, 6).
    label.setPosition(size.x / 2 - bounds.width / 2, size.y / 2 - bounds.height / 2);
}

void AbstractButton::pressedLook()
{
    const sf::Vector2f size = background.getSize();
    background.setFillColor(pressedColor);
    // A label button has no texture and an all-zero rectangle, so only the colour change is
    // visible.
    background.setTextureRect(pressedRect);
    // Light strips go to the bottom and right and dark ones to the top left, so the face looks
    // sunk.
    lightHorizontalEdge.setPosition(0, size.y - 1);
    lightVerticalEdge.setPosition(size.x - 1, 0);
    darkVerticalEdge.setPosition(0, 0);
    darkHorizontalEdge.setPosition(0, 0);
}

void AbstractButton::releasedLook()
{
    const sf::Vector2f size = background.getSize();
    background.setFillColor(idleColor);
    background.setTextureRect(releasedRect);
    lightHorizontalEdge.setPosition(0, 0);
    lightVerticalEdge.setPosition(0, 0);
    // Just right of the face, so the dark edge frames it from outside.
    darkVerticalEdge.setPosition(size.x, 0);
    // The 1.5 thick strip starts on the face's last row and reaches half a pixel below it.
    darkHorizontalEdge.setPosition(0, size.y - 1);
}

void AbstractButton::setTexture(const sf::Texture* texture, const sf::IntRect& released,
                                const sf::IntRect& pressed)
{
    releasedRect = released;
    pressedRect = pressed;
    idleColor = white;
    pressedColor = white;
    background.setFillColor(idleColor);
    // A zero outline together with the texture keeps draw on its shape-by-shape path.
    background.setOutlineThickness(0);
    background.setTexture(texture, false);
    background.setTextureRect(releasedRect);
}

void AbstractButton::setBevel(bool on)
{
    bevel = on;
}

bool AbstractButton::hitTest(float x, float y) const
{
    // The inverse transform maps into button coordinates. Example: button at (50, 10), point (60,
    // 15) gives (10, 5), inside a 100x20 face; the dark strip right of the face does not count.
    const sf::Vector2f p = getInverseTransform().transformPoint(x, y) - background.getPosition();
    const sf::Vector2f size = background.getSize();
    return 0 <= p.x && p.x <= size.x && 0 <= p.y && p.y <= size.y;
}
