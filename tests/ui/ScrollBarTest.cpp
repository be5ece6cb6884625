/*
 * Tests for ScrollBar, which scrolls an sf::View it points to along one axis over content of a
 * given length and keeps a whole-pixel offset. update() writes that offset back into the view and
 * lays out a 12-pixel track along the bottom or right edge, with a thumb whose length and place
 * show the visible share. onMousePress takes a press only on the thumb and records where it was
 * grabbed; onMouseMove then turns pointer positions into offsets. The tests set the offset, view
 * size or content length first and call update() or setContentLength() before checking geometry,
 * and some render the bar to an offscreen texture.
 */
#include "ui/ScrollBar.h"

#include "tests/ui/SfmlPrint.h"

#include <gtest/gtest.h>

#include <SFML/Graphics/RenderTexture.hpp>

namespace
{

// Fill colours the bar is expected to use for the thumb at rest, the thumb while held, and the
// track.
const sf::Color restColor(142, 142, 142, 200);
const sf::Color pressedColor(142, 42, 42, 255);
const sf::Color trackColor(100, 100, 100, 200);

// A view whose top left corner is at the content origin, as panels start.
sf::View freshView(float width, float height)
{
    // Centre at half the size, so the left and top edges are both 0.
    return sf::View(sf::Vector2f(width / 2, height / 2), sf::Vector2f(width, height));
}

float viewLeft(const sf::View& v)
{
    // Left edge is the centre minus half the width: centre 500.7 and width 200 give 400.7.
    return v.getCenter().x - v.getSize().x / 2;
}

float viewTop(const sf::View& v)
{
    return v.getCenter().y - v.getSize().y / 2;
}

// Middle of the thumb across the bar, at a given place along it.
sf::Vector2f acrossThumb(const ScrollBar& bar, float along)
{
    // Global bounds place the point in content coordinates, the same space that the bar's mouse
    // handlers receive.
    const sf::FloatRect b = bar.thumb.getGlobalBounds();
    return bar.horizontal ? sf::Vector2f(along, b.top + b.height / 2)
                          : sf::Vector2f(b.left + b.width / 2, along);
}

// Whether drawing the bar changes any pixel of a cleared canvas.
bool drawsAnything(const ScrollBar& bar, const sf::View& view)
{
    // The canvas is sized to the view, with fractional sizes truncated to whole pixels.
    sf::RenderTexture canvas;
    if (!canvas.create(static_cast<unsigned>(view.getSize().x),
                       static_cast<unsigned>(view.getSize().y)))
        return false;
    canvas.setView(view);
    canvas.clear(sf::Color::Black);
    canvas.draw(bar);
    canvas.display();
    // Any pixel that is not the black clear colour counts as drawn.
    const sf::Image shot = canvas.getTexture().copyToImage();
    for (unsigned x = 0; x < shot.getSize().x; ++x)
        for (unsigned y = 0; y < shot.getSize().y; ++y)
            if (shot.getPixel(x, y) != sf::Color::Black)
                return true;
    return false;
}

} // namespace

TEST(ScrollBar, StartsAtTheViewsLeadingEdge)
{
    sf::View fresh = freshView(200, 100);
    ScrollBar atOrigin(&fresh, 1000, true);
    EXPECT_EQ(atOrigin.offset, 0);
    EXPECT_EQ(atOrigin.grab, 0.f);
    EXPECT_EQ(atOrigin.contentLength, 1000u);
    EXPECT_TRUE(atOrigin.horizontal);
    EXPECT_EQ(atOrigin.view, &fresh);
    EXPECT_EQ(atOrigin.thumb.getFillColor(), restColor);
    EXPECT_EQ(atOrigin.track.getFillColor(), trackColor);

    // Left edge 400.7 and top 250.9 truncate to offsets 400 and 250.
    sf::View moved(sf::Vector2f(500.7f, 300.9f), sf::Vector2f(200, 100));
    ScrollBar horizontal(&moved, 1000, true);
    EXPECT_EQ(horizontal.offset, 400);
    ScrollBar vertical(&moved, 1000, false);
    EXPECT_EQ(vertical.offset, 250);
    // The first update already placed the view on whole pixels.
    EXPECT_EQ(viewLeft(moved), 400.f);
    EXPECT_EQ(viewTop(moved), 250.f);
}

TEST(ScrollBar, ContentAsLongAsTheViewHidesTheBar)
{
    sf::View view = freshView(200, 100);
    // Content no longer than the view leaves nothing to scroll, so the thumb has zero size and
    // even the bottom band (y 88 to 99) refuses presses.
    ScrollBar bar(&view, 200, true);
    EXPECT_EQ(bar.offset, 0);
    EXPECT_EQ(bar.thumb.getSize(), sf::Vector2f(0, 0));
    for (float x : {0.f, 50.f, 199.f})
        for (float y : {0.f, 88.f, 95.f, 99.f})
            EXPECT_FALSE(bar.onMousePress(x, y)) << x << ", " << y;
    EXPECT_EQ(bar.thumb.getFillColor(), restColor);
    EXPECT_FALSE(drawsAnything(bar, view));
}

TEST(ScrollBar, ContentOnePixelLongerShowsAnAlmostFullThumb)
{
    sf::View view = freshView(200, 100);
    ScrollBar bar(&view, 201, true);
    // Thumb length is view length times view over content: 200 × 200 / 201 ≈ 199.0.
    EXPECT_FLOAT_EQ(bar.thumb.getSize().x, 200.f * 200.f / 201.f);
    EXPECT_EQ(bar.thumb.getSize().y, 12.f);
    EXPECT_EQ(bar.track.getSize(), sf::Vector2f(200, 12));
    // The track sits on the bottom edge at 100 − 12 = 88 and starts at the offset, here 0.
    EXPECT_EQ(bar.track.getPosition(), sf::Vector2f(0, 88));
    EXPECT_EQ(bar.thumb.getPosition(), sf::Vector2f(0, 88));
    EXPECT_TRUE(drawsAnything(bar, view));
}

TEST(ScrollBar, ThumbShowsThePlaceAndShareOfTheVisiblePart)
{
    // 735 of 882 pixels visible, scrolled to the end.
    sf::View view = freshView(735, 200);
    ScrollBar bar(&view, 882, true);
    bar.offset = 147;
    bar.update();
    // 735 × 735 / 882 = 612.5.
    EXPECT_EQ(bar.thumb.getSize(), sf::Vector2f(612.5f, 12));
    // The thumb starts at offset plus offset scaled by view over content: 147 + 147 × 735 / 882 =
    // 269.5, so it ends exactly at 882.
    EXPECT_EQ(bar.thumb.getPosition(), sf::Vector2f(147 + 122.5f, 188));
    EXPECT_EQ(bar.thumb.getPosition().x + bar.thumb.getSize().x, 882.f);
    EXPECT_EQ(bar.track.getPosition(), sf::Vector2f(147, 188));
    EXPECT_EQ(bar.track.getSize(), sf::Vector2f(735, 12));
    // The view centre is the offset plus half the width, 147 + 367.5.
    EXPECT_EQ(view.getCenter(), sf::Vector2f(147 + 367.5f, 100));

    // The same along y lies inside the right edge.
    sf::View tall = freshView(200, 735);
    ScrollBar vertical(&tall, 882, false);
    vertical.offset = 147;
    vertical.update();
    EXPECT_EQ(vertical.thumb.getSize(), sf::Vector2f(12, 612.5f));
    // Across, the thumb lies at 200 − 12 = 188; along, it starts at 269.5, as in the horizontal
    // case.
    EXPECT_EQ(vertical.thumb.getPosition(), sf::Vector2f(188, 269.5f));
    EXPECT_EQ(vertical.track.getPosition(), sf::Vector2f(188, 147));
    EXPECT_EQ(vertical.track.getSize(), sf::Vector2f(12, 735));
    EXPECT_EQ(tall.getCenter(), sf::Vector2f(100, 514.5f));
}

TEST(ScrollBar, DragMovesTheViewWithThePointer)
{
    // 200 of 800 visible: the thumb is 50 long and moves a quarter as far as
    // the content does.
    sf::View view = freshView(200, 100);
    ScrollBar bar(&view, 800, true);
    const sf::Vector2f press = acrossThumb(bar, 10);
    ASSERT_TRUE(bar.onMousePress(press.x, press.y));
    // The thumb starts at 0, so a press 10 pixels along gives a grab of 10.
    EXPECT_EQ(bar.grab, 10.f);
    EXPECT_EQ(bar.thumb.getFillColor(), pressedColor);

    // The window maps each pointer position through the view as it then is.
    bar.onMouseMove(60 + viewLeft(view), press.y);
    EXPECT_EQ(bar.offset, 200);
    EXPECT_EQ(viewLeft(view), 200.f);
    EXPECT_EQ(bar.thumb.getPosition().x - viewLeft(view), 50.f); // under the pointer
    // The thumb moves to 60, so the offset becomes 60 × 4 = 240.
    bar.onMouseMove(70 + viewLeft(view), press.y);
    EXPECT_EQ(bar.offset, 240);
    EXPECT_EQ(bar.thumb.getPosition().x - viewLeft(view), 60.f);

    bar.onMouseRelease(70 + viewLeft(view), press.y);
    EXPECT_EQ(bar.thumb.getFillColor(), restColor);
    // Release keeps the offset where the drag left it.
    EXPECT_EQ(bar.offset, 240);
}

TEST(ScrollBar, DragStopsAtBothEndsOfTheContent)
{
    for (bool horizontal : {true, false}) {
        // A fractional view length: the far end is truncated to whole pixels.
        sf::View view = horizontal ? freshView(300.5f, 100) : freshView(100, 300.5f);
        // The largest offset is 1000 − 300.5 = 699.5, truncated to 699.
        ScrollBar bar(&view, 1000, horizontal);
        const sf::Vector2f press = acrossThumb(bar, 5);
        ASSERT_TRUE(bar.onMousePress(press.x, press.y));
        // Extreme pointers must clamp without overflowing the integer offset; the last value,
        // 2000, leaves the bar at the far end.
        const float pointers[] = {1e6f, 400, -1e6f, 1e30f, -1e30f, 2000};
        for (float p : pointers) {
            bar.onMouseMove(horizontal ? p : press.x, horizontal ? press.y : p);
            EXPECT_GE(bar.offset, 0) << p;
            EXPECT_LE(bar.offset, 699) << p;
            const float start = horizontal ? viewLeft(view) : viewTop(view);
            EXPECT_GE(start, 0.f) << p;
            EXPECT_LE(start + 300.5f, 1000.f) << p; // never past the content
        }
        EXPECT_EQ(bar.offset, 699);
        // Pointer −50 less the grab of 5 lies before the start, so the offset clamps to 0.
        bar.onMouseMove(horizontal ? -50.f : press.x, horizontal ? press.y : -50.f);
        EXPECT_EQ(bar.offset, 0);
        bar.onMouseRelease(-50, -50);
        EXPECT_EQ(bar.thumb.getFillColor(), restColor);
    }
}

TEST(ScrollBar, ThumbTakesItsLeftAndTopEdgesButNotItsRightAndBottom)
{
    for (bool horizontal : {true, false}) {
        sf::View view = freshView(200, 200);
        // 200 of 400 visible gives a 100-pixel thumb; offset 100 puts it at 100 + 50 = 150.
        ScrollBar bar(&view, 400, horizontal);
        bar.offset = 100;
        bar.update();
        const sf::FloatRect b = bar.thumb.getGlobalBounds();
        const float midX = b.left + b.width / 2, midY = b.top + b.height / 2;
        struct Case {
            float x, y;
            bool taken;
        };
        const Case cases[] = {
            {b.left, midY, true},
            {midX, b.top, true},
            {b.left + b.width, midY, false},
            {midX, b.top + b.height, false},
            {b.left - 0.01f, midY, false},
        };
        // A new bar for each case, since a taken press would leave the thumb in its pressed colour
        // for the next case.
        for (const Case& c : cases) {
            ScrollBar fresh(&view, 400, horizontal);
            fresh.offset = 100;
            fresh.update();
            EXPECT_EQ(fresh.onMousePress(c.x, c.y), c.taken)
                << (horizontal ? "horizontal " : "vertical ") << c.x << ", " << c.y;
            EXPECT_EQ(fresh.thumb.getFillColor(), c.taken ? pressedColor : restColor);
        }
    }
}

TEST(ScrollBar, PressOnTheTrackBesideTheThumbIsDeclined)
{
    sf::View view = freshView(200, 100);
    ScrollBar bar(&view, 400, true);
    // The thumb covers x 0 to 100, so x 150 is bare track; the press neither scrolls nor changes
    // the colour.
    EXPECT_FALSE(bar.onMousePress(150, 94)); // track, right of the thumb
    EXPECT_EQ(bar.offset, 0);
    EXPECT_EQ(bar.thumb.getFillColor(), restColor);
}

TEST(ScrollBar, ReleaseAnywhereRestoresTheThumbColour)
{
    sf::View view = freshView(200, 100);
    ScrollBar bar(&view, 400, false);
    const sf::Vector2f press = acrossThumb(bar, 3);
    ASSERT_TRUE(bar.onMousePress(press.x, press.y));
    // Release is handled far outside the bar, so a drag that ends off the bar still returns the
    // thumb to its rest colour.
    bar.onMouseRelease(-500, 9000);
    EXPECT_EQ(bar.thumb.getFillColor(), restColor);
}

TEST(ScrollBar, GrowingTheViewKeepsTheOffsetUntilItFitsTheContent)
{
    sf::View view = freshView(200, 100);
    ScrollBar bar(&view, 400, true);
    bar.offset = 200;
    bar.update();
    EXPECT_EQ(viewLeft(view), 200.f);

    view.setSize(300, 100);
    // At width 300 the offset of 200 stays, although 200 + 300 runs past the 400-pixel content.
    bar.update();
    EXPECT_EQ(bar.offset, 200);
    EXPECT_EQ(viewLeft(view), 200.f); // shows 100 pixels past the content's end

    view.setSize(400, 100);
    // Once the view covers the whole content, the offset resets to 0.
    bar.update();
    EXPECT_EQ(bar.offset, 0);
}

TEST(ScrollBar, ShorterContentPullsTheOffsetBack)
{
    sf::View view = freshView(200, 100);
    ScrollBar bar(&view, 1000, true);
    bar.offset = 700;
    bar.update();

    // The largest offset becomes 600 − 200 = 400, so 700 is pulled back to 400.
    bar.setContentLength(600);
    EXPECT_EQ(bar.contentLength, 600u);
    EXPECT_EQ(bar.offset, 400);
    EXPECT_EQ(viewLeft(view), 400.f); // still showing the content's end

    bar.setContentLength(900); // longer: nothing to pull back
    EXPECT_EQ(bar.offset, 400);

    // Content equal to the view hides the thumb again, so it takes no press and draws nothing.
    bar.setContentLength(200);
    EXPECT_EQ(bar.offset, 0);
    EXPECT_FALSE(bar.onMousePress(bar.thumb.getPosition().x, bar.thumb.getPosition().y));
    EXPECT_FALSE(drawsAnything(bar, view));
}

TEST(ScrollBar, DrawIgnoresTheStatesTransform)
{
    sf::View view = freshView(100, 100);
    ScrollBar bar(&view, 300, false);
    sf::RenderTexture plain, moved;
    ASSERT_TRUE(plain.create(100, 100));
    ASSERT_TRUE(moved.create(100, 100));
    plain.clear();
    plain.draw(bar);
    plain.display();
    sf::RenderStates states;
    // If draw applied this transform, the shifted and scaled image would differ from the plain
    // one.
    states.transform.translate(-40, 25).scale(0.5f, 2.f);
    moved.clear();
    moved.draw(bar, states);
    moved.display();
    const sf::Image a = plain.getTexture().copyToImage(), b = moved.getTexture().copyToImage();
    for (unsigned x = 0; x < 100; ++x)
        for (unsigned y = 0; y < 100; ++y)
            ASSERT_EQ(a.getPixel(x, y), b.getPixel(x, y)) << x << ", " << y;
    // 100 of 300 visible along y puts the thumb at x 88 to 100 and y 0 to about 33, which covers
    // pixel (94, 10).
    EXPECT_NE(a.getPixel(94, 10), sf::Color::Black);
}
