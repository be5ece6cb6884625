// Decoding layer internals shared by its backends: channels, handles and the error code.
#pragma once

#include "platform/decoding/Bass.h"

#include <memory>

namespace bass
{

/// Sets the code BASS_ErrorGetCode returns on this thread.
void setError(int code);

/// One open module or stream. A channel is used by one thread at a time.
class Channel
{
public:
    explicit Channel(bool isMusic) : isMusic(isMusic) {}
    virtual ~Channel() = default;

    const bool isMusic;
    BASS_CHANNELINFO info{};

    /// Bytes per frame of the delivered data.
    DWORD frameBytes() const { return info.chans * ((info.flags & BASS_SAMPLE_FLOAT) ? 4 : 2); }

    /// As BASS_ChannelGetData; length is a whole number of frames, above 0.
    /// Returns the bytes written, or -1 after setting the error code.
    virtual DWORD getData(void* buffer, DWORD length) = 0;
    /// Back to the start; false after setting the error code. With
    /// BASS_ERROR_CHANGED it is back at the start, but of data that differs
    /// from what it delivered before.
    virtual bool rewind() = 0;
    /// As BASS_ChannelGetLength in bytes; false after setting the error code.
    virtual bool exactLength(QWORD& bytes)
    {
        (void)bytes;
        setError(BASS_ERROR_NOTAVAIL);
        return false;
    }
    virtual bool setAttribute(DWORD attrib, float value)
    {
        (void)value;
        setError(attrib == BASS_ATTRIB_OUTPUT_FREQ ? BASS_ERROR_NOTAVAIL : BASS_ERROR_ILLTYPE);
        return false;
    }
};

/// Whether BASS_Init has succeeded, and the rate it was given.
bool initialised();
DWORD deviceRate();

/// Opens path for reading when it names a regular file: BASS_OK with the
/// new descriptor (close-on-exec, blocking; the caller closes it) in fd.
/// Otherwise fd is -1 and the code is BASS_ERROR_FILEOPEN (missing,
/// unreadable, a folder, a device, a pipe: nothing that could block or never
/// end), or BASS_ERROR_ILLPARAM for a null or empty path. Never waits, even
/// on a pipe put under the name meanwhile: later reads of the file go
/// through fd, never through the name again.
int openRegularFile(const char* path, int& fd);

/// Registers an open channel and returns its new handle (never 0), or 0
/// with BASS_ERROR_INIT when the library is not initialised.
DWORD addChannel(std::shared_ptr<Channel> channel);

} // namespace bass
