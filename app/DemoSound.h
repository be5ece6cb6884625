// The bundled demo sound: twenty seconds that exercise every panel of the analyser.
#pragma once

#include <string>
#include <vector>

// Renders the demo piece and writes it as a WAV file. Everything is computed
// here (additive synthesis and a fixed-seed noise generator), so the build
// produces the same bytes on every machine and ships no recorded audio.
class DemoSound
{
public:
    static constexpr unsigned rate = 44100;
    static constexpr unsigned channels = 2;

    /// Timeline, in seconds from the start.
    /// Single notes walk up the keyboard two keys at a time, from A0 to B7.
    static constexpr double walkStart = 0.0;
    static constexpr unsigned walkNotes = 44;
    static constexpr unsigned walkStep = 2; ///< keys between two notes
    static constexpr double walkNoteLength = 0.16;
    /// Five chords, one after the other.
    static constexpr double chordsStart = 7.2;
    static constexpr double chordLength = 1.2;
    static constexpr unsigned chordCount = 5;
    /// A sine sweep from A0 (27.5 Hz) to C8 (4186 Hz), evenly spaced in pitch.
    static constexpr double sweepStart = 13.4;
    static constexpr double sweepLength = 4.0;
    static constexpr double sweepLow = 27.5;
    static constexpr double sweepHigh = 4186.009044809578;
    /// White noise, independent on both channels.
    static constexpr double noiseStart = 17.6;
    static constexpr double noiseLength = 1.5;
    /// The piece ends with silence.
    static constexpr double length = 20.0;

    /// Loudest sample of the rendered piece.
    static constexpr float peak = 0.8f;

    /// Piano keys (0 = A0, 48 = A4) of chord `index` (0 .. chordCount - 1).
    static std::vector<int> chordKeys(unsigned index);

    /// Frequency of piano key `key` in Hz: 440 x 2^((key - 48) / 12).
    static double keyFrequency(int key);

    /// The whole piece as interleaved stereo frames (left, right), rate Hz,
    /// scaled so that its loudest sample is `peak`.
    static std::vector<float> render();

    /// Writes interleaved stereo frames as a 16-bit PCM WAV file at `sampleRate`.
    /// Samples outside [-1, 1] are clipped. False when the file cannot be
    /// written completely; a partial file is removed.
    static bool writeWav(const std::string& path, const std::vector<float>& frames,
                         unsigned sampleRate);
};
