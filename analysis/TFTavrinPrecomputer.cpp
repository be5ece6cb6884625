#include "analysis/TFTavrinPrecomputer.h"

#include "analysis/TFTavrin.h"
#include "audio/Decoder.h"
#include "core/Signal.h"

#include <SFML/System/Lock.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <thread>

namespace
{

constexpr std::size_t rowBytes = 88 * sizeof(float);
constexpr unsigned window = TFTavrin::windowSize;
/// Blocks per chunk: small enough to spread a short file, large enough that
/// the hand-over costs nothing beside the analysis.
constexpr unsigned chunkBlocks = 32;
constexpr unsigned maxThreads = 64;

std::size_t chunkFloats()
{
    return window + std::size_t(chunkBlocks) * Signal::size;
}

} // namespace

TFTavrinPrecomputer::TFTavrinPrecomputer()
    : running(false), thread(&TFTavrinPrecomputer::run, this), total(0), count(0), decoder(nullptr),
      results(nullptr), threads(0), keysRate(0), keysSize(0), chunkMemory(nullptr),
      chunkMemoryBytes(0), chunkCount(0), helperCount(0), freeCount(0), readyHead(0), readyCount(0),
      decoded(false)
{
}

TFTavrinPrecomputer::~TFTavrinPrecomputer()
{
    thread.wait();
    std::free(results);
    std::free(chunkMemory);
}

bool TFTavrinPrecomputer::prepare(unsigned threadsWanted)
{
    // The tables are the expensive part of an analyser; they only change with the format.
    if (!keys || keysRate != Signal::frequency || keysSize != Signal::size) {
        keys.reset(new (std::nothrow) TFTavrin);
        if (!keys)
            return false;
        keysRate = Signal::frequency;
        keysSize = Signal::size;
    }

    // Two chunks per thread keep every thread busy while the worker decodes;
    // one more holds the window carried from chunk to chunk.
    const unsigned wantedChunks = 2 * threadsWanted;
    const std::size_t bytes =
        (2 * std::size_t(wantedChunks) * chunkFloats() + 2 * window) * sizeof(float);
    if (bytes != chunkMemoryBytes || wantedChunks != chunkCount) {
        float* memory = static_cast<float*>(std::realloc(chunkMemory, bytes));
        if (!memory)
            return false;
        chunkMemory = memory;
        chunkMemoryBytes = bytes;
        chunks.reset(new (std::nothrow) Chunk[wantedChunks]);
        freeChunks.reset(new (std::nothrow) unsigned[wantedChunks]);
        readyChunks.reset(new (std::nothrow) unsigned[wantedChunks]);
        if (!chunks || !freeChunks || !readyChunks) {
            chunkMemoryBytes = 0;
            return false;
        }
        chunkCount = wantedChunks;
        for (unsigned c = 0; c < chunkCount; ++c)
            for (unsigned channel = 0; channel < 2; ++channel)
                chunks[c].samples[channel] = chunkMemory + (2 * c + channel) * chunkFloats();
    }

    if (helperCount != threadsWanted - 1) {
        helpers.reset();
        helperCount = 0;
        helpers.reset(new (std::nothrow) std::unique_ptr<sf::Thread>[threadsWanted - 1]);
        if (helpers) {
            for (unsigned h = 0; h + 1 < threadsWanted; ++h) {
                helpers[h].reset(new (std::nothrow)
                                     sf::Thread(&TFTavrinPrecomputer::helpAnalyse, this));
                if (!helpers[h])
                    break;
                ++helperCount;
            }
        }
    }
    return true;
}

bool TFTavrinPrecomputer::start(Decoder* source)
{
    // A second launch would wait for the running worker while holding the
    // lock that worker needs: refuse it instead of hanging.
    if (running)
        return false;
    sf::Lock lock(mutex);
    count = 0;
    decoder = source;
    if (!source)
        return false;
    if (source->isNetworkStream()) {
        // Counting a live stream would decode it in real time here, and it
        // could not be rewound to replay what was counted.
        total = 0;
        std::cout << "precompute : network stream, key analysis skipped" << std::endl;
        return false;
    }
    total = source->countBlocks();

    // The rows are had here, before the launch, or the run does not happen.
    const std::size_t bytes = std::size_t(total) * rowBytes;
    float* rows = bytes ? static_cast<float*>(std::realloc(results, bytes)) : nullptr;
    if (!bytes) {
        std::free(results);
        results = nullptr;
    } else if (rows) {
        results = rows;
    }
    unsigned threadsWanted = threads ? threads : std::thread::hardware_concurrency();
    threadsWanted = std::max(1u, std::min(threadsWanted, maxThreads));
    if ((bytes && !rows) || !prepare(threadsWanted)) {
        std::cerr << "error : key precomputation skipped, "
                  << (bytes && !rows
                          ? bytes
                          : sizeof(TFTavrin) + 4 * threadsWanted * chunkFloats() * sizeof(float))
                  << " bytes of memory could not be had" << std::endl;
        std::free(results);
        results = nullptr;
        total = 0;
        return false;
    }
    running = true;
    thread.launch();
    return true;
}

void TFTavrinPrecomputer::analyseChunk(const Chunk& chunk)
{
    const unsigned size = Signal::size;
    float re[88], im[88], left[88], right[88];
    for (unsigned b = 0; b < chunk.blocks; ++b) {
        // The window after block b: the last `window` samples up to its end.
        const std::size_t end = window + std::size_t(b + 1) * size;
        keys->analyse(chunk.samples[0] + end - window, window, re, im, left);
        keys->analyse(chunk.samples[1] + end - window, window, re, im, right);
        float* row = results + (std::size_t(chunk.firstBlock) + b) * 88;
        for (unsigned k = 0; k < 88; ++k)
            row[k] = 0.5f * left[k] + 0.5f * right[k];
    }
}

void TFTavrinPrecomputer::chunkDone(unsigned slot, unsigned blocks)
{
    {
        std::lock_guard<std::mutex> queue(queueMutex);
        freeChunks[freeCount++] = slot;
    }
    queueChanged.notify_all();
    sf::Lock lock(mutex);
    count += blocks;
}

void TFTavrinPrecomputer::helpAnalyse()
{
    for (;;) {
        unsigned slot;
        {
            std::unique_lock<std::mutex> queue(queueMutex);
            queueChanged.wait(queue, [this] { return readyCount > 0 || decoded; });
            if (readyCount == 0)
                return;
            slot = readyChunks[readyHead];
            readyHead = (readyHead + 1) % chunkCount;
            --readyCount;
        }
        analyseChunk(chunks[slot]);
        chunkDone(slot, chunks[slot].blocks);
    }
}

void TFTavrinPrecomputer::run()
{
    {
        sf::Lock lock(mutex);
        count = 0;
    }
    {
        std::lock_guard<std::mutex> queue(queueMutex);
        for (unsigned c = 0; c < chunkCount; ++c)
            freeChunks[c] = c;
        freeCount = chunkCount;
        readyHead = readyCount = 0;
        decoded = false;
    }
    for (unsigned h = 0; h < helperCount; ++h)
        helpers[h]->launch();

    // The worker decodes every block in order, exactly total reads, into
    // chunks that any thread may analyse; when no chunk is free it analyses
    // one itself. Each chunk starts with the window carried from the last.
    const unsigned size = Signal::size;
    float* carried[2] = {chunkMemory + 2 * chunkCount * chunkFloats(),
                         chunkMemory + 2 * chunkCount * chunkFloats() + window};
    std::memset(carried[0], 0, 2 * window * sizeof(float));
    Signal left, right;
    for (unsigned first = 0; first < total; first += chunkBlocks) {
        unsigned slot = 0;
        for (;;) {
            unsigned own = chunkCount;
            {
                std::unique_lock<std::mutex> queue(queueMutex);
                if (freeCount > 0) {
                    slot = freeChunks[--freeCount];
                    break;
                }
                if (readyCount > 0) {
                    own = readyChunks[readyHead];
                    readyHead = (readyHead + 1) % chunkCount;
                    --readyCount;
                } else {
                    queueChanged.wait(queue, [this] { return freeCount > 0 || readyCount > 0; });
                }
            }
            if (own < chunkCount) {
                analyseChunk(chunks[own]);
                chunkDone(own, chunks[own].blocks);
            }
        }

        Chunk& chunk = chunks[slot];
        chunk.firstBlock = first;
        chunk.blocks = std::min(chunkBlocks, total - first);
        for (unsigned channel = 0; channel < 2; ++channel)
            std::memcpy(chunk.samples[channel], carried[channel], window * sizeof(float));
        for (unsigned b = 0; b < chunk.blocks; ++b) {
            decoder->read(left, right);
            const std::size_t at = window + std::size_t(b) * size;
            std::memcpy(chunk.samples[0] + at, left.samples, size * sizeof(float));
            std::memcpy(chunk.samples[1] + at, right.samples, size * sizeof(float));
        }
        const std::size_t end = window + std::size_t(chunk.blocks) * size;
        for (unsigned channel = 0; channel < 2; ++channel)
            std::memcpy(carried[channel], chunk.samples[channel] + end - window,
                        window * sizeof(float));
        {
            std::lock_guard<std::mutex> queue(queueMutex);
            readyChunks[(readyHead + readyCount) % chunkCount] = slot;
            ++readyCount;
        }
        queueChanged.notify_one();
    }

    // What is left is analysed by whoever is free, the worker included.
    {
        std::lock_guard<std::mutex> queue(queueMutex);
        decoded = true;
    }
    queueChanged.notify_all();
    helpAnalyse();
    for (unsigned h = 0; h < helperCount; ++h)
        helpers[h]->wait();
}

void TFTavrinPrecomputer::finish()
{
    thread.wait();
    sf::Lock lock(mutex);
    count = 0;
    running = false;
}

unsigned TFTavrinPrecomputer::getCount()
{
    sf::Lock lock(mutex);
    return count;
}

void TFTavrinPrecomputer::dropRows()
{
    if (running)
        return;
    sf::Lock lock(mutex);
    std::free(results);
    results = nullptr;
    total = 0;
    count = 0;
}
