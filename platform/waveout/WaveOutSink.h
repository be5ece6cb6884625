// What one open waveform-audio device plays into: the backends' side of the layer.
#pragma once

#include "platform/waveout/WaveOut.h"

#include <memory>
#include <string>

class WaveOutSink
{
public:
    enum class Result { played, interrupted, failed };

    virtual ~WaveOutSink() = default;

    /// On the device thread: plays `bytes` of whole frames, returning once
    /// the device holds them all (paced by the device). `failed` means the
    /// device is gone for good; `reason` then says why.
    virtual Result play(const char* data, unsigned bytes) = 0;
    /// From any thread: makes a play in progress, or the next one, return
    /// `interrupted` soon.
    virtual void interrupt() = 0;
    /// On the device thread after an interrupt: drops what the device holds
    /// and makes play work again.
    virtual void rearm() = 0;
    /// With the device thread gone: plays out what the device holds,
    /// bounded by the device's buffer length.
    virtual void finish() = 0;

    std::string reason;
};

/// The real backend: the "default" ALSA PCM.
std::unique_ptr<WaveOutSink> openAlsaSink(const WAVEFORMATEX& format, MMRESULT* result);
/// The ideal device, when a test has put one in place; null otherwise.
std::unique_ptr<WaveOutSink> openIdealSink(const WAVEFORMATEX& format, MMRESULT* result,
                                           bool* used);
