// Renders a panel into an off-screen target, as the window would, and keeps
// the picture of a failed pixel test for a person to look at.
#pragma once

#include "ui/Interface.h"

#include "tests/ui/SfmlPrint.h"

#include <gtest/gtest.h>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderTexture.hpp>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace panelshots
{

/// The window's clear colour.
const sf::Color windowBackground(42, 42, 42);

/// Source-over blending onto an opaque pixel, as the default render states do.
inline sf::Color over(const sf::Color& src, const sf::Color& dst)
{
    const float a = src.a / 255.f;
    auto mix = [a](sf::Uint8 s, sf::Uint8 d) { return sf::Uint8(s * a + d * (1 - a) + 0.5f); };
    return sf::Color(mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), 255);
}

/// Whether the pixel's colour is within 2 per channel of expected.
inline ::testing::AssertionResult near(const sf::Image& shot, unsigned x, unsigned y,
                                       const sf::Color& expected)
{
    const sf::Color got = shot.getPixel(x, y);
    auto close = [](int a, int b) { return std::abs(a - b) <= 2; };
    if (close(got.r, expected.r) && close(got.g, expected.g) && close(got.b, expected.b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << ::testing::PrintToString(got)
           << ", expected " << ::testing::PrintToString(expected);
}

/// A test fixture with a canvas; every picture it renders is saved under
/// the build folder's test-artefacts/ when the test fails, and under
/// $SONDREL_UI_SNAPSHOTS always.
class PanelShotTest : public ::testing::Test
{
protected:
    /// The panel drawn through its own view onto a target of the view's
    /// size, after the window's clear.
    sf::Image render(const sf::Drawable& panel, const sf::View& view, const std::string& name)
    {
        const sf::Vector2f size = view.getSize();
        const unsigned w = static_cast<unsigned>(size.x), h = static_cast<unsigned>(size.y);
        if (canvas.getSize() != sf::Vector2u(w, h)) {
            EXPECT_TRUE(canvas.create(w, h));
        }
        sf::View placed = view;
        placed.setViewport(sf::FloatRect(0, 0, 1, 1));
        canvas.setView(placed);
        canvas.clear(windowBackground);
        canvas.draw(panel);
        canvas.display();
        sf::Image shot = canvas.getTexture().copyToImage();
        shots.emplace_back(name, shot);
        if (const char* dir = std::getenv("SONDREL_UI_SNAPSHOTS"))
            shot.saveToFile(std::string(dir) + "/" + name + ".png");
        return shot;
    }

    sf::Image render(const Interface& panel, const std::string& name)
    {
        return render(panel, panel.view, name);
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        const std::string dir = std::string(SONDREL_BINARY_DIR) + "/test-artefacts";
        ::mkdir(dir.c_str(), 0755);
        for (const auto& shot : shots) {
            const std::string file = dir + "/" + shot.first + ".png";
            if (shot.second.saveToFile(file))
                std::cout << "kept " << file << std::endl;
        }
    }

    sf::RenderTexture canvas;
    std::vector<std::pair<std::string, sf::Image>> shots;
};

} // namespace panelshots
