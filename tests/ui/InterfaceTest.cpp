/*
 * Tests the Interface panel base through Panel, a subclass that adds nothing. The checks cover the
 * content and view sizes set at construction, the two scroll bars that sit first in both the
 * catcher and drawable lists, press dispatch in list order, inclusive viewport hit tests, and how
 * setViewSize and setContentSize place the view and clamp the bar offsets. Recorder logs each
 * callback it gets, so tests can check which catchers were asked and in what order. The global
 * font is loaded once before any test, since buttons built here carry labels.
 */
#include "ui/Interface.h"
#include "ui/Button.h"
#include "ui/GlobalFont.h"

#include "tests/ui/SfmlPrint.h"

#include <gtest/gtest.h>

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/RenderTexture.hpp>

#include <string>
#include <vector>

namespace
{

// A catcher that logs what reaches it and takes presses inside its box.
struct Recorder : MouseCatcher {
    std::string name;
    // The log is owned by the test and shared by several recorders; each callback appends "name
    // event", so the order of calls across recorders can be compared.
    std::vector<std::string>* log;
    // Press area in panel coordinates; an empty box declines every press, but the press is still
    // logged.
    sf::FloatRect box;
    Recorder(std::string name, std::vector<std::string>* log, sf::FloatRect box)
        : name(std::move(name)), log(log), box(box)
    {
    }
    void draw(sf::RenderTarget&, sf::RenderStates) const override {}
    bool onMousePress(float x, float y) override
    {
        log->push_back(name + " press");
        // The press is logged before the box is checked, so declined presses also show up in the
        // log.
        return box.contains(x, y);
    }
    void onMouseMove(float, float) override { log->push_back(name + " move"); }
    void onMouseRelease(float, float) override { log->push_back(name + " release"); }
    void update() override { log->push_back(name + " update"); }
};

// The smallest real panel: a content area and whatever a test adds.
struct Panel : Interface {
    using Interface::Interface;
};

float viewLeft(const sf::View& v)
{
    // Left edge of the view in content coordinates is the centre minus half the width; for
    // example, centre 550 and width 500 give 300.
    return v.getCenter().x - v.getSize().x / 2;
}

float viewTop(const sf::View& v)
{
    return v.getCenter().y - v.getSize().y / 2;
}

class InterfaceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadGlobalFont()); }
};

} // namespace

TEST_F(InterfaceTest, StartsWithBothBarsOnItsOwnView)
{
    Panel panel(sf::Vector2u(880, 200), sf::Vector2f(600, 150));
    EXPECT_EQ(panel.getContentSize(), sf::Vector2u(880, 200));
    EXPECT_EQ(panel.contentWidth, 880u);
    EXPECT_EQ(panel.contentHeight, 200u);
    EXPECT_EQ(panel.getColor(), sf::Color(255, 255, 255, 0));
    EXPECT_EQ(panel.view.getSize(), sf::Vector2f(600, 150));
    // The centre is half the view size, so the view starts at the content origin (0, 0).
    EXPECT_EQ(panel.view.getCenter(), sf::Vector2f(300, 75));
    EXPECT_EQ(panel.view.getViewport(), sf::FloatRect(0, 0, 1, 1));

    // The vertical bar comes first, so it is asked before the horizontal bar and before anything
    // added later.
    ASSERT_EQ(panel.catchers.size(), 2u);
    EXPECT_EQ(panel.catchers[0], &panel.verticalBar);
    EXPECT_EQ(panel.catchers[1], &panel.horizontalBar);
    ASSERT_EQ(panel.drawables.size(), 2u);
    EXPECT_EQ(panel.drawables[0], &panel.verticalBar);
    EXPECT_EQ(panel.drawables[1], &panel.horizontalBar);

    EXPECT_EQ(panel.verticalBar.view, &panel.view);
    EXPECT_FALSE(panel.verticalBar.horizontal);
    EXPECT_EQ(panel.verticalBar.contentLength, 200u);
    EXPECT_EQ(panel.horizontalBar.view, &panel.view);
    EXPECT_TRUE(panel.horizontalBar.horizontal);
    EXPECT_EQ(panel.horizontalBar.contentLength, 880u);
}

TEST_F(InterfaceTest, AddingPutsCatchersInBothListsAndDrawablesInOne)
{
    std::vector<std::string> log;
    Panel panel(sf::Vector2u(100, 100), sf::Vector2f(100, 100));
    Recorder a("a", &log, {});
    sf::RectangleShape shape;
    panel.addMouseCatcher(&a);
    panel.addDrawable(&shape);
    EXPECT_EQ(panel.catchers.back(), &a);
    EXPECT_EQ(panel.catchers.size(), 3u);
    // There are four drawables because addMouseCatcher also registers the catcher as a drawable
    // after the two bars, and then addDrawable appends the shape.
    ASSERT_EQ(panel.drawables.size(), 4u);
    EXPECT_EQ(panel.drawables[2], &a);
    EXPECT_EQ(panel.drawables[3], &shape);
}

TEST_F(InterfaceTest, PressIsDeliveredInListOrderUntilTaken)
{
    std::vector<std::string> log;
    Panel panel(sf::Vector2u(100, 100), sf::Vector2f(100, 100));
    Recorder a("a", &log, sf::FloatRect(0, 0, 10, 10));
    Recorder b("b", &log, sf::FloatRect(0, 0, 50, 50));
    Recorder c("c", &log, sf::FloatRect(0, 0, 100, 100));
    panel.addMouseCatcher(&a);
    panel.addMouseCatcher(&b);
    panel.addMouseCatcher(&c);

    // (20, 20) is outside a's 10 x 10 box but inside b's, so b takes it and c is never asked;
    // neither bar takes the point either, since a is asked.
    EXPECT_EQ(panel.catcherAt(20, 20), &b);
    EXPECT_EQ(log, (std::vector<std::string>{"a press", "b press"}));
    log.clear();
    // The point is outside every box, so each catcher is asked once and nullptr means nothing took
    // the press.
    EXPECT_EQ(panel.catcherAt(200, 200), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a press", "b press", "c press"}));
}

TEST_F(InterfaceTest, EmptyCatcherListCatchesNothing)
{
    Panel panel(sf::Vector2u(100, 400), sf::Vector2f(100, 100));
    panel.catchers.clear();
    // The points span the panel, including x 94 near the right edge where the vertical bar sits,
    // so removing the bars from the list removes them from hit testing too.
    for (float x : {0.f, 50.f, 94.f})
        for (float y : {0.f, 10.f, 99.f})
            EXPECT_EQ(panel.catcherAt(x, y), nullptr);
}

TEST_F(InterfaceTest, BarsWinOverAButtonUnderTheirThumb)
{
    int value = 0;
    Panel panel(sf::Vector2u(100, 400), sf::Vector2f(100, 100));
    Button button(&value, sf::Vector2f(40, 20), "B", 3);
    button.setPosition(70, 0); // under the vertical thumb at x 88..100
    panel.addMouseCatcher(&button);
    // (90, 5) is inside both the button (x 70..110) and the thumb; the bar comes earlier in the
    // list and takes it, so the button's press handler never runs and its colour stays idle.
    EXPECT_EQ(panel.catcherAt(90, 5), &panel.verticalBar);
    EXPECT_EQ(button.background.getFillColor(), button.idleColor); // never offered
    // x 75 is left of the thumb, so the bar declines and the button is asked next.
    EXPECT_EQ(panel.catcherAt(75, 5), &button);
}

TEST_F(InterfaceTest, UpdateReachesEveryCatcherInOrder)
{
    std::vector<std::string> log;
    Panel panel(sf::Vector2u(100, 100), sf::Vector2f(100, 100));
    Recorder a("a", &log, {}), b("b", &log, {});
    panel.addMouseCatcher(&a);
    panel.addMouseCatcher(&b);
    panel.update();
    EXPECT_EQ(log, (std::vector<std::string>{"a update", "b update"}));
}

TEST_F(InterfaceTest, ViewportContainsIncludesAllFourBorders)
{
    Panel panel(sf::Vector2u(800, 200), sf::Vector2f(800, 200));
    // This viewport is the lower half of an 800 x 400 window: rows 200..400 and columns 0..800.
    panel.view.setViewport(sf::FloatRect(0, 0.5f, 1, 0.5f));
    struct Case {
        unsigned x, y;
        bool inside;
    };
    // Borders count as inside on every side: row 200, row 400 and column 800 are inside, while row
    // 199, column 801 and row 401 are not.
    const Case cases[] = {
        {0, 200, true},    {400, 400, true},  {800, 300, true},  {800, 400, true},
        {400, 199, false}, {801, 300, false}, {400, 401, false}, {0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel.viewportContains(c.x, c.y, 800, 400), c.inside) << c.x << ", " << c.y;
}

TEST_F(InterfaceTest, EdgeBetweenStackedPanelsGoesToTheUpperOneFirst)
{
    // Two panels share the window's row 200; the window asks the upper one
    // first and the lower one only when nothing above takes the press.
    sf::RenderTexture window;
    ASSERT_TRUE(window.create(800, 400));
    Panel upper(sf::Vector2u(800, 200), sf::Vector2f(800, 200));
    Panel lower(sf::Vector2u(800, 200), sf::Vector2f(800, 200));
    upper.view.setViewport(sf::FloatRect(0, 0, 1, 0.5f));
    lower.view.setViewport(sf::FloatRect(0, 0.5f, 1, 0.5f));
    int upperValue = 0, lowerValue = 0;
    Button upperButton(&upperValue, sf::Vector2f(40, 20), "U", 3);
    Button lowerButton(&lowerValue, sf::Vector2f(40, 20), "L", 3);
    upperButton.setPosition(80, 180); // its bottom border is the upper panel's last row
    lowerButton.setPosition(80, 0);
    upper.addMouseCatcher(&upperButton);
    lower.addMouseCatcher(&lowerButton);

    // Walks the panels in order, skips any whose viewport misses the pixel, maps the pixel through
    // that panel's view, and returns the first catcher that takes the press.
    auto press = [&](unsigned x, unsigned y) -> MouseCatcher* {
        for (Interface* panel :
             {static_cast<Interface*>(&upper), static_cast<Interface*>(&lower)}) {
            if (!panel->viewportContains(x, y, 800, 400))
                continue;
            const sf::Vector2f at =
                window.mapPixelToCoords(sf::Vector2i(int(x), int(y)), panel->view);
            if (MouseCatcher* catcher = panel->catcherAt(at.x, at.y))
                return catcher;
        }
        return nullptr;
    };

    // Row 200 is the last row of the upper viewport and also the first of the lower one, because
    // borders are inclusive.
    EXPECT_TRUE(upper.viewportContains(100, 200, 800, 400));
    EXPECT_TRUE(lower.viewportContains(100, 200, 800, 400));
    // Pixel (100, 200) maps to upper panel point (100, 200), which lies on the button's bottom
    // border at 180 + 20. The upper button wins, so the lower button is never pressed.
    EXPECT_EQ(press(100, 200), &upperButton);
    EXPECT_EQ(lowerButton.background.getFillColor(), lowerButton.idleColor);

    upperButton.setPosition(300, 180); // nothing of the upper panel at (100, 200) now
    EXPECT_EQ(press(100, 200), &lowerButton);
}

TEST_F(InterfaceTest, SetViewSizeLeavesTheLeadingEdgeAtTheOffset)
{
    Panel panel(sf::Vector2u(1000, 500), sf::Vector2f(400, 200));
    // The offsets are set directly without update(), so only setViewSize moves the view here.
    panel.horizontalBar.offset = 300;
    panel.verticalBar.offset = 100;
    panel.setViewSize(500, 250);
    EXPECT_EQ(panel.view.getSize(), sf::Vector2f(500, 250));
    // After the resize, the left edge sits at the horizontal offset 300, not around the old
    // centre.
    EXPECT_EQ(viewLeft(panel.view), 300.f);
    EXPECT_EQ(viewTop(panel.view), 100.f);

    // Wider than the content: shown from x = 0, whatever the offset; the
    // offset itself goes to 0 as the content fits.
    panel.setViewSize(1200, 250);
    EXPECT_EQ(viewLeft(panel.view), 0.f);
    EXPECT_EQ(viewTop(panel.view), 100.f);
    EXPECT_EQ(panel.horizontalBar.offset, 0);

    // Exactly as long as the content: the bar resets to 0, no scrolling.
    panel.setViewSize(1000, 500);
    // With the view the same size as the content, both edges go to 0, since 1000 - 1000 leaves no
    // room to scroll.
    EXPECT_EQ(viewLeft(panel.view), 0.f);
    EXPECT_EQ(viewTop(panel.view), 0.f);
}

TEST_F(InterfaceTest, WideViewShowsTheContentFromTheLeftEvenWithAnOffset)
{
    Panel panel(sf::Vector2u(300, 500), sf::Vector2f(200, 200));
    panel.horizontalBar.offset = 50;
    // update() applies the offset to the view, giving a left edge of 50 before the resize.
    panel.horizontalBar.update();
    ASSERT_EQ(viewLeft(panel.view), 50.f);
    panel.setViewSize(350, 200);
    // Width 350 is wider than the 300 of content, so the view starts at 0.
    EXPECT_EQ(viewLeft(panel.view), 0.f);
}

TEST_F(InterfaceTest, EmptiedPanelDrawsAndCatchesNothingButStillScrolls)
{
    Panel panel(sf::Vector2u(400, 400), sf::Vector2f(100, 100));
    panel.catchers.clear();
    panel.drawables.clear();
    panel.horizontalBar.offset = 120;
    panel.verticalBar.offset = 60;
    // A 200 view on 400 of content can scroll up to 200, so offsets 120 and 60 fit and are kept.
    panel.setViewSize(200, 200);
    EXPECT_EQ(viewLeft(panel.view), 120.f);
    EXPECT_EQ(viewTop(panel.view), 60.f);
    // (290, 70) lies inside the visible area, yet nothing is caught once the lists are empty.
    EXPECT_EQ(panel.catcherAt(290, 70), nullptr);

    sf::RenderTexture canvas;
    ASSERT_TRUE(canvas.create(200, 200));
    canvas.setView(panel.view);
    canvas.clear(sf::Color::Black);
    // With no drawables, every sampled pixel stays at the clear colour; sampling every third pixel
    // keeps the check short.
    canvas.draw(panel);
    canvas.display();
    const sf::Image shot = canvas.getTexture().copyToImage();
    for (unsigned x = 0; x < 200; x += 3)
        for (unsigned y = 0; y < 200; y += 3)
            ASSERT_EQ(shot.getPixel(x, y), sf::Color::Black) << x << ", " << y;
}

TEST_F(InterfaceTest, ContentSizeReachesBothBars)
{
    Panel panel(sf::Vector2u(880, 200), sf::Vector2f(600, 150));
    panel.verticalBar.offset = 50;
    // update() moves the view top to 50 before the content shrinks.
    panel.verticalBar.update();
    panel.setContentSize(sf::Vector2u(500, 180));
    EXPECT_EQ(panel.getContentSize(), sf::Vector2u(500, 180));
    EXPECT_EQ(panel.verticalBar.contentLength, 180u);
    EXPECT_EQ(panel.horizontalBar.contentLength, 500u);
    EXPECT_EQ(panel.verticalBar.offset, 30); // pulled back to 180 - 150
    EXPECT_EQ(viewTop(panel.view), 30.f);
    // Content width 500 is less than the view width 600, so the horizontal offset stays 0.
    EXPECT_EQ(panel.horizontalBar.offset, 0);
}
