#include "ui/VisualSignalInterface.h"

#include "analysis/VisualSignal.h"
#include "ui/GlobalFont.h"

#include <cstdint>

namespace
{
const sf::Color trackerColors[4] = {sf::Color(221, 23, 23), sf::Color(50, 126, 54),
                                    sf::Color(4, 133, 170), sf::Color(233, 136, 39)};

/// numerator x counter / divisor, truncated toward zero; in 64 bits, so a
/// counter set far out of its range cannot overflow the product.
float gaugeHeight(std::int32_t counter, std::int64_t numerator, std::int64_t divisor)
{
    return static_cast<float>(counter * numerator / divisor);
}
} // namespace

VisualSignalInterface::VisualSignalInterface(const sf::Vector2f& viewSize)
    : Interface(sf::Vector2u(600, 100), viewSize), visualSignal(nullptr),
      text(sf::String(), globalFont, 11), gauges(4), trackerBars(4)
{
    for (std::size_t k = 0; k < 4; ++k) {
        gauges.setPosition(k, sf::Vector2f(120.f + 30.f * k, 90.f));
        trackerBars.setPosition(k, sf::Vector2f(300.f + 30.f * k, 90.f));
        trackerBars.setFillColor(k, trackerColors[k]);
    }
    text.setPosition(0, 10);
    addDrawable(&text);
    addDrawable(&gauges);
    // After the gauges, so the tracker's statistics are seen; none of these
    // shapes overlap, so the order among them changes no pixel.
    addDrawable(&trackerBars);
}

VisualSignalInterface::~VisualSignalInterface() = default;

void VisualSignalInterface::setVisualSignal(VisualSignal* signal)
{
    visualSignal = signal;
}

void VisualSignalInterface::setTrackerBars(int a, int b, int c, int d)
{
    const int heights[4] = {a, b, c, d};
    for (std::size_t k = 0; k < 4; ++k)
        trackerBars.setSize(k, sf::Vector2f(10.f, static_cast<float>(heights[k])));
}

void VisualSignalInterface::update()
{
    if (!visualSignal)
        return;
    const VisualSignal& s = *visualSignal;
    builder.clear();
    builder.append("Analyser\n");
    builder.append("noise: ").append(s.noise).append("\n");
    builder.append("clean: ").append(s.clean).append("\n");
    builder.append("distord: ").append(s.distord).append("\n");
    builder.append("linear: ").append(s.linear).append("\n");
    builder.append("triangles: ").append(s.triangles).append("\n");
    builder.showIn(text);

    gauges.setSize(0, sf::Vector2f(10.f, gaugeHeight(s.noise, 1, 200)));
    gauges.setSize(1, sf::Vector2f(10.f, gaugeHeight(s.clean, 80, 6144)));
    gauges.setSize(2, sf::Vector2f(10.f, gaugeHeight(s.distord, 1, 250)));
    gauges.setSize(3, sf::Vector2f(10.f, gaugeHeight(s.linear, 80, 3072)));
}
