/*
 * Drives whichever back-end create chose: the pull driver reading from the AudioStream ring, or
 * the push driver taking blocks directly. Every method branches on which pointer is set. The calls
 * run create, createRing, fillWithSilence and start, then play once per pass.
 */
#include "app/Output.h"

#include "core/Settings.h"

#include <SFML/System/Sleep.hpp>
#include <SFML/System/Time.hpp>

Output::~Output()
{
    release();
}

bool Output::create()
{
    if (settingBool("ASIO/UseASIODriver", false)) {
        asioDriver.reset(new BassAsioDriver());
        return asioDriver->init(Signal::frequency);
    }
    winmmDriver.reset(new WinmmDriver());
    return winmmDriver->open(Signal::frequency);
}

void Output::createRing()
{
    if (asioDriver)
        stream.reset(new AudioStream(asioDriver->ringCapacity()));
}

void Output::fillWithSilence(const Signal& left, const Signal& right)
{
    // A push output may hand buffers back as fast as it takes them, so it gets at most one
    // block per buffer. No other thread reads the ring yet: no lock.
    if (stream) {
        // pushStereo returns false once the ring cannot take another block, which ends the loop
        // with the ring full.
        while (stream->pushStereo(left, right)) {
        }
    } else {
        for (std::uint32_t i = 0; i < winmmDriver->bufferCount; ++i)
            if (!winmmDriver->push(left, right))
                break;
    }
}

bool Output::start()
{
    return !asioDriver || asioDriver->start(stream.get());
}

unsigned Output::room()
{
    if (stream) {
        stream->lock();
        // fill counts interleaved values, so halving gives stereo samples.
        unsigned free = (stream->capacity - stream->fill) / 2;
        stream->unlock();
        return free;
    }
    return winmmDriver->freeSpace() / 2;
}

bool Output::push(const Signal& left, const Signal& right)
{
    if (stream) {
        stream->lock();
        bool pushed = stream->pushStereo(left, right);
        stream->reportShortages = stream->reportShortages || pushed;
        stream->unlock();
        return pushed;
    }
    return winmmDriver->push(left, right);
}

void Output::play(const Signal& left, const Signal& right)
{
    for (;;) {
        // At 44100 Hz, 100000 / 44100 truncates to 2, so with 735 samples per block the pause is
        // 1470 µs. After the pause, the push is tried even if there is still too little room.
        sf::Int64 pause = sf::Int64(100000 / Signal::frequency) * Signal::size;
        if (room() < Signal::size)
            sf::sleep(sf::microseconds(pause));
        if (push(left, right))
            return;
    }
}

void Output::release()
{
    asioDriver.reset();
    winmmDriver.reset();
    stream.reset();
}
