// Low-pass filter: three critically damped two-pole sections in cascade.
#include "analysis/RedFilter.h"

#include <cmath>
#include <cstdint>

namespace
{
/// The angular factor of the cutoff, deliberately the short single-precision value.
const float radiansPerHertz = 6.283f;
} // namespace

RedFilter::RedFilter(float cutoffHz, float damping)
    : gain(0.0f), feedback(0.0f), inputWeight(0.0f), sections{}
{
    setup(cutoffHz, damping);
}

RedFilter::~RedFilter() = default;

void RedFilter::setup(float cutoffHz, float damping)
{
    const long double t = 1.0L / static_cast<long double>(Signal::frequency);
    const long double w = static_cast<long double>(radiansPerHertz) * cutoffHz;
    const long double a = (w * t) * (w * t);
    const long double b = 4.0L * damping * w * t;
    inputWeight = static_cast<float>(a);
    gain = static_cast<float>(1.0L / (a + b + 1.0L));
    feedback = static_cast<float>(b + 2.0L);
    for (Section& s : sections)
        s = Section{0.0f, 0.0f};
}

void RedFilter::process(Signal& block)
{
    // The three sections run interleaved, each sample passing through all
    // three in turn: the same operations as section after section, but the
    // three recurrences overlap instead of waiting on each other.
    const std::uint32_t count = Signal::size;
    const double g = gain;
    const double f = feedback;
    const double a = inputWeight;
    float* x = block.samples;
    float older1 = sections[0].older, last1 = sections[0].last;
    float older2 = sections[1].older, last2 = sections[1].last;
    float older3 = sections[2].older, last3 = sections[2].last;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float y1 = static_cast<float>((last1 * f - older1 + a * x[i]) * g);
        const float y2 = static_cast<float>((last2 * f - older2 + a * y1) * g);
        const float y3 = static_cast<float>((last3 * f - older3 + a * y2) * g);
        x[i] = y3;
        older1 = last1;
        last1 = y1;
        older2 = last2;
        last2 = y2;
        older3 = last3;
        last3 = y3;
    }
    sections[0] = Section{older1, last1};
    sections[1] = Section{older2, last2};
    sections[2] = Section{older3, last3};
    // A NaN or infinity would otherwise stay in a section's state for good.
    for (Section& s : sections)
        if (!std::isfinite(s.older) || !std::isfinite(s.last))
            s = Section{0.0f, 0.0f};
}
