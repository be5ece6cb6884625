/*
 * Renders the demo piece by additive synthesis into one zeroed, interleaved stereo float buffer,
 * and writes it as 16-bit PCM WAV. render adds the walk of single notes, the chords, the sweep and
 * the noise burst at frame positions from frameAt, then scales the whole buffer so that its
 * loudest sample equals peak. writeWav writes a 44-byte little-endian header through putLE, then
 * the clipped samples.
 */
#include "app/DemoSound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{

constexpr double twoPi = 6.283185307179586;

size_t frameAt(double seconds)
{
    // Rounds to the nearest frame: 0.16 s gives 7056 frames and 7.2 s gives 317520.
    return static_cast<size_t>(std::lround(seconds * DemoSound::rate));
}

// A struck-string tone: a few harmonics under a fast attack and an
// exponential decay, with a short release so that the note ends without a click.
void addNote(std::vector<float>& out, double start, double length, double frequency,
             double amplitude, double decay, double pan)
{
    const size_t first = frameAt(start);
    const size_t count = frameAt(length);
    const double attack = 0.005 * DemoSound::rate;
    const double release = 0.02 * DemoSound::rate;
    const double harmonic[] = {1.0, 0.35, 0.15, 0.06};
    // Constant-power pan over a quarter turn: pan 0 puts everything on the left, pan 1 everything
    // on the right, and pan 0.5 gives each side about 0.707 of the amplitude.
    const double left = amplitude * std::cos(pan * twoPi / 4);
    const double right = amplitude * std::sin(pan * twoPi / 4);
    // The bound stops a note at the end of the buffer instead of writing past it. Each frame takes
    // two floats, left then right.
    for (size_t i = 0; i < count && (first + i) * 2 + 1 < out.size(); ++i) {
        const double t = static_cast<double>(i) / DemoSound::rate;
        double envelope = std::exp(-t / decay);
        envelope *= std::min(1.0, i / attack);
        envelope *= std::min(1.0, (count - i) / release);
        double value = 0;
        for (unsigned h = 0; h < 4; ++h) {
            const double f = frequency * (h + 1);
            // Harmonics at or above 0.45 x rate (19845 Hz) are left out, below the 22050 Hz
            // Nyquist limit. A 5000 Hz note keeps 5, 10 and 15 kHz and drops 20 kHz.
            if (f < 0.45 * DemoSound::rate)
                value += harmonic[h] * std::sin(twoPi * f * t);
        }
        value *= envelope;
        out[(first + i) * 2] += static_cast<float>(value * left);
        out[(first + i) * 2 + 1] += static_cast<float>(value * right);
    }
}

// Sweep whose pitch rises at a constant number of octaves per second, so the
// piano view lights the keys one by one at an even pace.
void addSweep(std::vector<float>& out)
{
    // This loop has no bound check, so sweepStart + sweepLength (17.4 s) must stay within length;
    // addNoise relies on 19.1 s in the same way.
    const size_t first = frameAt(DemoSound::sweepStart);
    const size_t count = frameAt(DemoSound::sweepLength);
    // The sweep covers about 7.25 octaves, so the pitch doubles every 0.55 s or so; at t = 2 s it
    // is about 339 Hz.
    const double octaves = std::log2(DemoSound::sweepHigh / DemoSound::sweepLow);
    const double fade = 0.02 * DemoSound::rate;
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / DemoSound::rate;
        const double frequency =
            DemoSound::sweepLow * std::exp2(octaves * t / DemoSound::sweepLength);
        const double envelope = std::min({1.0, i / fade, (count - i) / fade});
        const double value = 0.3 * envelope * std::sin(phase);
        out[(first + i) * 2] += static_cast<float>(value);
        out[(first + i) * 2 + 1] += static_cast<float>(value);
        // The phase adds up each sample's increment because the frequency keeps changing; sin(2π f
        // t) with a varying f would jump. fmod keeps the phase below 2π, so precision is not lost
        // over time.
        phase = std::fmod(phase + twoPi * frequency / DemoSound::rate, twoPi);
    }
}

// xorshift32: a fixed seed gives the same burst on every build.
void addNoise(std::vector<float>& out)
{
    const size_t first = frameAt(DemoSound::noiseStart);
    const size_t count = frameAt(DemoSound::noiseLength);
    const double fade = 0.03 * DemoSound::rate;
    uint32_t state = 0x2545F491u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0;
    };
    for (size_t i = 0; i < count; ++i) {
        const double envelope = 0.4 * std::min({1.0, i / fade, (count - i) / fade});
        out[(first + i) * 2] += static_cast<float>(envelope * next());
        out[(first + i) * 2 + 1] += static_cast<float>(envelope * next());
    }
}

// Writes the least significant byte first: 0x1234 in two bytes comes out as 0x34, 0x12.
void putLE(std::FILE* f, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), f);
}

} // namespace

double DemoSound::keyFrequency(int key)
{
    // Key 48 gives 440 Hz, key 0 gives 440 x 2^-4 = 27.5 Hz, and key 87 gives about 4186 Hz.
    return 440.0 * std::exp2((key - 48) / 12.0);
}

std::vector<int> DemoSound::chordKeys(unsigned index)
{
    // C major, A minor, F major, G dominant seventh, then a wide C major.
    static const std::vector<int> chords[chordCount] = {{27, 31, 34, 39},
                                                        {24, 39, 43, 48},
                                                        {20, 36, 39, 44},
                                                        {22, 38, 41, 44},
                                                        {15, 34, 39, 43, 46, 51}};
    return index < chordCount ? chords[index] : std::vector<int>{};
}

std::vector<float> DemoSound::render()
{
    std::vector<float> out(frameAt(length) * channels, 0.0f);

    for (unsigned n = 0; n < walkNotes; ++n) {
        const double start = walkStart + n * walkNoteLength;
        // Pan runs from 0.3 for the first note to 0.7 for the 44th note, which plays key 86.
        const double pan = 0.3 + 0.4 * n / (walkNotes - 1);
        addNote(out, start, walkNoteLength, keyFrequency(static_cast<int>(n * walkStep)), 0.6, 0.12,
                pan);
    }

    for (unsigned c = 0; c < chordCount; ++c) {
        const std::vector<int> keys = chordKeys(c);
        for (size_t k = 0; k < keys.size(); ++k) {
            // Spread the voices across the stereo field, low notes to the left.
            const double pan = 0.25 + 0.5 * k / (keys.size() - 1);
            // The total amplitude of 1.2 is split over the voices: 0.3 each in a four-key chord,
            // 0.2 each in the six-key one. Every chord has at least four keys, so keys.size() - 1
            // is never zero.
            addNote(out, chordsStart + c * chordLength, chordLength, keyFrequency(keys[k]),
                    1.2 / keys.size(), 0.6, pan);
        }
    }

    addSweep(out);
    addNoise(out);

    float loudest = 0;
    for (float s : out)
        loudest = std::max(loudest, std::fabs(s));
    // The guard skips scaling when the buffer is all silence. A loudest sample of 1.6 scales every
    // sample by 0.5.
    if (loudest > 0)
        for (float& s : out)
            s *= peak / loudest;
    return out;
}

bool DemoSound::writeWav(const std::string& path, const std::vector<float>& frames,
                         unsigned sampleRate)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Rounds down to whole frames at two bytes per sample: 20 s gives 882000 frames and 3528000
    // bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(frames.size() / channels * channels * 2);
    std::fwrite("RIFF", 1, 4, f);
    putLE(f, 36 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    putLE(f, 16, 4);
    putLE(f, 1, 2); // PCM
    putLE(f, channels, 2);
    putLE(f, sampleRate, 4);
    putLE(f, sampleRate * channels * 2, 4);
    putLE(f, channels * 2, 2);
    putLE(f, 16, 2);
    std::fwrite("data", 1, 4, f);
    putLE(f, dataBytes, 4);
    for (size_t i = 0; i < dataBytes / 2; ++i) {
        const float clipped = std::clamp(frames[i], -1.0f, 1.0f);
        const long value = std::lround(clipped * 32767.0f);
        // Casting through int16_t and masking keeps the two's complement low 16 bits, so -1 is
        // written as 0xFFFF.
        putLE(f, static_cast<uint32_t>(static_cast<int16_t>(value)) & 0xFFFF, 2);
    }
    const bool ok = !std::ferror(f);
    if (std::fclose(f) != 0 || !ok) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}
