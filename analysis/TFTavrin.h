// Per-key tone analysis: how strongly each of the 88 piano keys sounds in the latest audio.
#pragma once

#include "core/Signal.h"

#include <cstdint>

/// The 88 key frequencies in Hz, key 0 = A0 (27.5) to key 87 = C8 (4186.01),
/// A4 = 440 at key 48. Read-only; any thread.
extern const double keyFrequencies[88];

/// Correlates the newest samples of one channel with a cosine and a sine of
/// every key's frequency over two periods of the key (never less than one
/// block). Holds no pointers: about 2.5 MB, so build it on the heap. The
/// tables follow the block format in force at construction; build it after
/// the format is final. One thread at a time.
class TFTavrin
{
public:
    /// Window length in samples: four blocks of the initial 882-sample format.
    static constexpr unsigned windowSize = 3528;

    float window[windowSize]; ///< the last windowSize samples fed in, oldest first
    float re[88];             ///< per key, cosine sum of the last correlation
    float im[88];             ///< per key, sine sum of the last correlation
    float magnitudes[88];     ///< per key, amplitude from re, im and lengths
    float cosTable[88][windowSize];
    float sinTable[88][windowSize];
    std::uint32_t lengths[88]; ///< per key, the number of newest samples correlated

    TFTavrin();
    virtual ~TFTavrin();

    /// Appends one block of Signal::size samples to the window and correlates.
    void pushSignal(const Signal& block);
    /// magnitudes from the sums of the last correlation.
    void computeMagnitudes();
    /// Correlates the last samples of x (count samples) with every key's tables.
    void correlate(const float* x, unsigned count);
    /// correlate(block.samples, Signal::size): the block alone, without the window.
    void correlateSignal(const Signal& block);

    /// correlate and computeMagnitudes into the caller's arrays, leaving the
    /// analyser untouched: several threads may share one analyser's tables.
    void analyse(const float* x, unsigned count, float* reOut, float* imOut,
                 float* magnitudesOut) const;

    /// Keys side by side: groupSize keys per group, each group's tables
    /// interleaved per window position (cos of its keys, then sin).
    static constexpr unsigned groupSize = 8;
    static constexpr unsigned groups = 88 / groupSize;

    /// Whether the correlation may use AVX where the processor has it (the
    /// sums are the same bits either way; tests switch it off to check the
    /// SSE2 baseline). Set before analysers are in use on other threads.
    static bool wideVectors;

private:
    alignas(32) float groupTables[groups][windowSize][2 * groupSize];

    void correlateInto(const float* x, unsigned count, float* reOut, float* imOut) const;
    void magnitudesInto(const float* reIn, const float* imIn, float* out) const;
};
