// Five counters that describe the shape of one block's waveform.
#include "analysis/VisualSignal.h"

#include <cmath>
#include <cstdlib>
#include <emmintrin.h>

namespace
{
const std::uint32_t window = 1024;

/// Quantised values saturate here, so that every step (at most 2^29) and
/// every change of step (at most 2^30) stays within 32 bits.
const double valueLimit = 268435456.0; // 2^28

/// trunc(50 x + 50) for two samples, saturated, with NaN as 0.
inline __m128i quantiseTwo(__m128d x)
{
    __m128d q = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(50.0)), _mm_set1_pd(50.0));
    q = _mm_and_pd(q, _mm_cmpord_pd(q, q));
    q = _mm_max_pd(q, _mm_set1_pd(-valueLimit));
    q = _mm_min_pd(q, _mm_set1_pd(valueLimit));
    return _mm_cvttpd_epi32(q);
}

inline __m128i quantiseFour(const float* x)
{
    const __m128 four = _mm_loadu_ps(x);
    const __m128i low = quantiseTwo(_mm_cvtps_pd(four));
    const __m128i high = quantiseTwo(_mm_cvtps_pd(_mm_movehl_ps(four, four)));
    return _mm_unpacklo_epi64(low, high);
}

inline std::int32_t quantise(float x)
{
    return _mm_cvtsi128_si32(quantiseTwo(_mm_set1_pd(static_cast<double>(x))));
}

std::int32_t perWindow(std::uint64_t counter, std::uint32_t n)
{
    const std::uint64_t scaled = counter * window / n;
    return scaled > 0x7fffffffu ? 0x7fffffff : static_cast<std::int32_t>(scaled);
}

/// All ones when the condition holds, else zero.
inline std::uint32_t mask(bool condition)
{
    return 0u - static_cast<std::uint32_t>(condition);
}

inline __m128i absolute(__m128i x)
{
    const __m128i sign = _mm_srai_epi32(x, 31);
    return _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
}

inline std::uint64_t sum64(__m128i x)
{
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), x);
    return lanes[0] + lanes[1];
}

inline std::uint64_t sum32(__m128i x)
{
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), x);
    return std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

inline std::uint32_t magnitude(std::int32_t x)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(x >> 31);
    return (static_cast<std::uint32_t>(x) ^ sign) - sign;
}
} // namespace

VisualSignal::VisualSignal()
    : values{}, noise(0), clean(0), distord(0), linear(0), triangles(0), previousValue(50),
      previousDelta(0), previousDelta2(0)
{
}

VisualSignal::~VisualSignal() = default;

void VisualSignal::analyse(const Signal& block)
{
    const std::uint32_t n = Signal::size < window ? Signal::size : window;
    if (n == 0) {
        noise = clean = distord = linear = triangles = 0;
        return;
    }
    // quantised[k + 1] is sample k, after the last value of the block before;
    // steps[k + 2] is the step into sample k, after the two carried over.
    alignas(16) std::int32_t quantised[window + 4];
    alignas(16) std::int32_t steps[window + 2];
    quantised[0] = previousValue;
    std::uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i q = quantiseFour(block.samples + k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(quantised + k + 1), q);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + k), q);
    }
    for (; k < n; ++k)
        values[k] = quantised[k + 1] = quantise(block.samples[k]);
    steps[0] = previousDelta2;
    steps[1] = previousDelta;
    k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quantised + k));
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quantised + k + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(steps + k + 2), _mm_sub_epi32(before, now));
    }
    for (; k < n; ++k)
        steps[k + 2] = quantised[k] - quantised[k + 1];
    const std::int32_t last = quantised[n];
    previousValue = last;
    previousDelta = steps[n + 1];
    previousDelta2 = steps[n];

    // Every rule as a mask, four samples at a time: noisy input costs no
    // mispredicted jumps. Steps reach 2^29 and slope changes 2^30, so their
    // sums are kept in 64-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i three = _mm_set1_epi32(3);
    __m128i noise64 = zero, distord64 = zero, clean32 = zero, linear32 = zero;
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i d2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i));
        const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i + 1));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i + 2));
        const __m128i a = absolute(d);
        const __m128i c = absolute(_mm_sub_epi32(d1, d));
        const __m128i isNoise = _mm_cmpgt_epi32(a, _mm_set1_epi32(5));
        const __m128i opposite = _mm_srai_epi32(_mm_xor_si128(d, d1), 31);
        const __m128i unsteady = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(absolute(d2), three),
                                                           _mm_cmpgt_epi32(absolute(d1), three)),
                                              _mm_srai_epi32(_mm_xor_si128(d, d2), 31));
        // 6 for a steady step, 1 for another step of the same sign, 0 for noise.
        const __m128i points =
            _mm_add_epi32(_mm_set1_epi32(1), _mm_andnot_si128(unsteady, _mm_set1_epi32(5)));
        clean32 = _mm_add_epi32(clean32, _mm_andnot_si128(_mm_or_si128(isNoise, opposite), points));
        const __m128i noiseStep = _mm_and_si128(a, isNoise);
        const __m128i change = _mm_and_si128(c, _mm_cmpgt_epi32(c, three));
        noise64 = _mm_add_epi64(noise64, _mm_unpacklo_epi32(noiseStep, zero));
        noise64 = _mm_add_epi64(noise64, _mm_unpackhi_epi32(noiseStep, zero));
        distord64 = _mm_add_epi64(distord64, _mm_unpacklo_epi32(change, zero));
        distord64 = _mm_add_epi64(distord64, _mm_unpackhi_epi32(change, zero));
        const __m128i run = _mm_and_si128(_mm_cmpeq_epi32(d, d1), _mm_cmpeq_epi32(d, d2));
        linear32 = _mm_add_epi32(linear32, _mm_and_si128(run, three));
    }
    std::uint64_t noiseSum = sum64(noise64);
    std::uint64_t cleanSum = sum32(clean32);
    std::uint64_t distordSum = sum64(distord64);
    std::uint64_t linearSum = sum32(linear32);
    for (; i < n; ++i) {
        const std::int32_t d2 = steps[i];
        const std::int32_t d1 = steps[i + 1];
        const std::int32_t d = steps[i + 2];
        const std::uint32_t a = magnitude(d);
        const std::uint32_t c = magnitude(d1 - d);
        const std::uint32_t isNoise = mask(a > 5);
        const std::uint32_t sameSign = mask((d ^ d1) >= 0);
        const std::uint32_t steady =
            mask(static_cast<int>(magnitude(d2) <= 3) & static_cast<int>(magnitude(d1) <= 3) &
                 static_cast<int>((d ^ d2) >= 0));
        noiseSum += a & isNoise;
        cleanSum += ~isNoise & sameSign & (1u + (5u & steady));
        distordSum += c & mask(c > 3);
        linearSum += 3u & mask((d == d1) & (d == d2));
    }
    noise = perWindow(noiseSum, n);
    clean = perWindow(cleanSum, n);
    distord = perWindow(distordSum, n);
    linear = perWindow(linearSum, n);

    // Long straight falls, each judged when the next rise begins. A rise
    // always leaves low at 100 (it either finds no valley or closes one), so
    // every field is a mask select on the sign of this sample's step and on
    // low == 100. The only jump is to judge a fall, rare on noise.
    std::int32_t low = 100;
    std::int32_t high = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t v = values[i];
        const std::int32_t d = steps[i + 2];
        const std::int32_t at = static_cast<std::int32_t>(i);
        const std::int32_t rising = d >> 31;
        const std::int32_t falling = (0 - d) >> 31;
        const std::int32_t empty = -static_cast<std::int32_t>(low == 100);
        // Sign masks: all ones when the fall is longer than 30 and deeper than 3.
        const std::int32_t longFall = (30 - (bottom - top)) >> 31;
        const std::int32_t deepFall = (3 - (high - low)) >> 31;
        if ((rising & ~empty & longFall & deepFall) != 0)
            count += judgeFall(top, bottom, high, low);
        const std::int32_t opens = rising & empty;
        top ^= (top ^ at) & opens;
        high = (v & opens) | (high & ~rising);
        low = (100 & rising) | (v & falling) | (low & ~(rising | falling));
        bottom ^= (bottom ^ at) & falling;
    }
    triangles = perWindow(count, n);
}

std::uint32_t VisualSignal::judgeFall(std::int32_t top, std::int32_t bottom, std::int32_t high,
                                      std::int32_t low) const
{
    // Compared with the straight line from high to low, lowered by one step.
    const std::int32_t amp = high - low;
    const float step = static_cast<float>(amp) / static_cast<float>(bottom - top);
    float y = static_cast<float>(high);
    std::int32_t bad = 0;
    for (std::int32_t k = top; k <= bottom; ++k) {
        y = y - step;
        bad += std::fabs(y - static_cast<float>(values[k])) > 2.0f;
    }
    return bad < amp / 3 ? 1u : 0u;
}
