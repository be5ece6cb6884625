// The piano panel: key geometry, the two views, progress, rows and the tracker's colours.
#include "ui/TavrinPiano.h"
#include "analysis/MountainTracker.h"
#include "analysis/TFTavrinPrecomputer.h"
#include "core/Signal.h"
#include "ui/GlobalFont.h"

#include "tests/ui/AllocationCounter.h"
#include "tests/ui/PanelShots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{

using panelshots::near;
using panelshots::windowBackground;

const sf::Color white(255, 255, 255);
const sf::Color black(0, 0, 0);
const sf::Color orange(255, 127, 39);
const sf::Color darkRed(144, 0, 0);
const sf::Color blue(100, 100, 200);

class TavrinPianoTest : public panelshots::PanelShotTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(loadGlobalFont());
        // 735 samples per block: the default format.
        ASSERT_TRUE(Signal::setFormat(44100, 60));
        ASSERT_EQ(Signal::size, 735u);
    }

    void TearDown() override
    {
        std::free(precomputer.results);
        precomputer.results = nullptr;
        panelshots::PanelShotTest::TearDown();
    }

    /// Clicks the "Keyboard" toggle as the window would: press and release
    /// inside it, through the panel's catcher list.
    void clickKeyboardButton()
    {
        MouseCatcher* held = piano.catcherAt(735 - 35, 14);
        ASSERT_EQ(held, &piano.keyboardButton);
        held->onMouseRelease(735 - 35, 14);
    }

    Mountain& record(unsigned k) { return tracker.mountains[k]; }

    TavrinPiano piano{sf::Vector2f(735, 100)};
    MountainTracker tracker;
    TFTavrinPrecomputer precomputer;
    float values[88] = {};
};

TEST(IsBlackKeyTest, OneOctaveAndTheTopKey)
{
    const bool black[12] = {false, true,  false, false, true,  false,
                            true,  false, false, true,  false, true};
    for (unsigned char k = 0; k < 12; ++k)
        EXPECT_EQ(isBlackKey(k), black[k]) << int(k);
    EXPECT_FALSE(isBlackKey(87));
    unsigned blackKeys = 0;
    for (unsigned char k = 0; k < 88; ++k)
        blackKeys += isBlackKey(k);
    EXPECT_EQ(blackKeys, 36u);
}

TEST_F(TavrinPianoTest, KeyGeometryAt735Samples)
{
    // W = 735 / 52 = 14: white key n spans x 14n + 2 to 14n + 14 and y 5 to
    // 85; key 1 (A sharp 0) spans x 9 to 21 and y 5 to 55.
    unsigned whites = 0;
    for (unsigned k = 0; k < 88; ++k) {
        const sf::Vector2f p = piano.keys.getPosition(k), s = piano.keys.getSize(k);
        if (isBlackKey(static_cast<unsigned char>(k))) {
            EXPECT_EQ(s, sf::Vector2f(12, 50)) << k;
            EXPECT_EQ(p.y, 55.f) << k;
            // Straddles the border between its two white neighbours.
            EXPECT_EQ(p.x - 12 + 5, 14.f * whites) << k;
            EXPECT_EQ(piano.keys.getFillColor(k), black);
        } else {
            EXPECT_EQ(p, sf::Vector2f(14.f * whites + 14, 85)) << k;
            EXPECT_EQ(p.x - s.x, 14.f * whites + 2) << k;
            EXPECT_EQ(s, sf::Vector2f(12, 80)) << k;
            EXPECT_EQ(piano.keys.getFillColor(k), white);
            ++whites;
        }
    }
    EXPECT_EQ(whites, 52u);
    EXPECT_EQ(piano.keys.getPosition(1), sf::Vector2f(21, 55));

    piano.setKeyboardMode(true);
    const sf::Image shot = render(piano, "piano-keyboard-natural");
    // Key 0 (white, x 2..14), key 1 over keys 0 and 2 (x 9..21, y 5..55).
    EXPECT_TRUE(near(shot, 3, 80, white));
    EXPECT_TRUE(near(shot, 1, 80, windowBackground));
    EXPECT_TRUE(near(shot, 14, 80, windowBackground));
    EXPECT_TRUE(near(shot, 9, 30, black));
    EXPECT_TRUE(near(shot, 20, 30, black));
    EXPECT_TRUE(near(shot, 21, 30, white));
    EXPECT_TRUE(near(shot, 9, 60, white));
    EXPECT_TRUE(near(shot, 9, 4, windowBackground));
    // The last white key, n = 51: x 716..728; the button lies over it from
    // x 670 on, so look below the button.
    EXPECT_TRUE(near(shot, 716, 60, white));
    EXPECT_TRUE(near(shot, 727, 60, white));
    EXPECT_TRUE(near(shot, 728, 60, windowBackground));
}

TEST_F(TavrinPianoTest, BarGeometryFollowsLiveValues)
{
    for (unsigned k = 0; k < 88; ++k)
        values[k] = (k % 11) / 10.f;
    piano.keyValues = values;
    piano.update();
    const float width = 735.f / 88.f - 2.f;
    for (unsigned k = 0; k < 88; ++k) {
        EXPECT_EQ(piano.bars.getPosition(k), sf::Vector2f(735.f * (k + 1) / 88.f, 85)) << k;
        EXPECT_EQ(piano.bars.getSize(k), sf::Vector2f(width, 80.f * values[k])) << k;
    }
    const sf::Image shot = render(piano, "piano-bars-live");
    // Bar 10 (value 1.0): x from 85.52 to 91.875, y 5 to 85: columns 86..91.
    EXPECT_TRUE(near(shot, 86, 5, white));
    EXPECT_TRUE(near(shot, 91, 84, white));
    EXPECT_TRUE(near(shot, 85, 50, windowBackground));
    EXPECT_TRUE(near(shot, 92, 50, windowBackground));
    EXPECT_TRUE(near(shot, 88, 4, windowBackground));
    // Bar 0 (value 0): nothing.
    EXPECT_TRUE(near(shot, 5, 84, windowBackground));
}

TEST_F(TavrinPianoTest, ProgressWaveAndCount)
{
    piano.precomputer = &precomputer;
    precomputer.running = true;
    precomputer.total = 1000;
    precomputer.count = 0;
    piano.update();
    EXPECT_EQ(piano.text.getString().toAnsiString(), "0/1000\n");
    for (unsigned k = 0; k < 88; ++k)
        EXPECT_EQ(piano.bars.getSize(k), sf::Vector2f(0, 0)) << k;

    precomputer.count = 500;
    piano.update();
    EXPECT_EQ(piano.text.getString().toAnsiString(), "500/1000\n");
    // (501 x 88) / 1001 = 44 bars.
    EXPECT_GT(piano.bars.getSize(43).y, 0.f);
    EXPECT_EQ(piano.bars.getSize(44), sf::Vector2f(0, 0));

    precomputer.count = 1000;
    piano.update();
    EXPECT_EQ(piano.text.getString().toAnsiString(), "1000/1000\n");
    for (unsigned k = 0; k < 88; ++k) {
        const double c = 1000;
        const double expected =
            60 + 15 * std::cos(c / 500 + double(4.f * k / 88.f)) +
            10 * std::sin(c / 200 + double(16.f * k / 88.f)) * std::cos(c / 1500);
        const sf::Vector2f s = piano.bars.getSize(k);
        EXPECT_FLOAT_EQ(s.y, static_cast<float>(expected)) << k;
        EXPECT_GE(s.y, 35.f);
        EXPECT_LE(s.y, 85.f);
        EXPECT_FLOAT_EQ(s.x, 735.f / 88.f - 2.f);
    }
    // The wave moves with the count.
    const float before = piano.bars.getSize(0).y;
    precomputer.count = 999;
    piano.update();
    EXPECT_NE(piano.bars.getSize(0).y, before);
    render(piano, "piano-progress");

    // Total 0 while running: all bars move, "0/0".
    precomputer.total = 0;
    precomputer.count = 0;
    piano.update();
    EXPECT_EQ(piano.text.getString().toAnsiString(), "0/0\n");
    for (unsigned k = 0; k < 88; ++k)
        EXPECT_GT(piano.bars.getSize(k).y, 0.f) << k;
}

TEST_F(TavrinPianoTest, PrecomputedRowsThenUsedUp)
{
    piano.precomputer = &precomputer;
    piano.tracker = &tracker;
    precomputer.total = 2;
    precomputer.results = static_cast<float*>(std::calloc(2 * 88, sizeof(float)));
    ASSERT_NE(precomputer.results, nullptr);
    precomputer.results[88 + 48] = 0.5f;
    precomputer.count = 1;
    tracker.count = 12;
    piano.update();
    EXPECT_EQ(piano.keyValues, precomputer.results + 88);
    EXPECT_EQ(piano.bars.getSize(48).y, 40.f);
    EXPECT_EQ(piano.text.getString().toAnsiString(), "peaks: 0 mountains pos: 12\n");

    // Rows used up: the bars vanish, the colours and the last line stay.
    record(48).active = true;
    piano.update();
    EXPECT_EQ(piano.bars.getFillColor(48), blue);
    precomputer.count = 2;
    tracker.count = 40;
    piano.update();
    EXPECT_EQ(piano.keyValues, nullptr);
    for (unsigned k = 0; k < 88; ++k)
        EXPECT_EQ(piano.bars.getSize(k), sf::Vector2f(0, 0));
    EXPECT_EQ(piano.bars.getFillColor(48), blue);
    EXPECT_EQ(piano.text.getString().toAnsiString(), "peaks: 1 mountains pos: 12\n");

    // No result memory at all: the same.
    precomputer.count = 0;
    std::free(precomputer.results);
    precomputer.results = nullptr;
    piano.update();
    EXPECT_EQ(piano.keyValues, nullptr);
}

TEST_F(TavrinPianoTest, PrecomputationOnBeforeAnyFile)
{
    // Count 0, total 0, not running.
    piano.precomputer = &precomputer;
    piano.tracker = &tracker;
    piano.update();
    EXPECT_EQ(piano.keyValues, nullptr);
    EXPECT_EQ(piano.text.getString().getSize(), 0u);

    // The bar view shows only the button (x 670..730, y 5..23).
    const sf::Image bars = render(piano, "piano-no-file-bars");
    unsigned lit = 0;
    for (unsigned x = 0; x < 735; ++x)
        for (unsigned y = 0; y < 100; ++y)
            if (!near(bars, x, y, windowBackground)) {
                ++lit;
                EXPECT_TRUE(x >= 670 && x <= 731 && y >= 5 && y <= 23) << x << ", " << y;
            }
    EXPECT_GT(lit, 0u);

    // The keyboard view shows the keys in their natural colours.
    piano.setKeyboardMode(true);
    piano.update();
    const sf::Image keys = render(piano, "piano-no-file-keys");
    EXPECT_TRUE(near(keys, 3, 80, white));
    EXPECT_TRUE(near(keys, 15, 30, black));
}

TEST_F(TavrinPianoTest, NarrowViewShowsTheLeftAndCannotScroll)
{
    TavrinPiano narrow(sf::Vector2f(400, 100));
    narrow.setViewSize(400, 100);
    EXPECT_EQ(narrow.view.getCenter(), sf::Vector2f(200, 50));
    // No catcher but the button, which lies outside this view.
    EXPECT_EQ(narrow.catcherAt(200, 94), nullptr);
    EXPECT_EQ(narrow.catcherAt(395, 94), nullptr);
    ASSERT_EQ(narrow.catchers.size(), 1u);
    narrow.setKeyboardMode(true);
    const sf::Image shot = render(narrow, "piano-narrow");
    // No track along the bottom: below the keys only the background.
    for (unsigned x = 0; x < 400; x += 7)
        ASSERT_TRUE(near(shot, x, 95, windowBackground)) << x;
    EXPECT_TRUE(near(shot, 3, 80, white));
}

TEST_F(TavrinPianoTest, KeyboardColoursWithTrackerCount30)
{
    piano.tracker = &tracker;
    piano.keyValues = values;
    piano.setKeyboardMode(true);
    tracker.count = 30;

    // Record 11 active, age above 1, moved, start key 10: key 11 natural,
    // key 10 orange.
    record(11) = Mountain{0.5f, 0.5f, 3, 11, 10, 5, true, true, true};
    piano.update();
    EXPECT_EQ(piano.keys.getFillColor(11), black);
    EXPECT_EQ(piano.keys.getFillColor(10), orange);
    EXPECT_EQ(piano.text.getString().toAnsiString(), "peaks: 1 mountains pos: 30\n");
    const sf::Image shot = render(piano, "piano-keyboard-orange");
    // Key 10 is white key 6 (x 86..98), key 11 black (x 93..105, y 5..55).
    EXPECT_TRUE(near(shot, 88, 70, orange));
    EXPECT_TRUE(near(shot, 100, 30, black));

    // Record 10 moved with start key 11: key 10 natural, key 11 takes what
    // record 11 gives (inactive: natural), never orange from record 10.
    record(11).active = false;
    record(10) = Mountain{0.5f, 0.5f, 3, 10, 11, 5, true, true, true};
    piano.update();
    EXPECT_EQ(piano.keys.getFillColor(10), white);
    EXPECT_EQ(piano.keys.getFillColor(11), black);

    // At or above the tracker's count a moved record shows its own key.
    record(10).active = false;
    record(40) = Mountain{0.5f, 0.5f, 3, 40, 38, 5, true, true, true};
    record(41) = Mountain{0.5f, 0.5f, 2, 41, 41, 5, true, true, false};
    piano.update();
    EXPECT_EQ(piano.keys.getFillColor(40), darkRed); // key 40 is black
    EXPECT_EQ(piano.keys.getFillColor(41), blue);    // key 41 is white
    EXPECT_EQ(piano.keys.getFillColor(38), white);

    // A start key outside the keyboard lights nothing and costs nothing.
    record(40).active = false;
    record(41).active = false;
    record(5) = Mountain{0.5f, 0.5f, 3, 5, 200, 5, true, true, true};
    piano.update();
    EXPECT_EQ(piano.keys.getFillColor(5), white);
}

TEST_F(TavrinPianoTest, AgeOneCountsOnlyInTheBarView)
{
    piano.tracker = &tracker;
    piano.keyValues = values;
    tracker.count = 0;
    record(20) = Mountain{0.5f, 0.5f, 1, 20, 20, 5, true, true, false};
    record(21) = Mountain{0.5f, 0.5f, 4, 21, 21, 5, true, true, true};
    piano.update();
    EXPECT_EQ(piano.text.getString().toAnsiString(), "peaks: 2 mountains pos: 0\n");
    EXPECT_EQ(piano.bars.getFillColor(20), blue);   // key 20 is white, not moved
    EXPECT_EQ(piano.bars.getFillColor(21), orange); // moved
    EXPECT_EQ(piano.bars.getFillColor(22), white);  // inactive
    record(22) = Mountain{0.5f, 0.5f, 0, 22, 22, 5, true, true, false};
    piano.update();
    EXPECT_EQ(piano.bars.getFillColor(22), blue); // key 22 is white, age 0
    record(23) = Mountain{0.5f, 0.5f, 0, 23, 23, 5, true, true, false};
    piano.update();
    EXPECT_EQ(piano.bars.getFillColor(23), darkRed); // key 23 is black
    record(23).active = false;

    piano.setKeyboardMode(true);
    piano.update();
    EXPECT_EQ(piano.text.getString().toAnsiString(), "peaks: 1 mountains pos: 0\n");
    EXPECT_EQ(piano.keys.getFillColor(20), white);
    EXPECT_EQ(piano.keys.getFillColor(22), white);
    EXPECT_EQ(piano.keys.getFillColor(21), darkRed);
}

TEST_F(TavrinPianoTest, TogglingViewsAndBack)
{
    ASSERT_EQ(piano.drawables.size(), 3u);
    EXPECT_EQ(piano.drawables[0], &piano.keyboardButton);
    EXPECT_EQ(piano.drawables[1], &piano.text);
    EXPECT_EQ(piano.drawables[2], &piano.bars);
    ASSERT_EQ(piano.catchers.size(), 1u);
    EXPECT_EQ(piano.catchers[0], &piano.keyboardButton);

    clickKeyboardButton();
    EXPECT_TRUE(piano.isKeyboardMode());
    EXPECT_EQ(piano.drawables[2], &piano.keys);
    EXPECT_EQ(piano.keyboardButton.background.getFillColor(), piano.keyboardButton.pressedColor);

    clickKeyboardButton();
    EXPECT_FALSE(piano.isKeyboardMode());
    ASSERT_EQ(piano.drawables.size(), 3u);
    EXPECT_EQ(piano.drawables[0], &piano.keyboardButton);
    EXPECT_EQ(piano.drawables[1], &piano.text);
    EXPECT_EQ(piano.drawables[2], &piano.bars);
    EXPECT_EQ(piano.catchers.size(), 1u);
    EXPECT_EQ(piano.keyboardButton.background.getFillColor(), piano.keyboardButton.idleColor);
}

TEST_F(TavrinPianoTest, NanMagnitudesDrawNothing)
{
    for (unsigned k = 0; k < 88; ++k)
        values[k] = std::nanf("");
    values[3] = std::numeric_limits<float>::infinity();
    piano.keyValues = values;
    piano.update();
    const sf::Image shot = render(piano, "piano-nan");
    // Bar 3 (x 27.1 to 33.4) reaches the top; bar 2 draws nothing.
    EXPECT_TRUE(near(shot, 30, 0, white));
    EXPECT_TRUE(near(shot, 22, 50, windowBackground));
}

TEST_F(TavrinPianoTest, UpdateAllocatesNothingOnceWarm)
{
    piano.tracker = &tracker;
    piano.keyValues = values;
    tracker.count = 3;
    piano.update();
    piano.precomputer = &precomputer;
    precomputer.running = true;
    precomputer.total = 100000;
    piano.update();
    piano.precomputer = nullptr;
    allocations::Counter counter;
    for (int block = 0; block < 100; ++block) {
        for (unsigned k = 0; k < 88; ++k)
            values[k] = float((k + block) % 7) / 7.f;
        record(block % 88).active = !record(block % 88).active;
        tracker.count = block;
        piano.update();
    }
    piano.precomputer = &precomputer;
    for (unsigned c = 0; c < 100; ++c) {
        precomputer.count = c * 997;
        piano.update();
    }
    EXPECT_EQ(counter.made(), 0u);
}

TEST_F(TavrinPianoTest, DefaultSizeScreenshots)
{
    piano.tracker = &tracker;
    for (unsigned k = 0; k < 88; ++k)
        values[k] = 0.5f + 0.45f * std::sin(k * 0.3f);
    piano.keyValues = values;
    tracker.count = 30;
    record(10) = Mountain{0.5f, 0.5f, 3, 10, 10, 5, true, true, false};
    record(13) = Mountain{0.5f, 0.5f, 3, 13, 13, 5, true, true, false};
    record(25) = Mountain{0.5f, 0.5f, 3, 25, 24, 5, true, true, true};
    record(60) = Mountain{0.5f, 0.5f, 3, 60, 60, 5, true, true, false};
    piano.update();
    render(piano, "piano-default-bars");
    piano.setKeyboardMode(true);
    piano.update();
    const sf::Image keys = render(piano, "piano-default-keys");
    // Key 24 (white key 14, x 198..210) orange from record 25.
    EXPECT_TRUE(near(keys, 200, 70, orange));
}

} // namespace
