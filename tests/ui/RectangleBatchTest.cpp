// Batched level rectangles against the same shapes drawn one by one.
#include "ui/RectangleBatch.h"

#include "tests/ui/PanelShots.h"

#include <gtest/gtest.h>

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/View.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// One rectangle given by its bottom-right corner, since both drawings below extend it left and up
// from position.
struct Rect {
    sf::Vector2f position, size;
    sf::Color color;
};

/// The reference: one sf::RectangleShape per rectangle, turned by 180
/// degrees, drawn in list order.
struct OneByOne : sf::Drawable {
    std::vector<sf::RectangleShape> shapes;
    explicit OneByOne(const std::vector<Rect>& rects)
    {
        for (const Rect& r : rects) {
            sf::RectangleShape s(r.size);
            // Turned 180 degrees about its origin, a shape at (x, y) of size (w, h) covers x -
            // w..x and y - h..y; a negative height therefore reaches below y.
            s.setRotation(180);
            s.setPosition(r.position);
            s.setFillColor(r.color);
            shapes.push_back(s);
        }
    }
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override
    {
        for (const auto& s : shapes)
            target.draw(s, states);
    }
};

// Sets every index of a batch sized to the list; the tests expect it to draw in index order unless
// setDrawOrder says otherwise.
RectangleBatch batchOf(const std::vector<Rect>& rects)
{
    RectangleBatch b(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        b.setPosition(i, rects[i].position);
        b.setSize(i, rects[i].size);
        b.setFillColor(i, rects[i].color);
    }
    return b;
}

class RectangleBatchTest : public panelshots::PanelShotTest
{
protected:
    const sf::View view{sf::FloatRect(0, 0, 735, 100)};

    // Compares every pixel exactly; the count rises only for a differing pixel, so the first five
    // get their own failure and the total is checked at the end. Both pictures are named so that a
    // failed run keeps them.
    void expectSamePixels(const sf::Drawable& a, const sf::Drawable& b, const char* name)
    {
        const sf::Image one = render(a, view, std::string(name) + "-reference");
        const sf::Image two = render(b, view, std::string(name) + "-batch");
        unsigned differing = 0;
        for (unsigned x = 0; x < 735; ++x)
            for (unsigned y = 0; y < 100; ++y)
                if (one.getPixel(x, y) != two.getPixel(x, y) && ++differing <= 5)
                    ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is "
                                  << ::testing::PrintToString(two.getPixel(x, y)) << " batched, "
                                  << ::testing::PrintToString(one.getPixel(x, y)) << " one by one";
        EXPECT_EQ(differing, 0u) << name;
    }
};

TEST_F(RectangleBatchTest, PianoBarsMatchShapesDrawnOneByOne)
{
    // The piano's 88 bars at 735 samples per block: slots of 735/88 pixels,
    // so right edges fall on fractions, one of them (bar 43) on a pixel centre.
    std::vector<Rect> rects;
    for (int k = 0; k < 88; ++k) {
        const float height = 80.f * std::fabs(std::sin(0.37f * k)) + 0.25f * (k % 3);
        // Bar k's right edge is 735(k + 1) / 88 and its width leaves a 2-pixel gap; for k = 43 the
        // edge is 735 x 44 / 88 = 367.5. The k % 3 term adds quarter pixels so tops fall on
        // fractions too.
        rects.push_back({sf::Vector2f(735.f * (k + 1) / 88.f, 85.f),
                         sf::Vector2f(735.f / 88.f - 2.f, height),
                         k % 2 ? sf::Color(255, 127, 39) : sf::Color::White});
    }
    const OneByOne reference(rects);
    const RectangleBatch batch = batchOf(rects);
    expectSamePixels(reference, batch, "batch-bars");
}

TEST_F(RectangleBatchTest, KeyboardMatchesWhiteThenBlackKeys)
{
    // White keys 14 wide in steps of 14, black keys straddling them, drawn
    // after every white key, in half-transparent colours so any change of
    // overlap order would show.
    std::vector<Rect> whites, blacks;
    float x = 14;
    for (int k = 0; k < 88; ++k) {
        // Values 1, 3, 6, 8 and 10 of each twelve make the black keys: k = 0 gives 9, white; k = 1
        // gives 10, black.
        const int b = (k + 9) % 12;
        if (b == 1 || b == 3 || b == 6 || b == 8 || b == 10) {
            blacks.push_back(
                {sf::Vector2f(x - 7, 55), sf::Vector2f(12, 50), sf::Color(144, 0, 0, 180)});
        } else {
            whites.push_back(
                {sf::Vector2f(x, 85), sf::Vector2f(12, 80), sf::Color(100, 100, 200, 200)});
            x += 14;
        }
    }
    // Every white key precedes every black one, so the batch must keep list order for the blacks
    // to lie on top.
    std::vector<Rect> all = whites;
    all.insert(all.end(), blacks.begin(), blacks.end());
    const OneByOne reference(all);
    const RectangleBatch batch = batchOf(all);
    expectSamePixels(reference, batch, "batch-keys");
}

TEST_F(RectangleBatchTest, DrawOrderPutsLaterRectanglesOnTop)
{
    const std::vector<Rect> rects = {
        {sf::Vector2f(100, 80), sf::Vector2f(60, 60), sf::Color(255, 0, 0, 128)},
        {sf::Vector2f(130, 90), sf::Vector2f(60, 60), sf::Color(0, 0, 255, 128)},
    };
    RectangleBatch batch = batchOf(rects);
    // Index 1 is drawn first, putting the red one on top, which is what the reversed reference
    // list draws.
    ASSERT_TRUE(batch.setDrawOrder({1, 0}));
    // Colours and geometry stay with their index.
    EXPECT_EQ(batch.getFillColor(0), sf::Color(255, 0, 0, 128));
    EXPECT_EQ(batch.getSize(1), sf::Vector2f(60, 60));
    const OneByOne reference({rects[1], rects[0]});
    expectSamePixels(reference, batch, "batch-order");

    // A repeated index, a list of the wrong length and an index past the end are each refused.
    EXPECT_FALSE(batch.setDrawOrder({0, 0}));
    EXPECT_FALSE(batch.setDrawOrder({0}));
    EXPECT_FALSE(batch.setDrawOrder({0, 2}));
}

TEST_F(RectangleBatchTest, NegativeHugeAndNanSizes)
{
    // A negative height grows downward; a huge one covers the whole panel
    // height; NaN draws nothing.
    std::vector<Rect> rects = {
        {sf::Vector2f(300, 50), sf::Vector2f(10, -20), sf::Color::White},
        {sf::Vector2f(330, 90), sf::Vector2f(10, 2.1e9f), sf::Color::White},
        {sf::Vector2f(360, 90), sf::Vector2f(10, std::numeric_limits<float>::infinity()),
         sf::Color::White},
        {sf::Vector2f(390, 90), sf::Vector2f(10, std::nanf("")), sf::Color::White},
    };
    const RectangleBatch batch = batchOf(rects);
    const sf::Image shot = render(batch, view, "batch-extremes");
    const sf::Color bg = panelshots::windowBackground;
    // The -20 height makes the first rectangle cover y 50..70, below its corner, so y 60 is white
    // and y 45 is not.
    EXPECT_TRUE(panelshots::near(shot, 295, 60, sf::Color::White));
    EXPECT_TRUE(panelshots::near(shot, 295, 45, bg));
    // 2.1e9 and infinity both reach past the top of the view, while the corner at y 90 still
    // bounds them below.
    EXPECT_TRUE(panelshots::near(shot, 325, 0, sf::Color::White));
    EXPECT_TRUE(panelshots::near(shot, 325, 89, sf::Color::White));
    EXPECT_TRUE(panelshots::near(shot, 325, 95, bg));
    EXPECT_TRUE(panelshots::near(shot, 355, 0, sf::Color::White));
    // The NaN-sized rectangle at x 380..390 leaves its whole column the background.
    for (unsigned y = 0; y < 100; ++y)
        EXPECT_TRUE(panelshots::near(shot, 385, y, bg)) << y;
}

} // namespace
