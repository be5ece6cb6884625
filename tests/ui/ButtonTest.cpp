/*
 * Unit tests of the button classes: construction defaults, hit testing under position, scale and
 * rotation, how press, move and release switch the look, and what a click does either to an int
 * target by mode or to an owner through a setter and a getter. expectReleasedLook and
 * expectPressedLook read the look from the face colour, the texture rectangle and the four edge
 * positions. The global font is loaded once per suite, and the rendering test draws into a render
 * texture.
 */
#include "ui/Button.h"
#include "ui/GlobalFont.h"
#include "ui/ModulableCallbackButton.h"
#include "ui/SingleProcessButton.h"

#include "tests/ui/SfmlPrint.h"

#include <gtest/gtest.h>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/System/Sleep.hpp>

#include <atomic>
#include <climits>
#include <vector>

namespace
{

// Expected on label buttons: half-transparent greys for the face and white for the caption and the
// outline.
const sf::Color labelIdle(75, 75, 75, 128);
const sf::Color labelPressed(142, 142, 142, 128);
const sf::Color white(255, 255, 255, 255);

class ButtonTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadGlobalFont()); }
};

// Counts onClick calls, so a test can tell whether a release counted as a click.
struct CountingButton : AbstractButton {
    using AbstractButton::AbstractButton;
    int clicks = 0;
    void onClick() override { ++clicks; }
};

// Something with a bool mode, as the panels that own callback buttons are.
struct Switchable {
    bool on = false;
    std::vector<bool> calls;
    // Records each value given to the setter, in order, so a test checks both how many calls there
    // were and what they set.
    void setOn(bool value)
    {
        on = value;
        calls.push_back(value);
    }
    bool isOn() const { return on; }
};

// Released look: light edges at the top left, dark vertical edge at x = width, dark horizontal
// edge on the last row. For 40x20 that is (40, 0) and (0, 19).
void expectReleasedLook(const AbstractButton& b)
{
    const sf::Vector2f size = b.background.getSize();
    EXPECT_EQ(b.background.getFillColor(), b.idleColor);
    EXPECT_EQ(b.background.getTextureRect(), b.releasedRect);
    EXPECT_EQ(b.lightHorizontalEdge.getPosition(), sf::Vector2f(0, 0));
    EXPECT_EQ(b.lightVerticalEdge.getPosition(), sf::Vector2f(0, 0));
    EXPECT_EQ(b.darkVerticalEdge.getPosition(), sf::Vector2f(size.x, 0));
    EXPECT_EQ(b.darkHorizontalEdge.getPosition(), sf::Vector2f(0, size.y - 1));
}

// Pressed look swaps the sides. For 40x20 the light edges move to (0, 19) and (39, 0), and both
// dark edges go to the origin.
void expectPressedLook(const AbstractButton& b)
{
    const sf::Vector2f size = b.background.getSize();
    EXPECT_EQ(b.background.getFillColor(), b.pressedColor);
    EXPECT_EQ(b.background.getTextureRect(), b.pressedRect);
    EXPECT_EQ(b.lightHorizontalEdge.getPosition(), sf::Vector2f(0, size.y - 1));
    EXPECT_EQ(b.lightVerticalEdge.getPosition(), sf::Vector2f(size.x - 1, 0));
    EXPECT_EQ(b.darkVerticalEdge.getPosition(), sf::Vector2f(0, 0));
    EXPECT_EQ(b.darkHorizontalEdge.getPosition(), sf::Vector2f(0, 0));
}

} // namespace

TEST_F(ButtonTest, LabelButtonStartsReleasedWithBevelAndCaption)
{
    CountingButton b(sf::Vector2f(60, 18), "FFT");
    EXPECT_EQ(b.idleColor, labelIdle);
    EXPECT_EQ(b.pressedColor, labelPressed);
    EXPECT_EQ(b.background.getSize(), sf::Vector2f(60, 18));
    EXPECT_EQ(b.background.getPosition(), sf::Vector2f(0, 0));
    EXPECT_EQ(b.background.getOutlineColor(), white);
    EXPECT_EQ(b.background.getOutlineThickness(), 0.f);
    // Light edges are 0.8 thick and half a pixel short; dark edges are 1.5 thick and span the full
    // 60 by 18.
    EXPECT_EQ(b.lightHorizontalEdge.getSize(), sf::Vector2f(59.5f, 0.8f));
    EXPECT_EQ(b.lightVerticalEdge.getSize(), sf::Vector2f(0.8f, 17.5f));
    EXPECT_EQ(b.darkVerticalEdge.getSize(), sf::Vector2f(1.5f, 18));
    EXPECT_EQ(b.darkHorizontalEdge.getSize(), sf::Vector2f(60, 1.5f));
    EXPECT_EQ(b.lightHorizontalEdge.getFillColor(), sf::Color(255, 255, 255, 128));
    EXPECT_EQ(b.lightVerticalEdge.getFillColor(), sf::Color(255, 255, 255, 128));
    EXPECT_EQ(b.darkVerticalEdge.getFillColor(), sf::Color(20, 20, 20, 255));
    EXPECT_EQ(b.darkHorizontalEdge.getFillColor(), sf::Color(20, 20, 20, 255));
    EXPECT_EQ(b.label.getString(), "FFT");
    EXPECT_EQ(b.label.getFont(), &globalFont);
    EXPECT_EQ(b.label.getCharacterSize(), 11u);
    EXPECT_EQ(b.label.getFillColor(), white);
    // A label button has no texture regions, so both rectangles stay empty.
    EXPECT_EQ(b.releasedRect, sf::IntRect(0, 0, 0, 0));
    EXPECT_EQ(b.pressedRect, sf::IntRect(0, 0, 0, 0));
    EXPECT_TRUE(b.bevel);
    expectReleasedLook(b);
}

TEST_F(ButtonTest, CaptionIsCentredEvenWhenWiderThanTheButton)
{
    // The centre of the caption's bounds must land on (20, 10), the middle of the 40x20 face,
    // whatever the caption's width.
    for (const char* caption : {"X", "Keyboard", "a caption far wider than its button"}) {
        CountingButton b(sf::Vector2f(40, 20), caption);
        const sf::FloatRect bounds = b.label.getLocalBounds();
        const sf::Vector2f at = b.label.getPosition();
        EXPECT_FLOAT_EQ(at.x + bounds.width / 2, 20.f) << caption;
        EXPECT_FLOAT_EQ(at.y + bounds.height / 2, 10.f) << caption;
    }
    CountingButton wide(sf::Vector2f(40, 20), "a caption far wider than its button");
    const float width = wide.label.getLocalBounds().width;
    ASSERT_GT(width, 40.f);
    // Overhangs both sides by the same amount.
    EXPECT_LT(wide.label.getPosition().x, 0.f);
    // For example, a caption 200 wide sits at x = -80 and overhangs 80 on each side.
    EXPECT_FLOAT_EQ(-wide.label.getPosition().x, wide.label.getPosition().x + width - 40.f);
}

TEST_F(ButtonTest, HitTestIncludesAllFourBorders)
{
    // Placed at (100, 50), the 40x20 face spans x 100..140 and y 50..70 inclusive. Edges and
    // corners hit; points 0.01 beyond miss.
    CountingButton b(sf::Vector2f(40, 20), "X");
    b.setPosition(100, 50);
    struct Case {
        float x, y;
        bool hit;
    };
    const Case cases[] = {
        {100, 50, true},      {140, 50, true},     {100, 70, true},      {140, 70, true},
        {120, 60, true},      {99.99f, 60, false}, {140.01f, 60, false}, {120, 49.99f, false},
        {120, 70.01f, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b.hitTest(c.x, c.y), c.hit) << c.x << ", " << c.y;
        // A fresh button for each case, so every press starts from the released look.
        CountingButton fresh(sf::Vector2f(40, 20), "X");
        fresh.setPosition(100, 50);
        EXPECT_EQ(fresh.onMousePress(c.x, c.y), c.hit) << c.x << ", " << c.y;
        // A declined press leaves the look as it was.
        if (c.hit)
            expectPressedLook(fresh);
        else
            expectReleasedLook(fresh);
    }
}

TEST_F(ButtonTest, HitTestFollowsRotationAndScale)
{
    CountingButton b(sf::Vector2f(40, 20), "X");
    b.setPosition(100, 100);
    // Scaled by 2, the face spans x 100..180 and y 100..140. (180, 140) is its far corner and
    // (181, 120) is one past the right edge.
    b.setScale(2, 2);
    EXPECT_TRUE(b.hitTest(180, 140));
    EXPECT_FALSE(b.hitTest(181, 120));
    b.setScale(1, 1);
    b.setRotation(90); // the face now spans x 80..100, y 100..140
    // (130, 110) lies inside the unrotated face but outside the rotated one.
    EXPECT_TRUE(b.hitTest(90, 130));
    EXPECT_FALSE(b.hitTest(130, 110));
}

TEST_F(ButtonTest, PlainButtonReleaseRestoresLookAndClicksOnlyInside)
{
    CountingButton b(sf::Vector2f(40, 20), "X");
    ASSERT_TRUE(b.onMousePress(10, 10));
    expectPressedLook(b);
    // While the button is held, moving, even far outside, leaves the pressed look.
    b.onMouseMove(100, 100);
    expectPressedLook(b);
    b.onMouseRelease(100, 100);
    expectReleasedLook(b);
    EXPECT_EQ(b.clicks, 0);

    ASSERT_TRUE(b.onMousePress(10, 10));
    // (40, 20) is the far corner of the unplaced face. Borders count as inside, so this release is
    // a click.
    b.onMouseRelease(40, 20);
    expectReleasedLook(b);
    EXPECT_EQ(b.clicks, 1);
}

TEST_F(ButtonTest, MomentaryPressDraggedOutDoesNotClick)
{
    int value = 7;
    // Mode 1 is momentary: it shows the pressed look while held and leaves the value at 7 when
    // released outside.
    Button b(&value, sf::Vector2f(40, 20), "+", 1);
    ASSERT_TRUE(b.onMousePress(20, 10));
    expectPressedLook(b);
    b.onMouseMove(300, 300);
    expectPressedLook(b);
    b.onMouseRelease(300, 300);
    expectReleasedLook(b);
    EXPECT_EQ(value, 7);
}

TEST_F(ButtonTest, ToggleOnATargetHoldingFive)
{
    int value = 5;
    // Mode 0 treats any nonzero value as on, so the first click sets 5 to 0 and the second sets 0
    // to 1.
    Button b(&value, sf::Vector2f(40, 20), "T", 0);
    ASSERT_TRUE(b.onMousePress(5, 5));
    expectReleasedLook(b); // a toggle keeps its look while held
    b.onMouseRelease(5, 5);
    EXPECT_EQ(value, 0);
    expectReleasedLook(b);

    ASSERT_TRUE(b.onMousePress(5, 5));
    b.onMouseRelease(5, 5);
    EXPECT_EQ(value, 1);
    // After a click, a toggle whose target is now nonzero shows the pressed look.
    expectPressedLook(b);
}

TEST_F(ButtonTest, ToggleReleasedOutsideTakesTheLookOfItsTarget)
{
    int value = 1;
    Button b(&value, sf::Vector2f(40, 20), "T", 0);
    expectReleasedLook(b);
    ASSERT_TRUE(b.onMousePress(5, 5));
    // A release outside leaves the value as it was, but the look follows the target: 1 shows
    // pressed even though the button started released.
    b.onMouseRelease(-5, 5);
    EXPECT_EQ(value, 1);
    expectPressedLook(b);

    value = 0;
    ASSERT_TRUE(b.onMousePress(5, 5));
    b.onMouseRelease(5, 25);
    EXPECT_EQ(value, 0);
    expectReleasedLook(b);
}

TEST_F(ButtonTest, ClickActsOnTheTargetByMode)
{
    struct Case {
        int mode, before, after;
        bool pressedWhileHeld;
    };
    // Mode 0 toggles; 1 adds 1 and stops at INT_MAX; 2 subtracts 1 and stops at INT_MIN; 3 and 5
    // set 1; 4 sets 0; 6 and any negative mode leave the value alone. Only mode 0 keeps the
    // released look while held.
    const Case cases[] = {
        {0, 0, 1, false},
        {0, 5, 0, false},
        {0, -3, 0, false},
        {1, 4, 5, true},
        {1, INT_MAX, INT_MAX, true},
        {2, 0, -1, true},
        {2, -1, -2, true},
        {2, INT_MIN, INT_MIN, true},
        {3, 0, 1, true},
        {3, 9, 1, true},
        {4, 9, 0, true},
        {5, 0, 1, true},
        {5, 9, 1, true},
        {6, 9, 9, true},
        {-1, 9, 9, true},
        {INT_MIN, 9, 9, true},
    };
    for (const Case& c : cases) {
        int value = c.before;
        Button b(&value, sf::Vector2f(40, 20), "B", c.mode);
        ASSERT_TRUE(b.onMousePress(1, 1));
        if (c.pressedWhileHeld)
            expectPressedLook(b);
        else
            expectReleasedLook(b);
        b.onMouseRelease(1, 1);
        EXPECT_EQ(value, c.after) << "mode " << c.mode << " from " << c.before;
        // After the release, only a mode 0 toggle left nonzero shows the pressed look.
        if (c.mode != 0 || value == 0)
            expectReleasedLook(b);
        else
            expectPressedLook(b);
    }
}

TEST_F(ButtonTest, ButtonWithoutTargetTakesPressesButDoesNothing)
{
    // Without a target, presses are still taken and the look still cycles. isActive stays false,
    // and activate and deactivate change only the look.
    Button b(sf::Vector2f(40, 20), "X", 3);
    EXPECT_EQ(b.target, nullptr);
    EXPECT_TRUE(b.isEnabled());
    ASSERT_TRUE(b.onMousePress(1, 1));
    expectPressedLook(b);
    b.onMouseRelease(1, 1);
    expectReleasedLook(b);
    EXPECT_FALSE(b.isActive());
    b.activate();
    expectPressedLook(b);
    b.deactivate();
    expectReleasedLook(b);
}

TEST_F(ButtonTest, ActivateAndDeactivateSetTheTarget)
{
    int value = 0;
    Button b(&value, sf::Vector2f(40, 20), "T", 0);
    b.activate();
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(b.isActive());
    expectPressedLook(b);
    // Any nonzero target counts as active, not only 1. deactivate writes 0 over it.
    value = 42;
    EXPECT_TRUE(b.isActive());
    b.deactivate();
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(b.isActive());
    expectReleasedLook(b);
}

TEST_F(ButtonTest, CloseButtonSetUpSetsItsFlagOnClick)
{
    int closeRequested = 0;
    Button close(sf::Vector2f(40, 20), "X", 0);
    close.setTarget(&closeRequested, 3);
    close.background.setOutlineThickness(0);
    close.pressedColor = sf::Color(142, 42, 42, 255);
    close.idleColor = sf::Color(100, 42, 42, 255);
    close.background.setFillColor(close.idleColor);
    close.setPosition(735, 5);
    // (734, 5) is one pixel left of the button at 735, and (775, 25) is its far corner, so the
    // first press misses and the second hits.
    EXPECT_FALSE(close.onMousePress(734, 5));
    ASSERT_TRUE(close.onMousePress(775, 25));
    EXPECT_EQ(close.background.getFillColor(), sf::Color(142, 42, 42, 255));
    EXPECT_EQ(closeRequested, 0); // nothing happens at the press
    // Released inside, so mode 3 sets the flag to 1 and the face returns to the idle colour.
    close.onMouseRelease(760, 10);
    EXPECT_EQ(closeRequested, 1);
    EXPECT_EQ(close.background.getFillColor(), sf::Color(100, 42, 42, 255));
}

TEST_F(ButtonTest, SetTargetShowsAToggleTargetInTheTextureRectangle)
{
    sf::Texture texture;
    ASSERT_TRUE(texture.create(64, 32));
    const sf::IntRect released(0, 0, 32, 16), pressed(32, 16, 32, 16);
    int on = 3, off = 0;
    Button b(nullptr, &texture, released, pressed, 1);
    // Mode 0 with a nonzero target shows the pressed region at once. The colour stays idle and the
    // edges stay in their released places, (32, 0) for a face 32 wide.
    b.setTarget(&on, 0);
    EXPECT_EQ(b.target, &on);
    EXPECT_EQ(b.mode, 0);
    EXPECT_EQ(b.background.getTextureRect(), pressed);
    EXPECT_EQ(b.background.getFillColor(), b.idleColor);
    EXPECT_EQ(b.darkVerticalEdge.getPosition(), sf::Vector2f(32, 0)); // edges untouched
    b.setTarget(&off, 0);
    EXPECT_EQ(b.background.getTextureRect(), released);
    // A momentary mode leaves the rectangle alone.
    b.setTarget(&on, 4);
    EXPECT_EQ(b.background.getTextureRect(), released);
    // A null target shows the released region.
    b.setTarget(nullptr, 0);
    EXPECT_EQ(b.background.getTextureRect(), released);
}

TEST_F(ButtonTest, TexturedButtonHasNoBevelNorCaption)
{
    sf::Texture texture;
    ASSERT_TRUE(texture.create(64, 32));
    const sf::IntRect released(0, 0, 30, 12), pressed(30, 12, 30, 12);
    int value = 0;
    Button b(&value, &texture, released, pressed, 1);
    // The face takes its size from the released region, 30x12.
    EXPECT_EQ(b.background.getSize(), sf::Vector2f(30, 12));
    EXPECT_EQ(b.background.getTexture(), &texture);
    EXPECT_EQ(b.idleColor, white);
    EXPECT_EQ(b.pressedColor, white);
    EXPECT_FALSE(b.bevel);
    // The caption is empty, but the global font and size 11 are set all the same, so setLabel
    // works later.
    EXPECT_TRUE(b.label.getString().isEmpty());
    EXPECT_EQ(b.label.getFont(), &globalFont);
    EXPECT_EQ(b.label.getCharacterSize(), 11u);
    expectReleasedLook(b);
    // (30, 12) is the far corner of the unplaced face.
    ASSERT_TRUE(b.onMousePress(30, 12));
    expectPressedLook(b);
    b.onMouseRelease(30, 12);
    EXPECT_EQ(value, 1);
    expectReleasedLook(b);

    b.setBevel(true);
    EXPECT_TRUE(b.bevel);
    b.setLabel("T");
    EXPECT_EQ(b.label.getString(), "T");
}

TEST_F(ButtonTest, SetTextureTurnsALabelButtonIntoATexturedOne)
{
    sf::Texture texture;
    ASSERT_TRUE(texture.create(64, 32));
    CountingButton b(sf::Vector2f(40, 20), "X");
    b.background.setOutlineThickness(2);
    // setTexture makes both colours white and removes the outline, so the texture shows unchanged.
    // The first rectangle becomes the face's region at once.
    b.setTexture(&texture, sf::IntRect(1, 2, 3, 4), sf::IntRect(5, 6, 7, 8));
    EXPECT_EQ(b.idleColor, white);
    EXPECT_EQ(b.pressedColor, white);
    EXPECT_EQ(b.background.getFillColor(), white);
    EXPECT_EQ(b.background.getOutlineThickness(), 0.f);
    EXPECT_EQ(b.background.getTexture(), &texture);
    EXPECT_EQ(b.background.getTextureRect(), sf::IntRect(1, 2, 3, 4));
    EXPECT_EQ(b.pressedRect, sf::IntRect(5, 6, 7, 8));
    EXPECT_TRUE(b.bevel); // bevel and size are not its business
    EXPECT_EQ(b.background.getSize(), sf::Vector2f(40, 20));
}

TEST_F(ButtonTest, TexturedButtonDrawsItsTextureRegionOnly)
{
    // Left half red, right half blue; the released look shows the red half.
    sf::Image image;
    // A 40x10 image; columns 0..19 stay red.
    image.create(40, 10, sf::Color::Red);
    for (unsigned x = 20; x < 40; ++x)
        for (unsigned y = 0; y < 10; ++y)
            image.setPixel(x, y, sf::Color::Blue);
    sf::Texture texture;
    ASSERT_TRUE(texture.loadFromImage(image));
    // Released region on the red half, pressed region on the blue half. Placed at (10, 10), the
    // 20x10 face covers pixels 10..29 by 10..19.
    Button b(nullptr, &texture, sf::IntRect(0, 0, 20, 10), sf::IntRect(20, 0, 20, 10), 1);
    b.setPosition(10, 10);

    sf::RenderTexture canvas;
    ASSERT_TRUE(canvas.create(50, 30));
    auto render = [&] {
        canvas.clear(sf::Color::Black);
        canvas.draw(b);
        canvas.display();
        return canvas.getTexture().copyToImage();
    };
    sf::Image shot = render();
    // Every pixel of the face, corners included, shows the texture: no bevel.
    for (unsigned x = 10; x < 30; ++x)
        for (unsigned y = 10; y < 20; ++y)
            ASSERT_EQ(shot.getPixel(x, y), sf::Color::Red) << x << ", " << y;
    // The column just right of the face keeps the clear colour.
    EXPECT_EQ(shot.getPixel(30, 15), sf::Color::Black);
    // The press switches to the pressed region, so both of the face's corners turn blue.
    ASSERT_TRUE(b.onMousePress(15, 15));
    shot = render();
    EXPECT_EQ(shot.getPixel(10, 10), sf::Color::Blue);
    EXPECT_EQ(shot.getPixel(29, 19), sf::Color::Blue);
}

TEST_F(ButtonTest, CallbackButtonNeedsTargetAndSetter)
{
    Switchable owner;
    // Until both target and setter are set, presses are declined and the owner is never called.
    ModulableCallbackButton<Switchable> b(sf::Vector2f(60, 18), "FFT", 0);
    EXPECT_EQ(b.target, nullptr);
    EXPECT_EQ(b.setter, nullptr);
    EXPECT_EQ(b.getter, nullptr);
    EXPECT_FALSE(b.onMousePress(5, 5));
    b.target = &owner;
    EXPECT_FALSE(b.onMousePress(5, 5));
    b.target = nullptr;
    b.setter = &Switchable::setOn;
    EXPECT_FALSE(b.onMousePress(5, 5));
    EXPECT_TRUE(owner.calls.empty());
    expectReleasedLook(b);
}

TEST_F(ButtonTest, CallbackToggleSwitchesItsOwnerAtTheRelease)
{
    Switchable owner;
    ModulableCallbackButton<Switchable> b(sf::Vector2f(60, 18), "Keyboard", 0);
    b.target = &owner;
    b.setter = &Switchable::setOn;
    b.getter = &Switchable::isOn;
    b.setPosition(670, 5);

    // At (670, 5) the 60x18 face spans x 670..730 and y 5..23, so (700, 10) is inside.
    ASSERT_TRUE(b.onMousePress(700, 10));
    EXPECT_TRUE(owner.calls.empty()); // not at the press
    expectReleasedLook(b);
    b.onMouseRelease(700, 10);
    EXPECT_EQ(owner.calls, std::vector<bool>{true});
    EXPECT_TRUE(b.isActive());
    expectPressedLook(b);

    // (730, 23) is the far corner, inside; (731, 23) is one pixel past it.
    ASSERT_TRUE(b.onMousePress(730, 23));
    b.onMouseRelease(731, 23); // outside: no click, look of the owner's mode
    EXPECT_EQ(owner.calls.size(), 1u);
    // The look is read through the getter: the owner is still on, so the button shows pressed.
    expectPressedLook(b);

    ASSERT_TRUE(b.onMousePress(700, 10));
    // (670, 5) is the near corner, inside, so this release is a click that switches the owner off.
    b.onMouseRelease(670, 5);
    EXPECT_EQ(owner.calls, (std::vector<bool>{true, false}));
    expectReleasedLook(b);
}

TEST_F(ButtonTest, CallbackClickByMode)
{
    struct Case {
        int mode;
        std::vector<bool> calls;
    };
    // With the owner on, modes 1, 3 and 5 call the setter with true, 2 and 4 call it with false,
    // and 6 and negative modes make no call. Every mode looks pressed while held and released
    // afterwards.
    const std::vector<Case> cases = {
        {1, {true}}, {2, {false}}, {3, {true}}, {4, {false}}, {5, {true}}, {6, {}}, {-2, {}},
    };
    for (const Case& c : cases) {
        Switchable owner;
        owner.on = true;
        ModulableCallbackButton<Switchable> b(sf::Vector2f(60, 18), "M", c.mode);
        b.target = &owner;
        b.setter = &Switchable::setOn;
        b.getter = &Switchable::isOn;
        ASSERT_TRUE(b.onMousePress(1, 1));
        expectPressedLook(b);
        b.onMouseRelease(1, 1);
        EXPECT_EQ(owner.calls, c.calls) << "mode " << c.mode;
        expectReleasedLook(b);
    }
}

TEST_F(ButtonTest, SingleProcessButtonRunsItsThreadOncePerClick)
{
    std::atomic<int> runs{0};
    SingleProcessButton b(sf::Vector2f(40, 20), "Go");
    // With no thread, presses are declined.
    EXPECT_EQ(b.thread, nullptr);
    EXPECT_FALSE(b.onMousePress(5, 5));

    // Two clicks inside and one release outside must give exactly two runs. wait makes sure the
    // last run has finished before the count is read.
    b.thread = new sf::Thread([&runs] { ++runs; });
    ASSERT_TRUE(b.onMousePress(5, 5));
    expectPressedLook(b);
    b.onMouseRelease(5, 5);
    expectReleasedLook(b);
    ASSERT_TRUE(b.onMousePress(5, 5));
    b.onMouseRelease(5, 5);
    ASSERT_TRUE(b.onMousePress(5, 5));
    b.onMouseRelease(50, 5); // outside
    b.thread->wait();
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(ButtonTest, SingleProcessButtonWaitsForItsThreadWhenDestroyed)
{
    // The thread sleeps 50 ms, so the flag can only be set by now if the button's destructor
    // waited for the thread.
    std::atomic<bool> finished{false};
    {
        SingleProcessButton b(sf::Vector2f(40, 20), "Go");
        b.thread = new sf::Thread([&finished] {
            sf::sleep(sf::milliseconds(50));
            finished = true;
        });
        ASSERT_TRUE(b.onMousePress(5, 5));
        b.onMouseRelease(5, 5);
    }
    EXPECT_TRUE(finished.load());
}
