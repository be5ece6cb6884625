// Pro-audio pull device: the device calls, records, flags and error codes the ASIO output uses.
#pragma once

#include "platform/asio/BassAsioError.h"

#include <cstdint>

// A device is a running sound server (on Linux: a JACK server, found without ever starting
// one). Its output channels are the server's playback ports in the server's order. Every
// call runs on the caller's thread and never blocks on the device for long; all calls but
// the channel callback belong to one thread (the main thread). The layer throws nothing.
//
// Error codes, read with BASS_ASIO_ErrorGetCode after a call that returned false:
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;       ///< out of memory
constexpr int BASS_ERROR_DRIVER = 3;    ///< the device could not be opened (server gone, refused)
constexpr int BASS_ERROR_FORMAT = 6;    ///< rate or sample format not supported by the device
constexpr int BASS_ERROR_INIT = 8;      ///< BASS_ASIO_Init has not been successfully called
constexpr int BASS_ERROR_START = 9;     ///< the device is not started
constexpr int BASS_ERROR_ALREADY = 14;  ///< already initialised / already started
constexpr int BASS_ERROR_NOCHAN = 18;   ///< no channel has been enabled
constexpr int BASS_ERROR_ILLPARAM = 20; ///< a channel number or argument is invalid
constexpr int BASS_ERROR_DEVICE = 23;   ///< the device number is invalid
constexpr int BASS_ERROR_UNKNOWN = -1;  ///< anything else (e.g. a port would not connect)

/// BASS_ASIO_Init flag: the callbacks run on a thread of the device, not the caller's.
constexpr std::uint32_t BASS_ASIO_THREAD = 1;

/// Channel sample formats.
constexpr std::uint32_t BASS_ASIO_FORMAT_16BIT = 16; ///< signed 16-bit values
constexpr std::uint32_t BASS_ASIO_FORMAT_FLOAT = 19; ///< 32-bit floats, -1 to 1 (the default)

/// BASS_ASIO_ChannelReset flags.
constexpr std::uint32_t BASS_ASIO_RESET_ENABLE = 1; ///< disable the channels
constexpr std::uint32_t BASS_ASIO_RESET_JOIN = 2;   ///< undo the channels' joins

/// What BASS_ASIO_GetDeviceInfo tells about a device. The texts belong to the layer and stay
/// valid until the next BASS_ASIO_GetDeviceInfo of device 0 (which lists the devices anew).
struct BASS_ASIO_DEVICEINFO {
    const char* name;   ///< the server's name: what "ASIO/Driver" holds
    const char* driver; ///< file name of the client library that reaches the server
};

/// What BASS_ASIO_ChannelGetInfo tells about a channel. `name` stays valid until
/// BASS_ASIO_Free.
struct BASS_ASIO_CHANNELINFO {
    std::uint32_t group;  ///< channels of one group share a clock; all of a server's are one
    std::uint32_t format; ///< the channel's own sample format (BASS_ASIO_FORMAT_FLOAT)
    const char* name;     ///< the playback port's full name, e.g. "system:playback_1"
};

/// Channel callback, called on the device's thread once per period for every enabled channel.
/// buffer holds length bytes: one period of the channel and the channels joined to it,
/// interleaved, in the channel's format. Returns the bytes written from the start of buffer;
/// the rest of the period plays as silence. input is always false here (no input channels).
using ASIOPROC = std::uint32_t (*)(bool input, std::uint32_t channel, void* buffer,
                                   std::uint32_t length, void* user);

/// What BASS_ASIO_GetInfo tells about the open device's buffers, in sample frames. A server
/// runs one period length at a time, so all four show it.
struct BASS_ASIO_INFO {
    std::uint32_t bufmin;  ///< shortest period
    std::uint32_t bufmax;  ///< longest period
    std::uint32_t bufpref; ///< the period the device runs now
    std::uint32_t bufgran; ///< step between period lengths (0: one length only)
};

/// Describes device `device` (0, 1, ...); false with BASS_ERROR_DEVICE past the last one.
/// Asking for device 0 lists the running servers anew: the default one first (the name in
/// JACK_DEFAULT_SERVER, else "default"), then the others by name. Takes a few milliseconds
/// per running server, never starts one.
bool BASS_ASIO_GetDeviceInfo(std::uint32_t device, BASS_ASIO_DEVICEINFO* info);

/// Opens device `device` of the last listing (listing first when there was none).
/// Errors: BASS_ERROR_ALREADY, BASS_ERROR_DEVICE, BASS_ERROR_DRIVER.
bool BASS_ASIO_Init(int device, std::uint32_t flags);

/// Describes the open device's buffers; false with BASS_ERROR_INIT when none is open.
bool BASS_ASIO_GetInfo(BASS_ASIO_INFO* info);

/// Succeeds only at the device's own rate (a server's rate is fixed): BASS_ERROR_FORMAT else.
bool BASS_ASIO_SetRate(double rate);

/// The device's rate in Hz; 0 with BASS_ERROR_INIT when no device is open.
double BASS_ASIO_GetRate();

/// Describes output channel `channel`; false with BASS_ERROR_ILLPARAM past the last one and
/// for every input channel.
bool BASS_ASIO_ChannelGetInfo(bool input, std::uint32_t channel, BASS_ASIO_CHANNELINFO* info);

/// Enables output channel `channel` with its callback and the callback's user value; a null
/// proc disables it. Not while started (BASS_ERROR_ALREADY).
bool BASS_ASIO_ChannelEnable(bool input, std::uint32_t channel, ASIOPROC proc, void* user);

/// Makes `channel` follow `channel2`: channel2's callback also serves it, its values
/// interleaved after channel2's (and after those of channels joined before it).
/// channel2 = -1 undoes the join. Not while started.
bool BASS_ASIO_ChannelJoin(bool input, std::uint32_t channel, int channel2);

/// Sets the format of the buffers the channel's callback fills (16BIT or FLOAT).
bool BASS_ASIO_ChannelSetFormat(bool input, std::uint32_t channel, std::uint32_t format);

/// Starts the device: our client's ports appear, one per enabled or joined channel, and are
/// connected to the chosen playback ports. buflen and threads are accepted and ignored (the
/// server sets the period). Errors: BASS_ERROR_INIT, BASS_ERROR_ALREADY, BASS_ERROR_NOCHAN,
/// BASS_ERROR_UNKNOWN.
///
/// If the server goes away while started, one line goes to standard error and the sound
/// stops, but the callbacks keep being called at the device's pace (their data is dropped),
/// so a producer paced by them keeps its pace. BASS_ASIO_Stop and BASS_ASIO_Free then end
/// that without waiting for the server.
bool BASS_ASIO_Start(std::uint32_t buflen, std::uint32_t threads);

/// Stops the device; no callback runs once it returns. BASS_ERROR_START when not started.
bool BASS_ASIO_Stop();

/// Resets channel `channel` (-1: every channel) as `flags` say. Not while started.
bool BASS_ASIO_ChannelReset(bool input, int channel, std::uint32_t flags);

/// Stops the device if needed and closes it. BASS_ERROR_INIT when none is open.
bool BASS_ASIO_Free();
