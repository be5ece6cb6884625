// A button that acts on an object through a bool setter and getter.
#pragma once

#include "ui/ModulableButton.h"

/// Calls setter on target at a click, by mode:
///   0 sets the opposite of what getter returns (a toggle),
///   1, 3 and 5 set true, 2 and 4 set false; any other mode, negative ones
///   included, does nothing.
/// The owner assigns target, setter and getter right after construction;
/// until target and setter are both set the button refuses presses, and
/// getter must be set whenever they are. The target is not owned.
template <typename T> class ModulableCallbackButton : public ModulableButton
{
public:
    using Setter = void (T::*)(bool);
    using Getter = bool (T::*)() const;

    T* target = nullptr;
    Setter setter = nullptr;
    Getter getter = nullptr;

    ModulableCallbackButton(const sf::Vector2f& size, const sf::String& label, int mode)
        : ModulableButton(size, label, mode)
    {
    }

    bool isEnabled() const override { return target && setter; }

    void onClick() override
    {
        if (!target || !setter)
            return;
        switch (static_cast<unsigned>(mode)) {
        case 0:
            if (getter)
                (target->*setter)(!(target->*getter)());
            break;
        case 1:
        case 3:
        case 5:
            (target->*setter)(true);
            break;
        case 2:
        case 4:
            (target->*setter)(false);
            break;
        default:
            break;
        }
    }

    /// What getter returns; false while target or getter is missing.
    bool isActive() const override { return target && getter && (target->*getter)(); }
};
