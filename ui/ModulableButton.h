// A button that is either a toggle (mode 0) or momentary (any other mode).
#pragma once

#include "ui/AbstractButton.h"

/// A toggle keeps its look while held and, after each release, shows whether
/// it is active; a momentary button looks pressed from an accepted press to
/// the release. What a click does in each mode is up to the derived button.
class ModulableButton : public AbstractButton
{
public:
    /// 0: toggle; any other value: momentary.
    int mode;

    ModulableButton(const sf::Vector2f& size, const sf::String& label, int mode);
    ModulableButton(const sf::Texture* texture, const sf::IntRect& released,
                    const sf::IntRect& pressed, int mode);

    /// As AbstractButton's, but a toggle does not change its look.
    bool onMousePress(float x, float y) override;
    /// onClick when (x, y) hits; then the released look for a momentary
    /// button, the look of isActive for a toggle (so the click's own effect
    /// on the look never lasts).
    void onMouseRelease(float x, float y) override;

    /// Shows the pressed look (derived buttons also switch their target on).
    virtual void activate();
    /// Shows the released look (derived buttons also switch their target off).
    virtual void deactivate();
    /// Whether the button's target is on.
    virtual bool isActive() const = 0;
};
