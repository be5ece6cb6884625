/*
 * Turns a click into a change of an int that the owner holds, chosen by the inherited mode.
 * onClick applies the mode, activate and deactivate force the int to 1 or 0 together with the
 * matching look, and isActive reads it. setTarget swaps both the int and the mode later.
 */
#include "ui/Button.h"

#include <climits>

// Without a target every click does nothing.
Button::Button(const sf::Vector2f& size, const sf::String& label, int mode)
    : ModulableButton(size, label, mode), target(nullptr)
{
}

Button::Button(int* target, const sf::Vector2f& size, const sf::String& label, int mode)
    : ModulableButton(size, label, mode), target(target)
{
}

Button::Button(int* target, const sf::Texture* texture, const sf::IntRect& released,
               const sf::IntRect& pressed, int mode)
    : ModulableButton(texture, released, pressed, mode), target(target)
{
}

void Button::onClick()
{
    if (!target)
        return;
    int& v = *target;
    // Compared unsigned, so a negative mode is just another unknown mode.
    switch (static_cast<unsigned>(mode)) {
    case 0:
        // Example: 5 becomes 0, and 0 becomes 1.
        v = v == 0 ? 1 : 0;
        break;
    case 1:
        // A counter held at its limit rather than overflowing.
        if (v < INT_MAX)
            ++v;
        break;
    case 2:
        if (v > INT_MIN)
            --v;
        break;
    case 3:
    case 5:
        v = 1;
        break;
    case 4:
        v = 0;
        break;
    default:
        break;
    }
}

void Button::activate()
{
    if (target)
        *target = 1;
    // The look is changed directly; onClick is not run.
    pressedLook();
}

void Button::deactivate()
{
    if (target)
        *target = 0;
    releasedLook();
}

bool Button::isActive() const
{
    return target && *target != 0;
}

void Button::setTarget(int* newTarget, int newMode)
{
    target = newTarget;
    mode = newMode;
    // For a label button both rectangles are all zero, so nothing changes on screen.
    if (mode == 0 && target)
        background.setTextureRect(*target != 0 ? pressedRect : releasedRect);
}
