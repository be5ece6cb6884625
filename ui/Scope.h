// The scope panel: one block as an oscilloscope trace, or as a spectrum of bars.
#pragma once

#include "ui/Interface.h"
#include "ui/ModulableCallbackButton.h"
#include "ui/TexelRuns.h"

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Texture.hpp>

#include <cstdint>

class FFT;
class Signal;

/// Content (samples per block, 100). Draws into an RGBA buffer of W x H
/// pixels (W = 100, H = samples per block) that a sprite shows turned by 90
/// degrees: texture row v (sample or bin v) is the panel column from
/// 2h - v - 1 to 2h - v (h = half the content width, rounded down), so the
/// first sample and the lowest bin are at the right. The picture is redrawn
/// on every second update only; the spectrum's history takes the block on
/// every update, and is transformed only on redraw turns.
/// The "FFT" toggle in the top right switches the display. Main thread only.
class Scope : public Interface
{
public:
    /// The block shown; not owned; null until setSignal.
    Signal* signal;
    /// Owned; exists only in spectrum mode while a block is attached.
    FFT* fft;
    /// W x H RGBA pixels, rows of W; owned (malloc/free); null without a block.
    std::uint8_t* pixels;
    /// RGB of every pixel.
    sf::Color traceColor;
    /// W = content height (100) wide, H = content width high.
    sf::Texture texture;
    /// The panel's dark face, (42, 42, 42, 128).
    sf::RectangleShape background;
    /// Places the picture: the texture turned by 90 degrees.
    sf::Sprite sprite;
    /// What is drawn of the picture: its lit texels, through the sprite's
    /// transform (the same pixels the sprite would show, without sampling
    /// a texture or uploading one).
    TexelRuns lit;
    /// Calls of update since the last redraw.
    std::uint32_t updateCount;
    /// True: spectrum; false: trace.
    bool fftMode;
    ModulableCallbackButton<Scope> fftButton;

    Scope(const sf::Vector2f& viewSize, bool fftMode);
    Scope(const sf::Vector2f& viewSize, Signal* signal, bool fftMode);
    ~Scope() override;

    /// Attaches a block (or none) and rebuilds.
    void setSignal(Signal* s);
    /// Switches the display, rebuilds, and gives the button the mode's look.
    void setFFTMode(bool on);
    bool isFFTMode() const;
    /// Every pixel takes c's RGB and alpha 0.
    void setColor(const sf::Color& c);
    /// With apply: texture row i gets the colour t x color + (1 - t) x
    /// startColor, t = i / H, alpha 0. The next rebuild replaces it.
    void setGradient(const sf::Color& color, const sf::Color& startColor, bool apply);
    /// Bars and, in spectrum mode, the block into the transform's history;
    /// then on every second call the trace or spectrum, shown.
    void update() override;
    /// Flips scope's display; nothing for a null scope.
    static void toggleFFT(Scope* scope);

private:
    /// Frees and remakes the buffer, the texture and, in spectrum mode, the
    /// transform, whose length "FFT/Samples" gives anew each time (beyond
    /// 2^20 capped, with a line on standard error).
    void rebuild();
    void drawTrace(unsigned w, unsigned h);
    void drawSpectrum(unsigned w, unsigned h);
};
