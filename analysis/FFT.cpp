// Radix-2 spectrum of the recent history of one channel, averaged down by eight.
#include "analysis/FFT.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <iostream>
#include <unistd.h>

namespace
{
const unsigned fallbackSize = 4096;

/// The smallest length with a full group of eight to average.
const unsigned smallestSize = 8;

/// The longest length accepted: 4 GiB of arrays, 24 minutes at 44100 Hz.
const unsigned largestSize = 1u << 27;

const double twoPi = 6.28318530718;

template <typename T> bool grow(T*& array, std::size_t count)
{
    void* p = std::realloc(array, count * sizeof(T));
    if (!p)
        return false;
    array = static_cast<T*>(p);
    return true;
}

template <typename T> void release(T*& array)
{
    std::free(array);
    array = nullptr;
}

/// Frees the eight arrays of a transform and leaves their pointers null.
void releaseArrays(FFT& fft)
{
    release(fft.history);
    release(fft.work);
    release(fft.re);
    release(fft.im);
    release(fft.magnitudes);
    release(fft.bitReverse);
    release(fft.cosTable);
    release(fft.sinTable);
}

/// Whether 32 bytes per sample would fit in half of the machine's memory:
/// larger lengths would be granted by an overcommitting kernel and then
/// exhaust it while the tables are filled.
bool fitsInMemory(unsigned long long length)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return true;
    const unsigned long long half =
        static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) / 2;
    return length * 32ull <= half;
}
} // namespace

unsigned highestSetBit(unsigned x)
{
    unsigned index = 0;
    for (unsigned bit = 0; bit < 32; ++bit)
        if (x & (1u << bit))
            index = bit;
    return index;
}

unsigned ceilLog2(unsigned x)
{
    const unsigned b = highestSetBit(x);
    return (1u << b) == x ? b : b + 1;
}

FFT::FFT(unsigned requestedSize)
    : history(nullptr), work(nullptr), re(nullptr), im(nullptr), magnitudes(nullptr),
      bitReverse(nullptr), cosTable(nullptr), sinTable(nullptr), size(0), writePos(0), log2Size(0)
{
    configure(requestedSize);
}

FFT::~FFT()
{
    releaseArrays(*this);
}

void FFT::configure(unsigned requestedSize)
{
    const unsigned b = ceilLog2(requestedSize);
    if (b == 0 && requestedSize == 1)
        return; // an empty transform, as asked

    // 2, 3 and 4 have no group of eight: the transform would read a work
    // array nothing wrote. 0, a negative setting seen as unsigned, and
    // lengths past 2^31 (no such power in 32 bits) are not lengths at all.
    bool usable = requestedSize != 0 && b < 32;
    unsigned length = usable ? 1u << b : 0;
    if (usable && length < smallestSize)
        length = smallestSize;
    if (usable && (length > largestSize || !fitsInMemory(length)))
        usable = false;

    if (usable) {
        const std::size_t n = length;
        usable = grow(history, n) && grow(work, n) && grow(re, n) && grow(im, n) &&
                 grow(magnitudes, n) && grow(cosTable, n - 1) && grow(sinTable, n - 1) &&
                 grow(bitReverse, n);
    }
    if (!usable) {
        if (requestedSize > 0x7fffffffu)
            std::cerr << "FFT length " << static_cast<int>(requestedSize);
        else
            std::cerr << "FFT length " << requestedSize;
        std::cerr << " is not usable, using " << fallbackSize << " samples" << std::endl;
        releaseArrays(*this);
        size = 0;
        log2Size = 0;
        writePos = 0;
        if (requestedSize != fallbackSize)
            configure(fallbackSize);
        return;
    }

    size = length;
    log2Size = static_cast<std::uint16_t>(highestSetBit(length));
    std::cout << "FFT configuration : " << size << " samples (2^" << log2Size << ")" << std::endl;

    writePos = 0;
    std::memset(re, 0, size * sizeof(float));
    std::memset(im, 0, size * sizeof(float));
    std::memset(magnitudes, 0, size * sizeof(float));
    std::memset(history, 0, size * sizeof(float));

    for (std::uint32_t len = 2; len <= size; len *= 2) {
        const std::uint32_t o = len / 2 - 1;
        for (std::uint32_t i = 0; i < len / 2; ++i) {
            cosTable[o + i] = static_cast<float>(std::cos(twoPi * i / len));
            sinTable[o + i] = static_cast<float>(std::sin(-twoPi * i / len));
        }
    }

    for (std::uint32_t i = 0; i < size; ++i) {
        std::uint32_t reversed = 0;
        for (unsigned a = 0; a < log2Size; ++a)
            if (i & (1u << a))
                reversed |= 1u << (log2Size - 1 - a);
        bitReverse[i] = static_cast<std::int32_t>(reversed);
    }
}

void FFT::transform(const float* in, unsigned count)
{
    if (size == 0)
        return;
    const std::uint32_t m = count < size ? count : size;
    for (std::uint32_t j = 0; j < m; ++j)
        re[bitReverse[j]] = in[j];
    for (std::uint32_t j = m; j < size; ++j)
        re[bitReverse[j]] = 0.0f;
    std::memset(im, 0, size * sizeof(float));

    for (std::uint32_t len = 2; len <= size; len *= 2) {
        const std::uint32_t half = len / 2;
        const float* c = cosTable + (half - 1);
        const float* n = sinTable + (half - 1);
        for (std::uint32_t s = 0; s < size; s += len) {
            for (std::uint32_t l = 0; l < half; ++l) {
                const std::uint32_t u = s + l;
                const std::uint32_t v = u + half;
                const float tRe = re[v] * c[l] - im[v] * n[l];
                const float tIm = re[v] * n[l] + im[v] * c[l];
                re[v] = re[u] - tRe;
                im[v] = im[u] - tIm;
                re[u] = re[u] + tRe;
                im[u] = im[u] + tIm;
            }
        }
    }
}

void FFT::transformSignal(const Signal& block)
{
    transform(block.samples, Signal::size);
}

void FFT::pushDecimated(const Signal& block)
{
    pushHistory(block);
    transformHistory();
}

void FFT::pushHistory(const Signal& block)
{
    if (size == 0)
        return;
    const std::uint32_t count = Signal::size;
    const std::uint32_t end = count < size - writePos ? writePos + count : size;
    const std::uint32_t first = end - writePos;
    std::memcpy(history + writePos, block.samples, first * sizeof(float));
    writePos = end == size ? 0 : end;
    if (size > count && first < count) {
        // The rest goes to the start, and the next block follows it.
        const std::uint32_t rest = count - first;
        std::memcpy(history, block.samples + first, rest * sizeof(float));
        writePos = rest;
    }
}

void FFT::transformHistory()
{
    if (size == 0)
        return;
    const std::uint32_t groups = size / 8;
    for (std::uint32_t j = 0; j < groups; ++j) {
        const float* h = history + 8 * j;
        work[j] = 0.125f * (h[0] + h[1] + h[2] + h[3] + h[4] + h[5] + h[6] + h[7]);
    }
    for (std::uint32_t q = 1; q < 8; ++q)
        std::memcpy(work + q * groups, work, groups * sizeof(float));

    if (!transformTiled())
        transform(work, size);
}

bool FFT::transformTiled()
{
    // The input repeats every size / 8 samples. After bit reversal each group
    // of eight positions holds eight copies of one average, so the first three
    // stages leave that group's combined value at its first position and
    // exact zeros elsewhere; from then on positions that are multiples of 8
    // only meet each other, with the twiddles of the stages an eighth as long.
    // So the transform is done on size / 8 points with the same operations,
    // and the other bins are zero. This holds while the three doublings stay
    // finite; otherwise the full transform gives the NaNs their due.
    const std::uint32_t groups = size / 8;
    for (std::uint32_t g = 0; g < groups; ++g) {
        float r = work[bitReverse[8 * g]];
        float i = 0.0f;
        for (std::uint32_t o : {0u, 1u, 3u}) {
            const float c = cosTable[o];
            const float n = sinTable[o];
            const float tRe = r * c - i * n;
            const float tIm = r * n + i * c;
            r = r + tRe;
            i = i + tIm;
        }
        if (!std::isfinite(r) || !std::isfinite(i))
            return false;
        re[g] = r;
        im[g] = i;
    }

    for (std::uint32_t len = 2; len <= groups; len *= 2) {
        const std::uint32_t half = len / 2;
        const float* c = cosTable + (half - 1);
        const float* n = sinTable + (half - 1);
        for (std::uint32_t s = 0; s < groups; s += len) {
            float* uRe = re + s;
            float* uIm = im + s;
            float* vRe = uRe + half;
            float* vIm = uIm + half;
            for (std::uint32_t l = 0; l < half; ++l) {
                const float tRe = vRe[l] * c[l] - vIm[l] * n[l];
                const float tIm = vRe[l] * n[l] + vIm[l] * c[l];
                vRe[l] = uRe[l] - tRe;
                vIm[l] = uIm[l] - tIm;
                uRe[l] = uRe[l] + tRe;
                uIm[l] = uIm[l] + tIm;
            }
        }
    }

    // Spread bin q to 8 q, from the top down so nothing is overwritten unread.
    for (std::uint32_t q = groups; q-- > 0;) {
        const float r = re[q];
        const float i = im[q];
        float* toRe = re + 8 * q;
        float* toIm = im + 8 * q;
        for (std::uint32_t k = 1; k < 8; ++k) {
            toRe[k] = 0.0f;
            toIm[k] = 0.0f;
        }
        toRe[0] = r;
        toIm[0] = i;
    }
    return true;
}

void FFT::computeMagnitudes()
{
    if (!re || !im)
        return;
    // Dividing by a power of two is scaling by its exact inverse.
    const float inverse = 1.0f / static_cast<float>(size);
    std::uint32_t i = 0;
    const __m128 scale = _mm_set1_ps(inverse);
    for (; i + 4 <= size; i += 4) {
        const __m128 r = _mm_loadu_ps(re + i);
        const __m128 m = _mm_loadu_ps(im + i);
        const __m128 sum = _mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(m, m));
        _mm_storeu_ps(magnitudes + i, _mm_mul_ps(_mm_sqrt_ps(sum), scale));
    }
    for (; i < size; ++i)
        magnitudes[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]) * inverse;
}

void FFT::smoothMagnitudes(float cutoff, float damping)
{
    if (size == 0)
        return;
    const long double t = 1.0L / size;
    const long double w = 6.283f * static_cast<long double>(cutoff);
    const long double a = (w * t) * (w * t);
    const long double b2 = 2.0L * damping * w * t;
    const long double g = 1.0L / (a + b2 + 1.0L);
    long double y1 = 0.0L;
    long double y2 = 0.0L;
    for (std::uint32_t i = 0; i < size; ++i) {
        const long double y = g * ((b2 + 2.0L) * y1 - y2 + a * magnitudes[i]);
        magnitudes[i] = static_cast<float>(y);
        y2 = y1;
        y1 = y;
    }
}
