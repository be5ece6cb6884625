// Decoding speed: a five-minute stereo FLAC through BassDecoder::read, beside the ffmpeg tool.
#include "audio/BassDecoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace
{

// Five minutes at 44.1 kHz: a tone over pink noise, so the FLAC is not trivially small.
const std::string& flacFile()
{
    static const std::string path = [] {
        char dir[] = "/tmp/sondrel-bench-XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error("mkdtemp failed");
        const std::string file = std::string(dir) + "/five-minutes.flac";
        const std::string cmd =
            "ffmpeg -nostdin -loglevel error -y -filter_complex "
            "'sine=f=440:d=300:r=44100[a];anoisesrc=d=300:c=pink:r=44100:a=0.2[b];"
            "[a][b]amix=inputs=2,aformat=channel_layouts=stereo' -c:a flac '" +
            file + "'";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("ffmpeg could not make the benchmark file");
        return file;
    }();
    return path;
}

void removeFlacFile()
{
    const std::string& file = flacFile();
    std::system(("rm -rf '" + file.substr(0, file.rfind('/')) + "'").c_str());
}

void BM_BassDecoderReadFlac(benchmark::State& state)
{
    Signal::setFormat(44100, 60);
    const std::string& file = flacFile();
    BassDecoder decoder;
    Signal left, right;
    std::size_t blocks = 0;
    for (auto _ : state) {
        if (!decoder.open(file)) {
            state.SkipWithError("open failed");
            break;
        }
        while (decoder.read(left, right) > 0)
            ++blocks;
        benchmark::DoNotOptimize(left.samples[0]);
    }
    state.counters["blocks"] = benchmark::Counter(double(blocks) / double(state.iterations()));
}
BENCHMARK(BM_BassDecoderReadFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FfmpegToolNullOutput(benchmark::State& state)
{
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
    removeFlacFile();
    return 0;
}
