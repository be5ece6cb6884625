/*
 * Correlates the recent samples of one channel with a complex phasor at each of the 88 key
 * frequencies, and turns the sums into amplitudes. The constructor fills per-key phasor tables
 * over windowSize positions, picks each key's length, and interleaves the tables by group for the
 * vector paths. pushSignal slides each block into the window and correlates it; computeMagnitudes
 * then scales re and im into magnitudes. correlateInto picks AVX, SSE2 or scalar summation group
 * by group. Each of them adds a key's rounded products position by position from the same start.
 */
#include "analysis/TFTavrin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The AVX paths are compiled only for x86-64 with GCC or Clang, whose target attribute and cpu
// builtins they use; hasAvx still decides at run time whether they run.
#define SONDREL_KEYS_AVX 1
#endif

// Equal temperament to six significant digits; keys 1, 4, 7, 8, 10 and 11
// are one unit off in the last digit, as the key table has always held them.
const double keyFrequencies[88] = {
    27.5,    29.1353, 30.8677, 32.7032, 34.6479, 36.7081, 38.8909, 41.2035, 43.6536, 46.2493,
    48.9995, 51.913,  55,      58.2705, 61.7354, 65.4064, 69.2957, 73.4162, 77.7817, 82.4069,
    87.3071, 92.4986, 97.9989, 103.826, 110,     116.541, 123.471, 130.813, 138.591, 146.832,
    155.563, 164.814, 174.614, 184.997, 195.998, 207.652, 220,     233.082, 246.942, 261.626,
    277.183, 293.665, 311.127, 329.628, 349.228, 369.994, 391.995, 415.305, 440,     466.164,
    493.883, 523.251, 554.365, 587.33,  622.254, 659.255, 698.456, 739.989, 783.991, 830.609,
    880,     932.328, 987.767, 1046.5,  1108.73, 1174.66, 1244.51, 1318.51, 1396.91, 1479.98,
    1567.98, 1661.22, 1760,    1864.66, 1975.53, 2093,    2217.46, 2349.32, 2489.02, 2637.02,
    2793.83, 2959.96, 3135.96, 3322.44, 3520,    3729.31, 3951.07, 4186.01,
};

// When cleared, it keeps correlateInto off the AVX paths even where the processor supports AVX.
bool TFTavrin::wideVectors = true;

TFTavrin::TFTavrin()
{
    const double rate = Signal::frequency;
    const unsigned block = Signal::size;
    for (unsigned k = 0; k < 88; ++k) {
        const float f = float(keyFrequencies[k]);
        // -2 pi in single precision: the phasor turns backwards at the key's frequency.
        const float w = -6.2831855f * f;
        for (unsigned j = 0; j < windowSize; ++j) {
            // The phase is computed in double from the single-precision angular rate, then rounded
            // to float at each position.
            const double x = double(w) * j / rate;
            cosTable[k][j] = float(std::cos(x));
            sinTable[k][j] = float(std::sin(x));
        }
        // The length is two periods of the key, rounded to the nearest sample and never shorter
        // than one block. Example at 44100 Hz: 440 Hz gives 88200 / 440 = 200.45, so 200 samples,
        // raised to Signal::size if that is larger.
        std::uint32_t length = std::uint32_t(2.0 * rate / double(f) + 0.5);
        if (length < block)
            length = block;
        lengths[k] = length;
    }
    // At each position j, a group row holds the groupSize cosines of the group's keys followed by
    // their groupSize sines. One position's values for a group are therefore contiguous, and the
    // vector code steps through them at a stride of 2 × groupSize.
    for (unsigned g = 0; g < groups; ++g)
        for (unsigned j = 0; j < windowSize; ++j)
            for (unsigned lane = 0; lane < groupSize; ++lane) {
                groupTables[g][j][lane] = cosTable[g * groupSize + lane][j];
                groupTables[g][j][groupSize + lane] = sinTable[g * groupSize + lane][j];
            }
    std::memset(window, 0, sizeof window);
    std::memset(re, 0, sizeof re);
    std::memset(im, 0, sizeof im);
    std::memset(magnitudes, 0, sizeof magnitudes);
}

TFTavrin::~TFTavrin() = default;

void TFTavrin::pushSignal(const Signal& block)
{
    const unsigned size = Signal::size;
    // The block format refuses longer blocks, but the window can't take
    // them whatever happens elsewhere: such a block leaves the analyser as it was.
    if (size > windowSize)
        return;
    // The ranges overlap, hence memmove. The oldest size samples drop out and the block fills the
    // last size positions.
    std::memmove(window, window + size, (windowSize - size) * sizeof(float));
    std::memcpy(window + windowSize - size, block.samples, size * sizeof(float));
    // Each key sums the newest lengths[k] samples of the window, with phases counted from the
    // window's first position.
    correlate(window, windowSize);
}

void TFTavrin::computeMagnitudes()
{
    magnitudesInto(re, im, magnitudes);
}

void TFTavrin::correlate(const float* x, unsigned count)
{
    correlateInto(x, count, re, im);
}

// Leaves the members untouched and writes only to the caller's arrays, each of which must hold 88
// floats.
void TFTavrin::analyse(const float* x, unsigned count, float* reOut, float* imOut,
                       float* magnitudesOut) const
{
    correlateInto(x, count, reOut, imOut);
    magnitudesInto(reOut, imOut, magnitudesOut);
}

void TFTavrin::magnitudesInto(const float* reIn, const float* imIn, float* out) const
{
    for (unsigned k = 0; k < 88; ++k) {
        const float root = std::sqrt(reIn[k] * reIn[k] + imIn[k] * imIn[k]);
        // A sinusoid of amplitude A at the key's frequency, summed over whole periods, gives a sum
        // of magnitude about A × length / 2, so this returns about A. A root of 100 over a length
        // of 200 gives 1.
        out[k] = float(2.0 * double(root) / double(lengths[k]));
    }
}

namespace
{

// Each key's sum is the plain sequence: single precision, rounded after each
// addition, ascending positions from the key's own start. Keys are summed
// side by side, four to a vector; a lane's products before its start are
// masked to +0, which leaves its sum at +0 exactly as if it had not begun.
#if defined(__SSE2__)
// One group of eight keys as two vectors of four.
void correlateGroup(const float* x, unsigned count, const float* table, const unsigned* starts,
                    float* reOut, float* imOut)
{
    constexpr unsigned stride = 2 * TFTavrin::groupSize;
    // first is the earliest start in the group; all is the position from which every lane has
    // begun.
    const unsigned first = *std::min_element(starts, starts + 8);
    const unsigned all = *std::max_element(starts, starts + 8);
    const __m128i start0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts));
    const __m128i start1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts + 4));
    __m128 re0 = _mm_setzero_ps(), re1 = _mm_setzero_ps();
    __m128 im0 = _mm_setzero_ps(), im1 = _mm_setzero_ps();
    // A lane of begun is all ones once a reaches its start, tested as a + 1 > start in signed
    // integers. The mask is applied to the product rather than the sample, so a NaN or infinity
    // before the start still leaves +0.
    for (unsigned a = first; a < all; ++a) {
        const __m128i next = _mm_set1_epi32(int(a) + 1);
        const __m128 begun0 = _mm_castsi128_ps(_mm_cmpgt_epi32(next, start0));
        const __m128 begun1 = _mm_castsi128_ps(_mm_cmpgt_epi32(next, start1));
        const __m128 sample = _mm_set1_ps(x[a]);
        const float* t = table + std::size_t(a) * stride;
        re0 = _mm_add_ps(re0, _mm_and_ps(begun0, _mm_mul_ps(sample, _mm_load_ps(t))));
        re1 = _mm_add_ps(re1, _mm_and_ps(begun1, _mm_mul_ps(sample, _mm_load_ps(t + 4))));
        im0 = _mm_add_ps(im0, _mm_and_ps(begun0, _mm_mul_ps(sample, _mm_load_ps(t + 8))));
        im1 = _mm_add_ps(im1, _mm_and_ps(begun1, _mm_mul_ps(sample, _mm_load_ps(t + 12))));
    }
    // From all onward every lane is live, so the mask is dropped.
    for (unsigned a = all; a < count; ++a) {
        const __m128 sample = _mm_set1_ps(x[a]);
        const float* t = table + std::size_t(a) * stride;
        re0 = _mm_add_ps(re0, _mm_mul_ps(sample, _mm_load_ps(t)));
        re1 = _mm_add_ps(re1, _mm_mul_ps(sample, _mm_load_ps(t + 4)));
        im0 = _mm_add_ps(im0, _mm_mul_ps(sample, _mm_load_ps(t + 8)));
        im1 = _mm_add_ps(im1, _mm_mul_ps(sample, _mm_load_ps(t + 12)));
    }
    // Unaligned stores, so the output arrays need no particular alignment.
    _mm_storeu_ps(reOut, re0);
    _mm_storeu_ps(reOut + 4, re1);
    _mm_storeu_ps(imOut, im0);
    _mm_storeu_ps(imOut + 4, im1);
}

// Two groups that start together, summed in one pass: eight chains of
// additions in flight instead of four.
void correlateTwoGroups(const float* x, unsigned count, unsigned from, const float* table0,
                        const float* table1, float* reOut, float* imOut)
{
    constexpr unsigned stride = 2 * TFTavrin::groupSize;
    __m128 re[4], im[4];
    for (unsigned v = 0; v < 4; ++v)
        re[v] = im[v] = _mm_setzero_ps();
    // Called only when all sixteen starts are equal, so no lane needs a mask.
    for (unsigned a = from; a < count; ++a) {
        const __m128 sample = _mm_set1_ps(x[a]);
        const float* t0 = table0 + std::size_t(a) * stride;
        const float* t1 = table1 + std::size_t(a) * stride;
        re[0] = _mm_add_ps(re[0], _mm_mul_ps(sample, _mm_load_ps(t0)));
        re[1] = _mm_add_ps(re[1], _mm_mul_ps(sample, _mm_load_ps(t0 + 4)));
        im[0] = _mm_add_ps(im[0], _mm_mul_ps(sample, _mm_load_ps(t0 + 8)));
        im[1] = _mm_add_ps(im[1], _mm_mul_ps(sample, _mm_load_ps(t0 + 12)));
        re[2] = _mm_add_ps(re[2], _mm_mul_ps(sample, _mm_load_ps(t1)));
        re[3] = _mm_add_ps(re[3], _mm_mul_ps(sample, _mm_load_ps(t1 + 4)));
        im[2] = _mm_add_ps(im[2], _mm_mul_ps(sample, _mm_load_ps(t1 + 8)));
        im[3] = _mm_add_ps(im[3], _mm_mul_ps(sample, _mm_load_ps(t1 + 12)));
    }
    for (unsigned v = 0; v < 4; ++v) {
        _mm_storeu_ps(reOut + 4 * v, re[v]);
        _mm_storeu_ps(imOut + 4 * v, im[v]);
    }
}
#endif

#ifdef SONDREL_KEYS_AVX
// The same group as one vector of eight, where the processor has AVX. No
// fused multiply-add: the product is rounded before the sum, as above.
__attribute__((target("avx"))) void correlateGroupAvx(const float* x, unsigned count,
                                                      const float* table, const unsigned* starts,
                                                      float* reOut, float* imOut)
{
    constexpr unsigned stride = 2 * TFTavrin::groupSize;
    const unsigned first = *std::min_element(starts, starts + 8);
    const unsigned all = *std::max_element(starts, starts + 8);
    // AVX alone has no 256-bit integer comparison, so the starts are converted and compared as
    // floats.
    const __m256 start =
        _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(starts)));
    __m256 sumRe = _mm256_setzero_ps();
    __m256 sumIm = _mm256_setzero_ps();
    for (unsigned a = first; a < all; ++a) {
        // Positions are below 2^24, exact as floats.
        const __m256 begun = _mm256_cmp_ps(_mm256_set1_ps(float(a)), start, _CMP_GE_OQ);
        const __m256 sample = _mm256_set1_ps(x[a]);
        const float* t = table + std::size_t(a) * stride;
        sumRe =
            _mm256_add_ps(sumRe, _mm256_and_ps(begun, _mm256_mul_ps(sample, _mm256_load_ps(t))));
        sumIm = _mm256_add_ps(sumIm,
                              _mm256_and_ps(begun, _mm256_mul_ps(sample, _mm256_load_ps(t + 8))));
    }
    for (unsigned a = all; a < count; ++a) {
        const __m256 sample = _mm256_set1_ps(x[a]);
        const float* t = table + std::size_t(a) * stride;
        sumRe = _mm256_add_ps(sumRe, _mm256_mul_ps(sample, _mm256_load_ps(t)));
        sumIm = _mm256_add_ps(sumIm, _mm256_mul_ps(sample, _mm256_load_ps(t + 8)));
    }
    _mm256_storeu_ps(reOut, sumRe);
    _mm256_storeu_ps(imOut, sumIm);
}

// Two groups that start together, summed in one pass: four chains of
// additions in flight instead of two.
__attribute__((target("avx"))) void correlateTwoGroupsAvx(const float* x, unsigned count,
                                                          unsigned from, const float* table0,
                                                          const float* table1, float* reOut,
                                                          float* imOut)
{
    constexpr unsigned stride = 2 * TFTavrin::groupSize;
    __m256 re0 = _mm256_setzero_ps(), im0 = _mm256_setzero_ps();
    __m256 re1 = _mm256_setzero_ps(), im1 = _mm256_setzero_ps();
    for (unsigned a = from; a < count; ++a) {
        const __m256 sample = _mm256_set1_ps(x[a]);
        const float* t0 = table0 + std::size_t(a) * stride;
        const float* t1 = table1 + std::size_t(a) * stride;
        re0 = _mm256_add_ps(re0, _mm256_mul_ps(sample, _mm256_load_ps(t0)));
        im0 = _mm256_add_ps(im0, _mm256_mul_ps(sample, _mm256_load_ps(t0 + 8)));
        re1 = _mm256_add_ps(re1, _mm256_mul_ps(sample, _mm256_load_ps(t1)));
        im1 = _mm256_add_ps(im1, _mm256_mul_ps(sample, _mm256_load_ps(t1 + 8)));
    }
    _mm256_storeu_ps(reOut, re0);
    _mm256_storeu_ps(imOut, im0);
    _mm256_storeu_ps(reOut + 8, re1);
    _mm256_storeu_ps(imOut + 8, im1);
}

// Asked during static initialisation, so the processor model is read first.
const bool hasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
#endif

#if !defined(__SSE2__)
// Without SSE2, each lane is summed on its own from its start to count, in the same order as a
// vector lane.
void correlateGroup(const float* x, unsigned count, const float* table, const unsigned* starts,
                    float* reOut, float* imOut)
{
    constexpr unsigned stride = 2 * TFTavrin::groupSize;
    for (unsigned lane = 0; lane < TFTavrin::groupSize; ++lane) {
        float sumRe = 0.0f;
        float sumIm = 0.0f;
        for (unsigned a = starts[lane]; a < count; ++a) {
            sumRe += x[a] * table[std::size_t(a) * stride + lane];
            sumIm += x[a] * table[std::size_t(a) * stride + TFTavrin::groupSize + lane];
        }
        reOut[lane] = sumRe;
        imOut[lane] = sumIm;
    }
}
#endif

} // namespace

void TFTavrin::correlateInto(const float* x, unsigned count, float* reOut, float* imOut) const
{
    // The tables reach windowSize positions; past them there is no phase to use.
    if (count > windowSize) {
        std::fill(reOut, reOut + 88, 0.0f);
        std::fill(imOut, imOut + 88, 0.0f);
        return;
    }
    // A key longer than count is skipped: its lane starts at the end and its sums stay 0.
    unsigned starts[88];
    // Example: with count 4096, a length of 200 gives start 3896, so the key sums the newest 200
    // samples.
    for (unsigned k = 0; k < 88; ++k)
        starts[k] = lengths[k] > count ? count : count - lengths[k];
#ifdef SONDREL_KEYS_AVX
    // hasAvx is fixed at static initialisation, while wideVectors can turn the wide paths off at
    // run time.
    const bool wide = wideVectors && hasAvx;
#endif
    for (unsigned g = 0; g < groups; ++g) {
        const unsigned k = g * groupSize;
        // Two groups pair only when all sixteen of their starts equal the first. Keys whose
        // lengths were raised to Signal::size share the start count − Signal::size, so
        // neighbouring groups of such keys qualify. The last group has no partner.
        const bool together =
            g + 1 < groups && std::all_of(starts + k, starts + k + 2 * groupSize,
                                          [&](unsigned s) { return s == starts[k]; });
#ifdef SONDREL_KEYS_AVX
        if (wide && together) {
            correlateTwoGroupsAvx(x, count, starts[k], &groupTables[g][0][0],
                                  &groupTables[g + 1][0][0], reOut + k, imOut + k);
            // The paired call also wrote the next group's sums, so that group is skipped.
            ++g;
            continue;
        }
        if (wide) {
            correlateGroupAvx(x, count, &groupTables[g][0][0], starts + k, reOut + k, imOut + k);
            continue;
        }
#endif
#if defined(__SSE2__)
        if (together) {
            correlateTwoGroups(x, count, starts[k], &groupTables[g][0][0],
                               &groupTables[g + 1][0][0], reOut + k, imOut + k);
            ++g;
            continue;
        }
#else
        (void)together;
#endif
        // Reached for unpaired groups without AVX, and for every group when SSE2 is absent.
        correlateGroup(x, count, &groupTables[g][0][0], starts + k, reOut + k, imOut + k);
    }
}

void TFTavrin::correlateSignal(const Signal& block)
{
    // The block alone is correlated from position 0. A key longer than Signal::size gets start
    // count and sums to 0, so only keys whose length was raised to the block length give nonzero
    // sums.
    correlate(block.samples, Signal::size);
}
