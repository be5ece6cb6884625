/*
 * Holds audio blocks whose length is shared process-wide through static format fields. Every
 * constructor records the block in instances and the destructor removes it, so setFormat can reach
 * each live block and reallocate it to zeros at the new length. The arithmetic methods loop over
 * the current size and index the other blocks with it, which relies on every live block having
 * been resized together.
 */
#include "core/Signal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Constants, so that the format is in place before any dynamic initialiser runs.
constexpr unsigned initialFrequency = 44100;
constexpr unsigned initialRefreshRate = 50;
} // namespace

unsigned Signal::frequency = initialFrequency;
unsigned Signal::refreshRate = initialRefreshRate;
// These start at 44100 / 50 = 882 samples per block and 4 × 882 = 3528 bytes.
unsigned Signal::size = initialFrequency / initialRefreshRate;
unsigned Signal::byteSize = 4 * (initialFrequency / initialRefreshRate);
std::set<Signal*> Signal::instances;

// calloc zeroes the samples, so a new block starts silent.
Signal::Signal() : samples(static_cast<float*>(std::calloc(size, sizeof(float))))
{
    instances.insert(this);
}

// The copy uses the current byteSize; both blocks have that length because the format is shared.
Signal::Signal(const Signal& other) : samples(static_cast<float*>(std::malloc(byteSize)))
{
    std::memcpy(samples, other.samples, byteSize);
    instances.insert(this);
}

Signal::~Signal()
{
    std::free(samples);
    // Removing the block from instances keeps setFormat from touching freed memory.
    instances.erase(this);
}

bool Signal::setFormat(unsigned newFrequency, unsigned newRefreshRate)
{
    // A rate of 7999 or lower, or a refresh of 0, keeps the current value. setFormat(44100, 60)
    // gives 735 samples and is accepted. setFormat(8000, 1) gives 8000 samples, which is above
    // maxSize, so it is refused.
    const unsigned rate = newFrequency > 7999 ? newFrequency : frequency;
    const unsigned refresh = newRefreshRate != 0 ? newRefreshRate : refreshRate;
    const unsigned samplesPerBlock = rate / refresh;
    // The bounds are checked before any field is assigned, so a refusal leaves all four fields as
    // they were.
    if (samplesPerBlock < minSize || samplesPerBlock > maxSize)
        return false;
    frequency = rate;
    refreshRate = refresh;
    size = samplesPerBlock;
    byteSize = 4 * size;
    // Every block loses its content here, not only its length.
    for (Signal* block : instances)
        block->reallocate();
    return true;
}

void Signal::reallocate()
{
    std::free(samples);
    samples = static_cast<float*>(std::calloc(size, sizeof(float)));
}

// blocks points to count Signals; each one multiplies into this block element by element, in turn.
void Signal::multiply(const Signal* blocks, unsigned count)
{
    for (unsigned b = 0; b < count; ++b)
        for (unsigned i = 0; i < size; ++i)
            samples[i] *= blocks[b].samples[i];
}

void Signal::add(const Signal* blocks, unsigned count)
{
    for (unsigned b = 0; b < count; ++b)
        for (unsigned i = 0; i < size; ++i)
            samples[i] += blocks[b].samples[i];
}

void Signal::addConstant(float value)
{
    for (unsigned i = 0; i < size; ++i)
        samples[i] += value;
}

void Signal::scale(float factor)
{
    for (unsigned i = 0; i < size; ++i)
        samples[i] *= factor;
}

void Signal::fill(float value)
{
    for (unsigned i = 0; i < size; ++i)
        samples[i] = value;
}

void Signal::copyFrom(const Signal& other)
{
    std::memcpy(samples, other.samples, byteSize);
}

void Signal::clamp(float min, float max)
{
    for (unsigned i = 0; i < size; ++i) {
        if (samples[i] > max)
            samples[i] = max;
        else if (samples[i] < min)
            samples[i] = min;
    }
}

long double Signal::energy() const
{
    long double sum = 0;
    // The product is formed in long double, so squaring does not round to float first.
    for (unsigned i = 0; i < size; ++i)
        sum += static_cast<long double>(samples[i]) * samples[i];
    return sum;
}

float Signal::peak() const
{
    float largest = 0;
    for (unsigned i = 0; i < size; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > largest) // false for NaN, which is passed over
            largest = magnitude;
    }
    return largest;
}

// The 0.001 keeps the divisor above zero. A peak of 0.5 gives a factor of 1/0.501 ≈ 1.996, so the
// peak lands just under 1. A silent block is scaled by 1000 and stays zero.
void Signal::normalize()
{
    // The factor is worked out in double and rounded once.
    scale(static_cast<float>(1.0 / (static_cast<double>(peak()) + 0.001)));
}
