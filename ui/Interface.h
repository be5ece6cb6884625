// Base of every panel the main window stacks: content area, view, scroll bars.
#pragma once

#include "ui/MouseCatcher.h"
#include "ui/ScrollBar.h"

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Drawable.hpp>
#include <SFML/Graphics/View.hpp>
#include <SFML/System/Vector2.hpp>
#include <vector>

/// A panel draws in its content area's pixels (origin top left, y down)
/// through its own view, which the window places with a viewport; its two
/// scroll bars move the view when the content is longer than the view.
/// The lists point to members of the panel (or its bars) and own nothing;
/// derived panels may change both lists directly.
class Interface : public sf::Drawable
{
public:
    /// Press targets, asked in list order. Every entry is also drawn.
    std::vector<MouseCatcher*> catchers;
    /// Everything the panel draws; the first entry lies on top.
    std::vector<const sf::Drawable*> drawables;
    sf::View view;
    unsigned contentWidth;
    unsigned contentHeight;
    /// Along the right edge; its content length is contentHeight.
    ScrollBar verticalBar;
    /// Along the bottom edge; its content length is contentWidth.
    ScrollBar horizontalBar;

    /// Both lists start with the vertical bar, then the horizontal bar, so
    /// the bars are offered presses first and drawn over everything else.
    Interface(const sf::Vector2u& contentSize, const sf::Vector2f& viewSize);
    virtual ~Interface();
    // The bars point at this panel's own view.
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    /// Draws the list from the last entry to the first, each with the default
    /// states, through whatever view the target has; states are ignored.
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;
    virtual sf::Vector2u getContentSize() const;
    virtual sf::Color getColor() const;
    /// Resizes the view. On each axis the view's leading edge ends at the
    /// bar's offset where the content is longer than the view, at 0 where it
    /// is not; the offsets themselves are kept.
    virtual void setViewSize(float width, float height);
    /// Per-frame upkeep; this base version updates every catcher in order.
    virtual void update();
    /// New content size, passed on to both bars.
    virtual void setContentSize(const sf::Vector2u& size);

    /// Appends to both lists.
    void addMouseCatcher(MouseCatcher* catcher);
    /// Appends to the drawable list only.
    void addDrawable(const sf::Drawable* drawable);
    /// Offers a press at (x, y), in panel coordinates, to each catcher in list
    /// order and returns the first that takes it, or null. The search is the
    /// delivery: the catchers before the winner have seen and declined the
    /// press, those after it see nothing.
    MouseCatcher* catcherAt(float x, float y);
    /// Whether window pixel (x, y) lies in the view's viewport of a window of
    /// the given size, all four borders included.
    bool viewportContains(unsigned x, unsigned y, unsigned windowWidth,
                          unsigned windowHeight) const;
};
