// Pull output on a pro-audio device: a stereo channel pair fed from the ring by the callback.
#pragma once

#include "audio/AudioDriver.h"

#include <cstdint>

class BassAsioDriver : public AudioDriver
{
public:
    /// The device was opened and not freed since.
    bool initialised;
    /// The device was started and neither stopped nor freed since.
    bool started;
    /// Output channel of the right samples; set by start.
    std::uint32_t rightChannel;
    /// Output channel of the left samples, the one that carries the callback; set by start.
    std::uint32_t leftChannel;

    BassAsioDriver();
    ~BassAsioDriver() override;

    /// Lists the devices and opens the one "ASIO/Driver" names (the last of that name; the first
    /// device, whose name is then stored, when the setting is empty; the first device, with a
    /// warning, when no device has that name). When the device refuses sampleRate, the block
    /// format takes the device's rate. Main thread.
    bool init(unsigned sampleRate) override;
    /// Releases the device when it was opened.
    void free() override;
    /// Plays the ring `stream` on channels "ASIO/ChannelLeftID" and "ASIO/ChannelRightID"
    /// (0 and 1 when either is not a channel of the device). Main thread.
    bool start(AudioStream* stream) override;
    /// Stops the device and resets its channels.
    void stop() override;

    /// Capacity in 16-bit values for the ring that feeds the device: three blocks, or, when the
    /// device's period is long, room for two periods and the block on its way, in whole
    /// blocks. Call after init.
    unsigned ringCapacity() const;

    /// The device's callback: copies the ring's next values (user is the AudioStream) into
    /// buffer under the ring's lock and returns the bytes written; reports a shortfall on
    /// standard error. Returns 0 at once for an input channel. Device thread.
    static std::uint32_t asioProc(bool input, std::uint32_t channel, void* buffer,
                                  std::uint32_t length, void* user);
};
