// The terminal panel: a string stream whose content becomes the shown text at each update.
#include "ui/Terminal.h"
#include "ui/GlobalFont.h"

#include "tests/ui/PanelShots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using panelshots::over;

class TerminalTest : public panelshots::PanelShotTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadGlobalFont()); }

    static std::string shown(const Terminal& t) { return t.text.getString().toAnsiString(); }

    static unsigned textHeight(const Terminal& t)
    {
        return static_cast<unsigned>(std::trunc(t.text.getGlobalBounds().height));
    }
};

TEST_F(TerminalTest, GlobalTerminalExistsWithItsView)
{
    EXPECT_EQ(terminal.view.getSize(), sf::Vector2f(600, 150));
    EXPECT_EQ(terminal.getContentSize().x, 880u);
    EXPECT_EQ(terminal.text.getCharacterSize(), 11u);
    EXPECT_EQ(terminal.text.getFont(), &globalFont);
    // The text lies under the two bars.
    ASSERT_EQ(terminal.drawables.size(), 3u);
    EXPECT_EQ(terminal.drawables[2], &terminal.text);
    EXPECT_EQ(terminal.catchers.size(), 2u);
}

TEST_F(TerminalTest, FreshPanelShowsBothBarsUntilTheFirstUpdate)
{
    Terminal t(sf::Vector2u(600, 150));
    EXPECT_EQ(t.getContentSize(), sf::Vector2u(880, 200));
    const sf::Color track(100, 100, 100, 200);
    const sf::Color trackOnBg = over(track, panelshots::windowBackground);
    const sf::Image before = render(t, "terminal-fresh");
    // Horizontal track along the bottom (y 138..150), vertical along the right.
    EXPECT_TRUE(panelshots::near(before, 500, 144, trackOnBg));
    EXPECT_TRUE(panelshots::near(before, 594, 130, trackOnBg));

    t.update();
    EXPECT_EQ(t.getContentSize(), sf::Vector2u(880, 0));
    const sf::Image after = render(t, "terminal-empty");
    // Content narrower than the view in height: no vertical bar; still wider.
    EXPECT_TRUE(panelshots::near(after, 594, 60, panelshots::windowBackground));
    EXPECT_TRUE(panelshots::near(after, 500, 144, trackOnBg));
}

TEST_F(TerminalTest, UpdateWithNothingInsertedEmptiesTheText)
{
    Terminal t(sf::Vector2u(600, 150));
    t << "level " << 42 << '\n';
    t.update();
    EXPECT_EQ(shown(t), "level 42\n");
    EXPECT_GT(t.getContentSize().y, 0u);

    t.update();
    EXPECT_EQ(shown(t), "");
    EXPECT_EQ(t.getContentSize(), sf::Vector2u(880, 0));
}

TEST_F(TerminalTest, TwoBatchesAreNeverShownTogether)
{
    Terminal t(sf::Vector2u(600, 150));
    t << "first batch";
    t.update();
    EXPECT_EQ(shown(t), "first batch");
    t << "second";
    t.update();
    EXPECT_EQ(shown(t), "second");
    EXPECT_EQ(t.getContentSize().y, textHeight(t));
}

TEST_F(TerminalTest, ZeroByteCutsTheText)
{
    Terminal t(sf::Vector2u(600, 150));
    t << "before" << '\0' << "after";
    t.update();
    EXPECT_EQ(shown(t), "before");
    // Dropped at that update, not carried to the next one.
    t << "next";
    t.update();
    EXPECT_EQ(shown(t), "next");
}

TEST_F(TerminalTest, HeightFollowsTheLineCountAndWidthStays)
{
    Terminal t(sf::Vector2u(600, 150));
    const float spacing = globalFont.getLineSpacing(11);
    float oneLine = 0;
    for (int lines : {1, 3, 12}) {
        // Long lines of the same glyphs, so only the count changes the height.
        for (int i = 0; i < lines; ++i)
            t << std::string(300, 'x') << " line\n";
        t.update();
        const unsigned height = t.getContentSize().y;
        EXPECT_EQ(height, textHeight(t));
        if (lines == 1)
            oneLine = t.text.getGlobalBounds().height;
        EXPECT_NEAR(height, oneLine + (lines - 1) * spacing, 1.0) << lines << " lines";
        EXPECT_EQ(t.getContentSize().x, 880u);
    }
    // Twelve lines outgrow the 150-pixel view: the vertical bar shows.
    const sf::Image shot = render(t, "terminal-twelve-lines");
    EXPECT_FALSE(panelshots::near(shot, 594, 75, panelshots::windowBackground));
}

TEST_F(TerminalTest, StreamStateFlagsSurviveTheUpdate)
{
    Terminal t(sf::Vector2u(600, 150));
    int n = 0;
    t << "abc";
    t >> n; // no number here: failbit
    ASSERT_TRUE(t.fail());
    t.update();
    EXPECT_TRUE(t.fail());
    t.clear();
    t << "ok";
    t.update();
    EXPECT_EQ(shown(t), "ok");
}

TEST_F(TerminalTest, ShownTextIsDrawnWhite)
{
    Terminal t(sf::Vector2u(600, 150));
    t << "MMMM";
    t.update();
    const sf::Image shot = render(t, "terminal-text");
    unsigned bright = 0;
    for (unsigned x = 0; x < 40; ++x)
        for (unsigned y = 0; y < 16; ++y)
            if (shot.getPixel(x, y).r > 200)
                ++bright;
    EXPECT_GT(bright, 20u);
}

} // namespace
