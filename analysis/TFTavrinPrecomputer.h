// Key analysis of a whole source, in advance, on a worker thread.
#pragma once

#include <SFML/System/Mutex.hpp>
#include <SFML/System/Thread.hpp>

#include <cstdint>

class Decoder;
class TFTavrin;

/// Reads every block of a newly opened source through the player's decoder and
/// stores one row of 88 key values per block, the average of both channels.
/// From start to finish the decoder belongs to the worker. Main thread:
/// start, finish, getCount and the direct reads; the worker writes count
/// under mutex and the rows without it.
class TFTavrinPrecomputer
{
public:
    /// A run was started and not yet finished. Written and read on the main thread only.
    bool running;
    sf::Thread thread;
    /// Guards count, and total and decoder while a run may be in progress.
    sf::Mutex mutex;
    /// Blocks of the current run.
    std::uint32_t total;
    /// While running: blocks finished by the worker. After finish: the playback cursor.
    std::uint32_t count;
    /// Source of the current run; not owned.
    Decoder* decoder;
    /// total rows of 88 floats, row i for block i; owned (malloc/realloc/free).
    float* results;

    TFTavrinPrecomputer();
    /// Waits for a worker that still runs, then frees the rows.
    virtual ~TFTavrinPrecomputer();
    TFTavrinPrecomputer(const TFTavrinPrecomputer&) = delete;
    TFTavrinPrecomputer& operator=(const TFTavrinPrecomputer&) = delete;

    /// Counts source's blocks on the caller's thread, allocates the rows and
    /// launches the worker. Nothing is launched (false, running stays false,
    /// total 0) with a null source, a network stream (it can't be counted
    /// ahead or replayed) or rows that can't be allocated (results null).
    /// Call only while not running.
    bool start(Decoder* source);
    /// The worker's body; never called directly.
    void run();
    /// Waits for the worker (at once when none runs), then count 0 and running false.
    void finish();
    /// count, read under mutex.
    unsigned getCount();

private:
    /// The two analysers of a run (left, right), kept from run to run while
    /// the block format stays; built by start, used only by the worker.
    TFTavrin* analysers[2];
    unsigned analysedRate;
    unsigned analysedSize;

    bool prepareAnalysers();
};
