// The piano panel: 88 key magnitudes as bars or as a keyboard coloured by the tracked peaks.
#pragma once

#include "ui/Interface.h"
#include "ui/ModulableCallbackButton.h"
#include "ui/RectangleBatch.h"
#include "ui/TextBuilder.h"

#include <SFML/Graphics/Text.hpp>

class MountainTracker;
class TFTavrinPrecomputer;

/// Whether key (0 = A0 to 87 = C8) is a black key of the piano.
bool isBlackKey(unsigned char key);

/// Content (S, 100), S being the samples per block when the panel is built.
/// Bar view: bar k stands in the k-th of 88 equal slots, rising from y = 85
/// by 80 x the key's magnitude. Keyboard view: 52 white keys of S / 52
/// pixels and 36 black keys over them. Both views show a status line at
/// (0, 85) and the "Keyboard" toggle at (S - 65, 5). While a precomputation
/// runs, the bars show a moving wave whose width grows with its progress.
/// The panel's two scroll bars are taken out of both lists at construction,
/// so it is never scrolled. Main thread only.
class TavrinPiano : public Interface
{
public:
    /// Records to colour from; not owned; null: no colouring, no peaks line.
    MountainTracker* tracker;
    /// The 88 magnitudes shown, key 0 first; not owned; null: nothing shown.
    const float* keyValues;
    /// Precomputation to follow; not owned; null: live values.
    TFTavrinPrecomputer* precomputer;
    /// One bar per key, in key order, drawn as one batch.
    RectangleBatch bars;
    /// One key shape per key, in key order; drawn white keys first, then
    /// black keys, as one batch.
    RectangleBatch keys;
    /// Status line: globalFont, size 11, at (0, 85).
    sf::Text text;
    ModulableCallbackButton<TavrinPiano> keyboardButton;
    /// False: bar view; true: keyboard view.
    bool keyboardMode;

    explicit TavrinPiano(const sf::Vector2f& viewSize);
    ~TavrinPiano() override;

    /// Selects the view and rebuilds both lists: the button, the text, then
    /// the view's shapes.
    void setKeyboardMode(bool keyboard);
    bool isKeyboardMode() const;
    /// The per-block refresh: progress wave, precomputed row or live values.
    void update() override;
    /// Colours the current view's shapes from the tracker's records and
    /// writes the peaks line; only with a tracker.
    void colorKeys();

private:
    /// The block length the panel was built for.
    unsigned samples;
    TextBuilder builder;
};
