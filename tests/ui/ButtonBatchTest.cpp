// A button's face and bevel drawn in one call give the pixels of its five shapes drawn one by one.
#include "ui/Button.h"
#include "ui/GlobalFont.h"

#include "tests/ui/PanelShots.h"

#include <gtest/gtest.h>

#include <SFML/Graphics/View.hpp>

#include <string>

namespace
{

/// The reference: the button's shapes drawn separately under its transform,
/// in the order face, light edges, dark edges, caption.
struct ShapesOneByOne : sf::Drawable {
    // A reference, so the button must outlive the drawable. Here each one is a temporary inside a
    // single render call.
    const AbstractButton& button;
    explicit ShapesOneByOne(const AbstractButton& b) : button(b) {}
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override
    {
        // The members hold local coordinates. Composing the button's transform places them where
        // the button itself puts them, fractional positions included.
        states.transform *= button.getTransform();
        target.draw(button.background, states);
        // The four edges are drawn only when bevel is set, so the flat close-button case compares
        // face and caption only.
        if (button.bevel) {
            target.draw(button.lightHorizontalEdge, states);
            target.draw(button.lightVerticalEdge, states);
            target.draw(button.darkVerticalEdge, states);
            target.draw(button.darkHorizontalEdge, states);
        }
        target.draw(button.label, states);
    }
};

class ButtonBatchTest : public panelshots::PanelShotTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadGlobalFont()); }

    // Renders the reference and the button into the same view and compares every pixel. All
    // differences are counted, but only the first five are reported.
    void expectSamePixels(const AbstractButton& button, const std::string& name)
    {
        // The strip x 600..800, y 0..60 holds every position used below. The loops read 200 by 60
        // pixels, the width and height of this rectangle.
        const sf::View view(sf::FloatRect(600, 0, 200, 60));
        const sf::Image one = render(ShapesOneByOne(button), view, name + "-reference");
        const sf::Image two = render(button, view, name + "-button");
        unsigned differing = 0;
        for (unsigned x = 0; x < 200; ++x)
            for (unsigned y = 0; y < 60; ++y)
                if (one.getPixel(x, y) != two.getPixel(x, y) && ++differing <= 5)
                    ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is "
                                  << ::testing::PrintToString(two.getPixel(x, y)) << ", one by one "
                                  << ::testing::PrintToString(one.getPixel(x, y));
        EXPECT_EQ(differing, 0u) << name;
    }
};

TEST_F(ButtonBatchTest, BothLooksAtPanelAndFractionalPlaces)
{
    int value = 0;
    // Whole, tenth and half pixel positions, so both paths must round the same way whether or not
    // a place falls on the pixel grid.
    const sf::Vector2f places[] = {sf::Vector2f(670, 5), sf::Vector2f(653.3f, 7.7f),
                                   sf::Vector2f(700.5f, 20.5f)};
    for (const sf::Vector2f& place : places) {
        Button button(&value, sf::Vector2f(60, 18), "Keyboard", 1);
        button.setPosition(place);
        // x times 10 makes each name distinct: 670 gives "button-6700" and 700.5 gives
        // "button-7005".
        const std::string name = "button-" + std::to_string(int(place.x * 10));
        expectSamePixels(button, name + "-released");
        // The same button is compared again after it changes its look in place.
        button.pressedLook();
        expectSamePixels(button, name + "-pressed");
    }
}

// Close-button set-up: a custom red idle colour on the face, target mode 3, with the bevel first
// kept and then removed.
TEST_F(ButtonBatchTest, CloseButtonColoursAndNoBevel)
{
    int close = 0;
    Button button(sf::Vector2f(40, 20), "X", 0);
    button.setTarget(&close, 3);
    button.idleColor = sf::Color(100, 42, 42, 255);
    button.pressedColor = sf::Color(142, 42, 42, 255);
    button.background.setFillColor(button.idleColor);
    button.setPosition(730, 5);
    expectSamePixels(button, "close-button");
    // Without the bevel only the face and the caption are drawn, on both sides of the comparison.
    button.setBevel(false);
    expectSamePixels(button, "close-button-flat");
    // An outline takes the shapes' own way, with the same result.
    button.background.setOutlineThickness(1.5f);
    expectSamePixels(button, "close-button-outline");
}

} // namespace
