// Test double for the pull device: devices described by the test, periods run on demand.
#include "platform/asio/AsioBackend.h"
#include "platform/asio/BassAsio.h"
#include "platform/asio/BassAsioFake.h"

#include <mutex>

namespace
{

class FakeBackend : public AsioBackend
{
public:
    // The test's device list. listDevices gives each device outputs named from 1, so a device "x"
    // with outputs 2 lists "x:playback_1" and "x:playback_2", and channel N of the device is entry
    // N of that list.
    std::vector<FakeAsioDevice> devices;
    AsioHost* host = nullptr;
    // -1 while no device is open; rate and period then answer 0, and start refuses.
    int openIndex = -1;
    std::vector<unsigned> started;
    bool running = false;
    bool lost = false;
    std::mutex cycle; // a period and stop never overlap, as on a real device

    std::vector<AsioDevice> listDevices() override
    {
        std::vector<AsioDevice> list;
        for (const FakeAsioDevice& d : devices) {
            AsioDevice a{d.name, "fake", {}};
            for (unsigned i = 0; i < d.outputs; ++i)
                a.outputs.push_back(d.name + ":playback_" + std::to_string(i + 1));
            list.push_back(a);
        }
        return list;
    }

    int open(std::size_t index, const AsioDevice&, AsioHost& newHost) override
    {
        if (index >= devices.size())
            return BASS_ERROR_DEVICE;
        if (devices[index].openError)
            return devices[index].openError;
        openIndex = static_cast<int>(index);
        host = &newHost;
        lost = false;
        return BASS_OK;
    }

    double rate() override { return openIndex < 0 ? 0 : devices[openIndex].rate; }
    unsigned period() override { return openIndex < 0 ? 0 : devices[openIndex].period; }

    int start(const std::vector<unsigned>& channels) override
    {
        // A lost device refuses to start until the next open clears lost.
        if (openIndex < 0 || lost)
            return BASS_ERROR_UNKNOWN;
        if (devices[openIndex].startError)
            return devices[openIndex].startError;
        // Taken so that a pull on another thread never sees started half assigned or running set
        // before it.
        std::lock_guard<std::mutex> lock(cycle);
        started = channels;
        running = true;
        return BASS_OK;
    }

    void stop() override
    {
        std::lock_guard<std::mutex> lock(cycle);
        running = false;
        started.clear();
    }

    void close() override
    {
        stop();
        openIndex = -1;
        host = nullptr;
    }
};

FakeBackend& fake()
{
    // One instance for the whole process: its fields outlive fakeAsioRemove, and fakeAsioInstall
    // replaces only the device list.
    static FakeBackend backend;
    return backend;
}

} // namespace

void fakeAsioInstall(const std::vector<FakeAsioDevice>& devices)
{
    fake().devices = devices;
    setAsioBackend(&fake());
}

void fakeAsioRemove()
{
    setAsioBackend(nullptr);
}

std::vector<std::vector<float>> fakeAsioPull(unsigned frames)
{
    FakeBackend& f = fake();
    std::lock_guard<std::mutex> lock(f.cycle);
    if (!f.running || f.lost)
        return {};
    // Every output starts at 99.0f, so any sample render leaves unwritten stays visible to the
    // test.
    std::vector<std::vector<float>> outs(f.started.size(), std::vector<float>(frames, 99.0f));
    std::vector<float*> pointers;
    for (auto& o : outs)
        pointers.push_back(o.data());
    // render runs with cycle held, so stop waits for a pull in progress, as no callback may run
    // once stop returns.
    f.host->render(frames, pointers.data());
    return outs;
}

std::vector<unsigned> fakeAsioStartedChannels()
{
    std::lock_guard<std::mutex> lock(fake().cycle);
    return fake().started;
}

int fakeAsioOpenDevice()
{
    return fake().openIndex;
}

void fakeAsioLose()
{
    FakeBackend& f = fake();
    {
        std::lock_guard<std::mutex> lock(f.cycle);
        f.lost = true;
    }
    // The lock is released first: stop takes the same non-recursive mutex, so a host that stops
    // from within deviceLost would otherwise block.
    if (f.host)
        f.host->deviceLost("fake device \"" + f.devices[f.openIndex].name + "\" went away");
}
