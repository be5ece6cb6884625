// Five counters that describe the shape of one block's waveform.
#include "analysis/VisualSignal.h"

#include <cmath>
#include <cstdlib>

namespace
{
const std::uint32_t window = 1024;

/// Quantised values saturate here, so that every step (at most 2^29) and
/// every change of step (at most 2^30) stays within 32 bits.
const std::int32_t valueLimit = 1 << 28;

/// trunc(50 x + 50), saturated, with NaN as 0.
std::int32_t quantise(float x)
{
    const double q = 50.0 * static_cast<double>(x) + 50.0;
    if (!(q == q))
        return 0;
    if (q >= valueLimit)
        return valueLimit;
    if (q <= -valueLimit)
        return -valueLimit;
    return static_cast<std::int32_t>(q);
}

std::int32_t perWindow(std::uint64_t counter, std::uint32_t n)
{
    const std::uint64_t scaled = counter * window / n;
    return scaled > 0x7fffffffu ? 0x7fffffff : static_cast<std::int32_t>(scaled);
}

bool sameSign(std::int32_t a, std::int32_t b)
{
    return (a < 0) == (b < 0);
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
    for (std::uint32_t i = 0; i < n; ++i)
        values[i] = quantise(block.samples[i]);

    std::uint64_t noiseSum = 0;
    std::uint64_t cleanSum = 0;
    std::uint64_t distordSum = 0;
    std::uint64_t linearSum = 0;
    const std::int32_t p0 = previousValue;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t v = values[i];
        const std::int32_t d = previousValue - v;
        const std::int32_t a = std::abs(d);
        const std::int32_t c = std::abs(previousDelta - d);
        if (a > 5) {
            noiseSum += static_cast<std::uint32_t>(a);
        } else if (sameSign(d, previousDelta)) {
            if (std::abs(previousDelta2) <= 3 && std::abs(previousDelta) <= 3 &&
                sameSign(d, previousDelta2))
                cleanSum += 6;
            else
                cleanSum += 1;
        }
        if (c > 3)
            distordSum += static_cast<std::uint32_t>(c);
        if (d == previousDelta && d == previousDelta2)
            linearSum += 3;
        previousDelta2 = previousDelta;
        previousDelta = d;
        previousValue = v;
    }

    if (n == 0) {
        noise = clean = distord = linear = triangles = 0;
        return;
    }
    noise = perWindow(noiseSum, n);
    clean = perWindow(cleanSum, n);
    distord = perWindow(distordSum, n);
    linear = perWindow(linearSum, n);

    // Long straight falls: each judged when the next rise begins.
    std::int32_t p = p0;
    std::int32_t low = 100;
    std::int32_t high = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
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
