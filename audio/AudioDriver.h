// Abstract pull output: once started, the device asks for samples on its own thread.
#pragma once

#include <SFML/System/NonCopyable.hpp>

class AudioStream;

class AudioDriver : sf::NonCopyable
{
public:
    virtual ~AudioDriver() {}
    /// Chooses and opens the device and settles the sample rate; may change the block format
    /// to the device's own rate. False when there is no device or it can't be opened.
    virtual bool init(unsigned sampleRate) = 0;
    /// Releases the device when it was opened.
    virtual void free() = 0;
    /// Starts pulling from `stream`, which must outlive the driver's running. False when the
    /// device can't play stereo or can't start.
    virtual bool start(AudioStream* stream) = 0;
    /// Stops pulling.
    virtual void stop() = 0;
};
