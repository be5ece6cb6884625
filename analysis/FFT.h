// Radix-2 spectrum of the recent history of one channel, averaged down by eight.
#pragma once

#include "core/Signal.h"

#include <cstdint>

/// Index of the highest set bit of x; 0 for 0 and 1.
unsigned highestSetBit(unsigned x);
/// Smallest b with 2^b >= x, except that 0 gives 1.
unsigned ceilLog2(unsigned x);

/// Keeps the last size input samples; per block averages them in groups of
/// eight, tiles the averages to size inputs and transforms (forward, unscaled).
/// magnitudes are divided by size. Arrays are allocated once, at construction.
/// Main thread only.
class FFT
{
public:
    float* history;           ///< last size input samples, circular, written at writePos
    float* work;              ///< transform input built by pushDecimated
    float* re;                ///< real parts of the last transform
    float* im;                ///< imaginary parts of the last transform
    float* magnitudes;        ///< last magnitudes, bin 0 first
    std::int32_t* bitReverse; ///< for each input position, the bin it is loaded into
    float* cosTable;          ///< twiddle cosines, stage after stage (size - 1)
    float* sinTable;          ///< twiddle sines, stage after stage (size - 1)
    std::uint32_t size;       ///< transform length; 0 when nothing is allocated
    std::uint32_t writePos;   ///< next history position to write
    std::uint16_t log2Size;

    explicit FFT(unsigned requestedSize);
    ~FFT();
    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    /// Chooses the length for requestedSize, allocates and builds the tables.
    void configure(unsigned requestedSize);
    /// Feeds one block of Signal::size samples and transforms:
    /// pushHistory, then transformHistory.
    void pushDecimated(const Signal& block);
    /// Only the history step of pushDecimated: the block's samples join the
    /// last size samples. For callers that look at the spectrum less often
    /// than they have blocks, so that the history keeps every block.
    void pushHistory(const Signal& block);
    /// Only the transform step of pushDecimated: averages the history in
    /// groups of eight, tiles them and transforms.
    void transformHistory();
    /// magnitudes from the last transform.
    void computeMagnitudes();
    /// Transforms the first min(count, size) samples of in, zero-padded.
    void transform(const float* in, unsigned count);
    /// transform(block.samples, Signal::size): the block alone.
    void transformSignal(const Signal& block);
    /// One pass of a two-pole low-pass across the bins, in place.
    void smoothMagnitudes(float cutoff, float damping);

private:
    /// transform(work, size) for a work array of eight equal tiles, on an
    /// eighth of the points; false, with nothing usable written, when the
    /// values overflow and the full transform must run.
    bool transformTiled();
};
