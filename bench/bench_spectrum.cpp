// Cost of the per-block spectrum, low-pass filter and waveform statistics,
// beside the plain loops they must match bit for bit.
#include "analysis/FFT.h"
#include "analysis/RedFilter.h"
#include "analysis/VisualSignal.h"
#include "bench/QuietOutput.h"
#include "tests/analysis/SpectrumReference.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

/// 16 consecutive 735-sample blocks of a tone with a little noise, as music
/// gives them; the benchmarks cycle through them.
std::vector<std::vector<float>> blocks(double noise, unsigned count = 16)
{
    // Sets the format before building anything, so Signal::size is 44100 / 60 = 735 here and in
    // every Signal the benchmark creates afterwards. The fixed seed 1 gives every run the same
    // noise.
    Signal::setFormat(44100, 60);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<std::vector<float>> out(count, std::vector<float>(Signal::size));
    // t keeps counting across blocks, so block k continues the tone where block k-1 stopped. With
    // 16 blocks that is 16 × 735 = 11760 samples of one unbroken 440 Hz tone.
    unsigned t = 0;
    for (auto& block : out)
        for (float& x : block)
            x = static_cast<float>(0.6 * std::sin(2.0 * M_PI * 440.0 * t++ / 44100.0) +
                                   noise * uniform(random));
    return out;
}

void BM_FFTPushAndMagnitudes(benchmark::State& state)
{
    // input is built before block, so block is allocated at the 735-sample size.
    const auto input = blocks(0.05);
    QuietOutput quiet;
    FFT fft(4096);
    Signal block;
    unsigned b = 0;
    for (auto _ : state) {
        std::copy(input[b].begin(), input[b].end(), block.samples);
        // b wraps with the block count, so the loop cycles through blocks 0 to 15 and starts
        // again.
        b = (b + 1) % input.size();
        fft.pushDecimated(block);
        fft.computeMagnitudes();
        // DoNotOptimize and ClobberMemory keep the compiler from dropping work whose result is
        // otherwise never read.
        benchmark::DoNotOptimize(fft.magnitudes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFTPushAndMagnitudes);

/// The history step alone: what the scope adds on the blocks it does not redraw.
void BM_FFTPushHistory(benchmark::State& state)
{
    const auto input = blocks(0.05);
    QuietOutput quiet;
    FFT fft(4096);
    Signal block;
    unsigned b = 0;
    for (auto _ : state) {
        std::copy(input[b].begin(), input[b].end(), block.samples);
        b = (b + 1) % input.size();
        fft.pushHistory(block);
        benchmark::DoNotOptimize(fft.history);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFTPushHistory);

void BM_FFTPushAndMagnitudesPlain(benchmark::State& state)
{
    const auto input = blocks(0.05);
    QuietOutput quiet;
    FFT fft(4096);
    reference::Spectrum plain(fft);
    unsigned b = 0;
    for (auto _ : state) {
        // The reference takes the raw block pointer directly, with no copy into a Signal first.
        plain.pushDecimated(input[b].data(), Signal::size);
        b = (b + 1) % input.size();
        plain.computeMagnitudes();
        benchmark::DoNotOptimize(plain.magnitudes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFTPushAndMagnitudesPlain);

void BM_FFTTransform4096(benchmark::State& state)
{
    const auto input = blocks(0.05);
    QuietOutput quiet;
    FFT fft(4096);
    std::vector<float> in(4096);
    // The 4096 samples run across the first blocks. For example, i = 4095 gives block 4095 / 735 =
    // 5 and sample 4095 - 5 × 735 = 420.
    for (unsigned i = 0; i < 4096; ++i)
        in[i] = input[i / Signal::size][i % Signal::size];
    for (auto _ : state) {
        // The same input is transformed on every pass, so only the transform itself is timed.
        fft.transform(in.data(), 4096);
        benchmark::DoNotOptimize(fft.re);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFTTransform4096);

void BM_FilterOneChannel(benchmark::State& state)
{
    const auto input = blocks(0.05);
    RedFilter filter(174.614f, 0.5f);
    Signal block;
    unsigned b = 0;
    for (auto _ : state) {
        // Refilling before each call keeps the input the same sequence of tone blocks, whatever
        // process leaves in block.
        std::copy(input[b].begin(), input[b].end(), block.samples);
        b = (b + 1) % input.size();
        filter.process(block);
        benchmark::DoNotOptimize(block.samples);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilterOneChannel);

void BM_FilterOneChannelPlain(benchmark::State& state)
{
    const auto input = blocks(0.05);
    RedFilter coefficients(174.614f, 0.5f);
    // The plain filter is built from a RedFilter made with the same arguments as the one in
    // BM_FilterOneChannel.
    reference::Filter filter(coefficients);
    std::vector<float> block(Signal::size);
    unsigned b = 0;
    for (auto _ : state) {
        std::copy(input[b].begin(), input[b].end(), block.begin());
        b = (b + 1) % input.size();
        filter.process(block.data(), Signal::size);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilterOneChannelPlain);

// 0: a clean tone; 1: with noise of about three quantisation steps, so that
// every rule's outcome changes at random from sample to sample.
void BM_Statistics(benchmark::State& state)
{
    // The argument is a noise amplitude in hundredths. Arg(40) adds uniform noise of ±0.4 to the
    // 0.6 tone, so samples stay within ±1.0. Using 512 blocks makes the cycle cover 376320 samples
    // of noise from one running generator.
    const auto input = blocks(state.range(0) / 100.0, 512);
    VisualSignal statistics;
    Signal block;
    unsigned b = 0;
    for (auto _ : state) {
        std::copy(input[b].begin(), input[b].end(), block.samples);
        b = (b + 1) % input.size();
        statistics.analyse(block);
        benchmark::DoNotOptimize(statistics.noise);
        benchmark::ClobberMemory();
    }
}
// Each Arg registers a separate run with its own noise level.
BENCHMARK(BM_Statistics)->Arg(0)->Arg(2)->Arg(6)->Arg(10)->Arg(40);

void BM_StatisticsPlain(benchmark::State& state)
{
    const auto input = blocks(state.range(0) / 100.0, 512);
    reference::Statistics statistics;
    unsigned b = 0;
    for (auto _ : state) {
        // The reference reads the stored block in place; there is no copy into a Signal.
        statistics.analyse(input[b].data(), Signal::size);
        b = (b + 1) % input.size();
        benchmark::DoNotOptimize(statistics.noise);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StatisticsPlain)->Arg(0)->Arg(2)->Arg(6)->Arg(10)->Arg(40);

} // namespace

// BENCHMARK_MAIN supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
