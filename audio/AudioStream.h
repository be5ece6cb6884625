// Ring of interleaved 16-bit stereo samples between the frame loop and a pull output.
#pragma once

#include "core/Signal.h"

#include <SFML/System/Mutex.hpp>

/// The object is its own lock: no operation locks, the caller holds it
/// around every call and around its own reads of capacity and fill.
/// Values are stored already converted, so the consumer only copies.
class AudioStream : public sf::Mutex
{
public:
    short* begin;      ///< start of the storage
    short* end;        ///< begin + capacity
    short* writePos;   ///< where the next value goes; never left at end
    short* readPos;    ///< where the next value comes from; never left at end
    unsigned capacity; ///< ring size in 16-bit values
    unsigned fill;     ///< values queued
    /// Whether the consumer reports a ring that runs short. False until the frame loop's
    /// first push: before it only start-up silence is queued, and a device that drains it
    /// while the window is built loses nothing.
    bool reportShortages;

    /// An empty ring of `capacity` values (keep it even: stereo pairs).
    /// If the storage can't be had the ring has capacity 0 and refuses
    /// every push.
    explicit AudioStream(unsigned capacity);
    virtual ~AudioStream();

    /// Appends one block as Signal::size converted (left, right) pairs, or
    /// returns false and changes nothing when fewer than 2 x Signal::size
    /// values are free.
    bool pushStereo(const Signal& left, const Signal& right);
    /// As pushStereo with the one block on both channels.
    bool pushMono(const Signal& signal);
    /// Pops up to count values into out, oldest first; returns how many.
    unsigned read(short* out, unsigned count);
    /// Appends up to count values until the ring is full; returns how many.
    unsigned write(const short* in, unsigned count);
    /// Only on an empty ring: new storage of `capacity` values, both
    /// positions at its start. False, with nothing changed, when values are
    /// queued or the storage can't be had.
    bool resize(unsigned capacity);

private:
    void pushPairs(const float* left, const float* right);
};
