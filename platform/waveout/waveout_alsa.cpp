// The waveform-audio device on ALSA's "default" PCM, written without blocking.
#include "platform/waveout/WaveOutSink.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

/// The device's ring: room for two of the longest server cycles there are (8192 frames at
/// 48 kHz) and more. Only part of it is kept filled (see AlsaSink::target).
constexpr unsigned bufferMicroseconds = 400000;
/// The wake-up request. A sound server runs its cycle at the shortest of its clients'
/// requests: this one asks for about the usual cycle of 1024 frames at 48 kHz, so that
/// sondrel alone neither drives the server to long cycles nor to short, costly ones that a
/// busy machine can't keep; the ring's fill follows whatever cycle the server runs. (PipeWire's
/// plugin also takes at most eight periods in one cycle.)
constexpr unsigned periodMicroseconds = 25000;
/// What the ring holds beyond two of the device's cycles: time for this thread to be woken
/// on a busy machine. Each time the device runs dry the margin doubles, up to the longest;
/// after a quiet while it shrinks again by a quarter, down to the shortest.
constexpr unsigned shortestMarginMilliseconds = 30;
constexpr unsigned longestMarginMilliseconds = 240;
constexpr auto quietWhile = std::chrono::seconds(10);
/// Longest wait in one poll, so that interrupts are seen.
constexpr int pollMilliseconds = 20;
/// Longest wait while the ring is as full as it should be: well inside the shortest margin,
/// so that a cycle taken meanwhile is replaced in time.
constexpr auto longestHeldWait = std::chrono::microseconds(4000);
/// A device that takes no sample while this thread waits on it for this long is taken as gone.
constexpr auto stallLimit = std::chrono::seconds(1);
/// The same before it took its first sample: a sound server may take a while to link a new
/// client on a busy machine.
constexpr auto startLimit = std::chrono::seconds(5);
/// The most one wait counts towards those limits. A wait asks for at most a poll's time; one
/// that lasted far longer means this thread did not run (the process was stopped, the machine
/// suspended, a debugger held it), which says nothing about the device.
constexpr auto longestCountedWait = std::chrono::milliseconds(100);
/// A device that needs this many recoveries within one second plays nothing: it is gone
/// (a sound server that died leaves its clients failing and recovering at once, forever).
constexpr unsigned recoveryLimit = 10;
/// How long one measurement of the server's cycle counts.
constexpr auto cycleWindow = std::chrono::seconds(1);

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

// Writes each buffer into the device's ring as room comes, and hands it back as soon as it is
// all there. The ring is kept at two of the device's cycles (the most it was seen to take at
// once) plus a margin: enough for a server that takes a whole long cycle at a time, and no
// more latency than that cycle and this machine need.
class AlsaSink : public WaveOutSink
{
public:
    AlsaSink(snd_pcm_t* pcm, unsigned frameBytes, unsigned rate, snd_pcm_uframes_t bufferFrames)
        : pcm(pcm), frameBytes(frameBytes), rate(rate), bufferFrames(bufferFrames),
          fds(std::max(0, snd_pcm_poll_descriptors_count(pcm)))
    {
        // Until the device has shown its cycle, assume the longest usual one (2048 frames at
        // 48 kHz), so that the first second plays whole.
        earlierLargest = rate * 2048 / 48000;
    }
    ~AlsaSink() override { snd_pcm_close(pcm); }

    Result play(const char* data, unsigned bytes) override
    {
        snd_pcm_uframes_t left = bytes / frameBytes;
        while (left > 0) {
            if (interrupted)
                return Result::interrupted;
            const snd_pcm_sframes_t avail = snd_pcm_avail(pcm);
            if (avail < 0) {
                if (!recover(static_cast<int>(avail)))
                    return Result::failed;
                continue;
            }
            const snd_pcm_uframes_t fill = observe(avail);
            const snd_pcm_uframes_t room = std::min<snd_pcm_uframes_t>(
                snd_pcm_uframes_t(avail), fill < target() ? target() - fill : 0);
            if (room == 0) {
                // Start once the ring holds what it should.
                if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
                    snd_pcm_start(pcm);
                // Held back by the target while the device has room: it is ready at
                // once, so wait about as long as it takes to play what this buffer
                // still needs, rather than asking again every millisecond.
                auto atLeast = std::chrono::microseconds(1000);
                if (avail > 0) {
                    const snd_pcm_uframes_t over = fill + std::min(left, target()) - target();
                    atLeast = std::min(std::max(atLeast, std::chrono::microseconds(
                                                             std::uint64_t(over) * 1000000 / rate)),
                                       longestHeldWait);
                }
                if (!waitForDevice(atLeast))
                    return Result::failed;
                continue;
            }
            const snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, std::min(left, room));
            if (written > 0) {
                data += written * frameBytes;
                left -= static_cast<snd_pcm_uframes_t>(written);
                lastFill += static_cast<snd_pcm_uframes_t>(written);
                stalled = Clock::duration::zero();
                continue;
            }
            if (written == -EAGAIN || written == 0) {
                if (!waitForDevice(std::chrono::microseconds(1000)))
                    return Result::failed;
                continue;
            }
            if (!recover(static_cast<int>(written)))
                return Result::failed;
        }
        return Result::played;
    }

    void interrupt() override { interrupted = true; }

    void rearm() override
    {
        snd_pcm_drop(pcm);
        snd_pcm_prepare(pcm);
        lastFill = 0;
        interrupted = false;
    }

    void finish() override
    {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0)
            return;
        // A device that never started is started by drain; a non-blocking drain returns at
        // once and the state says when it is done.
        if (snd_pcm_drain(pcm) != -EAGAIN)
            return;
        const auto until = Clock::now() + std::chrono::milliseconds(200) +
                           std::chrono::microseconds(std::uint64_t(delay) * 1000000 / rate);
        while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    /// Frames to keep in the ring.
    snd_pcm_uframes_t target() const
    {
        const snd_pcm_uframes_t cycle = std::max(largest, earlierLargest);
        return std::min<snd_pcm_uframes_t>(bufferFrames,
                                           2 * cycle + rate * marginMilliseconds / 1000);
    }

    // The device ran dry: this thread was late. Keep more from now on.
    void ranDry()
    {
        marginMilliseconds = std::min(2 * marginMilliseconds, longestMarginMilliseconds);
        lastDry = Clock::now();
    }

    void shrinkMarginWhenQuiet(Clock::time_point now)
    {
        if (marginMilliseconds > shortestMarginMilliseconds && now - lastDry >= quietWhile) {
            marginMilliseconds = std::max(marginMilliseconds * 3 / 4, shortestMarginMilliseconds);
            lastDry = now;
        }
    }

    /// The ring's fill now; notes what the device took since the last look.
    snd_pcm_uframes_t observe(snd_pcm_sframes_t avail)
    {
        const snd_pcm_uframes_t fill =
            bufferFrames > snd_pcm_uframes_t(avail) ? bufferFrames - snd_pcm_uframes_t(avail) : 0;
        const auto now = Clock::now();
        if (now - windowStart >= cycleWindow) {
            // A server that ran dry on its side skips what comes late (PulseAudio does):
            // the device then takes more than the time that passed.
            const double seconds = std::chrono::duration<double>(now - windowStart).count();
            if (taken > seconds * rate * 1.02 + 2 * largest)
                ranDry();
            taken = 0;
            earlierLargest = largest;
            largest = 0;
            windowStart = now;
        }
        shrinkMarginWhenQuiet(now);
        if (fill < lastFill) {
            if (fill == 0 && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING)
                ranDry();
            largest = std::max(largest, lastFill - fill);
            taken += lastFill - fill;
            stalled = Clock::duration::zero();
            started = true;
        }
        lastFill = fill;
        return fill;
    }

    // Underruns and suspends are recovered, unless they come so often that nothing plays.
    bool recover(int error)
    {
        const auto now = Clock::now();
        if (now - recoveryStart >= std::chrono::seconds(1)) {
            recoveryStart = now;
            recoveries = 0;
        }
        if (++recoveries > recoveryLimit) {
            reason = std::string("ALSA: the device keeps failing (") + snd_strerror(error) + ")";
            return false;
        }
        if (error == -EPIPE)
            ranDry();
        const int result = snd_pcm_recover(pcm, error, 1);
        if (result < 0) {
            reason = std::string("ALSA: ") + snd_strerror(error);
            return false;
        }
        lastFill = 0;
        return true;
    }

    // Waits for the device to take samples, at least atLeast; false when it is gone or has
    // taken none for too long, counting only the time this thread spent waiting on it. A device
    // whose descriptors stay ready is waited for in steps of atLeast.
    bool waitForDevice(std::chrono::microseconds atLeast)
    {
        const auto before = Clock::now();
        const int count = snd_pcm_poll_descriptors(pcm, fds.data(), unsigned(fds.size()));
        if (count > 0 && poll(fds.data(), nfds_t(count), pollMilliseconds) > 0) {
            unsigned short revents = 0;
            // Reading the events also clears a plugin's wake-up.
            const int error =
                snd_pcm_poll_descriptors_revents(pcm, fds.data(), unsigned(count), &revents);
            if (error < 0 || (revents & (POLLERR | POLLNVAL))) {
                const int state = snd_pcm_state(pcm);
                if (error < 0 && state != SND_PCM_STATE_XRUN && state != SND_PCM_STATE_SUSPENDED) {
                    reason = std::string("ALSA: ") + snd_strerror(error);
                    return false;
                }
            }
        }
        const auto waited = Clock::now() - before;
        if (waited < atLeast)
            std::this_thread::sleep_for(atLeast - waited);
        stalled += std::min<Clock::duration>(Clock::now() - before, longestCountedWait);
        if (stalled > (started ? stallLimit : startLimit)) {
            reason = "the device stopped taking samples";
            return false;
        }
        return true;
    }

    snd_pcm_t* pcm;
    unsigned frameBytes;
    unsigned rate;
    snd_pcm_uframes_t bufferFrames;
    std::vector<pollfd> fds;
    std::atomic<bool> interrupted{false};

    snd_pcm_uframes_t lastFill = 0;       ///< the fill after our last look or write
    snd_pcm_uframes_t largest = 0;        ///< most taken at once in this window
    snd_pcm_uframes_t earlierLargest = 0; ///< the same in the window before
    snd_pcm_uframes_t taken = 0;          ///< taken in this window
    Clock::time_point windowStart = Clock::now();
    Clock::duration stalled{}; ///< time waited on the device since its last write or take
    bool started = false;      ///< the device has taken samples
    Clock::time_point recoveryStart = Clock::now();
    unsigned recoveries = 0;
    unsigned marginMilliseconds = shortestMarginMilliseconds;
    Clock::time_point lastDry = Clock::now();
};

// Sets up the device: 16-bit interleaved frames at the rate, the long ring, the short period.
// A negative ALSA error when it refuses.
int configure(snd_pcm_t* pcm, const WAVEFORMATEX& format, snd_pcm_uframes_t* bufferFrames)
{
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int error = snd_pcm_hw_params_any(pcm, hw);
    if (error < 0)
        return error;
    unsigned rate = format.nSamplesPerSec;
    if ((error = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) < 0 ||
        (error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (error = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
        (error = snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels)) < 0 ||
        (error = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0)
        return error;
    // The period first, as some plugins allow only some buffers for a period. A device that
    // takes neither keeps its own choice.
    snd_pcm_hw_params_t* wanted;
    snd_pcm_hw_params_alloca(&wanted);
    snd_pcm_hw_params_copy(wanted, hw);
    unsigned periodTime = periodMicroseconds;
    unsigned bufferTime = bufferMicroseconds;
    int periodDir = 0, bufferDir = 0;
    if (snd_pcm_hw_params_set_period_time_near(pcm, wanted, &periodTime, &periodDir) == 0 &&
        snd_pcm_hw_params_set_buffer_time_near(pcm, wanted, &bufferTime, &bufferDir) == 0)
        snd_pcm_hw_params_copy(hw, wanted);
    if ((error = snd_pcm_hw_params(pcm, hw)) < 0)
        return error;
    snd_pcm_uframes_t periodFrames = 0;
    snd_pcm_get_params(pcm, bufferFrames, &periodFrames);

    // Started by the sink once the ring holds its target (never more than the whole ring);
    // wake once a period's room has come (a sound server's plugin asks its server for cycles
    // of this length). PulseAudio's plugin turns the start threshold into the server's
    // prebuffer in 32 bits: the boundary wraps to none, and a server without a prebuffer
    // plays on through any wait, skipping the sound that comes late, the first writes too.
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) == 0) {
        snd_pcm_sw_params_set_start_threshold(pcm, sw, *bufferFrames);
        snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(periodFrames, 1));
        snd_pcm_sw_params(pcm, sw);
    }
    return snd_pcm_prepare(pcm);
}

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
    snd_pcm_uframes_t bufferFrames = 0;
    error = configure(pcm, format, &bufferFrames);
    if (error < 0 || bufferFrames == 0) {
        std::cerr << "ALSA: the default output refuses " << format.nChannels << " channels at "
                  << format.nSamplesPerSec << " Hz: " << snd_strerror(error) << std::endl;
        snd_pcm_close(pcm);
        *result = WAVERR_BADFORMAT;
        return nullptr;
    }
    std::unique_ptr<WaveOutSink> sink(
        new (std::nothrow) AlsaSink(pcm, format.nBlockAlign, format.nSamplesPerSec, bufferFrames));
    if (!sink) {
        snd_pcm_close(pcm);
        *result = MMSYSERR_NOMEM;
        return nullptr;
    }
    *result = MMSYSERR_NOERROR;
    return sink;
}
