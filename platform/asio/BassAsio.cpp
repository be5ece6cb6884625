// The pull-device calls: device list, channel set-up, and the period callback, over a backend.
#include "platform/asio/BassAsio.h"
#include "platform/asio/AsioBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <new>
#include <thread>

namespace
{

// Largest period the callbacks' buffers are made for (JACK's own limit).
constexpr unsigned maxFrames = 8192;

// Each thread keeps the code of its own last call; BASS_ASIO_ErrorGetCode reads the calling
// thread's copy.
thread_local int lastError = BASS_OK;

// Returns false so that callers can report and fail in one statement.
bool fail(int code)
{
    lastError = code;
    return false;
}

bool succeed()
{
    lastError = BASS_OK;
    return true;
}

// One output channel's set-up: a null proc means disabled, and a joinedTo of -1 means the channel
// follows no other.
struct Channel {
    ASIOPROC proc = nullptr;
    void* user = nullptr;
    int joinedTo = -1;
    // Taken from Device::joinCounter, so followers are ordered by when they were joined, not by
    // number.
    unsigned joinOrder = 0;
    std::uint32_t format = BASS_ASIO_FORMAT_FLOAT;
};

// An enabled channel and the channels joined to it: one callback, one interleaved buffer.
struct Group {
    std::uint32_t channel;
    ASIOPROC proc;
    void* user;
    std::uint32_t format;
    // Groups take consecutive runs of the outputs handed to the backend, leader first.
    unsigned firstOut;                 // index of the group's first output among the started ones
    unsigned outs;                     // channels in the group
    std::vector<unsigned char> buffer; // for the device's thread
    // A separate buffer means the clock thread never fills the one the device thread uses.
    std::vector<unsigned char> drainBuffer; // for the stand-in clock after the device is lost
};

// The one device record; it is also the AsioHost the backend calls render and deviceLost on.
class Device : public AsioHost
{
public:
    AsioBackend* backend = nullptr;
    std::vector<AsioDevice> listing;
    // Cleared by setAsioBackend so that the next device call lists again.
    bool listed = false;
    bool open = false;
    bool started = false;
    AsioDevice current;
    // One entry per output of the open device, reset on each Init.
    std::vector<Channel> channels;
    unsigned joinCounter = 0;
    // Built by BASS_ASIO_Start, cleared by stopDevice only after both threads that read them have
    // ended.
    std::vector<Group> groups;

    // The stand-in clock: runs the callbacks at the device's pace once the device is lost.
    std::mutex clockMutex;
    std::condition_variable clockWake;
    // lost and stopping are read and written only under clockMutex.
    bool lost = false;
    bool stopping = false;
    std::thread clock;

    // A null backend falls back to the JACK one.
    AsioBackend& use() { return backend ? *backend : jackAsioBackend(); }

    void render(unsigned frames, float* const* outs) override { fillPeriod(frames, outs, false); }

    void deviceLost(const std::string& why) override
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        // Only the first loss report prints and wakes the clock; later ones return early.
        if (lost)
            return;
        lost = true;
        std::cerr << why << std::endl;
        clockWake.notify_all();
    }

    // Pulls each group's callback for one period and de-interleaves the result into its outputs;
    // drain selects the clock's buffers.
    void fillPeriod(unsigned frames, float* const* outs, bool drain)
    {
        for (Group& g : groups) {
            // Outputs are zeroed first, so a callback that returns fewer bytes, or one that is
            // skipped, leaves silence.
            for (unsigned o = 0; o < g.outs; ++o)
                std::fill(outs[g.firstOut + o], outs[g.firstOut + o] + frames, 0.0f);
            // Group buffers hold only maxFrames frames, so a longer period gets silence rather
            // than an overrun.
            if (frames > maxFrames)
                continue;
            const unsigned bytesPerValue = g.format == BASS_ASIO_FORMAT_16BIT ? 2 : 4;
            // For 256 frames and a two-channel float group this asks for 256 * 2 * 4 = 2048 bytes.
            const std::uint32_t length = frames * g.outs * bytesPerValue;
            std::vector<unsigned char>& buffer = drain ? g.drainBuffer : g.buffer;
            // The callback is called for output (false) with the leader's channel number and the
            // group's user pointer.
            std::uint32_t got = g.proc(false, g.channel, buffer.data(), length, g.user);
            const unsigned values = std::min(got, length) / bytesPerValue;
            for (unsigned v = 0; v < values; ++v) {
                float x;
                if (bytesPerValue == 2) {
                    std::int16_t s;
                    std::memcpy(&s, buffer.data() + 2 * v, 2);
                    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
                    x = s / 32768.0f;
                } else {
                    std::memcpy(&x, buffer.data() + 4 * v, 4);
                }
                // Interleaved values alternate channels: with two outputs, value 5 is frame 2 of
                // the group's second output.
                outs[g.firstOut + v % g.outs][v / g.outs] = x;
            }
        }
    }

    void runClock()
    {
        std::unique_lock<std::mutex> lock(clockMutex);
        // Sleeps until the device is lost; a stop that comes first ends the thread without running
        // any callback.
        clockWake.wait(lock, [this] { return lost || stopping; });
        if (stopping)
            return;
        // The period is clamped to 1..maxFrames, and a rate under 1000 Hz is taken as 48000, so
        // the pace stays finite.
        const unsigned frames = std::min(std::max(use().period(), 1u), maxFrames);
        double rate = use().rate();
        if (rate < 1000)
            rate = 48000;
        // One scratch buffer per started output; their contents are dropped, since only the
        // callbacks' pace matters now.
        std::vector<std::vector<float>> scratch(groupOutputs(), std::vector<float>(frames));
        std::vector<float*> outs;
        for (auto& s : scratch)
            outs.push_back(s.data());
        // At 256 frames and 48000 Hz a period lasts about 5.33 ms.
        const auto periodTime = std::chrono::duration<double>(frames / rate);
        auto next = std::chrono::steady_clock::now();
        while (!stopping) {
            // The lock is released while the callbacks run, so stopDevice can set stopping without
            // waiting for them.
            lock.unlock();
            fillPeriod(frames, outs.data(), true);
            lock.lock();
            // Deadlines advance from the first one, not from the wake-up time, so a late period
            // does not shift the later ones.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(periodTime);
            clockWake.wait_until(lock, next, [this] { return stopping; });
        }
    }

    unsigned groupOutputs() const
    {
        unsigned n = 0;
        for (const Group& g : groups)
            n += g.outs;
        return n;
    }

    // The clock is joined before the backend stops, and groups are cleared last, once neither
    // thread can read them.
    void stopDevice()
    {
        {
            std::lock_guard<std::mutex> lock(clockMutex);
            stopping = true;
            clockWake.notify_all();
        }
        if (clock.joinable())
            clock.join();
        use().stop();
        started = false;
        groups.clear();
    }

    bool validOutput(bool input, std::uint32_t channel) const
    {
        // Input channels never count as valid.
        return !input && channel < channels.size();
    }
};

// Never destroyed: the device's threads may still run while the process exits.
Device& device()
{
    // Allocated once and never deleted.
    static Device& d = *new Device;
    return d;
}

} // namespace

void setAsioBackend(AsioBackend* backend)
{
    // A backend change is ignored while a device is open, but the listing is dropped either way.
    if (!device().open)
        device().backend = backend;
    device().listed = false;
}

bool BASS_ASIO_GetDeviceInfo(std::uint32_t index, BASS_ASIO_DEVICEINFO* info)
{
    Device& d = device();
    try {
        // Index 0 relists, so an enumeration from 0 sees the current devices; higher indexes reuse
        // the last listing.
        if (index == 0 || !d.listed) {
            d.listing = d.use().listDevices();
            d.listed = true;
        }
    } catch (...) {
        // An exception while listing is reported as a memory error.
        return fail(BASS_ERROR_MEM);
    }
    if (index >= d.listing.size() || !info)
        return fail(BASS_ERROR_DEVICE);
    // These pointers stay valid only until the listing is replaced.
    info->name = d.listing[index].name.c_str();
    info->driver = d.listing[index].driver.c_str();
    return succeed();
}

bool BASS_ASIO_Init(int index, std::uint32_t)
{
    Device& d = device();
    if (d.open)
        return fail(BASS_ERROR_ALREADY);
    try {
        // An existing listing is reused, so index refers to the list last seen by GetDeviceInfo.
        if (!d.listed) {
            d.listing = d.use().listDevices();
            d.listed = true;
        }
        if (index < 0 || static_cast<std::size_t>(index) >= d.listing.size())
            return fail(BASS_ERROR_DEVICE);
        d.current = d.listing[index];
        // Cleared before opening, so a loss from an earlier device does not carry over.
        d.lost = false;
        const int code = d.use().open(static_cast<std::size_t>(index), d.current, d);
        if (code != BASS_OK)
            return fail(code);
        // Every channel starts disabled, unjoined and in float format.
        d.channels.assign(d.current.outputs.size(), Channel());
        d.joinCounter = 0;
        d.open = true;
    } catch (...) {
        return fail(BASS_ERROR_MEM);
    }
    return succeed();
}

bool BASS_ASIO_GetInfo(BASS_ASIO_INFO* info)
{
    Device& d = device();
    if (!d.open)
        return fail(BASS_ERROR_INIT);
    if (info == nullptr)
        return fail(BASS_ERROR_ILLPARAM);
    // The reported period values are all the open device's period, capped at maxFrames.
    const unsigned period = std::min(d.use().period(), maxFrames);
    *info = BASS_ASIO_INFO{period, period, period, 0};
    return succeed();
}

bool BASS_ASIO_SetRate(double rate)
{
    Device& d = device();
    if (!d.open)
        return fail(BASS_ERROR_INIT);
    // The rate cannot be changed; only the device's exact current rate is accepted.
    if (rate != d.use().rate())
        return fail(BASS_ERROR_FORMAT);
    return succeed();
}

double BASS_ASIO_GetRate()
{
    Device& d = device();
    if (!d.open) {
        fail(BASS_ERROR_INIT);
        return 0;
    }
    succeed();
    return d.use().rate();
}

bool BASS_ASIO_ChannelGetInfo(bool input, std::uint32_t channel, BASS_ASIO_CHANNELINFO* info)
{
    Device& d = device();
    if (!d.open)
        return fail(BASS_ERROR_INIT);
    if (!d.validOutput(input, channel) || !info)
        return fail(BASS_ERROR_ILLPARAM);
    info->group = 0;
    info->format = BASS_ASIO_FORMAT_FLOAT;
    // Points into the current device record, which the next Init replaces.
    info->name = d.current.outputs[channel].c_str();
    return succeed();
}

namespace
{

// Channels are set up only on an open, stopped device, and only its output channels.
bool channelSetUpAllowed(const Device& d, bool input, std::uint32_t channel)
{
    if (!d.open)
        return fail(BASS_ERROR_INIT);
    if (d.started)
        return fail(BASS_ERROR_ALREADY);
    if (!d.validOutput(input, channel))
        return fail(BASS_ERROR_ILLPARAM);
    return true;
}

} // namespace

bool BASS_ASIO_ChannelEnable(bool input, std::uint32_t channel, ASIOPROC proc, void* user)
{
    Device& d = device();
    if (!channelSetUpAllowed(d, input, channel))
        return false;
    d.channels[channel].proc = proc;
    // Disabling also drops the user pointer.
    d.channels[channel].user = proc ? user : nullptr;
    return succeed();
}

bool BASS_ASIO_ChannelJoin(bool input, std::uint32_t channel, int channel2)
{
    Device& d = device();
    if (!channelSetUpAllowed(d, input, channel))
        return false;
    if (channel2 == -1) {
        d.channels[channel].joinedTo = -1;
        return succeed();
    }
    // One level only: a channel that others follow can't follow, and can't be followed twice.
    if (channel2 < 0 || !d.validOutput(false, channel2) ||
        static_cast<std::uint32_t>(channel2) == channel || d.channels[channel2].joinedTo != -1)
        return fail(BASS_ERROR_ILLPARAM);
    // A channel that others already follow cannot itself follow one.
    for (const Channel& c : d.channels)
        if (c.joinedTo == static_cast<int>(channel))
            return fail(BASS_ERROR_ILLPARAM);
    d.channels[channel].joinedTo = channel2;
    // Joining 3 to 0 and then 1 to 0 gives the group order 0, 3, 1; joining again renumbers the
    // channel.
    d.channels[channel].joinOrder = ++d.joinCounter;
    return succeed();
}

bool BASS_ASIO_ChannelSetFormat(bool input, std::uint32_t channel, std::uint32_t format)
{
    Device& d = device();
    if (!channelSetUpAllowed(d, input, channel))
        return false;
    if (format != BASS_ASIO_FORMAT_16BIT && format != BASS_ASIO_FORMAT_FLOAT)
        return fail(BASS_ERROR_FORMAT);
    d.channels[channel].format = format;
    return succeed();
}

// Builds one group per enabled channel that follows none, in channel order; followers of a
// disabled leader, and their own procs, are left out.
bool BASS_ASIO_Start(std::uint32_t, std::uint32_t)
{
    Device& d = device();
    if (!d.open)
        return fail(BASS_ERROR_INIT);
    if (d.started)
        return fail(BASS_ERROR_ALREADY);
    try {
        std::vector<unsigned> outs;
        d.groups.clear();
        for (std::uint32_t c = 0; c < d.channels.size(); ++c) {
            const Channel& ch = d.channels[c];
            if (!ch.proc || ch.joinedTo != -1)
                continue;
            std::vector<std::pair<unsigned, std::uint32_t>> followers;
            for (std::uint32_t f = 0; f < d.channels.size(); ++f)
                if (d.channels[f].joinedTo == static_cast<int>(c))
                    followers.emplace_back(d.channels[f].joinOrder, f);
            std::sort(followers.begin(), followers.end());
            Group g{c,
                    ch.proc,
                    ch.user,
                    ch.format,
                    static_cast<unsigned>(outs.size()),
                    static_cast<unsigned>(1 + followers.size()),
                    {},
                    {}};
            outs.push_back(c);
            for (const auto& f : followers)
                outs.push_back(f.second);
            // Four bytes per value fits either format at the largest period.
            g.buffer.resize(std::size_t(maxFrames) * g.outs * 4);
            g.drainBuffer.resize(g.buffer.size());
            d.groups.push_back(std::move(g));
        }
        // Without any enabled leader nothing would be called, so starting fails.
        if (d.groups.empty())
            return fail(BASS_ERROR_NOCHAN);
        {
            std::lock_guard<std::mutex> lock(d.clockMutex);
            d.stopping = false;
            // A device lost before the start fails instead of starting with nothing to drive it.
            if (d.lost) {
                d.groups.clear();
                return fail(BASS_ERROR_UNKNOWN);
            }
        }
        // The clock thread waits before the backend starts, so a loss reported during or after
        // start finds it ready.
        d.clock = std::thread([&d] { d.runClock(); });
        const int code = d.use().start(outs);
        if (code != BASS_OK) {
            // Undoes the clock and the backend's start alike; started stays false.
            d.stopDevice();
            return fail(code);
        }
        d.started = true;
    } catch (...) {
        // A failure to create the clock thread also arrives here and is reported as a memory
        // error.
        if (d.clock.joinable())
            d.stopDevice();
        d.groups.clear();
        return fail(BASS_ERROR_MEM);
    }
    return succeed();
}

bool BASS_ASIO_Stop()
{
    Device& d = device();
    if (!d.open)
        return fail(BASS_ERROR_INIT);
    if (!d.started)
        return fail(BASS_ERROR_START);
    d.stopDevice();
    return succeed();
}

bool BASS_ASIO_ChannelReset(bool input, int channel, std::uint32_t flags)
{
    Device& d = device();
    if (!d.open)
        return fail(BASS_ERROR_INIT);
    if (d.started)
        return fail(BASS_ERROR_ALREADY);
    if (input || channel < -1 || (channel >= 0 && !d.validOutput(false, channel)))
        return fail(BASS_ERROR_ILLPARAM);
    for (std::uint32_t c = 0; c < d.channels.size(); ++c) {
        // A channel of -1 resets every output; format and join order are left as they are.
        if (channel != -1 && c != static_cast<std::uint32_t>(channel))
            continue;
        if (flags & BASS_ASIO_RESET_ENABLE) {
            d.channels[c].proc = nullptr;
            d.channels[c].user = nullptr;
        }
        // Clears only this channel's own join, not the joins of the channels that follow it.
        if (flags & BASS_ASIO_RESET_JOIN)
            d.channels[c].joinedTo = -1;
    }
    return succeed();
}

bool BASS_ASIO_Free()
{
    Device& d = device();
    if (!d.open)
        return fail(BASS_ERROR_INIT);
    // Stopping first leaves no thread running when the backend closes the device.
    if (d.started)
        d.stopDevice();
    d.use().close();
    d.open = false;
    d.channels.clear();
    return succeed();
}

int BASS_ASIO_ErrorGetCode()
{
    return lastError;
}
