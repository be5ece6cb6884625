// Files the benchmarks make for themselves, once per process.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace benchfiles
{

/// Five minutes at 44.1 kHz stereo: a tone over pink noise, so the FLAC is not trivially small.
inline const std::string& flacFile()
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

} // namespace benchfiles
