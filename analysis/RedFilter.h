// Low-pass filter: three critically damped two-pole sections in cascade.
#pragma once

#include "analysis/AbstractSignalModifier.h"

/// Unity gain at 0 Hz. The coefficients follow the sample rate in force at
/// construction; the state carries over from block to block, filtered or not.
/// Main thread only.
class RedFilter : public AbstractSignalModifier
{
public:
    /// One section's state.
    struct Section {
        float older; ///< the output before the last one
        float last;  ///< the last output
    };

    float gain;        ///< 1 / (A + B + 1)
    float feedback;    ///< B + 2, the weight of a section's last output
    float inputWeight; ///< A = (w T)^2, the weight of the input sample
    Section sections[3];

    RedFilter(float cutoffHz, float damping);
    ~RedFilter() override;

    /// Computes the coefficients for the current sample rate and clears the state.
    void setup(float cutoffHz, float damping);
    void process(Signal& block) override;
};
