// Draws a panel with its scroll bars and a button and reads back the pixels a
// user would see.
#include "ui/Button.h"
#include "ui/GlobalFont.h"
#include "ui/Interface.h"

#include "tests/ui/PanelShots.h"

#include <gtest/gtest.h>

#include <SFML/Graphics/RenderTexture.hpp>

#include <cstdlib>
#include <string>

namespace
{

const sf::Color background(42, 42, 42);
const sf::Color track(100, 100, 100, 200);
const sf::Color thumb(142, 142, 142, 200);
const sf::Color thumbPressed(142, 42, 42, 255);
const sf::Color faceIdle(75, 75, 75, 128);
const sf::Color facePressed(142, 142, 142, 128);
const sf::Color lightEdge(255, 255, 255, 128);
const sf::Color darkEdge(20, 20, 20, 255);

using panelshots::near;
using panelshots::over;

// Content 400 x 300 seen through a 200 x 150 view: both bars show, each
// thumb half (horizontal) or half (vertical) as long as its track.
struct DemoPanel : Interface {
    int value = 0;
    Button button;
    DemoPanel()
        : Interface(sf::Vector2u(400, 300), sf::Vector2f(200, 150)),
          button(&value, sf::Vector2f(60, 18), "FFT", 1)
    {
        button.setPosition(20, 20);
        addMouseCatcher(&button);
    }
};

class PanelDrawingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadGlobalFont()); }

    void SetUp() override { ASSERT_TRUE(canvas.create(200, 150)); }

    sf::Image render(const Interface& panel, const sf::RenderStates& states = {})
    {
        canvas.setView(panel.view);
        canvas.clear(background);
        canvas.draw(panel, states);
        canvas.display();
        return canvas.getTexture().copyToImage();
    }

    // Saved for a person to look at when SONDREL_UI_SNAPSHOTS names a folder.
    static void keep(const sf::Image& shot, const std::string& name)
    {
        if (const char* dir = std::getenv("SONDREL_UI_SNAPSHOTS"))
            shot.saveToFile(std::string(dir) + "/" + name + ".png");
    }

    sf::RenderTexture canvas;
};

} // namespace

TEST_F(PanelDrawingTest, BarsAndButtonAtRest)
{
    DemoPanel panel;
    const sf::Image shot = render(panel);
    keep(shot, "panel-at-rest");
    const sf::Color trackOnBg = over(track, background);
    const sf::Color face = over(faceIdle, background);

    // Vertical bar: track x 188..200 over the whole height, thumb y 0..75.
    EXPECT_TRUE(near(shot, 194, 120, trackOnBg));
    EXPECT_TRUE(near(shot, 194, 30, over(thumb, trackOnBg)));
    EXPECT_TRUE(near(shot, 187, 30, background));
    // Horizontal bar: track y 138..150, thumb x 0..100.
    EXPECT_TRUE(near(shot, 150, 144, trackOnBg));
    EXPECT_TRUE(near(shot, 50, 144, over(thumb, trackOnBg)));
    EXPECT_TRUE(near(shot, 50, 137, background));
    // In the shared corner the vertical bar lies on top.
    EXPECT_TRUE(near(shot, 194, 144, over(track, trackOnBg)));

    // Button at (20, 20), 60 x 18, released: light edges top and left, dark
    // edges right (just outside the face) and bottom.
    EXPECT_TRUE(near(shot, 24, 31, face));
    EXPECT_TRUE(near(shot, 40, 20, over(lightEdge, face)));
    EXPECT_TRUE(near(shot, 20, 30, over(lightEdge, face)));
    EXPECT_TRUE(near(shot, 80, 30, darkEdge));
    EXPECT_TRUE(near(shot, 40, 37, darkEdge));
    EXPECT_TRUE(near(shot, 82, 30, background));
    EXPECT_TRUE(near(shot, 40, 19, background));

    // The caption is drawn, white, inside the face around its centre.
    const sf::FloatRect caption = panel.button.label.getGlobalBounds();
    unsigned bright = 0;
    for (unsigned x = 21; x < 79; ++x)
        for (unsigned y = 22; y < 36; ++y)
            if (shot.getPixel(x, y).r > 180)
                ++bright;
    EXPECT_GT(bright, 10u);
    EXPECT_GT(caption.left + 20, 20.f);
    EXPECT_LT(caption.left + 20 + caption.width, 80.f);
}

TEST_F(PanelDrawingTest, PressedThumbAndButton)
{
    DemoPanel panel;
    ASSERT_EQ(panel.catcherAt(194, 30), &panel.verticalBar);
    ASSERT_EQ(panel.catcherAt(24, 31), &panel.button);
    const sf::Image shot = render(panel);
    keep(shot, "panel-pressed");
    const sf::Color face = over(facePressed, background);

    EXPECT_TRUE(near(shot, 194, 30, thumbPressed));
    EXPECT_TRUE(near(shot, 194, 120, over(track, background)));

    // Pressed: dark edges top and left, light edges bottom and right, inside.
    EXPECT_TRUE(near(shot, 24, 31, face));
    EXPECT_TRUE(near(shot, 40, 20, darkEdge));
    EXPECT_TRUE(near(shot, 20, 30, darkEdge));
    EXPECT_TRUE(near(shot, 40, 37, over(lightEdge, face)));
    EXPECT_TRUE(near(shot, 79, 30, over(lightEdge, face)));
    EXPECT_TRUE(near(shot, 80, 30, background));

    panel.verticalBar.onMouseRelease(0, 0);
    panel.button.onMouseRelease(24, 31);
    EXPECT_EQ(panel.value, 1);
    const sf::Image after = render(panel);
    EXPECT_TRUE(near(after, 194, 30, over(thumb, over(track, background))));
    EXPECT_TRUE(near(after, 80, 30, darkEdge));
}

TEST_F(PanelDrawingTest, DraggingTheThumbScrollsTheContent)
{
    DemoPanel panel;
    ASSERT_EQ(panel.catcherAt(10, 144), &panel.horizontalBar);
    // Pointer 50 pixels right on screen: the content moves twice as far.
    panel.horizontalBar.onMouseMove(60, 144);
    panel.horizontalBar.onMouseRelease(60, 144);
    EXPECT_EQ(panel.horizontalBar.offset, 100);
    // The frame's update brings the vertical bar along to the new view.
    panel.update();
    const sf::Image shot = render(panel);
    keep(shot, "panel-scrolled");
    const sf::Color trackOnBg = over(track, background);
    EXPECT_TRUE(near(shot, 25, 144, trackOnBg));
    EXPECT_TRUE(near(shot, 75, 144, over(thumb, trackOnBg)));
    EXPECT_TRUE(near(shot, 160, 144, trackOnBg));
    // The button (content x 20..80) has scrolled out of sight.
    EXPECT_TRUE(near(shot, 24, 31, background));
    EXPECT_TRUE(near(shot, 194, 30, over(thumb, trackOnBg)));
}

TEST_F(PanelDrawingTest, StatesPassedInChangeNothing)
{
    DemoPanel panel;
    const sf::Image plain = render(panel);
    sf::RenderStates states;
    states.transform.translate(30, -10).rotate(20);
    states.blendMode = sf::BlendAdd;
    const sf::Image moved = render(panel, states);
    for (unsigned x = 0; x < 200; ++x)
        for (unsigned y = 0; y < 150; ++y)
            ASSERT_EQ(plain.getPixel(x, y), moved.getPixel(x, y)) << x << ", " << y;
}

TEST_F(PanelDrawingTest, ContentThatFitsDrawsNoBars)
{
    struct Fitting : Interface {
        Fitting() : Interface(sf::Vector2u(200, 150), sf::Vector2f(200, 150)) {}
    } panel;
    const sf::Image shot = render(panel);
    for (unsigned x = 0; x < 200; ++x)
        for (unsigned y = 0; y < 150; ++y)
            ASSERT_EQ(shot.getPixel(x, y), background) << x << ", " << y;
}
