// Scroll bar that moves a panel's view over its content along one axis.
#pragma once

#include "ui/MouseCatcher.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/View.hpp>

/// Shown, and taking presses, only while the content is longer than the view
/// on the bar's axis. The track covers the visible length, 12 pixels thick,
/// inside the bottom (horizontal bar) or right (vertical bar) edge of the
/// view; the thumb shows the visible part's place and share of the content.
/// Only dragging the thumb scrolls. All positions are in panel coordinates.
class ScrollBar : public MouseCatcher
{
public:
    /// The owning panel's view; the bar moves its centre. Not owned.
    sf::View* view;
    sf::RectangleShape thumb;
    sf::RectangleShape track;
    /// Distance along the axis from the thumb's start to the pointer, taken
    /// at the press.
    float grab;
    /// Content coordinate shown at the view's leading edge, in whole pixels.
    int offset;
    /// Content length along the bar's axis, in pixels.
    unsigned contentLength;
    /// True: works on x along the bottom edge; false: on y along the right.
    bool horizontal;

    /// Starts at the view's current leading edge (0 for a fresh view).
    ScrollBar(sf::View* view, unsigned contentLength, bool horizontal);

    /// Track, then thumb, with the default states (states are ignored);
    /// nothing while the content fits in the view.
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;
    /// Takes a press on the thumb only: its left and top borders are inside,
    /// its right and bottom borders outside.
    bool onMousePress(float x, float y) override;
    /// Drags the thumb; the view never shows past either end of the content.
    void onMouseMove(float x, float y) override;
    /// Back to the resting colour, wherever the pointer is.
    void onMouseRelease(float x, float y) override;
    /// Places the view, thumb and track from offset; while the content fits
    /// it only sets offset to 0 and leaves the view alone. offset is not
    /// clamped here, so a grown view may show past the content's end.
    void update() override;

    /// New content length; a content shorter than offset + view length pulls
    /// offset back so the view keeps showing the content's end.
    void setContentLength(unsigned length);

private:
    /// View length on the bar's axis.
    float axisLength() const;
};
