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
    const std::uint32_t count = Signal::size;
    const double g = gain;
    const double f = feedback;
    const double a = inputWeight;
    float* x = block.samples;
    for (Section& s : sections) {
        float older = s.older;
        float last = s.last;
        for (std::uint32_t i = 0; i < count; ++i) {
            const float y = static_cast<float>((last * f - older + a * x[i]) * g);
            x[i] = y;
            older = last;
            last = y;
        }
        // A NaN or infinity would otherwise stay in the state for good.
        if (!std::isfinite(older) || !std::isfinite(last)) {
            older = 0.0f;
            last = 0.0f;
        }
        s.older = older;
        s.last = last;
    }
}
