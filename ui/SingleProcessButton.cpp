/*
 * Wraps an owned sf::Thread in a button that counts as enabled only while the thread pointer is
 * set, and relaunches that thread on each click.
 */
#include "ui/SingleProcessButton.h"

SingleProcessButton::SingleProcessButton(const sf::Vector2f& size, const sf::String& label)
    : AbstractButton(size, label), thread(nullptr)
{
}

SingleProcessButton::SingleProcessButton(const sf::Texture* texture, const sf::IntRect& released,
                                         const sf::IntRect& pressed)
    : AbstractButton(texture, released, pressed), thread(nullptr)
{
}

SingleProcessButton::~SingleProcessButton()
{
    delete thread;
}

bool SingleProcessButton::isEnabled() const
{
    return thread != nullptr;
}

void SingleProcessButton::onClick()
{
    // The thread may have been taken away between the press and the release.
    if (!thread)
        return;
    // Blocks until the previous run has returned, so the relaunch below starts from a finished
    // thread.
    thread->wait();
    thread->launch();
}
