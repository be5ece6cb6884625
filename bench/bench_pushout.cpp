// Cost of turning one stereo block into 16-bit output, per block.
#include "audio/AudioStream.h"
#include "audio/SampleConversion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

void fillTone(Signal& s, double frequency)
{
    for (unsigned i = 0; i < Signal::size; ++i)
        s.samples[i] =
            static_cast<float>(0.9 * std::sin(2 * M_PI * frequency * i / Signal::frequency));
}

// The conversion push does: one 735-sample stereo block, interleaved.
void BM_ConvertStereoBlock(benchmark::State& state)
{
    Signal::setFormat(44100, 60);
    Signal left, right;
    fillTone(left, 440);
    fillTone(right, 660);
    std::vector<std::int16_t> out(2 * Signal::size);
    for (auto _ : state) {
        convertStereo(left.samples, right.samples, Signal::size, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertStereoBlock);

// One block into the ring and back out, as the frame loop and a pull
// output do it (each under the ring's own lock).
void BM_AudioStreamPushStereoRead(benchmark::State& state)
{
    Signal::setFormat(44100, 60);
    Signal left, right;
    fillTone(left, 440);
    fillTone(right, 660);
    AudioStream ring(6 * Signal::size);
    std::vector<short> out(2 * Signal::size);
    for (auto _ : state) {
        ring.lock();
        ring.pushStereo(left, right);
        ring.unlock();
        ring.lock();
        ring.read(out.data(), 2 * Signal::size);
        ring.unlock();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_AudioStreamPushStereoRead);

} // namespace

BENCHMARK_MAIN();
