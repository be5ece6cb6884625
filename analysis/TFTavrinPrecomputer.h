// Key analysis of a whole source, in advance, on a worker thread.
#pragma once

#include <SFML/System/Mutex.hpp>
#include <SFML/System/Thread.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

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
    /// While running (until finish) it refuses and changes nothing.
    bool start(Decoder* source);
    /// The worker's body; never called directly.
    void run();
    /// Waits for the worker (at once when none runs), then count 0 and running false.
    void finish();
    /// count, read under mutex.
    unsigned getCount();
    /// Forgets the rows of the last run (total and count 0, no results), so that no block gets
    /// one until the next start: for a source that was closed or no longer holds what the run
    /// read. Only while idle; while running it changes nothing.
    void dropRows();

    /// Threads that analyse a run, the worker included; 0 for one per core.
    /// The rows are the same bits whatever the number. Set while idle.
    unsigned threads;

private:
    /// A stretch of decoded blocks, both channels, each preceded by the
    /// window's worth of samples before it, so any thread can analyse it.
    struct Chunk {
        unsigned firstBlock;
        unsigned blocks;
        float* samples[2];
    };

    /// The tables of the analysis, kept from run to run while the block
    /// format stays; built by start, shared read-only by a run's threads.
    std::unique_ptr<TFTavrin> keys;
    unsigned keysRate;
    unsigned keysSize;

    /// Sample buffers of the chunks and the carried window, had by start.
    float* chunkMemory;
    std::size_t chunkMemoryBytes;
    unsigned chunkCount;
    std::unique_ptr<Chunk[]> chunks;
    std::unique_ptr<unsigned[]> freeChunks;
    std::unique_ptr<unsigned[]> readyChunks;
    std::unique_ptr<std::unique_ptr<sf::Thread>[]> helpers;
    unsigned helperCount;

    /// Guards the chunk queues of a run; never held with mutex.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    unsigned freeCount;
    unsigned readyHead;
    unsigned readyCount;
    bool decoded;

    bool prepare(unsigned threadsWanted);
    void helpAnalyse();
    void analyseChunk(const Chunk& chunk);
    void chunkDone(unsigned slot, unsigned blocks);
};