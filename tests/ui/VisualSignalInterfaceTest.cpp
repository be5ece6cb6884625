// The statistics panel: counters as text and gauges, tracker statistics as coloured bars.
#include "ui/VisualSignalInterface.h"
#include "analysis/VisualSignal.h"
#include "ui/GlobalFont.h"

#include "tests/ui/AllocationCounter.h"
#include "tests/ui/PanelShots.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using panelshots::near;
using panelshots::over;
using panelshots::windowBackground;

const sf::Color white(255, 255, 255);
// Indexed as the four setTrackerBars arguments; the tracker columns at x 290 to 380 expect these
// colours in that order.
const sf::Color trackerColors[4] = {sf::Color(221, 23, 23), sf::Color(50, 126, 54),
                                    sf::Color(4, 133, 170), sf::Color(233, 136, 39)};

// The first four counters feed gauges 0 to 3 in this order; triangles appears only in the text.
void setCounters(VisualSignal& s, int noise, int clean, int distord, int linear, int triangles)
{
    s.noise = noise;
    s.clean = clean;
    s.distord = distord;
    s.linear = linear;
    s.triangles = triangles;
}

class VisualSignalInterfaceTest : public panelshots::PanelShotTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadGlobalFont()); }

    // The window's default layout gives the panel the whole 735-pixel width.
    VisualSignalInterface panel{sf::Vector2f(735, 100)};
    // setVisualSignal gets its address, and the tests change its counters in place and call update
    // to read them again.
    VisualSignal statistics;
};

TEST_F(VisualSignalInterfaceTest, WithoutCountersUpdateChangesNothing)
{
    // No signal is set, so update leaves the text empty and all four gauges at zero size; the shot
    // samples every third pixel for background only.
    panel.update();
    EXPECT_EQ(panel.text.getString().getSize(), 0u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(panel.gauges.getSize(k), sf::Vector2f(0, 0));
    const sf::Image shot = render(panel, "statistics-empty");
    for (unsigned x = 0; x < 735; x += 3)
        for (unsigned y = 0; y < 100; y += 3)
            ASSERT_TRUE(near(shot, x, y, windowBackground));
}

TEST_F(VisualSignalInterfaceTest, TextHasTheFiveLabelLines)
{
    setCounters(statistics, 0, 1024, 0, 3072, 2);
    panel.setVisualSignal(&statistics);
    panel.update();
    EXPECT_EQ(panel.text.getString().toAnsiString(), "Analyser\nnoise: 0\nclean: 1024\n"
                                                     "distord: 0\nlinear: 3072\ntriangles: 2\n");
    // The text starts 10 pixels down, which is why the bright-pixel count in the screenshot test
    // begins at y 10.
    EXPECT_EQ(panel.text.getPosition(), sf::Vector2f(0, 10));
    EXPECT_EQ(panel.text.getCharacterSize(), 11u);

    // Signed counters, and the text follows every change.
    setCounters(statistics, -5, 6144, 2147483647, 0, -2147483647 - 1);
    panel.update();
    EXPECT_EQ(panel.text.getString().toAnsiString(),
              "Analyser\nnoise: -5\nclean: 6144\ndistord: 2147483647\nlinear: 0\n"
              "triangles: -2147483648\n");
}

TEST_F(VisualSignalInterfaceTest, GaugeHeightsAtTheirBoundaries)
{
    panel.setVisualSignal(&statistics);
    struct Case {
        int counter; // the counter's value
        std::size_t gauge;
        float height; // truncated toward zero
    };
    // noise / 200, clean x 80 / 6144, distord / 250, linear x 80 / 3072.
    const Case cases[] = {{199, 0, 0},   {200, 0, 1}, {76, 1, 0}, {6144, 1, 80},
                          {249, 2, 0},   {250, 2, 1}, {39, 3, 1}, {3072, 3, 80},
                          {-200, 0, -1}, {77, 1, 1},  {38, 3, 0}, {25000, 2, 100}};
    // Worked boundaries: clean 76 x 80 = 6080 / 6144 gives 0, 77 x 80 = 6160 gives 1; linear 38 x
    // 80 = 3040 / 3072 gives 0, 39 gives 1; noise -200 gives -1; distord 25000 / 250 gives 100.
    for (const Case& c : cases) {
        // Every counter is reset so that only the gauge under test is non-zero.
        setCounters(statistics, 0, 0, 0, 0, 0);
        int* counters[4] = {&statistics.noise, &statistics.clean, &statistics.distord,
                            &statistics.linear};
        *counters[c.gauge] = c.counter;
        panel.update();
        // Gauge width is 10 in every case; only the height follows the counter.
        EXPECT_EQ(panel.gauges.getSize(c.gauge), sf::Vector2f(10, c.height))
            << "gauge " << c.gauge << " for " << c.counter;
    }
    // Products beyond the 32-bit range are still exact.
    setCounters(statistics, 0, 2147483647, 0, 0, 0);
    panel.update();
    // 2147483647 x 80 overflows 32 bits, so the expected value is worked in 64 bits: 171798691760
    // / 6144 truncates to 27962026.
    EXPECT_EQ(panel.gauges.getSize(1),
              sf::Vector2f(10, static_cast<float>(2147483647LL * 80 / 6144)));
}

TEST_F(VisualSignalInterfaceTest, GaugesAndTrackerBarsWhereThePanelPutsThem)
{
    // Clean 6144 and linear 1536: gauges of 80 and 40 pixels; noise 1000:
    // 5 pixels; distord 30000: 120 pixels, cut at the panel's top.
    setCounters(statistics, 1000, 6144, 30000, 1536, 0);
    panel.setVisualSignal(&statistics);
    // The third bar asks for 95 pixels but is drawn 90 tall, like the 120-pixel distord gauge,
    // since columns grow up from y 90 and stop at the panel's top.
    panel.setTrackerBars(30, 0, 95, 12);
    panel.update();
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(panel.trackerBars.getSize(k).x, 10.f);
    EXPECT_EQ(panel.trackerBars.getSize(1), sf::Vector2f(10, 0));

    const sf::Image shot = render(panel, "statistics-gauges");
    // Gauge columns x 110-120, 140-150, 170-180, 200-210, growing up from 90.
    struct Column {
        unsigned left;
        int height;
        sf::Color color;
    };
    // Heights: noise 1000 / 200 = 5, clean 6144 x 80 / 6144 = 80, distord cut to 90, linear 1536 x
    // 80 / 3072 = 40.
    const Column columns[] = {{110, 5, white},
                              {140, 80, white},
                              {170, 90, white},
                              {200, 40, white},
                              {290, 30, trackerColors[0]},
                              {320, 0, trackerColors[1]},
                              {350, 90, trackerColors[2]},
                              {380, 12, trackerColors[3]}};
    for (const Column& c : columns) {
        // One pixel beyond each side of the 10-wide column is scanned, so both edges are checked
        // as background.
        for (unsigned x = c.left - 1; x <= c.left + 10; ++x) {
            for (unsigned y = 0; y < 100; ++y) {
                const bool inside =
                    x >= c.left && x < c.left + 10 && int(y) < 90 && int(y) >= 90 - c.height;
                ASSERT_TRUE(near(shot, x, y, inside ? c.color : windowBackground))
                    << "column from " << c.left << ", height " << c.height;
            }
        }
    }
}

TEST_F(VisualSignalInterfaceTest, ZeroTrackerStatisticsGiveEmptyBars)
{
    panel.setTrackerBars(7, 7, 7, 7);
    // The second call replaces the earlier heights; zeros give bars 10 wide and 0 tall.
    panel.setTrackerBars(0, 0, 0, 0);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(panel.trackerBars.getSize(k), sf::Vector2f(10, 0));
}

TEST_F(VisualSignalInterfaceTest, DrawingOrderAndLists)
{
    // The bars first (on top), then the text, the gauges, the tracker bars.
    ASSERT_EQ(panel.drawables.size(), 5u);
    EXPECT_EQ(panel.drawables[0], &panel.verticalBar);
    EXPECT_EQ(panel.drawables[1], &panel.horizontalBar);
    EXPECT_EQ(panel.drawables[2], &panel.text);
    EXPECT_EQ(panel.drawables[3], &panel.gauges);
    EXPECT_EQ(panel.drawables[4], &panel.trackerBars);
    EXPECT_EQ(panel.catchers.size(), 2u);
    // Content stays 600 by 100 although the view is 735 wide.
    EXPECT_EQ(panel.getContentSize(), sf::Vector2u(600, 100));
}

TEST_F(VisualSignalInterfaceTest, NarrowViewScrollsTheContent)
{
    // A 400-wide view is narrower than the 600-wide content, so the horizontal bar appears.
    VisualSignalInterface narrow(sf::Vector2f(400, 100));
    setCounters(statistics, 0, 6144, 0, 0, 0);
    narrow.setVisualSignal(&statistics);
    narrow.update();
    const sf::Image shot = render(narrow, "statistics-narrow");
    // The horizontal bar: track along the bottom 12 rows, thumb 400 x 400 /
    // 600 long at the left.
    const sf::Color track = over(sf::Color(100, 100, 100, 200), windowBackground);
    EXPECT_TRUE(near(shot, 380, 94, track));
    // The thumb is 400 x 400 / 600, about 267 pixels, so x 100 lies on it and x 380 on the bare
    // track.
    EXPECT_TRUE(near(shot, 100, 94, over(sf::Color(142, 142, 142, 200), track)));
    // Drag the thumb to the end: the view shows content x 200 to 600.
    ASSERT_EQ(narrow.catcherAt(10, 94), &narrow.horizontalBar);
    // The move is far past the track's free length, so the offset ends at 600 - 400 = 200, the
    // last position the content allows.
    narrow.horizontalBar.onMouseMove(400, 94);
    narrow.horizontalBar.onMouseRelease(400, 94);
    EXPECT_EQ(narrow.horizontalBar.offset, 200);
}

TEST_F(VisualSignalInterfaceTest, UpdateAllocatesNothingOnceWarm)
{
    panel.setVisualSignal(&statistics);
    setCounters(statistics, 123456, 6144, 98765, 3072, 12);
    // This first update warms the buffers; the counter starts only afterwards, so only the loop's
    // updates are counted.
    panel.update();
    allocations::Counter counter;
    for (int block = 0; block < 200; ++block) {
        // Values change every block, so text length, gauge heights and tracker bars all vary.
        setCounters(statistics, block * 37, 6144 - block, block * 5, 3072 - block, block % 4);
        panel.setTrackerBars(block, block / 2, block / 3, block / 4);
        panel.update();
    }
    EXPECT_EQ(counter.made(), 0u);
}

TEST_F(VisualSignalInterfaceTest, DefaultSizeScreenshot)
{
    setCounters(statistics, 40, 5800, 700, 2500, 3);
    panel.setVisualSignal(&statistics);
    panel.setTrackerBars(45, 20, 60, 8);
    panel.update();
    const sf::Image shot = render(panel, "statistics-default");
    // The text's first line lies left of the gauges.
    unsigned bright = 0;
    // Bright pixels in x 0 to 100 and y 10 to 25 come from the first line of white text.
    for (unsigned x = 0; x < 100; ++x)
        for (unsigned y = 10; y < 25; ++y)
            if (shot.getPixel(x, y).r > 200)
                ++bright;
    EXPECT_GT(bright, 20u);
}

} // namespace
