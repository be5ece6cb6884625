// Fuzz target: random bytes as a file, through the decoder's open, read, count and rewind.
#include "audio/BassDecoder.h"

#include "tests/tools/AudioFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

// Created once in LLVMFuzzerInitialize and reused for every input; each input ends with close so
// the next open starts from nothing.
BassDecoder* decoder = nullptr;
std::string input;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Static, so the directory and the path stored in input stay valid for every later input.
    static testaudio::TempDir dir;
    input = dir.path("input");
    // Seeds for a corpus folder named in the environment: one of each kind.
    if (const char* seeds = std::getenv("SONDREL_FUZZ_SEEDS")) {
        const std::string d = seeds;
        const std::string wav = d + "/seed.wav";
        testaudio::writeWav(wav, 44100, 2, 3000, testaudio::sine(440, 44100));
        testaudio::writeMod(d + "/seed.mod", 4);
        testaudio::ffmpeg(wav, "-c:a flac", d + "/seed.flac");
        testaudio::ffmpeg(wav, "-c:a libmp3lame", d + "/seed.mp3");
        testaudio::ffmpeg(wav, "-c:a libvorbis", d + "/seed.ogg");
    }
    Signal::setFormat(44100, 60);
    decoder = new BassDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // "wb" truncates, so a shorter input never keeps the tail of a longer earlier one.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(input.c_str(), "wb"), std::fclose);
    if (!f)
        return 0;
    // An empty input skips the write, and the empty file still goes to open.
    if (size && std::fwrite(data, 1, size, f.get()) != size)
        return 0;
    // Flushes and closes the file so the decoder sees every byte.
    f.reset();
    if (!decoder->open(input))
        return 0;
    Signal left, right;
    // At most 64 reads keeps each input quick even when the source never ends.
    for (int i = 0; i < 64 && !decoder->isEnded(); ++i)
        decoder->read(left, right);
    // Counting after reads, then reading again, exercises the count's return to the start.
    decoder->countBlocks();
    decoder->read(left, right);
    decoder->close();
    return 0;
}
