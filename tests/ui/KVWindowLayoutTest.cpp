/*
 * Tests KVWindow layout and event handling on a real 775 x 460 window. TestPanel is an Interface
 * 735 wide whose content is one coloured rectangle, and it may register a TestCatcher. TestCatcher
 * records each call and the panel-space point it received. The fixture loads the font and
 * registers the window class once per suite, and opens a fresh window for each test. resize() sets
 * the size and then lays out, so tests can read the new geometry at once.
 */
#include "ui/GlobalFont.h"
#include "ui/Interface.h"
#include "ui/KVWindow.h"

#include "tests/ui/SfmlPrint.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// A panel of a given content height that draws its whole content area in one colour and
// may hold a catcher that records what reaches it.
class TestCatcher : public MouseCatcher
{
public:
    // Press area in panel coordinates; presses outside it are recorded but declined, and the
    // window then tries the next panel or starts a drag.
    sf::FloatRect area;
    std::vector<std::string> calls;
    // Holds one point per call, in the same order as calls, so a test can pair the latest call
    // with the coordinates it got.
    std::vector<sf::Vector2f> points;

    explicit TestCatcher(sf::FloatRect area) : area(area) {}
    void draw(sf::RenderTarget&, sf::RenderStates) const override {}
    bool onMousePress(float x, float y) override
    {
        calls.push_back("press");
        points.emplace_back(x, y);
        return area.contains(x, y);
    }
    void onMouseMove(float x, float y) override
    {
        calls.push_back("move");
        points.emplace_back(x, y);
    }
    void onMouseRelease(float x, float y) override
    {
        calls.push_back("release");
        points.emplace_back(x, y);
    }
    void update() override {}
};

class TestPanel : public Interface
{
public:
    sf::RectangleShape face;
    TestCatcher catcher;

    // Content and view are both 735 wide by the given height, which is the content width of the
    // default 775-wide window, so at that size the panel is shown unscaled.
    TestPanel(unsigned height, sf::Color colour, sf::FloatRect catcherArea = {})
        : Interface(sf::Vector2u(735, height), sf::Vector2f(735, float(height))),
          catcher(catcherArea)
    {
        face.setSize(sf::Vector2f(735, float(height)));
        face.setFillColor(colour);
        addDrawable(&face);
        // A zero-width area means no catcher is registered, leaving only the bars and the face.
        if (catcherArea.width > 0)
            addMouseCatcher(&catcher);
    }
    void update() override {}
};

sf::Event mouseButton(sf::Event::EventType type, sf::Mouse::Button button, int x, int y)
{
    // Only the mouseButton member of the event union is filled in; type says which member is
    // valid.
    sf::Event e;
    e.type = type;
    e.mouseButton.button = button;
    e.mouseButton.x = x;
    e.mouseButton.y = y;
    return e;
}

sf::Event press(int x, int y, sf::Mouse::Button button = sf::Mouse::Left)
{
    return mouseButton(sf::Event::MouseButtonPressed, button, x, y);
}

sf::Event release(int x, int y, sf::Mouse::Button button = sf::Mouse::Left)
{
    return mouseButton(sf::Event::MouseButtonReleased, button, x, y);
}

sf::Event moveTo(int x, int y)
{
    sf::Event e;
    e.type = sf::Event::MouseMoved;
    e.mouseMove.x = x;
    e.mouseMove.y = y;
    return e;
}

// The rows and columns of the window a panel's viewport covers.
sf::FloatRect pixels(const sf::FloatRect& viewport, sf::Vector2u window)
{
    // Multiplies the viewport fractions by the window size; for example, a top of 40 / 460 in a
    // 460-row window gives row 40.
    return sf::FloatRect(viewport.left * window.x, viewport.top * window.y,
                         viewport.width * window.x, viewport.height * window.y);
}

class KVWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        loadGlobalFont();
        registerWindowClass();
    }

    void SetUp() override
    {
        // ContextSettings(0, 0, 0, 2, 0) asks for no depth or stencil bits, no antialiasing, and
        // OpenGL 2.0.
        window.reset(new KVWindow(sf::VideoMode(775, 460, 32), "sondrel",
                                  sf::ContextSettings(0, 0, 0, 2, 0)));
        ASSERT_TRUE(window->isOpen());
    }

    void resize(unsigned width, unsigned height)
    {
        // layout() is called after setSize so that contentWidth, the viewports and the views
        // reflect the new size before the test reads them.
        window->setSize(sf::Vector2u(width, height));
        window->layout();
    }

    std::unique_ptr<KVWindow> window;
};

} // namespace

TEST_F(KVWindowTest, StackedPanelsForTheThreeWindowSizes)
{
    TestPanel panels[4] = {{100, sf::Color::Red},
                           {100, sf::Color::Green},
                           {100, sf::Color::Blue},
                           {100, sf::Color::Yellow}};
    for (auto& p : panels)
        window->addInterface(&p);

    struct Case {
        unsigned width, height;
        float contentWidth, contentHeight;
        sf::Vector2f view;
        float rows; // window rows each panel covers
    };
    // Margins are 20 at the left, right and bottom and 40 at the top, so the content area is width
    // - 40 by height - 60. The four panels need 400 rows. At 1000 x 600, the 540 rows magnify them
    // by 1.35, giving 135 rows each and a view 960 / 1.35 wide. At 775 x 300 they are not shrunk:
    // each panel gets 60 rows and shows a 60-row view.
    const Case cases[] = {
        {775, 460, 735, 400, {735, 100}, 100},
        {1000, 600, 960, 540, {960 / 1.35f, 100}, 135},
        {775, 300, 735, 240, {735, 60}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        resize(c.width, c.height);
        ASSERT_EQ(window->getSize(), sf::Vector2u(c.width, c.height));
        EXPECT_FLOAT_EQ(window->contentWidth, c.contentWidth);
        EXPECT_FLOAT_EQ(window->contentHeight, c.contentHeight);
        const sf::FloatRect content = pixels(window->contentViewport, window->getSize());
        EXPECT_NEAR(content.left, 20, 1e-3);
        EXPECT_NEAR(content.top, 40, 1e-3);
        EXPECT_NEAR(content.width, c.contentWidth, 1e-3);
        EXPECT_NEAR(content.height, c.contentHeight, 1e-3);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE("panel " + std::to_string(k));
            // The width tolerance is looser because 960 / 1.35 is not exact in float.
            EXPECT_NEAR(panels[k].view.getSize().x, c.view.x, 1e-2);
            EXPECT_NEAR(panels[k].view.getSize().y, c.view.y, 1e-3);
            const sf::FloatRect area = pixels(panels[k].view.getViewport(), window->getSize());
            EXPECT_NEAR(area.left, 20, 1e-3);
            EXPECT_NEAR(area.width, c.contentWidth, 1e-3);
            EXPECT_NEAR(area.top, 40 + k * c.rows, 1e-2);
            EXPECT_NEAR(area.height, c.rows, 1e-2);
        }
    }
}

TEST_F(KVWindowTest, WithoutPanelsOnlyTheWindowsOwnElementsArePlaced)
{
    resize(900, 500);
    // The title sits at (20, 5), the grip 20 in from the bottom-right corner (900 - 20 = 880, 500
    // - 20 = 480), and the close button 45 in from the right edge (900 - 45 = 855).
    EXPECT_EQ(window->title.getPosition(), sf::Vector2f(20, 5));
    EXPECT_EQ(window->grip.getPosition(), sf::Vector2f(880, 480));
    EXPECT_EQ(window->closeButton.getPosition(), sf::Vector2f(855, 5));
    EXPECT_EQ(window->defaultView.getSize(), sf::Vector2f(900, 500));
    EXPECT_EQ(window->defaultView.getCenter(), sf::Vector2f(450, 250));
    EXPECT_EQ(window->background.getPosition(), sf::Vector2f(0, 0));
}

TEST_F(KVWindowTest, PanelsWithoutContentHeightShareTheAreaEqually)
{
    // With content height 0 there is nothing to weigh, so the 400 content rows are split 200 and
    // 200.
    TestPanel a(0, sf::Color::Red), b(0, sf::Color::Green);
    window->addInterface(&a);
    window->addInterface(&b);
    window->layout();
    const sf::FloatRect first = pixels(a.view.getViewport(), window->getSize());
    const sf::FloatRect second = pixels(b.view.getViewport(), window->getSize());
    EXPECT_NEAR(first.top, 40, 1e-3);
    EXPECT_NEAR(first.height, 200, 1e-3);
    EXPECT_NEAR(second.top, 240, 1e-3);
    EXPECT_NEAR(second.height, 200, 1e-3);
    EXPECT_EQ(a.view.getSize(), sf::Vector2f(735, 200));
}

TEST_F(KVWindowTest, DrawsBackgroundTitleCloseButtonGripAndPanels)
{
    // 100 + 300 rows exactly fill the 400-row content area unscaled, so the top panel covers rows
    // 40..140 and the bottom one rows 140..440.
    TestPanel top(100, sf::Color(200, 0, 0)), bottom(300, sf::Color(0, 0, 200));
    window->addInterface(&top);
    window->addInterface(&bottom);
    window->layout();
    window->clear(sf::Color(42, 42, 42, 255));
    window->drawAll();
    sf::Texture shot;
    ASSERT_TRUE(shot.create(775, 460));
    shot.update(*window);
    const sf::Image image = shot.copyToImage();

    struct Probe {
        const char* what;
        unsigned x, y;
        sf::Color colour;
    };
    // Rows 139 and 141 lie on either side of the shared row 140. The grip point near the corner
    // takes the grip colour, while the point nearer the grip's top-left still shows the
    // background.
    const Probe probes[] = {
        {"left margin", 10, 200, sf::Color(42, 42, 42)},
        {"top margin", 400, 30, sf::Color(42, 42, 42)},
        {"bottom margin", 400, 450, sf::Color(42, 42, 42)},
        {"close button face", 733, 8, sf::Color(100, 42, 42)},
        {"grip", 768, 453, sf::Color(75, 75, 75)},
        {"beside the grip, above its slope", 757, 443, sf::Color(42, 42, 42)},
        {"top panel", 400, 60, sf::Color(200, 0, 0)},
        {"bottom panel", 400, 300, sf::Color(0, 0, 200)},
        {"last row of the top panel", 400, 139, sf::Color(200, 0, 0)},
        {"first row of the bottom panel", 400, 141, sf::Color(0, 0, 200)},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(image.getPixel(p.x, p.y), p.colour) << p.what;

    // The title "sondrel" in white from (20, 5).
    unsigned bright = 0;
    // Counts bright pixels in the 60 x 15 box where the title is drawn; more than 20 shows that
    // text was rendered, without checking glyph shapes.
    for (unsigned y = 5; y < 20; ++y)
        for (unsigned x = 20; x < 80; ++x)
            bright += image.getPixel(x, y).r > 150;
    EXPECT_GT(bright, 20u);
    // The last panel's view stays set.
    EXPECT_EQ(window->getView().getViewport(), bottom.view.getViewport());
}

TEST_F(KVWindowTest, OtherButtonsChangeNothing)
{
    // This is a marker value that any recorded press would overwrite.
    window->pressMousePosition = sf::Vector2i(7, 8);
    for (auto button : {sf::Mouse::Right, sf::Mouse::Middle}) {
        EXPECT_FALSE(window->handleEvent(press(100, 100, button)));
        EXPECT_FALSE(window->handleEvent(release(100, 100, button)));
    }
    EXPECT_EQ(window->pressMousePosition, sf::Vector2i(7, 8));
    EXPECT_FALSE(window->moving);
    EXPECT_FALSE(window->resizing);
    // With nothing pressed or held, a move is not handled.
    EXPECT_FALSE(window->handleEvent(moveTo(50, 50)));
}

TEST_F(KVWindowTest, TheGripZoneIsTheStrictBottomRightCorner)
{
    struct Case {
        int x, y;
        bool resizes;
    };
    // A press resizes only when both x and y are at least size - 19, so (756, 441) resizes, while
    // 755 or 440 on either axis starts a drag instead.
    const Case cases[] = {{775 - 19, 460 - 19, true},
                          {774, 459, true},
                          {775 - 20, 450, false},
                          {765, 460 - 20, false},
                          {400, 450, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_TRUE(window->handleEvent(press(c.x, c.y)));
        EXPECT_EQ(window->resizing, c.resizes);
        EXPECT_EQ(window->moving, !c.resizes);
        EXPECT_EQ(window->pressMousePosition, sf::Vector2i(c.x, c.y));
        EXPECT_EQ(window->pressWindowSize, sf::Vector2u(775, 460));
        if (c.resizes) {
            // The grip brightens while held and goes back to 75 grey on release.
            EXPECT_EQ(window->grip.getFillColor(), sf::Color(142, 142, 142));
        }
        EXPECT_TRUE(window->handleEvent(release(c.x, c.y)));
        EXPECT_FALSE(window->resizing);
        EXPECT_FALSE(window->moving);
        EXPECT_EQ(window->grip.getFillColor(), sf::Color(75, 75, 75));
        EXPECT_FALSE(window->handleEvent(release(c.x, c.y))) << "nothing left to end";
    }
}

TEST_F(KVWindowTest, ResizingFollowsThePointerDownTo400By200)
{
    ASSERT_TRUE(window->handleEvent(press(765, 450)));
    ASSERT_TRUE(window->resizing);
    // The new size is the pressed size plus the pointer's travel: 775 + (865 - 765) = 875 and 460
    // + (500 - 450) = 510, and the content width is 875 - 40.
    EXPECT_TRUE(window->handleEvent(moveTo(865, 500)));
    EXPECT_EQ(window->getSize(), sf::Vector2u(875, 510));
    EXPECT_FLOAT_EQ(window->contentWidth, 835);
    // Towards 300 x 150: the minimum holds.
    EXPECT_TRUE(window->handleEvent(moveTo(290, 140)));
    // 775 - 475 = 300 and 460 - 310 = 150 are raised to the 400 x 200 minimum, whose content
    // height is 200 - 60.
    EXPECT_EQ(window->getSize(), sf::Vector2u(400, 200));
    EXPECT_FLOAT_EQ(window->contentHeight, 140);
    // A pointer at or left of the window's edge changes nothing, but is handled.
    EXPECT_TRUE(window->handleEvent(moveTo(0, 300)));
    EXPECT_TRUE(window->handleEvent(moveTo(500, -3)));
    EXPECT_EQ(window->getSize(), sf::Vector2u(400, 200));
    EXPECT_TRUE(window->handleEvent(release(290, 140)));
}

TEST_F(KVWindowTest, DraggingKeepsThePressedPointUnderThePointer)
{
    window->setPosition(sf::Vector2i(100, 80));
    ASSERT_EQ(window->getPosition(), sf::Vector2i(100, 80));
    ASSERT_TRUE(window->handleEvent(press(300, 20)));
    ASSERT_TRUE(window->moving);
    EXPECT_EQ(window->pressWindowPosition, sf::Vector2i(100, 80));
    // Event positions are relative to the window where it is at that moment.
    EXPECT_TRUE(window->handleEvent(moveTo(350, 50)));
    // The travel from the press point (300, 20) is (50, 30), added to the window position; the
    // stored window position then follows the window.
    EXPECT_EQ(window->getPosition(), sf::Vector2i(150, 110));
    EXPECT_EQ(window->pressWindowPosition, sf::Vector2i(150, 110));
    EXPECT_TRUE(window->handleEvent(moveTo(290, 10)));
    // The next move is measured against the new position: (290 - 300, 10 - 20) moves the window by
    // (-10, -10) to (140, 100).
    EXPECT_EQ(window->getPosition(), sf::Vector2i(140, 100));
    EXPECT_TRUE(window->handleEvent(release(290, 10)));
    EXPECT_FALSE(window->moving);
    EXPECT_EQ(window->getSize(), sf::Vector2u(775, 460));
}

TEST_F(KVWindowTest, CloseButtonClosesOnlyOnAReleaseInsideIt)
{
    // The button is 40 x 20 at (730, 5).
    ASSERT_TRUE(window->handleEvent(press(740, 15)));
    // A press on the close button grabs it with no panel involved and does not start a drag.
    EXPECT_EQ(window->grabbed, &window->closeButton);
    EXPECT_EQ(window->grabbedInterface, nullptr);
    EXPECT_FALSE(window->moving);
    EXPECT_TRUE(window->handleEvent(moveTo(600, 200)));
    // Releasing outside the button's box, (730, 5) to (770, 25), only lets go of the button.
    EXPECT_TRUE(window->handleEvent(release(600, 200)));
    EXPECT_EQ(window->grabbed, nullptr);
    EXPECT_EQ(window->closeRequested, 0);
    EXPECT_TRUE(window->isOpen());

    // (769, 24) is just inside the button's far corner, so a press and release there close the
    // window.
    ASSERT_TRUE(window->handleEvent(press(769, 24)));
    EXPECT_TRUE(window->handleEvent(release(769, 24)));
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(window->closeRequested, 0);
}

TEST_F(KVWindowTest, PanelCatchersGetPressMovesAndReleaseInTheirOwnCoordinates)
{
    // Two panels of 100 rows in a 1000 x 600 window: magnified by 540 / 200 = 2.7.
    TestPanel top(100, sf::Color::Red, sf::FloatRect(0, 0, 100, 50));
    TestPanel bottom(100, sf::Color::Blue, sf::FloatRect(0, 0, 735, 100));
    window->addInterface(&top);
    window->addInterface(&bottom);
    resize(1000, 600);

    // Window pixel (20 + 27, 40 + 27) is panel point (10, 10) of the top panel.
    ASSERT_TRUE(window->handleEvent(press(47, 67)));
    EXPECT_EQ(window->grabbed, &top.catcher);
    EXPECT_EQ(window->grabbedInterface, &top);
    EXPECT_NEAR(top.catcher.points.back().x, 10, 0.01);
    EXPECT_NEAR(top.catcher.points.back().y, 10, 0.01);
    // A second press while one is held changes only the press records.
    EXPECT_FALSE(window->handleEvent(press(500, 500)));
    EXPECT_EQ(window->pressMousePosition, sf::Vector2i(500, 500));
    EXPECT_EQ(bottom.catcher.calls.size(), 0u);

    // While a catcher is grabbed, moves go to it through its panel's mapping: (74 - 20) / 2.7 =
    // 20.
    EXPECT_TRUE(window->handleEvent(moveTo(74, 94)));
    EXPECT_EQ(top.catcher.calls.back(), "move");
    EXPECT_NEAR(top.catcher.points.back().x, 20, 0.01);
    // (121 - 40) / 2.7 = 30, and the grab is cleared after the release.
    EXPECT_TRUE(window->handleEvent(release(101, 121)));
    EXPECT_EQ(top.catcher.calls.back(), "release");
    EXPECT_NEAR(top.catcher.points.back().y, 30, 0.01);
    EXPECT_EQ(window->grabbed, nullptr);
    EXPECT_EQ(window->grabbedInterface, nullptr);

    // Top panel point (200, 80) is outside its catcher: the top panel declines, the lower
    // panel's viewport doesn't hold the pixel, and the press drags the window.
    top.catcher.calls.clear();
    // At 2.7 pixels per point, x 540 and y 216 past the content origin map to top panel point
    // (200, 80).
    EXPECT_TRUE(window->handleEvent(press(20 + 540, 40 + 216)));
    EXPECT_EQ(top.catcher.calls, std::vector<std::string>{"press"});
    EXPECT_TRUE(bottom.catcher.calls.empty());
    EXPECT_TRUE(window->moving);
    EXPECT_TRUE(window->handleEvent(release(560, 256)));

    // The lower panel takes a press in its own area.
    EXPECT_TRUE(window->handleEvent(press(400, 500)));
    EXPECT_EQ(window->grabbed, &bottom.catcher);
    EXPECT_TRUE(window->handleEvent(release(400, 500)));
}

TEST_F(KVWindowTest, ClosedEventAndEscapeCloseTheWindowAndForgetIt)
{
    // KVWindow::windows holds an entry per open window, keyed by its system handle, and closing
    // the window removes that entry.
    const sf::WindowHandle handle = window->getSystemHandle();
    ASSERT_EQ(KVWindow::windows.count(handle), 1u);
    sf::Event key;
    key.type = sf::Event::KeyReleased;
    key.key = sf::Event::KeyEvent{sf::Keyboard::A, false, false, false, false};
    // A released key other than Escape is not handled and leaves the window open.
    EXPECT_FALSE(window->handleEvent(key));
    EXPECT_TRUE(window->isOpen());
    key.key.code = sf::Keyboard::Escape;
    EXPECT_TRUE(window->handleEvent(key));
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(KVWindow::windows.count(handle), 0u);

    // SetUp() replaces the closed window with a freshly opened one for the Closed event check.
    SetUp();
    const sf::WindowHandle second = window->getSystemHandle();
    sf::Event closed;
    closed.type = sf::Event::Closed;
    EXPECT_TRUE(window->handleEvent(closed));
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(KVWindow::windows.count(second), 0u);
}

TEST_F(KVWindowTest, ResizedEventLaysOutAgain)
{
    // The size is set first so the Resized event matches the real size; handling the event lays
    // out again from 640 x 480.
    window->setSize(sf::Vector2u(640, 480));
    sf::Event resized;
    resized.type = sf::Event::Resized;
    resized.size.width = 640;
    resized.size.height = 480;
    EXPECT_TRUE(window->handleEvent(resized));
    // 640 - 40 = 600 and 480 - 60 = 420, and the close button moves to 640 - 45.
    EXPECT_FLOAT_EQ(window->contentWidth, 600);
    EXPECT_FLOAT_EQ(window->contentHeight, 420);
    EXPECT_EQ(window->closeButton.getPosition(), sf::Vector2f(595, 5));
}
