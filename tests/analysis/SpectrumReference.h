// Plain loops of the spectrum, filter and statistics, step by step as they
// are defined: the fast code must give the same bits.
#pragma once

#include "analysis/FFT.h"
#include "analysis/RedFilter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace reference
{

/// The spectrum of the averaged history, with the tables of an FFT of the same length.
class Spectrum
{
public:
    // Keeps a reference to the FFT's tables, so the FFT must outlive this object.
    explicit Spectrum(const FFT& tables)
        : fft(tables), size(tables.size), history(size, 0.0f), work(size), re(size, 0.0f),
          im(size, 0.0f), magnitudes(size, 0.0f)
    {
    }

    void transform(const float* in, unsigned count)
    {
        const std::uint32_t m = count < size ? count : size;
        for (std::uint32_t j = 0; j < size; ++j)
            re[fft.bitReverse[j]] = j < m ? in[j] : 0.0f;
        for (std::uint32_t j = 0; j < size; ++j)
            im[j] = 0.0f;
        for (std::uint32_t len = 2; len <= size; len *= 2) {
            // Twiddles for stage len start at entry len / 2 − 1, so stages 2, 4 and 8 use entries
            // 0, 1–2 and 3–6. This needs size to be a power of two, with size − 1 table entries.
            const std::uint32_t o = len / 2 - 1;
            for (std::uint32_t s = 0; s < size; s += len)
                for (std::uint32_t l = 0; l < len / 2; ++l) {
                    const std::uint32_t u = s + l;
                    const std::uint32_t v = u + len / 2;
                    const float c = fft.cosTable[o + l];
                    const float n = fft.sinTable[o + l];
                    const float tRe = re[v] * c - im[v] * n;
                    const float tIm = re[v] * n + im[v] * c;
                    re[v] = re[u] - tRe;
                    im[v] = im[u] - tIm;
                    re[u] = re[u] + tRe;
                    im[u] = im[u] + tIm;
                }
        }
    }

    void pushDecimated(const float* block, std::uint32_t count)
    {
        std::uint32_t i = 0;
        // The history is a ring. With size 1024 and 735-sample blocks, the first call fills slots
        // 0–734. The second call fills 735–1023, wraps, and puts its remaining 446 samples in
        // 0–445, which leaves writePos at 446.
        for (; i < count && writePos < size; ++i)
            history[writePos++] = block[i];
        if (writePos == size)
            writePos = 0;
        // A block at least size long keeps only its first size samples and leaves writePos at 0;
        // with size 8, each block contributes just 8 samples.
        if (size > count)
            for (; i < count; ++i)
                history[writePos++] = block[i];
        for (std::uint32_t j = 0; j < size / 8; ++j) {
            float sum = history[8 * j];
            for (std::uint32_t k = 1; k < 8; ++k)
                sum = sum + history[8 * j + k];
            work[j] = 0.125f * sum;
        }
        // Copies the size / 8 averages eight times over; a signal repeating with period size / 8
        // has a spectrum that is zero except at every eighth bin.
        for (std::uint32_t q = 1; q < 8; ++q)
            for (std::uint32_t j = 0; j < size / 8; ++j)
                work[j + q * (size / 8)] = work[j];
        transform(work.data(), size);
    }

    void computeMagnitudes()
    {
        for (std::uint32_t i = 0; i < size; ++i)
            magnitudes[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]) / static_cast<float>(size);
    }

    const FFT& fft;
    std::uint32_t size;
    std::uint32_t writePos = 0;
    std::vector<float> history, work, re, im, magnitudes;
};

/// The cascade section after section, each evaluated in double per sample.
struct Filter {
    explicit Filter(const RedFilter& coefficients) : c(coefficients) {}

    void process(float* x, std::uint32_t count)
    {
        for (auto& s : state) {
            for (std::uint32_t i = 0; i < count; ++i) {
                // The float state and input are promoted to double, so the sum is rounded once, as
                // it is stored; the state then keeps that rounded float.
                const double y = (static_cast<double>(s[1]) * c.feedback - s[0] +
                                  static_cast<double>(c.inputWeight) * x[i]) *
                                 c.gain;
                x[i] = static_cast<float>(y);
                s[0] = s[1];
                s[1] = x[i];
            }
            // Checked once per section after the whole block: a non-finite state becomes silence,
            // but the block's output keeps its NaN or infinity.
            if (!std::isfinite(s[0]) || !std::isfinite(s[1]))
                s[0] = s[1] = 0.0f;
        }
    }

    const RedFilter& c;
    float state[3][2] = {};
};

/// The statistics with one branch per rule.
struct Statistics {
    std::int32_t values[1024];
    std::int32_t noise = 0, clean = 0, distord = 0, linear = 0, triangles = 0;
    std::int32_t previousValue = 50, previousDelta = 0, previousDelta2 = 0;

    static std::int32_t quantise(float x)
    {
        // Maps −1..1 onto 0..100, truncating toward zero, so 0.5 gives 75 and −1.01 gives −0.5,
        // which truncates to 0. NaN gives 0, and the clamp at ±2^28 keeps differences of values,
        // and of steps, within int32.
        const double q = 50.0 * static_cast<double>(x) + 50.0;
        if (std::isnan(q))
            return 0;
        if (q >= 268435456.0)
            return 268435456;
        if (q <= -268435456.0)
            return -268435456;
        return static_cast<std::int32_t>(q);
    }

    static std::int32_t perWindow(std::uint64_t counter, std::uint32_t n)
    {
        // Scales a block's total to a 1024-sample window and saturates at the int32 maximum: a
        // total of 100 over 735 samples gives 102400 / 735 = 139.
        const std::uint64_t scaled = counter * 1024u / n;
        return scaled > 0x7fffffffu ? 0x7fffffff : static_cast<std::int32_t>(scaled);
    }

    static bool sameSign(std::int32_t a, std::int32_t b) { return (a < 0) == (b < 0); }

    void analyse(const float* samples, std::uint32_t size)
    {
        const std::uint32_t n = size < 1024 ? size : 1024;
        noise = clean = distord = linear = triangles = 0;
        // An empty block clears the results but leaves the carried value and steps as they were.
        if (n == 0)
            return;
        for (std::uint32_t i = 0; i < n; ++i)
            values[i] = quantise(samples[i]);
        std::uint64_t sums[4] = {};
        const std::int32_t p0 = previousValue;
        // d is positive on a fall. The first step in a block is taken from the previous call's
        // last value, which starts at 50, the quantised zero.
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t v = values[i];
            const std::int32_t d = previousValue - v;
            const std::int32_t a = std::abs(d);
            const std::int32_t c = std::abs(previousDelta - d);
            // Steps over 5 add their size to noise. Smaller steps in the previous step's direction
            // add 1 to clean, or 6 when the two earlier steps were also small and in that
            // direction.
            if (a > 5) {
                sums[0] += a;
            } else if (sameSign(d, previousDelta)) {
                if (std::abs(previousDelta2) <= 3 && std::abs(previousDelta) <= 3 &&
                    sameSign(d, previousDelta2))
                    sums[1] += 6;
                else
                    sums[1] += 1;
            }
            if (c > 3)
                sums[2] += c;
            if (d == previousDelta && d == previousDelta2)
                sums[3] += 3;
            previousDelta2 = previousDelta;
            previousDelta = d;
            previousValue = v;
        }
        noise = perWindow(sums[0], n);
        clean = perWindow(sums[1], n);
        distord = perWindow(sums[2], n);
        linear = perWindow(sums[3], n);

        // While no fall is pending (low is 100), each rising sample sets top and high, and each
        // falling sample sets low and bottom. The first rise after a fall judges the stretch from
        // top to bottom and then resets high and low.
        std::int32_t p = p0, low = 100, high = 0, top = 0, bottom = 0;
        std::uint32_t count = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t v = values[i];
            if (v > p) {
                if (low == 100) {
                    top = static_cast<std::int32_t>(i);
                    high = v;
                } else {
                    const std::int32_t len = bottom - top;
                    const std::int32_t amp = high - low;
                    // A fall longer than 30 samples and deeper than 3 is compared with a line from
                    // high that drops amp / len per sample. It counts when fewer than amp / 3
                    // samples stray from the line by more than 2.
                    if (len > 30 && amp > 3) {
                        const float step = static_cast<float>(amp) / static_cast<float>(len);
                        float y = static_cast<float>(high);
                        std::int32_t bad = 0;
                        for (std::int32_t k = top; k <= bottom; ++k) {
                            y = y - step;
                            if (std::fabs(y - static_cast<float>(values[k])) > 2.0f)
                                ++bad;
                        }
                        if (bad < amp / 3)
                            ++count;
                    }
                    high = 0;
                    low = 100;
                }
            } else if (v < p) {
                low = v;
                bottom = static_cast<std::int32_t>(i);
            }
            p = v;
        }
        triangles = perWindow(count, n);
    }
};

} // namespace reference
