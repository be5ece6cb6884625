// Push output on the waveform-audio device: three one-block buffers in flight.
#pragma once

#include "audio/DirectAudioStream.h"
#include "platform/waveout/WaveOut.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class WinmmDriver : public DirectAudioStream
{
public:
    /// Auto-reset event: a wait consumes the signal.
    class Event
    {
    public:
        explicit Event(bool signalled) : signalled(signalled) {}
        void set();
        /// True if the event was (or became) signalled within `ms`.
        bool wait(unsigned ms);

    private:
        std::mutex mutex;
        std::condition_variable cv;
        bool signalled;
    };

    WAVEHDR* headers;          ///< the three headers, then their data; null while closed
    HWAVEOUT device;           ///< null while closed
    std::uint32_t bufferCount; ///< 3 while open, 0 while closed
    std::mutex lock;           ///< guards freeBuffers
    std::uint32_t freeBuffers; ///< buffers not queued at the device
    std::uint32_t nextBuffer;  ///< header the next push fills: 0, 1, 2, 0, ...
    Event* bufferEvent;        ///< set on every buffer return; null while closed

    WinmmDriver();
    ~WinmmDriver() override;

    bool open(unsigned sampleRate) override;
    /// Waits for the device to hand back every buffer, checking every 10 ms,
    /// but no longer than the queued audio plus one second; then releases
    /// everything.
    void close() override;
    /// Waits at most 20 ms for a buffer to come back.
    bool push(const Signal& left, const Signal& right) override;
    unsigned freeSpace() override;

    /// The device's done callback (instance: the driver), on its thread.
    static void waveOutCallback(HWAVEOUT device, unsigned message, std::uintptr_t instance,
                                std::uintptr_t param1, std::uintptr_t param2);
};
