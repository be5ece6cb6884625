#include "analysis/TFTavrinPrecomputer.h"

#include "analysis/TFTavrin.h"
#include "audio/Decoder.h"
#include "core/Signal.h"

#include <SFML/System/Lock.hpp>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

namespace
{

constexpr std::size_t rowBytes = 88 * sizeof(float);

} // namespace

TFTavrinPrecomputer::TFTavrinPrecomputer()
    : running(false), thread(&TFTavrinPrecomputer::run, this), total(0), count(0), decoder(nullptr),
      results(nullptr), analysers{nullptr, nullptr}, analysedRate(0), analysedSize(0)
{
}

TFTavrinPrecomputer::~TFTavrinPrecomputer()
{
    thread.wait();
    std::free(results);
    delete analysers[0];
    delete analysers[1];
}

bool TFTavrinPrecomputer::prepareAnalysers()
{
    // The tables are the expensive part of an analyser; they only change with the format.
    if (analysers[0] && analysers[1] && analysedRate == Signal::frequency &&
        analysedSize == Signal::size)
        return true;
    for (TFTavrin*& analyser : analysers) {
        delete analyser;
        analyser = new (std::nothrow) TFTavrin;
    }
    if (!analysers[0] || !analysers[1])
        return false;
    analysedRate = Signal::frequency;
    analysedSize = Signal::size;
    return true;
}

bool TFTavrinPrecomputer::start(Decoder* source)
{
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
    if ((bytes && !rows) || !prepareAnalysers()) {
        std::cerr << "error : key precomputation skipped, "
                  << (bytes && !rows ? bytes : 2 * sizeof(TFTavrin))
                  << " bytes of memory could not be had" << std::endl;
        std::free(results);
        results = nullptr;
        total = 0;
        return false;
    }
    running = true;
    for (TFTavrin* analyser : analysers)
        std::memset(analyser->window, 0, sizeof analyser->window);
    thread.launch();
    return true;
}

void TFTavrinPrecomputer::run()
{
    mutex.lock();
    count = 0;
    Signal left, right;
    TFTavrin& leftKeys = *analysers[0];
    TFTavrin& rightKeys = *analysers[1];
    for (unsigned i = 0; i < total; ++i) {
        mutex.unlock();
        decoder->read(left, right);
        leftKeys.pushSignal(left);
        leftKeys.computeMagnitudes();
        rightKeys.pushSignal(right);
        rightKeys.computeMagnitudes();
        float* row = results + std::size_t(i) * 88;
        for (unsigned k = 0; k < 88; ++k)
            row[k] = 0.5f * leftKeys.magnitudes[k] + 0.5f * rightKeys.magnitudes[k];
        mutex.lock();
        ++count;
    }
    mutex.unlock();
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
