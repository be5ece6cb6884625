// The player: start-up from the output on, the frame loop and shutdown.
#pragma once

#include "app/Analyser.h"
#include "app/Output.h"
#include "app/PassClock.h"
#include "audio/BassDecoder.h"
#include "core/Signal.h"
#include "ui/KVWindow.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

/// Owns every long-lived object of the program once the block format is set. Main thread only.
class Player
{
public:
    Player() = default;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    /// Builds the output, the decoder, the playlist of names (in order), the blocks, the
    /// window and the analyser, and starts the output. False on an early exit, with what had
    /// been built released again.
    bool start(const std::vector<std::string>& names);
    /// Plays one block per pass until the window is closed, then shuts down. After start.
    void run();

private:
    void pass(PassClock& clock);
    /// Names dropped on the window or handed over replace the playlist and stop the source.
    void takeOverNames();
    /// Every event but the keys' reaches the window.
    void dispatchEvents();
    /// Fills the blocks of the pass: exactly one of waiting for the precomputation, opening
    /// the next entry, or reading the next block.
    void stepSource(bool frozen);
    /// The precomputation's waiting step: silence until the run is complete, then block 0.
    void awaitPrecomputation(bool frozen);
    /// Opens the playlist's front entry, if there is one; the pass sends silence either way.
    void openNext();
    /// The next block, low-passed while Q is held.
    void readBlock();
    void draw(PassClock& clock);
    /// Ends the precomputation, then releases everything, the output first.
    void shutdown();
    /// The window, the blocks, the playlist and the decoder, in reverse order of creation.
    void releaseWindowAndSource();

    Output output;
    std::unique_ptr<BassDecoder> decoder;
    std::unique_ptr<std::deque<std::string>> playlist;
    std::unique_ptr<Signal> left;
    std::unique_ptr<Signal> right;
    std::unique_ptr<KVWindow> window;
    std::unique_ptr<Analyser> analyser;
};
