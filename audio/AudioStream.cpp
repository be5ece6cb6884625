#include "audio/AudioStream.h"

#include "audio/SampleConversion.h"

#include <algorithm>
#include <cstdlib>

namespace
{

short* allocateValues(unsigned count)
{
    // One value at least, so that an empty ring still has a real address.
    return static_cast<short*>(std::malloc(sizeof(short) * std::max(count, 1u)));
}

} // namespace

AudioStream::AudioStream(unsigned capacity)
    : begin(allocateValues(capacity)), capacity(capacity), fill(0), reportShortages(false)
{
    if (begin == nullptr)
        this->capacity = 0;
    end = begin + this->capacity;
    writePos = begin;
    readPos = begin;
}

AudioStream::~AudioStream()
{
    std::free(begin);
}

bool AudioStream::pushStereo(const Signal& left, const Signal& right)
{
    if (capacity - fill < 2 * Signal::size)
        return false;
    pushPairs(left.samples, right.samples);
    return true;
}

bool AudioStream::pushMono(const Signal& signal)
{
    if (capacity - fill < 2 * Signal::size)
        return false;
    pushPairs(signal.samples, signal.samples);
    return true;
}

// Writes whole pairs up to end, then wraps. With the even capacity and
// pair-aligned positions the program uses, no pair ever straddles end; an
// odd layout (left by write or resize) splits one pair across the wrap
// rather than writing past the storage.
void AudioStream::pushPairs(const float* left, const float* right)
{
    const unsigned n = Signal::size;
    unsigned i = 0;
    while (i < n) {
        if (writePos == end)
            writePos = begin;
        const unsigned room = static_cast<unsigned>(end - writePos);
        const unsigned frames = std::min(n - i, room / 2);
        convertStereo(left + i, right + i, frames, writePos);
        writePos += 2 * frames;
        i += frames;
        if (frames == 0) {
            *writePos = toOutputSample(left[i]);
            writePos = begin;
            *writePos++ = toOutputSample(right[i]);
            ++i;
        }
    }
    if (writePos == end)
        writePos = begin;
    fill += 2 * n;
}

unsigned AudioStream::read(short* out, unsigned count)
{
    unsigned k = 0;
    while (k < count && fill > 0) {
        const unsigned run = std::min({count - k, fill, static_cast<unsigned>(end - readPos)});
        std::copy(readPos, readPos + run, out + k);
        readPos += run;
        fill -= run;
        k += run;
        if (readPos == end)
            readPos = begin;
    }
    return k;
}

unsigned AudioStream::write(const short* in, unsigned count)
{
    unsigned k = 0;
    while (k < count && fill < capacity) {
        *writePos++ = in[k++];
        ++fill;
        if (writePos == end)
            writePos = begin;
    }
    return k;
}

bool AudioStream::resize(unsigned newCapacity)
{
    if (fill != 0)
        return false;
    short* storage = allocateValues(newCapacity);
    if (storage == nullptr)
        return false;
    std::free(begin);
    begin = storage;
    capacity = newCapacity;
    end = begin + capacity;
    writePos = begin;
    readPos = begin;
    return true;
}
