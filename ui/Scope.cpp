#include "ui/Scope.h"

#include "analysis/FFT.h"
#include "core/Settings.h"
#include "core/Signal.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
/// Longest transform a scope asks for: 2^20 points already keep 24 seconds
/// of history at 44.1 kHz, in 32 MiB of arrays; a setting beyond it is
/// capped, with a line, rather than left to exhaust memory.
const int longestTransform = 1 << 20;

/// trunc(value), pinned to the int range, NaN giving 0: samples of float
/// files reach far beyond [-1, 1], up to infinities, and converting those
/// directly is undefined.
int saturatedTrunc(double value)
{
    if (value != value)
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(std::trunc(value));
}
} // namespace

Scope::Scope(const sf::Vector2f& viewSize, bool fftMode) : Scope(viewSize, nullptr, fftMode) {}

Scope::Scope(const sf::Vector2f& viewSize, Signal* signal, bool fftMode)
    : Interface(sf::Vector2u(Signal::size, 100), viewSize), signal(signal), fft(nullptr),
      pixels(nullptr), traceColor(255, 255, 255, 255),
      background(sf::Vector2f(static_cast<float>(Signal::size), 100.f)), updateCount(0),
      fftMode(fftMode), fftButton(sf::Vector2f(60, 18), "FFT", 0)
{
    background.setFillColor(sf::Color(42, 42, 42, 128));
    fftButton.target = this;
    fftButton.setter = &Scope::setFFTMode;
    fftButton.getter = &Scope::isFFTMode;
    fftButton.setPosition(static_cast<float>(Signal::size) - 65.f, 5.f);
    addMouseCatcher(&fftButton);
    addDrawable(&lit);
    addDrawable(&background);
    setFFTMode(fftMode);
}

Scope::~Scope()
{
    std::free(pixels);
    delete fft;
}

void Scope::setSignal(Signal* s)
{
    signal = s;
    rebuild();
}

void Scope::setFFTMode(bool on)
{
    fftMode = on;
    rebuild();
    if (on)
        fftButton.activate();
    else
        fftButton.deactivate();
}

bool Scope::isFFTMode() const
{
    return fftMode;
}

void Scope::setColor(const sf::Color& c)
{
    traceColor = c;
    if (!pixels)
        return;
    const sf::Vector2u size = texture.getSize();
    const std::size_t count = static_cast<std::size_t>(size.x) * size.y;
    for (std::size_t p = 0; p < count; ++p) {
        std::uint8_t* px = pixels + 4 * p;
        px[0] = c.r;
        px[1] = c.g;
        px[2] = c.b;
        px[3] = 0;
    }
}

void Scope::setGradient(const sf::Color& color, const sf::Color& startColor, bool apply)
{
    if (!apply)
        return;
    traceColor = color;
    if (!pixels)
        return;
    const sf::Vector2u size = texture.getSize();
    auto mix = [](float t, sf::Uint8 to, sf::Uint8 from) {
        return static_cast<std::uint8_t>(std::trunc(t * to + (1.f - t) * from));
    };
    for (unsigned i = 0; i < size.y; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(size.y);
        const std::uint8_t r = mix(t, color.r, startColor.r), g = mix(t, color.g, startColor.g),
                           b = mix(t, color.b, startColor.b);
        std::uint8_t* row = pixels + 4 * static_cast<std::size_t>(i) * size.x;
        for (unsigned u = 0; u < size.x; ++u) {
            row[4 * u] = r;
            row[4 * u + 1] = g;
            row[4 * u + 2] = b;
            row[4 * u + 3] = 0;
        }
    }
}

void Scope::toggleFFT(Scope* scope)
{
    if (scope)
        scope->setFFTMode(!scope->isFFTMode());
}

void Scope::rebuild()
{
    std::free(pixels);
    pixels = nullptr;
    delete fft;
    fft = nullptr;
    if (!signal) {
        // Without a block the panel shows no picture.
        sprite.setTextureRect(sf::IntRect());
        lit.build(nullptr, 0, 0);
        return;
    }
    if (fftMode) {
        int n = settingInt("FFT/Samples", 4096);
        if (n > longestTransform) {
            std::cerr << "FFT length " << n << " is too long, using " << longestTransform
                      << " samples" << std::endl;
            n = longestTransform;
        }
        // Zero and negative counts are no lengths: the transform falls back
        // to its default and says so.
        fft = new FFT(static_cast<unsigned>(n));
    }
    texture.create(contentHeight, contentWidth);
    const sf::Vector2u size = texture.getSize();
    pixels = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size.x) * size.y * 4));
    setColor(traceColor);
    sprite.setTexture(texture, true);
    sprite.setOrigin(static_cast<float>(contentHeight / 2), static_cast<float>(contentWidth / 2));
    sprite.setPosition(static_cast<float>(contentWidth / 2), static_cast<float>(contentHeight / 2));
    sprite.setRotation(90);
    // Nothing is shown until the first redraw; a trace lights three texels
    // a row, a spectrum one run.
    lit.transform = sprite.getTransform();
    lit.reserve(3 * static_cast<std::size_t>(size.y));
    lit.build(nullptr, 0, 0);
}

void Scope::update()
{
    Interface::update();
    // The spectrum's history takes every block, redrawn or not: fed only on
    // redraw turns it would join blocks that are not adjacent and show a
    // steady tone beside its frequency. Only the transform waits for a redraw.
    if (fft && signal)
        fft->pushHistory(*signal);
    if (!pixels)
        return;
    const std::uint32_t k = updateCount;
    updateCount = k + 1;
    if (k == 0)
        return;
    if (!signal)
        return;
    updateCount = 0;

    const sf::Vector2u size = texture.getSize();
    const std::size_t count = static_cast<std::size_t>(size.x) * size.y;
    for (std::size_t p = 0; p < count; ++p)
        pixels[4 * p + 3] = 0;

    if (!fftMode) {
        drawTrace(size.x, size.y);
    } else {
        if (!fft)
            return;
        drawSpectrum(size.x, size.y);
    }
    lit.build(pixels, size.x, size.y);
}

void Scope::drawTrace(unsigned w, unsigned h)
{
    const unsigned n = Signal::size < h ? Signal::size : h;
    const float half = static_cast<float>(w) * 0.5f;
    const int mid = static_cast<int>(w / 2);
    for (unsigned i = 0; i < n; ++i) {
        const float product = half * signal->samples[i];
        const int v = saturatedTrunc(product);
        // v + 1 < mid, written so that v at the top of the range cannot overflow.
        if (v > -mid && v < mid - 1) {
            std::uint8_t* row = pixels + 4 * static_cast<std::size_t>(i) * w;
            row[4 * (mid + v) + 3] = 255;
            row[4 * (mid + v + 1) + 3] = 120;
            row[4 * (mid + v - 1) + 3] = 120;
        }
    }
}

void Scope::drawSpectrum(unsigned w, unsigned h)
{
    fft->transformHistory();
    fft->computeMagnitudes();
    const unsigned n = fft->size < h ? fft->size : h;
    const int width = static_cast<int>(w);
    for (unsigned i = 0; i < n; ++i) {
        int m = saturatedTrunc(std::sqrt(2.0 * static_cast<double>(fft->magnitudes[i])) * w);
        if (m < 0)
            m = 0;
        if (m > width)
            m = width;
        std::uint8_t* row = pixels + 4 * static_cast<std::size_t>(i) * w;
        for (int u = width - m; u < width; ++u)
            row[4 * u + 3] = 255;
    }
}
