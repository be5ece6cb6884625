// One block of one audio channel, and the process-wide block format.
#pragma once

#include <set>

class Signal
{
public:
    /// Sample rate in Hz.
    static unsigned frequency;
    /// Blocks per second.
    static unsigned refreshRate;
    /// Samples per block: frequency / refreshRate.
    static unsigned size;
    /// Bytes of one block's samples: 4 x size.
    static unsigned byteSize;
    /// Every live block, in ascending address order.
    static std::set<Signal*> instances;

    /// Lowest and highest block length the rest of the program can handle.
    static constexpr unsigned minSize = 1;
    static constexpr unsigned maxSize = 3528;

    /// The block's `size` samples, owned (malloc/free).
    float* samples;

    Signal();
    Signal(const Signal& other);
    Signal& operator=(const Signal&) = delete;
    virtual ~Signal();

    /// Sets the block format and reallocates every live block to zeros.
    /// A rate below 8000 Hz or a refresh rate of 0 is ignored. A format
    /// whose block would have fewer than minSize or more than maxSize
    /// samples is refused: the previous format stays whole, no block is
    /// touched, and the result is false.
    static bool setFormat(unsigned frequency, unsigned refreshRate);

    void reallocate();

    void multiply(const Signal* blocks, unsigned count);
    void add(const Signal* blocks, unsigned count);
    void addConstant(float value);
    void scale(float factor);
    void fill(float value);
    void copyFrom(const Signal& other);
    void clamp(float min, float max);
    long double energy() const;
    float peak() const;
    void normalize();
};
