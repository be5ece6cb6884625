// The ideal device: sleeps for the length of each buffer, like mpv's null output.
#include "platform/waveout/WaveOutIdeal.h"
#include "platform/waveout/WaveOutSink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>

namespace
{

// The device openIdealSink hands out, or null for none; it is stored atomically so that selecting
// and opening may happen on different threads.
std::atomic<IdealWaveOut*> selected{nullptr};

class IdealSink : public WaveOutSink
{
public:
    IdealSink(IdealWaveOut& device, const WAVEFORMATEX& format) : device(device), format(format) {}

    // Decides from the count of buffers this device has already played: from failAfter on every
    // play fails, and from stallAfter on it waits until interrupted. Otherwise it sleeps for the
    // buffer's length divided by speed; for example, 17640 bytes at 176400 bytes per second and
    // speed 2 take 0.05 s. A speed of zero or less does not wait. Only buffers that play to the
    // end are appended to played and counted.
    Result play(const char* data, unsigned bytes) override
    {
        unsigned index;
        {
            std::lock_guard<std::mutex> g(device.mutex);
            index = device.buffers;
        }
        if (index >= device.failAfter) {
            reason = "the ideal device failed as told";
            return Result::failed;
        }
        std::unique_lock<std::mutex> lk(mutex);
        if (index >= device.stallAfter) {
            wake.wait(lk, [&] { return interrupted; });
            return Result::interrupted;
        }
        if (device.speed > 0) {
            const double seconds = double(bytes) / format.nAvgBytesPerSec / device.speed;
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
            if (wake.wait_until(lk, until, [&] { return interrupted; }))
                return Result::interrupted;
        } else if (interrupted) {
            return Result::interrupted;
        }
        // The sink's lock is released before the device's lock is taken, so the two are never held
        // together.
        lk.unlock();
        std::lock_guard<std::mutex> g(device.mutex);
        device.played.insert(device.played.end(), data, data + bytes);
        ++device.buffers;
        return Result::played;
    }

    void interrupt() override
    {
        std::lock_guard<std::mutex> g(mutex);
        interrupted = true;
        wake.notify_all();
    }

    // Clears only the interrupt, so the next play waits again; the device's counters and played
    // data stay as they are.
    void rearm() override
    {
        std::lock_guard<std::mutex> g(mutex);
        interrupted = false;
    }

    void finish() override
    {
        std::lock_guard<std::mutex> g(device.mutex);
        ++device.finishes;
    }

private:
    IdealWaveOut& device;
    WAVEFORMATEX format;
    std::mutex mutex;
    std::condition_variable wake;
    bool interrupted = false;
};

} // namespace

void waveOutUseIdealDevice(IdealWaveOut* device)
{
    selected = device;
}

// *used says whether an ideal device was selected; *result is set only when one was. The open is
// counted and its format recorded even when openResult then makes it fail.
std::unique_ptr<WaveOutSink> openIdealSink(const WAVEFORMATEX& format, MMRESULT* result, bool* used)
{
    IdealWaveOut* device = selected;
    *used = device != nullptr;
    if (device == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> g(device->mutex);
        ++device->opens;
        device->format = format;
    }
    *result = device->openResult;
    if (*result != MMSYSERR_NOERROR)
        return nullptr;
    return std::make_unique<IdealSink>(*device, format);
}
