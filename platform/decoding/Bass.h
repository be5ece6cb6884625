// Decoding layer: the calls, flags and error codes of the decoding library and its FLAC add-on.
#pragma once

#include <cstdint>

typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
typedef DWORD HMUSIC;  ///< tracker module handle
typedef DWORD HSTREAM; ///< file or network stream handle

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

/// Channel information. Every channel reports the rate and channel count of
/// the data its source holds (a module: the rate it is rendered at, 2).
struct BASS_CHANNELINFO {
    DWORD freq;  ///< source sample rate in Hz
    DWORD chans; ///< channel count of the data BASS_ChannelGetData delivers
    DWORD flags; ///< the flags the channel was created with
};

/// Called with downloaded bytes; the layer takes none and ignores it.
typedef void(DOWNLOADPROC)(const void* buffer, DWORD length, void* user);

// Creation flags.
constexpr DWORD BASS_SAMPLE_FLOAT = 0x100; ///< 32-bit float samples instead of 16-bit integers
constexpr DWORD BASS_MUSIC_FLOAT = BASS_SAMPLE_FLOAT;
constexpr DWORD BASS_STREAM_PRESCAN = 0x20000; ///< accepted; seeking to the start needs no scan
constexpr DWORD BASS_MUSIC_PRESCAN = BASS_STREAM_PRESCAN;
constexpr DWORD BASS_STREAM_DECODE = 0x200000; ///< decoding channel; required, nothing plays
constexpr DWORD BASS_MUSIC_DECODE = BASS_STREAM_DECODE;

// Position modes.
constexpr DWORD BASS_POS_BYTE = 0;
constexpr DWORD BASS_MUSIC_POSRESET = 0x8000;
constexpr DWORD BASS_MUSIC_POSRESETEX = 0x400000;

// Channel attributes.
/// Ours: the rate in Hz at which BASS_ChannelGetData delivers a stream's
/// data; the source is resampled to it. 0 (the default) delivers the source
/// rate. Modules are rendered at the rate given when they are loaded.
constexpr DWORD BASS_ATTRIB_OUTPUT_FREQ = 0x1000;

// Error codes: BASS_ErrorGetCode's answer for the last call of this thread.
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;      ///< out of memory
constexpr int BASS_ERROR_FILEOPEN = 2; ///< missing, unreadable or not a regular file; HTTP error
constexpr int BASS_ERROR_DRIVER = 3;
constexpr int BASS_ERROR_BUFLOST = 4;
constexpr int BASS_ERROR_HANDLE = 5;   ///< not a handle of this kind
constexpr int BASS_ERROR_FORMAT = 6;   ///< sample rate the layer cannot render at
constexpr int BASS_ERROR_POSITION = 7; ///< only position 0 can be set
constexpr int BASS_ERROR_INIT = 8;     ///< BASS_Init has not been called
constexpr int BASS_ERROR_START = 9;
constexpr int BASS_ERROR_ALREADY = 14; ///< BASS_Init called twice
constexpr int BASS_ERROR_NOCHAN = 18;
constexpr int BASS_ERROR_ILLTYPE = 19;  ///< unknown attribute
constexpr int BASS_ERROR_ILLPARAM = 20; ///< offset, length or name the layer does not take
constexpr int BASS_ERROR_NO3D = 21;
constexpr int BASS_ERROR_DEVICE = 23; ///< only device 0, the no-sound device, exists
constexpr int BASS_ERROR_NOHW = 29;
constexpr int BASS_ERROR_NONET = 32;    ///< the server could not be reached or answered badly
constexpr int BASS_ERROR_NOTAVAIL = 37; ///< channel without BASS_STREAM_DECODE, or not seekable
constexpr int BASS_ERROR_DECODE = 38;
constexpr int BASS_ERROR_DX = 39;
constexpr int BASS_ERROR_TIMEOUT = 40;  ///< a network open took longer than its bound
constexpr int BASS_ERROR_FILEFORM = 41; ///< not a format this call opens
constexpr int BASS_ERROR_SPEAKER = 42;
constexpr int BASS_ERROR_CODEC = 44; ///< the format is known but its codec is missing
constexpr int BASS_ERROR_ENDED = 45; ///< the channel has delivered all its data
/// Ours: the channel is back at its start, but its file has changed since it was opened.
constexpr int BASS_ERROR_CHANGED = 1000;
constexpr int BASS_ERROR_UNKNOWN = -1;

/// Bound of a network open (connect, request, first audio), in milliseconds.
constexpr DWORD BASS_NET_OPEN_TIMEOUT_MS = 8000;

/// Initialises the library once per process. Only device 0 (no sound:
/// decoding channels only) exists. freq is the rate modules are rendered at
/// when BASS_MusicLoad is given 0. win and clsid are ignored.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
/// Frees every channel and undoes BASS_Init.
BOOL BASS_Free();
/// Error code of the last layer call made on this thread.
int BASS_ErrorGetCode();

/// Loads a tracker module (MOD, S3M, XM, IT and the other formats libopenmpt
/// knows; no other audio format) from a UTF-8 path, or from memory when mem
/// is TRUE (file points to length bytes). Rendered as stereo at freq.
/// offset must be 0. Returns 0 on failure.
HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                      DWORD freq);
BOOL BASS_MusicFree(HMUSIC handle);

/// Opens a local audio file (a UTF-8 path; never a protocol) of any format
/// FFmpeg decodes except FLAC. mem must be FALSE; offset and length 0.
/// The file is opened once and read through that open file for the stream's
/// life (its length, its rewinds): whatever the name holds later is never read.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
/// Opens an http:// or https:// URL of any format except FLAC. Fails within
/// BASS_NET_OPEN_TIMEOUT_MS with BASS_ERROR_TIMEOUT. The stream is read ahead
/// on a thread of the layer: BASS_ChannelGetData returns what has arrived
/// and waits at most a quarter of the requested duration for more.
/// offset must be 0; proc and user are ignored.
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                             void* user);
/// Frees a stream; never waits on the network.
BOOL BASS_StreamFree(HSTREAM handle);

/// As BASS_StreamCreateFile and BASS_StreamCreateURL, for FLAC only.
HSTREAM BASS_FLAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                   DWORD flags);
HSTREAM BASS_FLAC_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                                  void* user);

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
/// Copies up to length bytes of interleaved samples (whole frames) into
/// buffer and returns how many it copied. Fills the whole request unless
/// the source ends (or a network stream has not delivered yet). Once all
/// data has been delivered: -1 (0xFFFFFFFF) with BASS_ERROR_ENDED.
/// Packets that fail to decode are skipped.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
/// Length of a channel's data in bytes (mode BASS_POS_BYTE), as
/// BASS_ChannelGetData will deliver it from the start: only where that is
/// known exactly without decoding (a local PCM or FLAC file delivered at its
/// own rate); otherwise -1 (0xFFFFFFFFFFFFFFFF) with BASS_ERROR_NOTAVAIL.
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
/// Moves a channel back to its start: pos must be 0. Modules accept the
/// BASS_MUSIC_POSRESET flags in mode (their state is always reset). A file
/// stream whose file has been changed in place since it was opened (its size
/// or modification time differ) is moved to the start of what the file now
/// holds (or ends, when that is not audio of the same rate and channels), and
/// FALSE is returned with BASS_ERROR_CHANGED: the data from there is not what
/// the channel delivered before.
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
/// Sets a channel attribute; only BASS_ATTRIB_OUTPUT_FREQ, on streams.
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
