// The statistics panel: the waveform-character counters as text and gauges, and the tracker bars.
#pragma once

#include "ui/Interface.h"
#include "ui/RectangleBatch.h"
#include "ui/TextBuilder.h"

#include <SFML/Graphics/Text.hpp>

class VisualSignal;

/// Content 600 x 100 whatever the block length. Shows "Analyser" with one
/// line per counter, gauges for noise, clean, distord and linear (10 pixels
/// wide, growing up from y = 90 at x 110-120, 140-150, 170-180 and 200-210),
/// and the peak tracker's four statistics as coloured bars at x 290-300,
/// 320-330, 350-360 and 380-390. Heights are not bounded: the view cuts what
/// reaches past the panel. Main thread only.
class VisualSignalInterface : public Interface
{
public:
    /// The counters shown; not owned; null: update does nothing.
    VisualSignal* visualSignal;
    /// globalFont, size 11, at (0, 10).
    sf::Text text;
    /// 0 noise, 1 clean, 2 distord, 3 linear.
    RectangleBatch gauges;
    /// Bar k shows the tracker's statistic k.
    RectangleBatch trackerBars;

    explicit VisualSignalInterface(const sf::Vector2f& viewSize);
    ~VisualSignalInterface() override;

    void setVisualSignal(VisualSignal* signal);
    /// Heights of the four tracker bars, in pixels.
    void setTrackerBars(int a, int b, int c, int d);
    /// Text and gauges from the counters; nothing without a VisualSignal.
    void update() override;

private:
    TextBuilder builder;
};
