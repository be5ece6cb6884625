/*
 * Scrolls a view along one axis over content of contentLength pixels. offset, the first visible
 * content pixel, is the one state; update derives from it the view's centre, a track along the
 * view's far edge and a thumb scaled to the visible share. A press on the thumb records grab, each
 * move turns the pointer back into an offset, and setContentLength clamps it again. While the view
 * covers the whole content, offset is 0 and the bar neither draws nor takes presses.
 */
#include "ui/ScrollBar.h"

#include <climits>
#include <cmath>

namespace
{
const float thickness = 12.f;
const sf::Color thumbColor(142, 142, 142, 200);
const sf::Color thumbPressedColor(142, 42, 42, 255);
const sf::Color trackColor(100, 100, 100, 200);

/// trunc(value) as an offset; out-of-range and NaN values, which a pointer
/// far outside the window or an empty view could produce, are pinned rather
/// than converted with undefined results.
int truncatedOffset(float value)
{
    // The negated test also catches NaN, which fails every comparison.
    if (!(value > static_cast<float>(INT_MIN)))
        return value != value ? 0 : INT_MIN;
    if (value >= static_cast<float>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(std::trunc(value));
}
} // namespace

ScrollBar::ScrollBar(sf::View* view, unsigned contentLength, bool horizontal)
    : view(view), thumb(sf::Vector2f(0, 0)), track(sf::Vector2f(0, 0)), grab(0), offset(0),
      contentLength(contentLength), horizontal(horizontal)
{
    thumb.setFillColor(thumbColor);
    track.setFillColor(trackColor);
    const sf::Vector2f centre = view->getCenter(), size = view->getSize();
    // offset starts at the view's current near edge: centre 300 with size 200 gives 200.
    offset = truncatedOffset(horizontal ? centre.x - 0.5f * size.x : centre.y - 0.5f * size.y);
    update();
}

float ScrollBar::axisLength() const
{
    return horizontal ? view->getSize().x : view->getSize().y;
}

void ScrollBar::update()
{
    const float L = axisLength();
    const float C = static_cast<float>(contentLength);
    // When the content fits, the view, thumb and track are left where they were.
    if (L >= C) {
        offset = 0;
        return;
    }
    const sf::Vector2f size = view->getSize();
    const sf::Vector2f centre = view->getCenter();
    const float start = static_cast<float>(offset);
    if (horizontal) {
        const float L2 = size.y, cy = centre.y;
        // The thumb is L x L / C long and starts at start + start x L / C: with L 200, C 800 and
        // offset 300, a 50-pixel thumb at 375 inside the track from 300 to 500; at the largest
        // offset, 600, it ends at 800, the track's end.
        thumb.setSize(sf::Vector2f(L * L / C, thickness));
        view->setCenter(start + 0.5f * L, cy);
        thumb.setPosition(start + start * L / C, cy + 0.5f * L2 - thickness);
        track.setPosition(start, cy + 0.5f * L2 - thickness);
        track.setSize(sf::Vector2f(L, thickness));
    } else {
        const float L2 = size.x, cx = centre.x;
        thumb.setSize(sf::Vector2f(thickness, L * L / C));
        view->setCenter(cx, start + 0.5f * L);
        thumb.setPosition(cx + 0.5f * L2 - thickness, start + start * L / C);
        track.setPosition(cx + 0.5f * L2 - thickness, start);
        track.setSize(sf::Vector2f(thickness, L));
    }
}

void ScrollBar::draw(sf::RenderTarget& target, sf::RenderStates) const
{
    // Drawn only when the content is strictly longer than the view; the given states are ignored
    // in favour of the defaults.
    if (!(static_cast<float>(contentLength) > axisLength()))
        return;
    target.draw(track, sf::RenderStates::Default);
    target.draw(thumb, sf::RenderStates::Default);
}

bool ScrollBar::onMousePress(float x, float y)
{
    if (axisLength() >= static_cast<float>(contentLength))
        return false;
    const sf::FloatRect b = thumb.getGlobalBounds();
    if (!(b.left <= x && x < b.left + b.width && b.top <= y && y < b.top + b.height))
        return false;
    // grab is the pointer's distance from the thumb's start, so a drag keeps the same point of the
    // thumb under the pointer.
    grab = horizontal ? x - thumb.getPosition().x : y - thumb.getPosition().y;
    thumb.setFillColor(thumbPressedColor);
    return true;
}

void ScrollBar::onMouseMove(float x, float y)
{
    const float L = axisLength();
    const float C = static_cast<float>(contentLength);
    const float p = horizontal ? x : y;
    const float centre = horizontal ? view->getCenter().x : view->getCenter().y;
    // Each step rounded to float, as the thumb's own geometry is.
    const float thumbStart = p - grab;
    // Inverts update's thumb placement: (thumb start - view start) x C / L. A thumb start of 400
    // with the view over 300 to 500 (L 200, C 800) gives offset 400.
    const float shift = thumbStart - centre;
    const float visibleShift = shift + 0.5f * L;
    const float scaled = visibleShift * C;
    offset = truncatedOffset(scaled / L);
    // offset is held within 0 to C - L.
    if (offset < 0)
        offset = 0;
    if (static_cast<float>(offset) > C - L)
        offset = truncatedOffset(C - L);
    update();
}

void ScrollBar::onMouseRelease(float, float)
{
    // Only the colour is restored; grab stays until the next press sets it.
    thumb.setFillColor(thumbColor);
}

void ScrollBar::setContentLength(unsigned length)
{
    contentLength = length;
    // room is negative when the new content is shorter than the view; offset then drops below 0
    // only until update finds the content fits and sets it to 0.
    const float room = static_cast<float>(length) - axisLength();
    if (static_cast<float>(offset) > room)
        offset = truncatedOffset(room);
    update();
}
