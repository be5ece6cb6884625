// Seam between the pull-device calls and what stands behind them: a JACK server, or a test double.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// One device as a backend lists it.
struct AsioDevice {
    std::string name;                 ///< what BASS_ASIO_DEVICEINFO::name shows
    std::string driver;               ///< what BASS_ASIO_DEVICEINFO::driver shows
    std::vector<std::string> outputs; ///< output channel names, in the device's order
};

/// The calls a backend makes into the device layer.
class AsioHost
{
public:
    /// Fills one period of `frames` frames: outs[i] is the float buffer of the i-th channel
    /// handed to AsioBackend::start. Called on the device's thread, never concurrently.
    virtual void render(unsigned frames, float* const* outs) = 0;
    /// The open device went away; any thread. The backend must not call render afterwards.
    virtual void deviceLost(const std::string& why) = 0;

protected:
    ~AsioHost() = default;
};

/// What stands behind the device calls. Every call but render/deviceLost runs on the thread of
/// the device calls; none throws.
class AsioBackend
{
public:
    virtual ~AsioBackend() = default;
    /// The devices there are now, without starting any.
    virtual std::vector<AsioDevice> listDevices() = 0;
    /// Opens `device`, entry `index` of the last listDevices; returns BASS_OK or an error code
    /// of BassAsio.h.
    virtual int open(std::size_t index, const AsioDevice& device, AsioHost& host) = 0;
    /// The open device's rate in Hz.
    virtual double rate() = 0;
    /// Frames per period of the open device.
    virtual unsigned period() = 0;
    /// Creates one output per entry of `channels` (indexes into the device's outputs), routes
    /// each to its channel and starts calling AsioHost::render. Returns BASS_OK or an error code.
    virtual int start(const std::vector<unsigned>& channels) = 0;
    /// Stops calling render (returns only once no render runs) and removes the outputs. After
    /// deviceLost it must neither block nor touch the gone device.
    virtual void stop() = 0;
    /// Closes the device (stopped before).
    virtual void close() = 0;
};

/// The backend on JACK servers.
AsioBackend& jackAsioBackend();

/// Puts `backend` behind the device calls; null puts the JACK one back. Only while no device
/// is open.
void setAsioBackend(AsioBackend* backend);
