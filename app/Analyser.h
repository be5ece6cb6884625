// The analysers, their panels and the filter that Q switches on, with their wiring.
#pragma once

#include "analysis/MountainTracker.h"
#include "analysis/RedFilter.h"
#include "analysis/TFTavrin.h"
#include "analysis/TFTavrinPrecomputer.h"
#include "analysis/VisualSignal.h"
#include "core/Signal.h"
#include "ui/KVWindow.h"
#include "ui/Scope.h"
#include "ui/TavrinPiano.h"
#include "ui/VisualSignalInterface.h"

#include <memory>

/// Owns the analysis objects and the four panels from construction to destruction; the
/// window only shows the panels. Main thread only, apart from the precomputer's worker.
struct Analyser {
    std::unique_ptr<RedFilter> leftFilter;
    std::unique_ptr<RedFilter> rightFilter;
    std::unique_ptr<Scope> leftScope;
    std::unique_ptr<Scope> rightScope;
    std::unique_ptr<VisualSignal> statistics;
    std::unique_ptr<VisualSignalInterface> statisticsPanel;
    /// "TFTAVRIN/PreCompute": precomputed key values instead of live ones.
    bool precompute = false;
    /// Built in both modes; idle unless precompute is set.
    std::unique_ptr<TFTavrinPrecomputer> precomputer;
    std::unique_ptr<TavrinPiano> piano;
    /// The live key analysis; only without precompute.
    std::unique_ptr<TFTavrin> liveKeys;
    std::unique_ptr<MountainTracker> tracker;

    /// Builds everything in order, the scopes showing the two blocks (which must outlive it),
    /// then adds the panels to the window top to bottom and lays them out. Every panel is one
    /// pixel column per sample wide.
    Analyser(KVWindow& window, Signal& left, Signal& right);
    /// Destroys everything in reverse order of construction. The precomputation must have
    /// been finished, and the window must not draw the panels any more.
    ~Analyser();
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    /// A precomputation run holds the decoder: from its start until it is finished.
    bool precomputing() const { return precompute && precomputer->running; }
    /// Low-passes both blocks in place.
    void filter(Signal& left, Signal& right);
    /// Analyses the block of the pass and updates the panels; with precompute, also moves the
    /// row cursor on once no run is under way.
    void analyse(const Signal& left);
};
