// The device thread shared by every backend: the queue of written buffers, done callbacks, reset
// and close.
#include "platform/waveout/WaveOut.h"
#include "platform/waveout/WaveOutSink.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <thread>

// Runs one thread per open device that plays written buffers in order and hands each back.
// waveOutWrite appends headers to the head/tail list under `mutex` and signals `changed`. run()
// plays the head through the sink with the lock released, then unlinks it and sends WOM_DONE.
// waveOutReset sets `resetting` and blocks until the thread has handed every buffer back and
// cleared it. waveOutClose sets `closing`, interrupts the sink, joins the thread, then unlinks
// what is left without callbacks. Once the sink has failed, buffers are timed from bytesPerSecond
// instead of being played.
struct WaveOutDevice {
    std::unique_ptr<WaveOutSink> sink;
    WaveOutProc callback = nullptr;
    std::uintptr_t instance = 0;
    unsigned bytesPerSecond = 0;

    std::mutex mutex;
    std::condition_variable changed;
    WAVEHDR* head = nullptr; ///< oldest queued buffer: the one playing
    WAVEHDR* tail = nullptr;
    bool closing = false;
    // Set by waveOutReset and cleared by run() after every buffer is handed back; waveOutReset
    // waits until it is false again.
    bool resetting = false;
    bool failed = false; ///< the sink is gone: buffers are paced by the clock

    std::thread thread;

    void run();
    void handBack(WAVEHDR* header, std::unique_lock<std::mutex>& lk);
    void handBackAll(std::unique_lock<std::mutex>& lk);
};

namespace
{

bool validHeader(HWAVEOUT device, const WAVEHDR* header, unsigned headerSize)
{
    // A headerSize smaller than this layer's WAVEHDR is refused, so every field read later exists.
    return device != nullptr && header != nullptr && headerSize >= sizeof(WAVEHDR);
}

std::chrono::steady_clock::duration lengthOf(const WAVEHDR& header, unsigned bytesPerSecond)
{
    // For example, at 44100 Hz stereo nAvgBytesPerSec is 176400, so a 17640-byte buffer lasts 0.1
    // s. waveOutOpen checks this rate against the format before any buffer is timed.
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(header.dwBufferLength) / bytesPerSecond));
}

} // namespace

// The callback runs without our lock, so that it may take its own.
void WaveOutDevice::handBack(WAVEHDR* header, std::unique_lock<std::mutex>& lk)
{
    // Clearing WHDR_INQUEUE lets waveOutUnprepareHeader and waveOutWrite accept this header again.
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    header->lpNext = nullptr;
    lk.unlock();
    callback(this, WOM_DONE, instance, reinterpret_cast<std::uintptr_t>(header), 0);
    lk.lock();
}

void WaveOutDevice::handBackAll(std::unique_lock<std::mutex>& lk)
{
    WAVEHDR* header = head;
    // The list is detached first. A buffer written while the lock is dropped for a callback starts
    // a new queue and is not handed back by this pass.
    head = tail = nullptr;
    while (header != nullptr) {
        // The next link is read first because handBack clears lpNext.
        WAVEHDR* next = header->lpNext;
        handBack(header, lk);
        header = next;
    }
}

void WaveOutDevice::run()
{
    std::unique_lock<std::mutex> lk(mutex);
    for (;;) {
        changed.wait(lk, [&] { return closing || resetting || head != nullptr; });
        // A close takes priority over a pending reset. The queue is left to waveOutClose, which
        // sends no WOM_DONE.
        if (closing)
            return;
        if (resetting) {
            handBackAll(lk);
            if (!failed)
                sink->rearm();
            resetting = false;
            // This wakes waveOutReset, which waits on the same condition.
            changed.notify_all();
            continue;
        }
        // The buffer stays at the head while it plays, so a reset or close still finds it in the
        // list.
        WAVEHDR* header = head;
        if (failed) {
            // Keep the writer's pace without a device.
            const auto until = std::chrono::steady_clock::now() + lengthOf(*header, bytesPerSecond);
            // A true result means a close or reset arrived before the buffer's length ran out;
            // otherwise the buffer is handed back on time.
            if (changed.wait_until(lk, until, [&] { return closing || resetting; }))
                continue;
        } else {
            // The lock is released while play blocks, so writers, waveOutReset and waveOutClose
            // can take it and call interrupt.
            lk.unlock();
            const WaveOutSink::Result result = sink->play(header->lpData, header->dwBufferLength);
            lk.lock();
            if (result == WaveOutSink::Result::failed) {
                failed = true;
                std::cerr << "Audio output failed (" << sink->reason
                          << "): playing on without sound" << std::endl;
                handBackAll(lk);
                continue;
            }
            // The buffer stays queued in these cases: a reset's handBackAll returns it, a close
            // drops it, and a bare interrupt plays it again.
            if (result == WaveOutSink::Result::interrupted || closing || resetting)
                continue;
        }
        head = header->lpNext;
        if (head == nullptr)
            tail = nullptr;
        handBack(header, lk);
    }
}

MMRESULT waveOutOpen(HWAVEOUT* device, unsigned deviceId, const WAVEFORMATEX* format,
                     WaveOutProc callback, std::uintptr_t instance, std::uint32_t flags)
{
    if (device == nullptr || format == nullptr)
        return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (deviceId != WAVE_MAPPER && deviceId != 0)
        return MMSYSERR_BADDEVICEID;
    // Only the CALLBACK_FUNCTION form in the callback-type bits is accepted.
    if ((flags & 0x70000) != CALLBACK_FUNCTION || callback == nullptr)
        return MMSYSERR_INVALFLAG;
    // Only consistent 16-bit PCM is accepted. For stereo at 44100 Hz, nBlockAlign must be 4 and
    // nAvgBytesPerSec must be 176400.
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 ||
        format->nChannels == 0 || format->nSamplesPerSec == 0 ||
        format->nBlockAlign != 2 * format->nChannels ||
        format->nAvgBytesPerSec != format->nSamplesPerSec * format->nBlockAlign)
        return WAVERR_BADFORMAT;
    try {
        auto opened = std::make_unique<WaveOutDevice>();
        MMRESULT result = MMSYSERR_NOERROR;
        bool ideal = false;
        // `ideal` stays false when no test device is in place; then the ALSA sink is opened.
        opened->sink = openIdealSink(*format, &result, &ideal);
        if (!ideal)
            opened->sink = openAlsaSink(*format, &result);
        if (!opened->sink)
            return result != MMSYSERR_NOERROR ? result : MMSYSERR_ERROR;
        opened->callback = callback;
        opened->instance = instance;
        opened->bytesPerSecond = format->nAvgBytesPerSec;
        // The thread gets a raw pointer; the device is deleted only in waveOutClose, after the
        // join.
        opened->thread = std::thread([d = opened.get()] { d->run(); });
        // The thread must wake for every cycle of a sound server, also on a busy machine:
        // real-time scheduling where the system grants it (below the server's own threads),
        // the normal one otherwise.
        sched_param realTime{};
        realTime.sched_priority = 20;
        // The result is ignored: when the system refuses real-time scheduling, the thread keeps
        // the normal scheduling.
        pthread_setschedparam(opened->thread.native_handle(), SCHED_FIFO, &realTime);
        *device = opened.release();
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    } catch (...) {
        return MMSYSERR_ERROR;
    }
    callback(*device, WOM_OPEN, instance, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, unsigned headerSize)
{
    if (!validHeader(device, header, headerSize) || header->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> g(device->mutex);
    // The lock is needed because the device thread also writes dwFlags.
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, unsigned headerSize)
{
    if (!validHeader(device, header, headerSize))
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> g(device->mutex);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, unsigned headerSize)
{
    if (!validHeader(device, header, headerSize))
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> g(device->mutex);
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    // Clearing WHDR_DONE means the flag only shows a handback from this write.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->lpNext = nullptr;
    if (device->tail != nullptr)
        device->tail->lpNext = header;
    else
        device->head = header;
    device->tail = header;
    device->changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device)
{
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    std::unique_lock<std::mutex> lk(device->mutex);
    device->resetting = true;
    device->sink->interrupt();
    device->changed.notify_all();
    // This returns only after every buffer queued at the time of the reset has had its WOM_DONE.
    device->changed.wait(lk, [&] { return !device->resetting; });
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device)
{
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    bool drained;
    {
        std::lock_guard<std::mutex> g(device->mutex);
        // The device's tail is played out only when nothing is queued and the sink has not failed.
        drained = device->head == nullptr && !device->failed;
        device->closing = true;
        device->changed.notify_all();
    }
    // The interrupt comes after `closing` is set, so a blocked play returns and the thread sees
    // the flag and exits.
    device->sink->interrupt();
    device->thread.join();
    // Leftover buffers get no callback. Clearing WHDR_INQUEUE lets the caller unprepare them.
    for (WAVEHDR* header = device->head; header != nullptr;) {
        WAVEHDR* next = header->lpNext;
        header->dwFlags &= ~WHDR_INQUEUE;
        header->lpNext = nullptr;
        header = next;
    }
    if (drained)
        device->sink->finish();
    device->callback(device, WOM_CLOSE, device->instance, 0, 0);
    delete device;
    return MMSYSERR_NOERROR;
}
