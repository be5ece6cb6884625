// A button that runs its thread again on every click.
#pragma once

#include "ui/AbstractButton.h"

#include <SFML/System/Thread.hpp>

/// Enabled only while it has a thread. A click waits for the previous run to
/// end, then launches the thread again.
class SingleProcessButton : public AbstractButton
{
public:
    /// Owned: the owner hands it over by assigning a thread made with new;
    /// the button deletes it, which waits for a run still going.
    sf::Thread* thread;

    SingleProcessButton(const sf::Vector2f& size, const sf::String& label);
    SingleProcessButton(const sf::Texture* texture, const sf::IntRect& released,
                        const sf::IntRect& pressed);
    ~SingleProcessButton() override;
    SingleProcessButton(const SingleProcessButton&) = delete;
    SingleProcessButton& operator=(const SingleProcessButton&) = delete;

    bool isEnabled() const override;
    void onClick() override;
};
