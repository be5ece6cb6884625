/*
 * Builds the filters, the two scopes, the waveform statistics with their panel, the piano view and
 * the tracker, then hands the panels to the window. Each pass, filter may run on the blocks, and
 * analyse feeds the left block to the statistics and the tracker before every panel updates. The
 * live key analysis and the precomputer are the tracker's two sources. The constructor reads
 * precompute once, and it picks the source for the object's whole lifetime.
 */
#include "app/Analyser.h"

#include "core/Settings.h"
#include "ui/Terminal.h"

Analyser::Analyser(KVWindow& window, Signal& left, Signal& right)
{
    const sf::Vector2f viewSize(window.contentWidth, 100);
    leftFilter.reset(new RedFilter(float(keyFrequencies[32]), 0.5f));
    rightFilter.reset(new RedFilter(float(keyFrequencies[32]), 0.5f));
    leftScope.reset(new Scope(viewSize, false));
    leftScope->setSignal(&left);
    rightScope.reset(new Scope(viewSize, false));
    rightScope->setSignal(&right);
    rightScope->setFFTMode(true);
    statistics.reset(new VisualSignal());
    statisticsPanel.reset(new VisualSignalInterface(viewSize));
    statisticsPanel->setVisualSignal(statistics.get());
    precompute = settingBool("TFTAVRIN/PreCompute", false);
    precomputer.reset(new TFTavrinPrecomputer());
    piano.reset(new TavrinPiano(viewSize));
    // The piano gets exactly one source: either the live magnitudes, or the precomputer to read
    // rows from.
    if (!precompute) {
        liveKeys.reset(new TFTavrin());
        piano->keyValues = liveKeys->magnitudes;
    } else {
        piano->precomputer = precomputer.get();
    }
    tracker.reset(new MountainTracker());
    piano->tracker = tracker.get();
    window.addInterface(leftScope.get());
    window.addInterface(rightScope.get());
    window.addInterface(piano.get());
    window.addInterface(statisticsPanel.get());
    window.layout();
}

Analyser::~Analyser()
{
    tracker.reset();
    liveKeys.reset();
    piano.reset();
    precomputer.reset();
    statisticsPanel.reset();
    statistics.reset();
    rightScope.reset();
    leftScope.reset();
    rightFilter.reset();
    leftFilter.reset();
}

void Analyser::filter(Signal& left, Signal& right)
{
    leftFilter->process(left);
    rightFilter->process(right);
}

void Analyser::analyse(const Signal& left)
{
    statistics->analyse(left);
    if (!precompute) {
        liveKeys->pushSignal(left);
        liveKeys->computeMagnitudes();
        tracker->update(true, true, liveKeys->magnitudes);
    } else if (!precomputer->running) {
        // Each row holds 88 values, and the cursor names this pass's row. Past the last row (row
        // 300 of 300, for example), or without results, the tracker gets nullptr.
        const unsigned row = precomputer->getCount();
        const float* values = row < precomputer->total && precomputer->results
                                  ? precomputer->results + std::size_t(row) * 88
                                  : nullptr;
        tracker->update(true, true, values);
    }
    statisticsPanel->setTrackerBars(tracker->stat0, tracker->stat1, tracker->stat2, tracker->stat3);
    statisticsPanel->update();
    rightScope->update();
    leftScope->update();
    terminal.update();
    piano->update();
    // The worker has ended: the cursor is the main thread's alone.
    if (precompute && !precomputer->running)
        ++precomputer->count;
}
