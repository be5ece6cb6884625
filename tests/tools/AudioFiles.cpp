/*
 * Builds test audio on disk. It makes 16-bit PCM WAV files from a per-frame, per-channel
 * generator, a tiny four-channel ProTracker module, and re-encoded files made by running the
 * ffmpeg tool through the shell. Little-endian byte helpers assemble each file in a byte vector,
 * and writeBytes then writes it in one go. TempDir makes a folder with mkdtemp and removes it
 * through the shell on destruction, using the same single-quote quoting as ffmpeg's file
 * arguments. dominantFrequency finds the strongest tone by scanning a band in 1 Hz steps with the
 * Goertzel recurrence.
 */
#include "tests/tools/AudioFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace testaudio
{
namespace
{

std::string makeTempDir()
{
    // mkdtemp replaces the trailing six X's in place, so the pattern has to be a writable array
    // rather than a pointer to a literal.
    char pattern[] = "/tmp/sondrel-test-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Appends the low 16 bits of v, low byte first, as the WAV header and sample fields need.
void put16(std::vector<unsigned char>& b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

void put32(std::vector<unsigned char>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void putText(std::vector<unsigned char>& b, const char* s)
{
    while (*s)
        b.push_back(static_cast<unsigned char>(*s++));
}

// Wraps s in single quotes for the POSIX shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

} // namespace

TempDir::TempDir() : dir(makeTempDir()) {}

TempDir::~TempDir()
{
    std::system(("rm -rf " + quote(dir)).c_str());
}

Generator sine(double freq, double rate, double amp)
{
    return [=](std::size_t i, unsigned) {
        // Sample i is amp·sin(2π·freq·i/rate); for example, 441 Hz at 44100 Hz repeats every 100
        // frames, the same on every channel.
        return float(amp * std::sin(2.0 * M_PI * freq * double(i) / rate));
    };
}

Generator sines(std::vector<double> freqs, double rate, double amp)
{
    return [=](std::size_t i, unsigned c) {
        // The channel index wraps with c % size, so two frequencies on four channels alternate
        // between them.
        return float(amp * std::sin(2.0 * M_PI * freqs[c % freqs.size()] * double(i) / rate));
    };
}

int16_t toPcm(float x)
{
    // Scales by 32767, rounds, then clamps to int16. 1.0 gives 32767, -1.0 gives -32767, and only
    // values below that saturate to -32768.
    const long v = std::lround(double(x) * 32767.0);
    return int16_t(std::max(-32768L, std::min(32767L, v)));
}

float pcm16(float x)
{
    // Divides by 32768 rather than 32767, so 1.0 comes back as 32767/32768, about 0.99997.
    return float(toPcm(x)) / 32768.0f;
}

void writeWav(const std::string& path, unsigned rate, unsigned chans, std::size_t frames,
              const Generator& gen)
{
    std::vector<unsigned char> b;
    // Two bytes per sample per channel; for example, one second of stereo at 44100 Hz is 176400
    // data bytes.
    const uint32_t dataBytes = uint32_t(frames * chans * 2);
    putText(b, "RIFF");
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", the 24-byte fmt chunk
    // and the 8-byte data header, hence 36 + dataBytes.
    put32(b, 36 + dataBytes);
    putText(b, "WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, chans);
    put32(b, rate);
    // Byte rate and block align follow from 16-bit samples: rate·chans·2 bytes per second and
    // chans·2 bytes per frame.
    put32(b, rate * chans * 2);
    put16(b, chans * 2);
    put16(b, 16);
    putText(b, "data");
    put32(b, dataBytes);
    b.reserve(b.size() + dataBytes);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < chans; ++c)
            put16(b, uint16_t(toPcm(gen(i, c))));
    writeBytes(path, b);
}

bool ffmpeg(const std::string& input, const std::string& outputOptions, const std::string& output)
{
    // Only the two file names are quoted; outputOptions reaches the shell as written, so it can
    // hold several space-separated options.
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + quote(input) +
                            " " + outputOptions + " " + quote(output);
    const int status = std::system(cmd.c_str());
    // system gives -1 when no shell could run; success also needs a normal exit with status 0, so
    // an ffmpeg ended by a signal counts as failure.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writeMod(const std::string& path, unsigned rows)
{
    std::vector<unsigned char> b;
    b.resize(20, 0); // title
    const char title[] = "sondrel test";
    std::copy(title, title + sizeof title - 1, b.begin());
    const unsigned sampleWords = 32;
    // There are 31 headers of 30 bytes: 22 bytes of name, then length, finetune, volume, loop
    // start and loop length. Only the first sample is filled in; the rest stay zero.
    for (int s = 0; s < 31; ++s) {
        std::vector<unsigned char> header(30, 0);
        if (s == 0) {
            header[22] = sampleWords >> 8; // length in words, big-endian
            header[23] = sampleWords & 0xFF;
            header[24] = 0;  // finetune
            header[25] = 64; // volume
            header[26] = 0;  // loop start
            header[27] = 0;
            header[28] = sampleWords >> 8; // loop length: the whole sample
            header[29] = sampleWords & 0xFF;
        }
        b.insert(b.end(), header.begin(), header.end());
    }
    b.push_back(1);   // song length: one order
    b.push_back(127); // restart byte
    std::vector<unsigned char> order(128, 0);
    b.insert(b.end(), order.begin(), order.end());
    putText(b, "M.K.");
    // One pattern: 64 rows of 4 channels of 4 bytes.
    std::vector<unsigned char> pattern(64 * 4 * 4, 0);
    // Each 4-byte cell splits the sample number into the high nibbles of bytes 0 and 2. The 12-bit
    // period spans byte 0's low nibble and byte 1.
    const unsigned period = 428, sample = 1;
    pattern[0] = (sample & 0xF0) | (period >> 8);
    pattern[1] = period & 0xFF;
    pattern[2] = (sample & 0x0F) << 4;
    if (rows < 64) {
        // Pattern break on the last row ends the song there.
        unsigned char* cell = &pattern[((rows - 1) * 4 + 1) * 4];
        cell[2] = 0x0D;
        cell[3] = 0;
    }
    b.insert(b.end(), pattern.begin(), pattern.end());
    // One cycle of a sine, signed 8-bit.
    for (unsigned i = 0; i < sampleWords * 2; ++i)
        b.push_back(static_cast<unsigned char>(
            int8_t(std::lround(100.0 * std::sin(2.0 * M_PI * i / (sampleWords * 2.0))))));
    writeBytes(path, b);
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream failed through the write, so this one check covers both open
    // and write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

double dominantFrequency(const std::vector<float>& x, double rate, double lo, double hi)
{
    double best = lo, bestPower = -1.0;
    for (double f = lo; f <= hi; f += 1.0) {
        // Goertzel at f.
        const double w = 2.0 * M_PI * f / rate, c = 2.0 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (float v : x) {
            const double s = v + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        // The strict comparison keeps the lowest frequency among equal powers; starting bestPower
        // at -1 lets lo win when all powers are 0.
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

} // namespace testaudio
