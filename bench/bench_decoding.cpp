// Decoding speed: a five-minute stereo FLAC through BassDecoder::read, beside the ffmpeg tool.
#include "audio/BassDecoder.h"
#include "bench/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace
{

using benchfiles::flacFile;

// Removes the temporary directory that holds the benchmark file, which is everything before the
// file name's last slash.
void removeFlacFile()
{
    const std::string& file = flacFile();
    std::system(("rm -rf '" + file.substr(0, file.rfind('/')) + "'").c_str());
}

void BM_BassDecoderReadFlac(benchmark::State& state)
{
    // With 44100 Hz at 60, blocks are 735 samples long, the same length the other benchmarks use.
    Signal::setFormat(44100, 60);
    const std::string& file = flacFile();
    BassDecoder decoder;
    Signal left, right;
    std::size_t blocks = 0;
    for (auto _ : state) {
        // Each iteration opens the file again, which also starts it from the beginning, and then
        // reads it to the end.
        if (!decoder.open(file)) {
            state.SkipWithError("open failed");
            break;
        }
        while (decoder.read(left, right) > 0)
            ++blocks;
        benchmark::DoNotOptimize(left.samples[0]);
    }
    // blocks adds up over all iterations, so dividing by the iteration count gives the blocks in
    // one pass of the file.
    state.counters["blocks"] = benchmark::Counter(double(blocks) / double(state.iterations()));
}
BENCHMARK(BM_BassDecoderReadFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FfmpegToolNullOutput(benchmark::State& state)
{
    // With "-f null -", the tool decodes the audio and discards it, so only its decoding is timed,
    // for comparison.
    const std::string cmd = "ffmpeg -nostdin -loglevel error -i '" + flacFile() + "' -f null -";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
}
BENCHMARK(BM_FfmpegToolNullOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The file is removed only after every benchmark has run.
    removeFlacFile();
    return 0;
}
