// Push-model audio output: the producer hands it one stereo block at a time.
#pragma once

#include "core/Signal.h"

class DirectAudioStream
{
public:
    virtual ~DirectAudioStream() = default;
    /// Opens the default output at sampleRate; true when open (also when it
    /// already was).
    virtual bool open(unsigned sampleRate) = 0;
    /// Plays out what is queued and releases the device.
    virtual void close() = 0;
    /// Converts and queues one block of Signal::size samples per channel;
    /// false, with nothing queued, when there is no room.
    virtual bool push(const Signal& left, const Signal& right) = 0;
    /// Room in 16-bit values, two per stereo frame.
    virtual unsigned freeSpace() = 0;
};
