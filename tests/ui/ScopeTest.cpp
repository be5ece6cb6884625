// The scope panel: trace and spectrum pixels, the redraw rhythm and the "FFT" toggle.
#include "ui/Scope.h"
#include "analysis/FFT.h"
#include "core/Settings.h"
#include "core/Signal.h"
#include "ui/GlobalFont.h"

#include "tests/ui/AllocationCounter.h"
#include "tests/ui/PanelShots.h"

#include <gtest/gtest.h>

#include <SFML/Window/Context.hpp>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{

using panelshots::near;
using panelshots::over;
using panelshots::windowBackground;

const sf::Color white(255, 255, 255);
const double pi = 3.14159265358979323846;

class ScopeTest : public panelshots::PanelShotTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loadGlobalFont()); }

    void SetUp() override
    {
        ASSERT_TRUE(Signal::setFormat(44100, 60));
        setSetting("FFT/Samples", Variant(4096));
    }

    void TearDown() override
    {
        Signal::setFormat(44100, 60);
        setSetting("FFT/Samples", Variant(4096));
        panelshots::PanelShotTest::TearDown();
    }

    /// Alpha of texture pixel (row i, column u).
    static int alpha(const Scope& s, unsigned i, unsigned u)
    {
        return s.pixels[4 * (static_cast<std::size_t>(i) * 100 + u) + 3];
    }

    /// Opaque pixels at the bottom of texture row i: the spectrum bar's height.
    static int barHeight(const Scope& s, unsigned i)
    {
        int m = 0;
        while (m < 100 && alpha(s, i, 99 - m) == 255)
            ++m;
        return m;
    }

    /// Panel column of texture row v (sample or bin v).
    static int column(unsigned v) { return static_cast<int>(Signal::size / 2 * 2) - 1 - int(v); }
};

TEST_F(ScopeTest, ListsAndGeometry)
{
    Scope scope(sf::Vector2f(735, 100), false);
    EXPECT_EQ(scope.getContentSize(), sf::Vector2u(735, 100));
    ASSERT_EQ(scope.catchers.size(), 3u);
    EXPECT_EQ(scope.catchers[2], &scope.fftButton);
    ASSERT_EQ(scope.drawables.size(), 5u);
    EXPECT_EQ(scope.drawables[2], &scope.fftButton);
    EXPECT_EQ(scope.drawables[3], &scope.lit);
    EXPECT_EQ(scope.drawables[4], &scope.background);
    EXPECT_EQ(scope.fftButton.getPosition(), sf::Vector2f(670, 5));
    EXPECT_EQ(scope.background.getSize(), sf::Vector2f(735, 100));
    EXPECT_EQ(scope.background.getFillColor(), sf::Color(42, 42, 42, 128));
    // No block: no buffer, no transform.
    EXPECT_EQ(scope.pixels, nullptr);
    EXPECT_EQ(scope.fft, nullptr);
    scope.update();
    scope.update();
    EXPECT_EQ(scope.pixels, nullptr);
}

TEST_F(ScopeTest, TraceDotsAndRangeLimits)
{
    Signal block;
    Scope scope(sf::Vector2f(735, 100), false);
    scope.setSignal(&block);
    ASSERT_NE(scope.pixels, nullptr);
    EXPECT_EQ(scope.texture.getSize(), sf::Vector2u(100, 735));
    for (unsigned i = 0; i < 735; ++i)
        block.samples[i] = 0.5f;
    struct Case {
        unsigned sample;
        float value;
        int row; // -1: nothing drawn
    };
    const Case cases[] = {{0, 0.f, 50},     {1, 0.98f, -1},   {2, -1.f, -1},  {3, -0.99f, 1},
                          {4, 0.97f, 98},   {5, 0.5f, 75},    {6, -0.5f, 25}, {7, 0.019f, 50},
                          {8, -0.019f, 50}, {9, -0.021f, 49}, {10, 1.5f, -1}, {11, -3.f, -1}};
    for (const Case& c : cases)
        block.samples[c.sample] = c.value;
    scope.update();
    scope.update();
    for (const Case& c : cases) {
        for (unsigned u = 0; u < 100; ++u) {
            int expected = 0;
            if (c.row >= 0 && int(u) == c.row)
                expected = 255;
            else if (c.row >= 0 && (int(u) == c.row - 1 || int(u) == c.row + 1))
                expected = 120;
            ASSERT_EQ(alpha(scope, c.sample, u), expected)
                << "sample " << c.value << " at row " << u;
        }
    }

    const sf::Image shot = render(scope, "scope-trace-cases");
    // Sample 0 at panel column 733, sample 3 at 730.
    EXPECT_TRUE(near(shot, 733, 50, white));
    EXPECT_TRUE(near(shot, 733, 49, over(sf::Color(255, 255, 255, 120), windowBackground)));
    EXPECT_TRUE(near(shot, 733, 51, over(sf::Color(255, 255, 255, 120), windowBackground)));
    EXPECT_TRUE(near(shot, 733, 52, windowBackground));
    EXPECT_TRUE(near(shot, 730, 1, white));
    EXPECT_TRUE(near(shot, 730, 0, over(sf::Color(255, 255, 255, 120), windowBackground)));
    for (unsigned y = 0; y < 100; ++y)
        EXPECT_TRUE(near(shot, 732, y, windowBackground)) << y;
}

TEST_F(ScopeTest, FirstUpdateOnlyUpdatesTheBars)
{
    Signal block;
    Scope scope(sf::Vector2f(735, 100), false);
    scope.setSignal(&block);
    scope.update();
    // The buffer is untouched, and nothing was uploaded: nothing shows.
    for (unsigned i = 0; i < 735; ++i)
        ASSERT_EQ(alpha(scope, i, 50), 0) << i;
    const sf::Image first = render(scope, "scope-first-update");
    for (unsigned x = 0; x < 660; x += 3)
        ASSERT_TRUE(near(first, x, 50, windowBackground)) << x;
    EXPECT_EQ(scope.updateCount, 1u);

    scope.update();
    EXPECT_EQ(scope.updateCount, 0u);
    const sf::Image second = render(scope, "scope-second-update");
    EXPECT_TRUE(near(second, 100, 50, white));

    // The redraw rhythm: 2nd, 4th, 6th call; odd calls leave the picture.
    block.samples[0] = 0.5f;
    scope.update();
    EXPECT_EQ(alpha(scope, 0, 75), 0);
    scope.update();
    EXPECT_EQ(alpha(scope, 0, 75), 255);
}

TEST_F(ScopeTest, OddWidthPlacementAndExactFit)
{
    {
        // 735 samples, h = 367: row 0 at x 733..734, row 734 at x -1..0, the
        // content column 734..735 shows only the background.
        Signal block;
        Scope scope(sf::Vector2f(735, 100), false);
        scope.setSignal(&block);
        scope.update();
        scope.update();
        const sf::Image shot = render(scope, "scope-odd-width");
        EXPECT_TRUE(near(shot, 733, 50, white));
        EXPECT_TRUE(near(shot, 0, 50, white));
        EXPECT_TRUE(near(shot, 734, 50, windowBackground));
        EXPECT_EQ(scope.sprite.getOrigin(), sf::Vector2f(50, 367));
        EXPECT_EQ(scope.sprite.getPosition(), sf::Vector2f(367, 50));
        EXPECT_EQ(scope.sprite.getRotation(), 90.f);
    }
    {
        // 882 samples: the rows cover x 0..882 exactly, sample 881 at x 0.
        ASSERT_TRUE(Signal::setFormat(44100, 50));
        Signal block;
        Scope scope(sf::Vector2f(882, 100), false);
        scope.setSignal(&block);
        block.samples[0] = 0.5f;
        block.samples[881] = -0.5f;
        scope.update();
        scope.update();
        const sf::Image shot = render(scope, "scope-even-width");
        EXPECT_TRUE(near(shot, 881, 75, white));
        EXPECT_TRUE(near(shot, 881, 50, windowBackground));
        EXPECT_TRUE(near(shot, 0, 25, white));
        EXPECT_TRUE(near(shot, 440, 50, white));
    }
}

TEST_F(ScopeTest, ExtremeSamplesDrawNothingAndStayDefined)
{
    Signal block;
    Scope trace(sf::Vector2f(735, 100), false);
    Scope spectrum(sf::Vector2f(735, 100), true);
    trace.setSignal(&block);
    spectrum.setSignal(&block);
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {1e30f,         -1e30f, inf,   -inf,
                              std::nanf(""), 3e9f,   -3e9f, std::numeric_limits<float>::max()};
    for (unsigned i = 0; i < 735; ++i)
        block.samples[i] = specials[i % 8];
    for (int call = 0; call < 4; ++call) {
        trace.update();
        spectrum.update();
    }
    // NaN truncates to 0: the only dots are those of the NaN samples.
    for (unsigned i = 0; i < 735; ++i)
        for (unsigned u = 0; u < 100; ++u)
            ASSERT_EQ(alpha(trace, i, u), i % 8 == 4 ? (u == 50              ? 255
                                                        : u == 49 || u == 51 ? 120
                                                                             : 0)
                                                     : 0)
                << i << ", " << u;
    // Magnitudes of infinities and NaN give no bars.
    for (unsigned i = 0; i < 735; ++i)
        ASSERT_EQ(barHeight(spectrum, i), 0) << i;
    render(trace, "scope-extremes");
}

/// The spectrum the scope should show, computed in double precision from
/// what the transform was fed: the history of the last N samples as written
/// in storage order, averaged in groups of eight, and the magnitude of each
/// component q of the averages divided by N / 8, at bin 8q.
struct ReferenceSpectrum {
    unsigned n;
    std::vector<double> history;
    unsigned writePos = 0;

    explicit ReferenceSpectrum(unsigned size) : n(size), history(size, 0.0) {}

    void push(const Signal& block)
    {
        for (unsigned i = 0; i < Signal::size; ++i) {
            if (i >= n && n <= Signal::size)
                break;
            history[writePos] = block.samples[i];
            writePos = (writePos + 1) % n;
        }
    }

    double magnitude(unsigned bin) const
    {
        if (bin % 8)
            return 0;
        const unsigned groups = n / 8, q = bin / 8;
        std::complex<double> sum = 0;
        for (unsigned j = 0; j < groups; ++j) {
            double average = 0;
            for (unsigned k = 0; k < 8; ++k)
                average += history[8 * j + k];
            average *= 0.125;
            sum += average * std::polar(1.0, -2 * pi * double(q) * j / groups);
        }
        return std::abs(sum) / groups;
    }

    /// Bar height; boundary is set when the exact height lies so close to a
    /// whole pixel that float rounding may fall either side.
    int height(unsigned bin, bool& boundary) const
    {
        const double exact = std::sqrt(2 * magnitude(bin)) * 100;
        boundary = std::fabs(exact - std::round(exact)) < 1e-3;
        return exact >= 100 ? 100 : static_cast<int>(exact);
    }
};

/// Feeds a tone of the given frequency and amplitude through a spectrum scope
/// for 24 calls (12 redraws), the reference taking every block, redrawn or not.
void playTone(Scope& scope, Signal& block, ReferenceSpectrum& reference, double frequency,
              double amplitude)
{
    for (unsigned call = 0; call < 24; ++call) {
        for (unsigned i = 0; i < Signal::size; ++i) {
            const double t = double(call * Signal::size + i) / Signal::frequency;
            block.samples[i] = static_cast<float>(amplitude * std::sin(2 * pi * frequency * t));
        }
        scope.update();
        reference.push(block);
    }
}

void expectReferenceBars(const Scope& scope, const ReferenceSpectrum& reference, unsigned rows,
                         int (*barHeight)(const Scope&, unsigned))
{
    for (unsigned i = 0; i < rows; ++i) {
        bool boundary = false;
        const int expected = reference.height(i, boundary);
        const int got = barHeight(scope, i);
        if (boundary)
            ASSERT_NEAR(got, expected, 1) << "bin " << i;
        else
            ASSERT_EQ(got, expected) << "bin " << i;
    }
}

TEST_F(ScopeTest, SpectrumOfA420HzTone)
{
    // 420 Hz peaks at bin 8 x 39 = 312 (39 x 44100 / 4096 = 419.9 Hz), at
    // panel column 733 - 312 = 421.
    Signal block;
    Scope scope(sf::Vector2f(735, 100), true);
    scope.setSignal(&block);
    ASSERT_NE(scope.fft, nullptr);
    ASSERT_EQ(scope.fft->size, 4096u);
    ReferenceSpectrum reference(4096);
    playTone(scope, block, reference, 420, 0.5);

    EXPECT_EQ(barHeight(scope, 312), 70);
    expectReferenceBars(scope, reference, 735, barHeight);
    const sf::Image shot = render(scope, "scope-spectrum-420hz");
    EXPECT_TRUE(near(shot, 421, 99, white));
    EXPECT_TRUE(near(shot, 421, 30, white));
    EXPECT_TRUE(near(shot, 421, 29, windowBackground));
    EXPECT_EQ(column(312), 421);
}

TEST_F(ScopeTest, SteadyToneShowsOnePeakAtTheNearestBin)
{
    // The history takes every block, redrawn or not, so a steady tone is
    // transformed unbroken: its tallest bar stands at the bin nearest to it,
    // 8 x round(f x 4096 / 44100). 430.66 Hz (40 x 44100 / 4096) lies on bin
    // 320 and shows nothing else; 440 Hz lies 0.13 of a bin below bin 328
    // (441.4 Hz), and a tone between bins spreads into its neighbours (at
    // most 0.15 of the peak's magnitude beside it, so 0.4 of its height, and
    // less farther out).
    const struct {
        double frequency;
        double besideLimit;  // of the peak's height, one bin either side
        double fartherLimit; // of the peak's height, elsewhere
    } tones[] = {{40 * 44100.0 / 4096, 0.05, 0.05}, {440.0, 0.4, 0.3}};
    for (const auto& tone : tones) {
        const unsigned nearest = 8 * unsigned(std::lround(tone.frequency * 4096 / 44100));
        Signal block;
        Scope scope(sf::Vector2f(735, 100), true);
        scope.setSignal(&block);
        ReferenceSpectrum reference(4096);
        playTone(scope, block, reference, tone.frequency, 0.5);
        expectReferenceBars(scope, reference, 735, barHeight);

        const int peak = barHeight(scope, nearest);
        EXPECT_GE(peak, 60) << tone.frequency;
        for (unsigned i = 0; i < 735; ++i) {
            if (i == nearest)
                continue;
            const double limit =
                i == nearest - 8 || i == nearest + 8 ? tone.besideLimit : tone.fartherLimit;
            ASSERT_LE(barHeight(scope, i), limit * peak)
                << tone.frequency << " Hz, bin " << i << " beside the peak at " << nearest;
        }
        const sf::Image shot = render(scope, "scope-spectrum-steady-tone");
        EXPECT_TRUE(near(shot, column(nearest), 99, white));
        EXPECT_TRUE(near(shot, column(nearest), 100 - peak, white));
        EXPECT_TRUE(near(shot, column(nearest), 99 - peak, windowBackground));
    }
}

TEST_F(ScopeTest, OneKilohertzLiesBeyondTheDrawnBins)
{
    // 735 rows reach bin 734, 91 x 44100 / 4096 = 980 Hz (988 Hz at the
    // row's end); tones of 1000 and 1020 Hz peak high beyond them, at bins
    // 8 x 93 = 744 and 8 x 95 = 760, and only their skirts show.
    const struct {
        double frequency;
        unsigned peak;
    } tones[] = {{1000.0, 744}, {1020.0, 760}};
    for (const auto& tone : tones) {
        const double frequency = tone.frequency;
        Signal block;
        Scope scope(sf::Vector2f(735, 100), true);
        scope.setSignal(&block);
        ReferenceSpectrum reference(4096);
        playTone(scope, block, reference, frequency, 0.5);
        expectReferenceBars(scope, reference, 735, barHeight);
        unsigned peak = 0;
        for (unsigned bin = 0; bin < 2048; bin += 8)
            if (reference.magnitude(bin) > reference.magnitude(peak))
                peak = bin;
        int highest = 0;
        for (unsigned i = 0; i < 735; ++i)
            highest = std::max(highest, barHeight(scope, i));
        bool boundary;
        EXPECT_EQ(peak, tone.peak) << frequency;
        EXPECT_GE(reference.height(peak, boundary), 50) << frequency;
        EXPECT_LT(highest, 30) << frequency;
    }
}

TEST_F(ScopeTest, MagnitudeOfOneEighthGivesHalfHeight)
{
    // A constant block of 0.125 fills the history: bin 0 holds 0.125, and
    // trunc(sqrt(0.25) x 100) = 50: the lower half of panel column 733.
    Signal block;
    block.fill(0.125f);
    Scope scope(sf::Vector2f(735, 100), true);
    scope.setSignal(&block);
    for (int call = 0; call < 24; ++call)
        scope.update();
    EXPECT_EQ(barHeight(scope, 0), 50);
    EXPECT_EQ(barHeight(scope, 8), 0);
    const sf::Image shot = render(scope, "scope-spectrum-dc");
    EXPECT_TRUE(near(shot, 733, 50, white));
    EXPECT_TRUE(near(shot, 733, 99, white));
    EXPECT_TRUE(near(shot, 733, 49, windowBackground));

    // 0.5 and more: full height.
    block.fill(0.6f);
    for (int call = 0; call < 24; ++call)
        scope.update();
    EXPECT_EQ(barHeight(scope, 0), 100);
}

TEST_F(ScopeTest, ShortTransformOnlyFillsTheRightmostColumns)
{
    setSetting("FFT/Samples", Variant(256));
    Signal block;
    Scope scope(sf::Vector2f(735, 100), true);
    scope.setSignal(&block);
    ASSERT_EQ(scope.fft->size, 256u);
    ReferenceSpectrum reference(256);
    // Noise from a fixed sequence: bars in every eighth bin.
    unsigned state = 12345;
    for (unsigned call = 0; call < 8; ++call) {
        for (unsigned i = 0; i < 735; ++i) {
            state = state * 1103515245u + 12345u;
            block.samples[i] = float((state >> 9) % 2001) / 1000.f - 1.f;
        }
        scope.update();
        reference.push(block);
    }
    expectReferenceBars(scope, reference, 256, barHeight);
    unsigned barsShown = 0;
    for (unsigned i = 0; i < 735; ++i) {
        if (i >= 256)
            ASSERT_EQ(barHeight(scope, i), 0) << i;
        else
            barsShown += barHeight(scope, i) > 0;
    }
    EXPECT_GT(barsShown, 10u);
    // Rows 0..255 are panel columns 478..733.
    const sf::Image shot = render(scope, "scope-spectrum-256");
    for (unsigned x = 0; x < 478; ++x)
        ASSERT_TRUE(near(shot, x, 99, windowBackground)) << x;
}

TEST_F(ScopeTest, FftSamplesBelowOneFallBackAndAboveTheCapAreCappedWithOneLine)
{
    // Zero and negative counts are no lengths: the transform's own fallback,
    // 4096 with its line. Beyond 2^20 the scope caps, and says so.
    const struct {
        int setting;
        unsigned size;
        std::string error;
    } cases[] = {
        {0, 4096, "FFT length 0 is not usable, using 4096 samples\n"},
        {-1, 4096, "FFT length -1 is not usable, using 4096 samples\n"},
        {std::numeric_limits<int>::min(), 4096,
         "FFT length -2147483648 is not usable, using 4096 samples\n"},
        {(1 << 20) + 1, 1u << 20, "FFT length 1048577 is too long, using 1048576 samples\n"},
        {std::numeric_limits<int>::max(), 1u << 20,
         "FFT length 2147483647 is too long, using 1048576 samples\n"},
    };
    for (const auto& c : cases) {
        setSetting("FFT/Samples", Variant(c.setting));
        Signal block;
        Scope scope(sf::Vector2f(735, 100), true);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        scope.setSignal(&block);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.error) << c.setting;
        EXPECT_EQ(out, "FFT configuration : " + std::to_string(c.size) + " samples (2^" +
                           (c.size == 4096 ? "12" : "20") + ")\n")
            << c.setting;
        ASSERT_NE(scope.fft, nullptr);
        ASSERT_EQ(scope.fft->size, c.size) << c.setting;
        // The setting is left as the user wrote it.
        EXPECT_EQ(settingInt("FFT/Samples", 4096), c.setting);

        // Bars stand. At 4096, a 430.66 Hz tone at bin 320; at 2^20 the drawn
        // rows reach 3.8 Hz only, and a constant 0.5 over 24 blocks fills
        // 17640 of the 2^20 positions: bin 0 shows 0.5 x 17640 / 2^20, bins
        // near it nearly as much.
        ReferenceSpectrum reference(c.size);
        if (c.size == 4096) {
            playTone(scope, block, reference, 40 * 44100.0 / 4096, 0.5);
            expectReferenceBars(scope, reference, 735, barHeight);
            EXPECT_GE(barHeight(scope, 320), 60) << c.setting;
            const sf::Image shot = render(scope, "scope-spectrum-fallback");
            EXPECT_TRUE(near(shot, column(320), 99, white));
        } else {
            block.fill(0.5f);
            for (unsigned call = 0; call < 24; ++call) {
                scope.update();
                reference.push(block);
            }
            const double dc = 0.5 * 24 * 735 / double(1 << 20);
            EXPECT_EQ(barHeight(scope, 0), int(std::sqrt(2 * dc) * 100)) << c.setting;
            for (unsigned bin : {0u, 8u, 80u, 400u}) {
                bool boundary = false;
                EXPECT_NEAR(barHeight(scope, bin), reference.height(bin, boundary), boundary)
                    << c.setting << ", bin " << bin;
            }
            EXPECT_EQ(barHeight(scope, 1), 0);
            EXPECT_GT(barHeight(scope, 8), 0);
        }
    }
}

TEST_F(ScopeTest, DetachingTheBlockEmptiesThePanel)
{
    Signal block;
    Scope scope(sf::Vector2f(735, 100), true);
    scope.setSignal(&block);
    block.fill(0.3f);
    for (int call = 0; call < 12; ++call)
        scope.update();
    scope.setFFTMode(false);
    scope.update();
    scope.update();
    scope.setSignal(nullptr);
    EXPECT_EQ(scope.pixels, nullptr);
    EXPECT_EQ(scope.fft, nullptr);
    scope.update();
    scope.update();
    const sf::Image shot = render(scope, "scope-detached");
    for (unsigned x = 0; x < 660; x += 2)
        for (unsigned y = 0; y < 100; y += 2)
            ASSERT_TRUE(near(shot, x, y, windowBackground)) << x << ", " << y;
}

TEST_F(ScopeTest, FftToggleRebuildsWithoutResettingTheRhythm)
{
    Signal block;
    Scope scope(sf::Vector2f(735, 100), false);
    scope.setSignal(&block);
    EXPECT_FALSE(scope.isFFTMode());
    EXPECT_EQ(scope.fftButton.background.getFillColor(), scope.fftButton.idleColor);
    scope.update(); // updateCount 1

    // A click at the release on the button (x 670..730, y 5..23).
    ASSERT_EQ(scope.catcherAt(700, 14), &scope.fftButton);
    EXPECT_FALSE(scope.isFFTMode());
    scope.fftButton.onMouseRelease(700, 14);
    EXPECT_TRUE(scope.isFFTMode());
    ASSERT_NE(scope.fft, nullptr);
    EXPECT_EQ(scope.fftButton.background.getFillColor(), scope.fftButton.pressedColor);
    EXPECT_EQ(scope.updateCount, 1u);
    // The next call is a redraw turn already.
    block.fill(0.125f);
    scope.update();
    EXPECT_EQ(scope.updateCount, 0u);
    EXPECT_GT(barHeight(scope, 0), 0);

    Scope::toggleFFT(&scope);
    EXPECT_FALSE(scope.isFFTMode());
    EXPECT_EQ(scope.fft, nullptr);
    Scope::toggleFFT(nullptr);
}

TEST_F(ScopeTest, ColourAndGradient)
{
    Signal block;
    Scope scope(sf::Vector2f(735, 100), false);
    scope.setColor(sf::Color(1, 2, 3)); // no buffer yet
    EXPECT_EQ(scope.traceColor, sf::Color(1, 2, 3));
    scope.setSignal(&block);
    scope.setColor(sf::Color(200, 100, 50));
    EXPECT_EQ(scope.pixels[0], 200);
    EXPECT_EQ(scope.pixels[4 * 734 * 100 + 2], 50);
    EXPECT_EQ(scope.pixels[3], 0);

    scope.setGradient(sf::Color(255, 0, 0), sf::Color(0, 0, 255), false);
    EXPECT_EQ(scope.traceColor, sf::Color(200, 100, 50));
    scope.setGradient(sf::Color(255, 0, 0), sf::Color(0, 0, 255), true);
    EXPECT_EQ(scope.traceColor, sf::Color(255, 0, 0));
    // Row 0 has the start colour, row i the mix at t = i / 735.
    EXPECT_EQ(scope.pixels[0], 0);
    EXPECT_EQ(scope.pixels[2], 255);
    const std::size_t row = 4 * 367 * 100;
    const float t = 367.f / 735.f;
    EXPECT_EQ(scope.pixels[row], static_cast<int>(std::trunc(t * 255)));
    EXPECT_EQ(scope.pixels[row + 2], static_cast<int>(std::trunc((1 - t) * 255)));
    scope.update();
    scope.update();
    render(scope, "scope-gradient");
}

TEST_F(ScopeTest, UpdateAllocatesNothingOnceWarm)
{
    // As in the program, a GL context is active on this thread: the window's.
    sf::Context context;
    Signal block;
    Scope trace(sf::Vector2f(735, 100), false);
    Scope spectrum(sf::Vector2f(735, 100), true);
    trace.setSignal(&block);
    spectrum.setSignal(&block);
    for (int call = 0; call < 4; ++call) {
        trace.update();
        spectrum.update();
    }
    allocations::Counter counter;
    for (int call = 0; call < 40; ++call) {
        for (unsigned i = 0; i < 735; ++i)
            block.samples[i] = std::sin(0.01f * (i + 735 * call));
        trace.update();
        spectrum.update();
    }
    // Nothing is uploaded, and the runs fit the room kept at the start.
    EXPECT_EQ(counter.made(), 0u);
}

TEST_F(ScopeTest, DefaultSizeScreenshots)
{
    Signal block;
    Scope trace(sf::Vector2f(735, 100), false);
    Scope spectrum(sf::Vector2f(735, 100), true);
    trace.setSignal(&block);
    spectrum.setSignal(&block);
    for (unsigned call = 0; call < 24; ++call) {
        for (unsigned i = 0; i < 735; ++i) {
            const double t = double(call * 735 + i) / 44100;
            block.samples[i] =
                float(0.4 * std::sin(2 * pi * 120 * t) + 0.2 * std::sin(2 * pi * 540 * t) +
                      0.1 * std::sin(2 * pi * 900 * t));
        }
        trace.update();
        spectrum.update();
    }
    const sf::Image a = render(trace, "scope-default-trace");
    const sf::Image b = render(spectrum, "scope-default-spectrum");
    // 120 Hz: bin 8 x 11 = 88 at column 645 rises above mid-height.
    EXPECT_TRUE(near(b, 645, 60, white));
    EXPECT_TRUE(near(a, 733, 50, white)); // the first sample is 0
}

} // namespace
