// Waveform-audio output: 16-bit PCM buffers played in write order, each handed back by a done
// callback.
#pragma once

#include <cstdint>

using MMRESULT = unsigned;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

/// The default output device.
constexpr unsigned WAVE_MAPPER = 0xFFFFFFFFu;
/// Open flags: the callback is a WaveOutProc (the only form offered).
constexpr std::uint32_t CALLBACK_FUNCTION = 0x30000;
constexpr std::uint32_t WAVE_ALLOWSYNC = 0x2;

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

/// Callback messages: the device opened, closed, or handed a buffer back
/// (first parameter: the WAVEHDR*).
constexpr unsigned WOM_OPEN = 0x3BB;
constexpr unsigned WOM_CLOSE = 0x3BC;
constexpr unsigned WOM_DONE = 0x3BD;

/// Header flags, kept by the layer.
constexpr std::uint32_t WHDR_DONE = 0x1;     ///< handed back by the device
constexpr std::uint32_t WHDR_PREPARED = 0x2; ///< prepared, may be written
constexpr std::uint32_t WHDR_INQUEUE = 0x10; ///< written and not yet handed back

struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};

/// One buffer. The caller owns the header and the data; the device reads
/// them from waveOutWrite until the buffer is handed back.
struct WAVEHDR {
    char* lpData;
    std::uint32_t dwBufferLength; ///< bytes, whole sample frames
    std::uint32_t dwBytesRecorded;
    std::uintptr_t dwUser;
    std::uint32_t dwFlags;
    std::uint32_t dwLoops;
    WAVEHDR* lpNext; ///< the layer's, while queued
    std::uintptr_t reserved;
};

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

/// Called on the device's own thread (WOM_OPEN and WOM_CLOSE on the
/// caller's, inside waveOutOpen and waveOutClose). It must not call back
/// into this layer.
using WaveOutProc = void (*)(HWAVEOUT device, unsigned message, std::uintptr_t instance,
                             std::uintptr_t param1, std::uintptr_t param2);

/// Opens the default output (deviceId WAVE_MAPPER or 0) for 16-bit PCM in
/// `format`. Every buffer written is played once; buffers come back in
/// write order, each with one WOM_DONE on the device's thread, once its
/// last sample has reached the device's (small) buffer, so the writer is
/// paced by the sound card. A device that fails while playing hands every
/// queued buffer back at once and from then on hands buffers back in real
/// time without sound, with one line on standard error.
/// Returns MMSYSERR_NOERROR, or a code with *device left null.
MMRESULT waveOutOpen(HWAVEOUT* device, unsigned deviceId, const WAVEFORMATEX* format,
                     WaveOutProc callback, std::uintptr_t instance, std::uint32_t flags);
/// Marks a header ready for writing.
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, unsigned headerSize);
/// WAVERR_STILLPLAYING while the buffer is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, unsigned headerSize);
/// Queues a prepared buffer behind those already written.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, unsigned headerSize);
/// Stops playing and hands every queued buffer back (WOM_DONE each)
/// before it returns. The device stays open.
MMRESULT waveOutReset(HWAVEOUT device);
/// Lets the device play out what it already holds (bounded by its own
/// buffer), then closes it. Buffers still queued are dropped without a
/// callback; none is touched after this returns.
MMRESULT waveOutClose(HWAVEOUT device);
