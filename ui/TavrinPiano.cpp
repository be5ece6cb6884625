/*
 * Drives the piano panel. update picks one source for the 88 bars each call: a running
 * precomputation's progress wave, the precomputer's row for its current count, or keyValues as the
 * owner left it. With values present and a tracker set, colorKeys then colours the keys or bars
 * from the tracker's records and writes the status line. The constructor lays out both bar slots
 * and keyboard keys once. setKeyboardMode only chooses which batch is drawn.
 */
#include "ui/TavrinPiano.h"

#include "analysis/MountainTracker.h"
#include "analysis/TFTavrinPrecomputer.h"
#include "core/Signal.h"
#include "ui/GlobalFont.h"

#include <SFML/System/Lock.hpp>

#include <cmath>
#include <vector>

namespace
{
const sf::Color orange(255, 127, 39);
const sf::Color darkRed(144, 0, 0);
const sf::Color blue(100, 100, 200);
const sf::Color blackKeyColor(0, 0, 0);
const sf::Color whiteKeyColor(255, 255, 255);

// Resting fill: black for black keys, white for white keys.
sf::Color naturalColor(unsigned key)
{
    return isBlackKey(static_cast<unsigned char>(key)) ? blackKeyColor : whiteKeyColor;
}

// Fill of a held peak: dark red on black keys, blue on white ones.
sf::Color heldColor(unsigned key)
{
    return isBlackKey(static_cast<unsigned char>(key)) ? darkRed : blue;
}

/// White keys in ascending order, then black keys: the keyboard view's
/// drawing order (black keys lie over the white ones they straddle).
std::vector<std::size_t> keyDrawingOrder()
{
    // Holds 88 indices, 52 white keys followed by 36 black keys, each group ascending.
    std::vector<std::size_t> order;
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned k = 0; k < 88; ++k)
            if (isBlackKey(static_cast<unsigned char>(k)) == (pass == 1))
                order.push_back(k);
    return order;
}
} // namespace

bool isBlackKey(unsigned char key)
{
    // Shifts the index so b is the semitone above C: key 0 gives 9 (A, white), key 1 gives 10
    // (black), key 3 gives 0 (C, white), key 4 gives 1 (black).
    const unsigned b = (key + 9u) % 12u;
    return b == 1 || b == 3 || b == 6 || b == 8 || b == 10;
}

TavrinPiano::TavrinPiano(const sf::Vector2f& viewSize)
    : Interface(sf::Vector2u(Signal::size, 100), viewSize), tracker(nullptr), keyValues(nullptr),
      precomputer(nullptr), bars(88), keys(88), text(sf::String(), globalFont, 11),
      keyboardButton(sf::Vector2f(60, 18), "Keyboard", 0), keyboardMode(false),
      samples(Signal::size)
{
    keyboardButton.target = this;
    keyboardButton.setter = &TavrinPiano::setKeyboardMode;
    keyboardButton.getter = &TavrinPiano::isKeyboardMode;
    keyboardButton.setPosition(static_cast<float>(samples) - 65.f, 5.f);

    // Bar k sits at the right end of its slot; with 1024 samples, bar 0 is at x ≈ 11.6 and bar 87
    // at x = 1024.
    for (unsigned k = 0; k < 88; ++k)
        bars.setPosition(k, sf::Vector2f(static_cast<float>(samples * (k + 1)) / 88.f, 85.f));

    // Gives 52 white keys equal steps. With 1024 samples, w = 19 and every key is 17 wide, leaving
    // a 2-pixel gap. White keys start at x = 19 and step by 19. Each black key takes the x of the
    // next white key minus 9, so it straddles the boundary with the white key before it.
    const unsigned w = samples / 52;
    const float width = static_cast<float>(w) - 2.f;
    unsigned x = w;
    for (unsigned k = 0; k < 88; ++k) {
        if (isBlackKey(static_cast<unsigned char>(k))) {
            keys.setPosition(k,
                             sf::Vector2f(static_cast<float>(x) - static_cast<float>(w / 2), 55.f));
            keys.setSize(k, sf::Vector2f(width, 50.f));
            keys.setFillColor(k, blackKeyColor);
        } else {
            keys.setPosition(k, sf::Vector2f(static_cast<float>(x), 85.f));
            keys.setSize(k, sf::Vector2f(width, 80.f));
            x += w;
        }
    }
    keys.setDrawOrder(keyDrawingOrder());

    // With false, this builds the bar view's lists, and the scroll bars are left out from here on.
    setKeyboardMode(keyboardMode);
    text.setPosition(0, 85);
}

TavrinPiano::~TavrinPiano() = default;

void TavrinPiano::setKeyboardMode(bool keyboard)
{
    keyboardMode = keyboard;
    // The scroll bars leave both lists for good; setViewSize still moves the
    // view through them.
    catchers.clear();
    drawables.clear();
    addMouseCatcher(&keyboardButton);
    addDrawable(&text);
    addDrawable(keyboardMode ? &keys : &bars);
}

bool TavrinPiano::isKeyboardMode() const
{
    return keyboardMode;
}

void TavrinPiano::update()
{
    // Leaves a 2-pixel gap between neighbouring bars.
    const float barWidth = static_cast<float>(samples) / 88.f - 2.f;
    if (precomputer && precomputer->running) {
        const unsigned p = precomputer->getCount();
        unsigned t;
        {
            sf::Lock lock(precomputer->mutex);
            t = precomputer->total;
        }
        // Unsigned arithmetic as the count and total are kept: the count
        // never exceeds the total while the worker runs, so n <= 88. A total
        // at the very top of the range would divide by zero: all bars.
        const unsigned n = t + 1 == 0 ? 88 : ((p + 1) * 88) / (t + 1);

        const unsigned shownCount = precomputer->getCount();
        unsigned shownTotal;
        {
            sf::Lock lock(precomputer->mutex);
            shownTotal = precomputer->total;
        }
        builder.clear();
        builder.append(shownCount).append("/").append(shownTotal).append("\n");
        builder.showIn(text);

        // With count 49 of total 99, n = 50 × 88 / 100 = 44: bars 0–43 carry the wave and the next
        // loop flattens bars 44–87.
        for (unsigned k = 0; k < 88 && k < n; ++k) {
            // Phase offsets grow across the keys, from 0 to under 4 and from 0 to under 16
            // radians, so the wave travels along the row. Heights stay within 60 ± 25 pixels.
            const float a = 4.f * k / 88.f;
            const float b = 16.f * k / 88.f;
            const double c1 = precomputer->getCount();
            const double first = 15.0 * std::cos(c1 / 500.0 + a);
            const double c2 = precomputer->getCount();
            const double second = 10.0 * std::sin(c2 / 200.0 + b);
            const double c3 = precomputer->getCount();
            const double height = 60.0 + first + second * std::cos(c3 / 1500.0);
            bars.setSize(k, sf::Vector2f(barWidth, static_cast<float>(height)));
        }
        for (unsigned k = n; k < 88; ++k)
            bars.setSize(k, sf::Vector2f(0, 0));
        return;
    }

    // Points keyValues at row c of the results, 88 floats per row. Once the count reaches the
    // total, or when there are no results, the pointer is cleared. This overwrites whatever the
    // owner set, as long as a precomputer is attached.
    if (precomputer) {
        const unsigned c = precomputer->getCount();
        if (c < precomputer->total && precomputer->results)
            keyValues = precomputer->results + 88u * static_cast<std::size_t>(c);
        else
            keyValues = nullptr;
    }

    // Without values, every bar collapses, and the keys keep their last colours.
    if (!keyValues) {
        for (unsigned k = 0; k < 88; ++k)
            bars.setSize(k, sf::Vector2f(0, 0));
        return;
    }
    if (tracker)
        colorKeys();
    for (unsigned k = 0; k < 88; ++k)
        bars.setSize(k, sf::Vector2f(barWidth, 80.f * keyValues[k]));
}

void TavrinPiano::colorKeys()
{
    if (!tracker || !tracker->mountains)
        return;
    const Mountain* records = tracker->mountains;
    unsigned peaks = 0;
    for (unsigned k = 0; k < 88; ++k) {
        const Mountain& r = records[k];
        if (keyboardMode) {
            // Only the keyboard view requires an age above 1 before a record counts as a peak.
            if (r.active && r.age > 1) {
                ++peaks;
                // Keys are visited in ascending order, so an orange start key above k is
                // recoloured again when its own record comes up later in this loop.
                if (r.moved && k < tracker->count) {
                    keys.setFillColor(k, naturalColor(k));
                    // A start key outside the keyboard has nothing to light.
                    if (r.startKey < 88)
                        keys.setFillColor(r.startKey, orange);
                } else {
                    keys.setFillColor(k, heldColor(k));
                }
            } else {
                keys.setFillColor(k, naturalColor(k));
            }
        } else if (r.active) {
            ++peaks;
            // In the bar view, age and the count limit play no part.
            bars.setFillColor(k, r.moved ? orange : heldColor(k));
        } else {
            bars.setFillColor(k, whiteKeyColor);
        }
    }
    // Writes the number of peaks counted in this view, followed by the tracker's count.
    builder.clear();
    builder.append("peaks: ").append(static_cast<std::uint32_t>(peaks));
    builder.append(" mountains pos: ").append(static_cast<std::uint32_t>(tracker->count));
    builder.append("\n");
    builder.showIn(text);
}
