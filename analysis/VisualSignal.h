// Five counters that describe the shape of one block's waveform.
#pragma once

#include "core/Signal.h"

#include <cstdint>

/// Looks at the first 1024 samples of a block quantised to 0..100, and
/// counts per 1024 samples: large jumps, steady small steps, slope changes,
/// runs of equal steps and long straight falls. The last value and the last
/// two steps carry over to the next block. Main thread only.
class VisualSignal
{
public:
    std::int32_t values[1024]; ///< the last block's first samples, quantised
    std::int32_t noise;
    std::int32_t clean;
    std::int32_t distord;
    std::int32_t linear;
    std::int32_t triangles;
    std::int32_t previousValue;  ///< last quantised value; 50 (silence) at construction
    std::int32_t previousDelta;  ///< the last step
    std::int32_t previousDelta2; ///< the step before that

    VisualSignal();
    virtual ~VisualSignal();

    /// Replaces the five counters with those of this block.
    void analyse(const Signal& block);

private:
    /// 1 when values[top..bottom] follow the line from high down to low closely enough.
    std::uint32_t judgeFall(std::int32_t top, std::int32_t bottom, std::int32_t high,
                            std::int32_t low) const;
};
