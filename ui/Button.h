// A button that acts on an int of its owner.
#pragma once

#include "ui/ModulableButton.h"

/// A click changes the int at target by mode:
///   0 toggles it between 0 and 1 (anything non-zero counts as on),
///   1 adds one, 2 subtracts one (both stop at the int's limits),
///   3 and 5 set it to 1, 4 sets it to 0; any other mode, negative ones
///   included, does nothing. Without a target a click does nothing.
/// The int is not owned and must outlive the button (or be cleared first).
class Button : public ModulableButton
{
public:
    /// The value the button acts on; null when none was given.
    int* target;

    Button(const sf::Vector2f& size, const sf::String& label, int mode);
    Button(int* target, const sf::Vector2f& size, const sf::String& label, int mode);
    Button(int* target, const sf::Texture* texture, const sf::IntRect& released,
           const sf::IntRect& pressed, int mode);

    void onClick() override;
    /// Sets the int to 1 (when there is one), then the pressed look.
    void activate() override;
    /// Sets the int to 0 (when there is one), then the released look.
    void deactivate() override;
    /// A target is set and holds a non-zero value.
    bool isActive() const override;

    /// Stores both. A toggle with a target also shows the target's state in
    /// its texture rectangle at once; colour and edges follow at the next
    /// release.
    void setTarget(int* target, int mode);
};
