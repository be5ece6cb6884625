// The one conversion of a float sample to the 16-bit value both outputs play.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
namespace sampleconversion
{

// toOutputSample on four samples, as 32-bit values. Scaling by 32768 is
// exact, so one product by 0.78 x 32768 rounds exactly as the two do.
inline __m128i convertFour(__m128 x)
{
    const __m128d scale = _mm_set1_pd(0.78 * 32768.0);
    const __m128d top = _mm_set1_pd(32767.0);
    const __m128d bottom = _mm_set1_pd(-32768.0);
    __m128d low = _mm_mul_pd(_mm_cvtps_pd(x), scale);
    __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), scale);
    low = _mm_and_pd(low, _mm_cmpord_pd(low, low)); // not-a-number becomes 0
    high = _mm_and_pd(high, _mm_cmpord_pd(high, high));
    low = _mm_max_pd(_mm_min_pd(low, top), bottom);
    high = _mm_max_pd(_mm_min_pd(high, top), bottom);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

} // namespace sampleconversion
#endif

/// Converts `frames` samples of each channel with toOutputSample into
/// interleaved pairs (left, right, left, right, ...) at out, which holds
/// 2 x frames values.
inline void convertStereo(const float* left, const float* right, unsigned frames, std::int16_t* out)
{
    unsigned i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = sampleconversion::convertFour(_mm_loadu_ps(left + i));
        const __m128i r = sampleconversion::convertFour(_mm_loadu_ps(right + i));
        const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(l, l), _mm_packs_epi32(r, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), pairs);
    }
#endif
    for (; i < frames; ++i) {
        out[2 * i] = toOutputSample(left[i]);
        out[2 * i + 1] = toOutputSample(right[i]);
    }
}
