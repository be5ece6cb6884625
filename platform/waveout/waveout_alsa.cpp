// The waveform-audio device on ALSA's "default" PCM, written without blocking.
#include "platform/waveout/WaveOutSink.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <iostream>
#include <mutex>
#include <new>

namespace
{

/// Device buffer. Buffers go back once nearly played, whatever its size.
constexpr unsigned latencyMicroseconds = 60000;
/// Longest wait for room in one poll, so that interrupts are seen.
constexpr int pollMilliseconds = 20;
/// A device that takes no sample for this long is taken as gone.
constexpr auto stallLimit = std::chrono::seconds(1);

// ALSA prints every failed lookup of its configuration on standard error;
// the layer reports failures itself, in one line.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

MMRESULT codeOf(int error)
{
    switch (-error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return MMSYSERR_NODRIVER;
    case EBUSY:
        return MMSYSERR_ALLOCATED;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    default:
        return MMSYSERR_ERROR;
    }
}

class AlsaSink : public WaveOutSink
{
public:
    AlsaSink(snd_pcm_t* pcm, unsigned frameBytes, snd_pcm_uframes_t bufferFrames,
             snd_pcm_uframes_t handBackFrames)
        : pcm(pcm), frameBytes(frameBytes), bufferFrames(bufferFrames),
          handBackFrames(handBackFrames)
    {
    }
    ~AlsaSink() override { snd_pcm_close(pcm); }

    Result play(const char* data, unsigned bytes) override
    {
        snd_pcm_uframes_t left = bytes / frameBytes;
        auto progress = std::chrono::steady_clock::now();
        while (left > 0) {
            if (interrupted)
                return Result::interrupted;
            const snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, left);
            if (written > 0) {
                data += written * frameBytes;
                left -= static_cast<snd_pcm_uframes_t>(written);
                progress = std::chrono::steady_clock::now();
                continue;
            }
            if (written == -EAGAIN || written == 0) {
                if (!waitForDevice(progress))
                    return Result::failed;
                continue;
            }
            // Underruns and suspends are recovered; anything else is final.
            if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0)
                return fail(static_cast<int>(written));
        }
        // Hand the buffer back only once it has nearly played: that is
        // what paces the writer. A device that kept its own start threshold
        // would wait for a full buffer: start it.
        if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(pcm);
        snd_pcm_sframes_t lastAvail = -1;
        for (;;) {
            if (interrupted)
                return Result::interrupted;
            const snd_pcm_sframes_t avail = snd_pcm_avail(pcm);
            if (avail < 0) {
                // Ran dry: everything written has played.
                if (snd_pcm_recover(pcm, static_cast<int>(avail), 1) < 0)
                    return fail(static_cast<int>(avail));
                return Result::played;
            }
            if (static_cast<snd_pcm_uframes_t>(avail) + handBackFrames >= bufferFrames)
                return Result::played;
            if (avail != lastAvail) {
                lastAvail = avail;
                progress = std::chrono::steady_clock::now();
            }
            if (!waitForDevice(progress))
                return Result::failed;
        }
    }

    void interrupt() override { interrupted = true; }

    void rearm() override
    {
        snd_pcm_drop(pcm);
        snd_pcm_prepare(pcm);
        interrupted = false;
    }

    void finish() override
    {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0)
            return;
        // A device that never started (less than its buffer was written)
        // is started by drain; a non-blocking drain returns at once and the
        // state says when it is done.
        if (snd_pcm_drain(pcm) != -EAGAIN)
            return;
        unsigned rate = 0;
        int dir = 0;
        snd_pcm_hw_params_t* params;
        snd_pcm_hw_params_alloca(&params);
        if (snd_pcm_hw_params_current(pcm, params) == 0)
            snd_pcm_hw_params_get_rate(params, &rate, &dir);
        const double seconds = rate > 0 ? double(bufferFrames) / rate : 1.0;
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(200 + static_cast<int>(seconds * 1000));
        while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING &&
               std::chrono::steady_clock::now() < until)
            snd_pcm_wait(pcm, pollMilliseconds);
    }

private:
    // Waits a little for the device to take or play samples; false when it
    // is gone or has made no progress for too long.
    bool waitForDevice(std::chrono::steady_clock::time_point progress)
    {
        const int ready = snd_pcm_wait(pcm, pollMilliseconds);
        if (ready < 0 && snd_pcm_recover(pcm, ready, 1) < 0) {
            fail(ready);
            return false;
        }
        if (std::chrono::steady_clock::now() - progress > stallLimit) {
            reason = "the device stopped taking samples";
            return false;
        }
        return true;
    }

    Result fail(int error)
    {
        reason = std::string("ALSA: ") + snd_strerror(error);
        return Result::failed;
    }

    snd_pcm_t* pcm;
    unsigned frameBytes;
    snd_pcm_uframes_t bufferFrames;
    snd_pcm_uframes_t handBackFrames; ///< what may still be unplayed at hand-back
    std::atomic<bool> interrupted{false};
};

} // namespace

std::unique_ptr<WaveOutSink> openAlsaSink(const WAVEFORMATEX& format, MMRESULT* result)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(quietAlsaErrors); });

    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        std::cerr << "ALSA: cannot open the default output: " << snd_strerror(error) << std::endl;
        *result = codeOf(error);
        return nullptr;
    }
    error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               format.nChannels, format.nSamplesPerSec, 1, latencyMicroseconds);
    if (error < 0) {
        std::cerr << "ALSA: the default output refuses " << format.nChannels << " channels at "
                  << format.nSamplesPerSec << " Hz: " << snd_strerror(error) << std::endl;
        snd_pcm_close(pcm);
        *result = WAVERR_BADFORMAT;
        return nullptr;
    }
    // Start on the first sample, and wake the device thread when no more
    // than one period (at least 10 ms) is left to play.
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
    snd_pcm_uframes_t handBack =
        std::max<snd_pcm_uframes_t>(periodFrames, format.nSamplesPerSec / 100);
    handBack = std::min(handBack, bufferFrames / 2);
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) == 0) {
        snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
        snd_pcm_sw_params_set_avail_min(pcm, sw, bufferFrames - handBack);
        snd_pcm_sw_params(pcm, sw);
    }
    std::unique_ptr<WaveOutSink> sink(
        new (std::nothrow) AlsaSink(pcm, format.nBlockAlign, bufferFrames, handBack));
    if (!sink) {
        snd_pcm_close(pcm);
        *result = MMSYSERR_NOMEM;
        return nullptr;
    }
    *result = MMSYSERR_NOERROR;
    return sink;
}
