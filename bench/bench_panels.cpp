// Per-frame cost of each panel (update and draw) under software OpenGL, with its draw calls and
// uploads.
#include "analysis/MountainTracker.h"
#include "analysis/VisualSignal.h"
#include "bench/QuietOutput.h"
#include "core/Settings.h"
#include "core/Signal.h"
#include "ui/GlobalFont.h"
#include "ui/RectangleBatch.h"
#include "ui/Scope.h"
#include "ui/TavrinPiano.h"
#include "ui/VisualSignalInterface.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Clock.hpp>
#include <SFML/Window/Event.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

// The graphics library's draw calls and texture uploads, counted on their way
// to the GL driver. The program exports these, so they are found first.
namespace
{
unsigned long drawCalls = 0;
unsigned long uploads = 0;

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" {
void glDrawArrays(unsigned mode, int first, int count)
{
    static const auto next = real<void (*)(unsigned, int, int)>("glDrawArrays");
    ++drawCalls;
    next(mode, first, count);
}

void glTexSubImage2D(unsigned target, int level, int x, int y, int w, int h, unsigned format,
                     unsigned type, const void* pixels)
{
    static const auto next =
        real<void (*)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*)>(
            "glTexSubImage2D");
    ++uploads;
    next(target, level, x, y, w, h, format, type, pixels);
}
}

namespace
{

const double pi = 3.14159265358979323846;

/// The window's size at the default block length, 735 + 40 by 460; panels
/// stacked 100 pixels high from y = 30, 20 pixels in.
struct Canvas {
    sf::RenderTexture target;
    Canvas()
    {
        if (!target.create(775, 460))
            std::fprintf(stderr, "no render texture\n");
    }
    void place(Interface& panel, unsigned slot)
    {
        panel.setViewSize(735, 100);
        panel.view.setViewport(
            sf::FloatRect(20.f / 775, (30.f + 100.f * slot) / 460, 735.f / 775, 100.f / 460));
    }
    void frame(const std::vector<Interface*>& panels)
    {
        target.clear(sf::Color(42, 42, 42));
        for (Interface* panel : panels) {
            target.setView(panel->view);
            target.draw(*panel);
        }
        target.display();
    }
};

/// One block of a chord that changes slowly from block to block.
void fillBlock(Signal& block, unsigned frame)
{
    for (unsigned i = 0; i < Signal::size; ++i) {
        const double t = double(frame * Signal::size + i) / Signal::frequency;
        block.samples[i] = float(0.4 * std::sin(2 * pi * 220 * t) +
                                 0.2 * std::sin(2 * pi * 660 * t + 0.1 * frame) +
                                 0.1 * std::sin(2 * pi * 1320 * t));
    }
}

/// 88 key values with a few moving peaks, and the tracker that follows them.
void fillKeys(float* values, unsigned frame)
{
    for (unsigned k = 0; k < 88; ++k) {
        const double a = std::sin(0.21 * k + 0.05 * frame), b = std::sin(0.05 * k - 0.02 * frame);
        values[k] = float(0.5 * a * a * b * b);
    }
}

void report(benchmark::State& state, unsigned long calls, unsigned long uploaded)
{
    const double frames = double(state.iterations());
    state.counters["draw_calls"] = double(calls) / frames;
    state.counters["uploads"] = double(uploaded) / frames;
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    loadGlobalFont();
    Signal::setFormat(44100, 60);
    setSetting("FFT/Samples", Variant(4096));
}

/// The frame every panel figure includes: the clear, one pixel drawn (so the
/// rasteriser really runs the clear) and the flush.
void BM_EmptyFrame(benchmark::State& state)
{
    setUp();
    Canvas canvas;
    sf::RectangleShape dot(sf::Vector2f(1, 1));
    drawCalls = uploads = 0;
    for (auto _ : state) {
        canvas.target.clear(sf::Color(42, 42, 42));
        canvas.target.draw(dot);
        canvas.target.display();
    }
    report(state, drawCalls, uploads);
}

/// The panels' own work per block, without drawing: what the main thread
/// spends in update.
void BM_UpdateOnly(benchmark::State& state)
{
    setUp();
    QuietOutput quiet;
    Signal block;
    VisualSignal statistics;
    MountainTracker tracker;
    float values[88];
    Scope trace(sf::Vector2f(735, 100), false), spectrum(sf::Vector2f(735, 100), true);
    trace.setSignal(&block);
    spectrum.setSignal(&block);
    TavrinPiano piano(sf::Vector2f(735, 100));
    piano.tracker = &tracker;
    piano.keyValues = values;
    VisualSignalInterface panel(sf::Vector2f(735, 100));
    panel.setVisualSignal(&statistics);
    fillBlock(block, 0);
    fillKeys(values, 0);
    statistics.analyse(block);
    tracker.update(true, true, values);
    const int which = static_cast<int>(state.range(0));
    unsigned frame = 0;
    for (auto _ : state) {
        // New data every block, as when playing; its making is not timed.
        state.PauseTiming();
        fillBlock(block, frame);
        fillKeys(values, frame);
        statistics.analyse(block);
        tracker.update(true, true, values);
        ++frame;
        state.ResumeTiming();
        switch (which) {
        case 0:
            trace.update();
            break;
        case 1:
            spectrum.update();
            break;
        case 2:
            piano.update();
            break;
        default:
            panel.setTrackerBars(tracker.stat0, tracker.stat1, tracker.stat2, tracker.stat3);
            panel.update();
            break;
        }
    }
    static const char* const names[] = {"trace", "spectrum", "piano", "statistics"};
    state.SetLabel(names[which]);
}

void BM_Scope(benchmark::State& state)
{
    setUp();
    QuietOutput quiet;
    const bool spectrum = state.range(0) != 0;
    Canvas canvas;
    Signal block;
    Scope scope(sf::Vector2f(735, 100), spectrum);
    scope.setSignal(&block);
    canvas.place(scope, 0);
    unsigned frame = 0;
    drawCalls = uploads = 0;
    for (auto _ : state) {
        fillBlock(block, frame++);
        scope.update();
        canvas.frame({&scope});
    }
    report(state, drawCalls, uploads);
}

void BM_StatisticsPanel(benchmark::State& state)
{
    setUp();
    Canvas canvas;
    Signal block;
    VisualSignal statistics;
    VisualSignalInterface panel(sf::Vector2f(735, 100));
    panel.setVisualSignal(&statistics);
    canvas.place(panel, 3);
    unsigned frame = 0;
    drawCalls = uploads = 0;
    for (auto _ : state) {
        fillBlock(block, frame);
        statistics.analyse(block);
        panel.setTrackerBars(int(frame % 40), 10, int(frame % 7), 3);
        panel.update();
        canvas.frame({&panel});
        ++frame;
    }
    report(state, drawCalls, uploads);
}

void BM_Piano(benchmark::State& state)
{
    setUp();
    Canvas canvas;
    float values[88];
    MountainTracker tracker;
    TavrinPiano piano(sf::Vector2f(735, 100));
    piano.tracker = &tracker;
    piano.keyValues = values;
    piano.setKeyboardMode(state.range(0) != 0);
    canvas.place(piano, 2);
    unsigned frame = 0;
    drawCalls = uploads = 0;
    for (auto _ : state) {
        fillKeys(values, frame++);
        tracker.update(true, true, values);
        piano.update();
        canvas.frame({&piano});
    }
    report(state, drawCalls, uploads);
}

/// The same 88 bars as separate rectangle shapes drawn one by one: what the
/// piano's bar view would cost without batching.
void BM_PianoBarsOneByOne(benchmark::State& state)
{
    setUp();
    Canvas canvas;
    float values[88];
    std::vector<sf::RectangleShape> bars(88);
    for (unsigned k = 0; k < 88; ++k) {
        bars[k].setRotation(180);
        bars[k].setPosition(735.f * (k + 1) / 88.f, 85.f);
    }
    sf::View view(sf::FloatRect(0, 0, 735, 100));
    view.setViewport(sf::FloatRect(20.f / 775, 230.f / 460, 735.f / 775, 100.f / 460));
    unsigned frame = 0;
    drawCalls = uploads = 0;
    for (auto _ : state) {
        fillKeys(values, frame++);
        for (unsigned k = 0; k < 88; ++k)
            bars[k].setSize(sf::Vector2f(735.f / 88.f - 2.f, 80.f * values[k]));
        canvas.target.clear(sf::Color(42, 42, 42));
        canvas.target.setView(view);
        for (const auto& bar : bars)
            canvas.target.draw(bar);
        canvas.target.display();
    }
    report(state, drawCalls, uploads);
}

/// The same 88 bars as one batch: the piano's way, without its text and button.
void BM_PianoBarsBatched(benchmark::State& state)
{
    setUp();
    Canvas canvas;
    float values[88];
    RectangleBatch bars(88);
    for (unsigned k = 0; k < 88; ++k)
        bars.setPosition(k, sf::Vector2f(735.f * (k + 1) / 88.f, 85.f));
    sf::View view(sf::FloatRect(0, 0, 735, 100));
    view.setViewport(sf::FloatRect(20.f / 775, 230.f / 460, 735.f / 775, 100.f / 460));
    unsigned frame = 0;
    drawCalls = uploads = 0;
    for (auto _ : state) {
        fillKeys(values, frame++);
        for (unsigned k = 0; k < 88; ++k)
            bars.setSize(k, sf::Vector2f(735.f / 88.f - 2.f, 80.f * values[k]));
        canvas.target.clear(sf::Color(42, 42, 42));
        canvas.target.setView(view);
        canvas.target.draw(bars);
        canvas.target.display();
    }
    report(state, drawCalls, uploads);
}

/// The four panels of the window, in its order, with what they show; feed
/// gives them one new block as the frame loop does.
struct Analyser {
    Signal left, right;
    VisualSignal statistics;
    MountainTracker tracker;
    float values[88];
    Scope leftScope{sf::Vector2f(735, 100), false};
    Scope rightScope{sf::Vector2f(735, 100), false};
    TavrinPiano piano{sf::Vector2f(735, 100)};
    VisualSignalInterface panel{sf::Vector2f(735, 100)};
    std::vector<Interface*> panels{&leftScope, &rightScope, &piano, &panel};

    Analyser()
    {
        leftScope.setSignal(&left);
        rightScope.setSignal(&right);
        rightScope.setFFTMode(true);
        piano.tracker = &tracker;
        piano.keyValues = values;
        panel.setVisualSignal(&statistics);
    }

    void feed(unsigned frame)
    {
        fillBlock(left, frame);
        fillBlock(right, frame + 7);
        fillKeys(values, frame);
        statistics.analyse(left);
        tracker.update(true, true, values);
        panel.setTrackerBars(tracker.stat0, tracker.stat1, tracker.stat2, tracker.stat3);
        panel.update();
        leftScope.update();
        rightScope.update();
        piano.update();
    }
};

/// The four panels of the window, in its order, one block per frame.
void BM_AllPanels(benchmark::State& state)
{
    setUp();
    QuietOutput quiet;
    Canvas canvas;
    Analyser analyser;
    std::vector<Interface*> panels = analyser.panels;
    for (unsigned slot = 0; slot < 4; ++slot)
        canvas.place(*panels[slot], slot);
    unsigned frame = 0;
    drawCalls = uploads = 0;
    for (auto _ : state) {
        analyser.feed(frame);
        canvas.frame(panels);
        ++frame;
    }
    report(state, drawCalls, uploads);
}

/// A window of the program's default size at 60 frames per second for five
/// seconds, as the frame loop draws it (without audio): CPU seconds of the
/// whole process per second of wall time, with the panels the argument
/// selects fed a new block every frame.
void BM_WindowAt60Hz(benchmark::State& state)
{
    setUp();
    QuietOutput quiet;
    sf::RenderWindow window(sf::VideoMode(775, 460), "bench_panels", sf::Style::None);
    window.setFramerateLimit(60);
    Analyser analyser;
    std::vector<Interface*> panels = analyser.panels;
    for (unsigned slot = 0; slot < 4; ++slot) {
        panels[slot]->setViewSize(735, 100);
        panels[slot]->view.setViewport(
            sf::FloatRect(20.f / 775, (30.f + 100.f * slot) / 460, 735.f / 775, 100.f / 460));
    }
    // 0: none; 1: all four; 2: the two scopes; 3: the piano; 4: the
    // statistics; 5: all four updated, none drawn; 6: the two scopes drawn,
    // nothing updated (so nothing uploaded).
    const bool updating = state.range(0) != 0 && state.range(0) != 6;
    if (!updating)
        for (int call = 0; call < 2; ++call) {
            analyser.leftScope.update();
            analyser.rightScope.update();
        }
    switch (state.range(0)) {
    case 0:
    case 5:
        panels.clear();
        break;
    case 2:
    case 6:
        panels = {&analyser.leftScope, &analyser.rightScope};
        break;
    case 3:
        panels = {&analyser.piano};
        break;
    case 4:
        panels = {&analyser.panel};
        break;
    default:
        break;
    }
    for (auto _ : state) {
        const double cpu0 = std::clock() / double(CLOCKS_PER_SEC);
        sf::Clock wall;
        unsigned frame = 0;
        drawCalls = uploads = 0;
        while (wall.getElapsedTime().asSeconds() < 5) {
            sf::Event event;
            while (window.pollEvent(event)) {
            }
            if (updating)
                analyser.feed(frame);
            window.clear(sf::Color(42, 42, 42));
            for (Interface* p : panels) {
                window.setView(p->view);
                window.draw(*p);
            }
            window.display();
            ++frame;
        }
        const double seconds = wall.getElapsedTime().asSeconds();
        const double cpu = std::clock() / double(CLOCKS_PER_SEC) - cpu0;
        state.counters["cpu_per_second"] = cpu / seconds;
        state.counters["frames_per_second"] = frame / seconds;
        state.counters["draw_calls"] = double(drawCalls) / frame;
        state.counters["uploads"] = double(uploads) / frame;
    }
}

// Process CPU time counts the rasteriser's threads too; the wall time is
// what one frame takes.
BENCHMARK(BM_UpdateOnly)->DenseRange(0, 3);
BENCHMARK(BM_EmptyFrame)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Scope)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_StatisticsPanel)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Piano)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PianoBarsOneByOne)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PianoBarsBatched)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_AllPanels)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WindowAt60Hz)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr,
                     "bench_panels draws through an X server: set DISPLAY (Xvfb will do)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
