/*
 * Plays blocks through the waveform-audio API with three fixed buffers. open sets up the device
 * and one allocation holding the headers and their data. push waits for a free buffer, converts a
 * block into it and queues it. The device's callback runs on its own thread, counts each returned
 * buffer back under lock and wakes a waiting push through bufferEvent. close waits, up to a
 * deadline, for every buffer to return, then unprepares and frees them.
 */
#include "audio/WinmmDriver.h"

#include "audio/SampleConversion.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <new>
#include <thread>

void WinmmDriver::Event::set()
{
    std::lock_guard<std::mutex> g(mutex);
    signalled = true;
    cv.notify_one();
}

bool WinmmDriver::Event::wait(unsigned ms)
{
    std::unique_lock<std::mutex> lk(mutex);
    // With the predicate, the wait returns true at once if signalled is already set. Clearing it
    // afterwards makes each wake consume one set, and a timeout leaves it false.
    const bool woken = cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return signalled; });
    signalled = false;
    return woken;
}

WinmmDriver::WinmmDriver()
    : headers(nullptr), device(nullptr), bufferCount(0), freeBuffers(0), nextBuffer(0),
      bufferEvent(nullptr)
{
}

WinmmDriver::~WinmmDriver()
{
    close();
}

bool WinmmDriver::open(unsigned sampleRate)
{
    // A second open keeps the first device and its sample rate.
    if (device != nullptr || bufferEvent != nullptr) {
        std::cerr << "WinMM already initialized !" << std::endl;
        return true;
    }
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = sampleRate;
    // Four bytes per frame, two channels of 16 bits: 44100 Hz gives 176400 bytes per second.
    format.nAvgBytesPerSec = 4 * sampleRate;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;

    // The event starts signalled, so the first wait after open returns at once.
    bufferEvent = new (std::nothrow) Event(true);
    if (bufferEvent == nullptr) {
        std::cerr << "Fatal error : cannot create Event ! " << std::endl;
        return false;
    }
    // The callback receives this driver as its instance value, so the driver must stay alive at
    // this address while the device is open.
    if (waveOutOpen(&device, WAVE_MAPPER, &format, waveOutCallback,
                    reinterpret_cast<std::uintptr_t>(this),
                    CALLBACK_FUNCTION | WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
        // Nothing stays open, so that a later open really tries again.
        device = nullptr;
        delete bufferEvent;
        bufferEvent = nullptr;
        std::cerr << "Failed to initialize WINMM driver !" << std::endl;
        return false;
    }
    std::cout << "WINMM Initialized with sample rate " << sampleRate << "Hz  (" << 4 * sampleRate
              << " Bytes/sec)" << std::endl;
    bufferCount = 3;
    freeBuffers = 3;
    nextBuffer = 0;

    // The headers, then the data areas, in one zero-filled allocation.
    const std::size_t dataBytes = 4 * std::size_t(Signal::size);
    // calloc zeroes dwFlags, so no header starts out prepared. With 735-sample blocks, each data
    // area is 2940 bytes.
    char* block = static_cast<char*>(std::calloc(1, bufferCount * (sizeof(WAVEHDR) + dataBytes)));
    if (block == nullptr) {
        // headers is still null here, so close skips the wait and only closes the device and
        // deletes the event.
        close();
        std::cerr << "Failed to initialize WINMM driver !" << std::endl;
        return false;
    }
    headers = reinterpret_cast<WAVEHDR*>(block);
    char* data = block + bufferCount * sizeof(WAVEHDR);
    for (std::uint32_t i = 0; i < bufferCount; ++i) {
        headers[i].lpData = data + i * dataBytes;
        headers[i].dwBufferLength = static_cast<std::uint32_t>(dataBytes);
    }
    return true;
}

bool WinmmDriver::push(const Signal& left, const Signal& right)
{
    // Decrementing freeBuffers reserves a buffer before it is filled. The lock is released first
    // so that the callback can return buffers in the meantime.
    lock.lock();
    if (freeBuffers > 0) {
        --freeBuffers;
        lock.unlock();
    } else {
        lock.unlock();
        // There is one wait of at most 20 ms. If no buffer has come back by then, push queues
        // nothing and returns false.
        if (bufferEvent != nullptr)
            bufferEvent->wait(20);
        lock.lock();
        if (freeBuffers == 0) {
            lock.unlock();
            return false;
        }
        --freeBuffers;
        lock.unlock();
    }

    // A header that was played before is still prepared, and it is unprepared before its data is
    // rewritten.
    WAVEHDR* h = &headers[nextBuffer];
    if (h->dwFlags & WHDR_PREPARED)
        waveOutUnprepareHeader(device, h, sizeof(WAVEHDR));
    convertStereo(left.samples, right.samples, Signal::size,
                  reinterpret_cast<std::int16_t*>(h->lpData));
    h->dwBufferLength = 4 * Signal::size;
    waveOutPrepareHeader(device, h, sizeof(WAVEHDR));
    waveOutWrite(device, h, sizeof(WAVEHDR));
    nextBuffer = (nextBuffer + 1) % bufferCount;
    return true;
}

unsigned WinmmDriver::freeSpace()
{
    std::lock_guard<std::mutex> g(lock);
    // Two 16-bit values per frame: three free buffers of 735 frames give 4410.
    return freeBuffers * Signal::size * 2;
}

void WinmmDriver::close()
{
    if (headers != nullptr) {
        lock.lock();
        // Example: two queued buffers of 735 samples at 44100 Hz give a patience of 1 + 2 × 735 /
        // 44100, about 1.033 seconds.
        const std::uint32_t queued = bufferCount - freeBuffers;
        lock.unlock();
        // A device that stops handing buffers back (unplugged, server gone)
        // must not hold the program forever.
        const auto patience =
            std::chrono::duration<double>(1.0 + double(queued) * Signal::size / Signal::frequency);
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(patience);
        for (;;) {
            lock.lock();
            const bool allBack = freeBuffers == bufferCount;
            lock.unlock();
            if (allBack)
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                std::cerr << "The audio device stopped returning buffers: closing it anyway"
                          << std::endl;
                // Resetting stops playback and hands the queued buffers back, so the unprepare
                // loop below can run.
                waveOutReset(device);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (std::uint32_t i = 0; i < bufferCount; ++i)
            if (headers[i].dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(device, &headers[i], sizeof(WAVEHDR));
        // headers is the start of the single calloc block, so freeing it releases the data areas
        // too.
        std::free(headers);
        headers = nullptr;
    }
    if (device != nullptr) {
        waveOutClose(device);
        device = nullptr;
    }
    if (bufferEvent != nullptr) {
        delete bufferEvent;
        bufferEvent = nullptr;
    }
    bufferCount = 0;
    freeBuffers = 0;
    nextBuffer = 0;
}

void WinmmDriver::waveOutCallback(HWAVEOUT, unsigned message, std::uintptr_t instance,
                                  std::uintptr_t, std::uintptr_t)
{
    // Other messages, such as the open and close notices, change nothing.
    if (message != WOM_DONE)
        return;
    WinmmDriver* driver = reinterpret_cast<WinmmDriver*>(instance);
    driver->lock.lock();
    ++driver->freeBuffers;
    driver->lock.unlock();
    // The event is set after the lock is released. A woken push rechecks freeBuffers under the
    // lock.
    driver->bufferEvent->set();
}
