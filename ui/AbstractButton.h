// Look, hit test and press/release handling shared by every button.
#pragma once

#include "ui/MouseCatcher.h"

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/Graphics/Transformable.hpp>
#include <SFML/System/String.hpp>
#include <SFML/System/Vector2.hpp>

/// A flat face with an optional four-edge bevel and a centred caption, or a
/// region of a texture. The owner places it through the sf::Transformable
/// base; drawing and hit testing both go through that transform. A press that
/// the button took and that ends with a release inside it runs onClick.
class AbstractButton : public MouseCatcher, public sf::Transformable
{
public:
    /// Face colour of the released look.
    sf::Color idleColor;
    /// Face colour of the pressed look.
    sf::Color pressedColor;
    /// The face; its size is the button's size (w, h).
    sf::RectangleShape background;
    sf::RectangleShape lightHorizontalEdge;
    sf::RectangleShape lightVerticalEdge;
    sf::RectangleShape darkVerticalEdge;
    sf::RectangleShape darkHorizontalEdge;
    /// The caption, in globalFont at character size 11.
    sf::Text label;
    /// Texture rectangles of the two looks; all zero for a label button.
    sf::IntRect releasedRect;
    sf::IntRect pressedRect;
    /// Whether the four edges are drawn.
    bool bevel;

    /// Label button of the given size, caption centred, released look.
    /// globalFont should be loaded first, or the caption cannot be measured.
    AbstractButton(const sf::Vector2f& size, const sf::String& label);
    /// Textured button: its size is that of released; no bevel, no caption.
    /// The texture is not owned and must outlive the button.
    AbstractButton(const sf::Texture* texture, const sf::IntRect& released,
                   const sf::IntRect& pressed);
    ~AbstractButton() override;

    /// Background, then the edges when bevel is set, then the caption, all
    /// under the states' transform combined with the button's.
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;
    /// Declines when not enabled or on a miss; a hit takes the pressed look.
    bool onMousePress(float x, float y) override;
    /// The look does not follow the pointer: only the release point counts.
    void onMouseMove(float x, float y) override;
    /// Released look, then onClick when (x, y) hits.
    void onMouseRelease(float x, float y) override;
    void update() override;

    /// Whether presses are taken at all.
    virtual bool isEnabled() const;
    /// The button's action, run on a release inside it.
    virtual void onClick() = 0;

    /// Sets the caption and centres its bounds on the face; a caption wider
    /// than the face overhangs both sides equally.
    void setLabel(const sf::String& text);
    void pressedLook();
    void releasedLook();
    /// Turns the button into a textured one: white face without outline,
    /// showing released; bevel and edges are left as they are.
    void setTexture(const sf::Texture* texture, const sf::IntRect& released,
                    const sf::IntRect& pressed);
    void setBevel(bool on);

    /// Whether (x, y), in the coordinates the button is drawn in, lies on the
    /// face; all four borders count as inside.
    bool hitTest(float x, float y) const;

private:
    /// Sizes and colours of the face and edges common to both constructors.
    void buildShapes(const sf::Vector2f& size);
};
