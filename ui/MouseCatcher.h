// Base of every widget that takes a left-button press and follows the pointer
// until the release.
#pragma once

#include <SFML/Graphics/Drawable.hpp>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/RenderTarget.hpp>

/// The holder (a panel or the window) offers a press with onMousePress; only
/// the catcher that returned true then gets the moves and the one release,
/// all in the coordinates of the view the catcher is drawn in.
class MouseCatcher : public sf::Drawable
{
public:
    virtual ~MouseCatcher() {}

    void draw(sf::RenderTarget& target, sf::RenderStates states) const override = 0;

    /// A left-button press at (x, y). True when this catcher takes the press;
    /// false means it declined and changed nothing.
    virtual bool onMousePress(float x, float y) = 0;
    /// The pointer moved to (x, y) while this catcher holds the press.
    virtual void onMouseMove(float x, float y) = 0;
    /// The left button was released at (x, y); the press ends.
    virtual void onMouseRelease(float x, float y) = 0;
    /// Per-frame upkeep, called by the panel's update.
    virtual void update() = 0;
};
