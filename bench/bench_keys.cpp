// Key analysis speed: one block of the live analysis, and a whole precomputation of a five-minute
// FLAC.
#include "analysis/TFTavrin.h"
#include "analysis/TFTavrinPrecomputer.h"
#include "audio/BassDecoder.h"
#include "bench/BenchFiles.h"

#include <SFML/System/Lock.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

using benchfiles::flacFile;

// pushSignal then computeMagnitudes on noise, 44100 Hz, 735-sample blocks.
// Argument 1: AVX where the processor has it; 0: the SSE2 baseline.
void BM_PushSignalAndMagnitudes(benchmark::State& state)
{
    Signal::setFormat(44100, 60);
    TFTavrin::wideVectors = state.range(0) != 0;
    auto keys = std::make_unique<TFTavrin>();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1, 1);
    Signal blocks[8];
    for (Signal& b : blocks)
        for (unsigned i = 0; i < Signal::size; ++i)
            b.samples[i] = noise(rng);
    unsigned n = 0;
    for (auto _ : state) {
        keys->pushSignal(blocks[n++ & 7]);
        keys->computeMagnitudes();
        benchmark::DoNotOptimize(keys->magnitudes[0]);
    }
    TFTavrin::wideVectors = true;
}
BENCHMARK(BM_PushSignalAndMagnitudes)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The block count alone: the main thread's stall at the start of a run.
void BM_CountBlocksFiveMinuteFlac(benchmark::State& state)
{
    Signal::setFormat(44100, 60);
    const std::string& file = flacFile();
    BassDecoder decoder;
    if (!decoder.open(file)) {
        state.SkipWithError("open failed");
        return;
    }
    unsigned blocks = 0;
    for (auto _ : state)
        blocks = decoder.countBlocks();
    state.counters["blocks"] = blocks;
}
BENCHMARK(BM_CountBlocksFiveMinuteFlac)->Unit(benchmark::kMillisecond)->UseRealTime();

// start to the last row, as the frame loop sees it: the stall of start on
// the calling thread, then the worker until count reaches total. Argument:
// analysis threads (0: one per core).
void BM_PrecomputeFiveMinuteFlac(benchmark::State& state)
{
    Signal::setFormat(44100, 60);
    const std::string& file = flacFile();
    BassDecoder decoder;
    TFTavrinPrecomputer pre;
    pre.threads = unsigned(state.range(0));
    double stall = 0;
    for (auto _ : state) {
        if (!decoder.open(file)) {
            state.SkipWithError("open failed");
            break;
        }
        const auto begin = std::chrono::steady_clock::now();
        pre.start(&decoder);
        stall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        for (;;) {
            unsigned count, total;
            {
                sf::Lock lock(pre.mutex);
                count = pre.count;
                total = pre.total;
            }
            if (count == total)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        pre.finish();
    }
    state.counters["blocks"] = pre.total;
    state.counters["stall_ms"] = 1000 * stall / double(state.iterations());
}
BENCHMARK(BM_PrecomputeFiveMinuteFlac)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const std::string& file = flacFile();
    std::system(("rm -rf '" + file.substr(0, file.rfind('/')) + "'").c_str());
    return 0;
}
