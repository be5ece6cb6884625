// The one conversion of a float sample to the 16-bit value both outputs play.
#pragma once

#include <cstdint>

/// Scales x by 0.78 (so -1/0.78 < x < 1/0.78 fits 16 bits), in double
/// precision, and truncates toward zero. Louder samples clamp to 32767 or
/// -32768 instead of wrapping into a click; not-a-number gives 0.
inline std::int16_t toOutputSample(float x)
{
    double p = (0.78 * static_cast<double>(x)) * static_cast<double>(32768.0f);
    if (p != p)
        p = 0.0;
    p = p < 32767.0 ? p : 32767.0;
    p = p > -32768.0 ? p : -32768.0;
    return static_cast<std::int16_t>(p);
}
