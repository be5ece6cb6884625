/*
 * Implements both modes on AbstractButton's enable check, hit test and two looks; the click's
 * effect comes from the derived onClick.
 */
#include "ui/ModulableButton.h"

ModulableButton::ModulableButton(const sf::Vector2f& size, const sf::String& label, int mode)
    : AbstractButton(size, label), mode(mode)
{
}

ModulableButton::ModulableButton(const sf::Texture* texture, const sf::IntRect& released,
                                 const sf::IntRect& pressed, int mode)
    : AbstractButton(texture, released, pressed), mode(mode)
{
}

bool ModulableButton::onMousePress(float x, float y)
{
    if (!isEnabled() || !hitTest(x, y))
        return false;
    if (mode != 0)
        pressedLook();
    return true;
}

void ModulableButton::onMouseRelease(float x, float y)
{
    if (hitTest(x, y))
        onClick();
    // isActive is read after onClick, so a toggle ends showing the state its click just set.
    if (mode != 0 || !isActive())
        releasedLook();
    else
        pressedLook();
}

void ModulableButton::activate()
{
    pressedLook();
}

void ModulableButton::deactivate()
{
    releasedLook();
}
