// Decoding layer: initialisation, handles, the error code and the channel calls.
#include "platform/decoding/BassChannel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace bass
{
namespace
{

// Per thread, so each thread reads the code of its own last call.
thread_local int lastError = BASS_OK;

struct Library {
    std::mutex mutex;
    bool initialised = false;
    DWORD rate = 0;
    // Starts at 1, because 0 is the failure return of addChannel.
    DWORD nextHandle = 1;
    // Shared ownership lets a caller holding a pointer from find keep using the channel after it
    // is removed from the map.
    std::map<DWORD, std::shared_ptr<Channel>> channels;
};

Library& library()
{
    static Library instance;
    return instance;
}

// The channel of a handle, with the library's mutex held by the caller; sets the error
// code and gives end() when the library is not initialised or the handle is unknown.
auto lookUp(Library& lib, DWORD handle)
{
    if (!lib.initialised) {
        setError(BASS_ERROR_INIT);
        return lib.channels.end();
    }
    auto it = lib.channels.find(handle);
    if (it == lib.channels.end())
        setError(BASS_ERROR_HANDLE);
    return it;
}

std::shared_ptr<Channel> find(DWORD handle)
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto it = lookUp(lib, handle);
    // A copy of the pointer is returned and the lock is released, so channel calls run without the
    // library mutex held.
    return it == lib.channels.end() ? nullptr : it->second;
}

// Removes a channel of the given kind; it is destroyed outside the lock.
BOOL release(DWORD handle, bool music)
{
    std::shared_ptr<Channel> channel;
    {
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        auto it = lookUp(lib, handle);
        if (it == lib.channels.end())
            return FALSE;
        // A module handle given to BASS_StreamFree, or a stream handle given to BASS_MusicFree,
        // fails with BASS_ERROR_HANDLE and the channel stays.
        if (it->second->isMusic != music) {
            setError(BASS_ERROR_HANDLE);
            return FALSE;
        }
        channel = std::move(it->second);
        lib.channels.erase(it);
    }
    // When this is the last reference, the channel is destroyed here without the mutex held, so
    // other layer calls do not wait on its teardown.
    channel.reset();
    setError(BASS_OK);
    return TRUE;
}

} // namespace

void setError(int code)
{
    lastError = code;
}

bool initialised()
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.initialised;
}

DWORD deviceRate()
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.rate;
}

int openRegularFile(const char* path, int& fd)
{
    fd = -1;
    if (!path || !*path)
        return BASS_ERROR_ILLPARAM;
    // Anything but a regular file is refused before it is opened: opening a device can act.
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return BASS_ERROR_FILEOPEN;
    // What the name holds may change before the open: a pipe must not make it wait.
    const int opened = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0)
        return BASS_ERROR_FILEOPEN;
    const int flags = ::fcntl(opened, F_GETFL);
    // fstat checks the file actually opened, since the name may now hold something else;
    // O_NONBLOCK is then cleared so later reads wait normally.
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(opened);
        return BASS_ERROR_FILEOPEN;
    }
    fd = opened;
    return BASS_OK;
}

DWORD addChannel(std::shared_ptr<Channel> channel)
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) {
        setError(BASS_ERROR_INIT);
        return 0;
    }
    // Skips 0 and handles still in use once the counter wraps: after 0xFFFFFFFF the counter yields
    // 0, which is passed over for 1 unless 1 is taken.
    DWORD handle = lib.nextHandle++;
    while (handle == 0 || lib.channels.count(handle))
        handle = lib.nextHandle++;
    try {
        // An allocation failure in emplace becomes BASS_ERROR_MEM with handle 0.
        lib.channels.emplace(handle, std::move(channel));
    } catch (...) {
        setError(BASS_ERROR_MEM);
        return 0;
    }
    setError(BASS_OK);
    return handle;
}

} // namespace bass

using bass::setError;

BOOL BASS_Init(int device, DWORD freq, DWORD, void*, const void*)
{
    bass::Library& lib = bass::library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.initialised) {
        setError(BASS_ERROR_ALREADY);
        return FALSE;
    }
    if (device != 0) {
        setError(BASS_ERROR_DEVICE);
        return FALSE;
    }
    // A rate of 0 is refused with BASS_ERROR_FORMAT.
    if (freq == 0) {
        setError(BASS_ERROR_FORMAT);
        return FALSE;
    }
    lib.initialised = true;
    lib.rate = freq;
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_Free()
{
    std::map<DWORD, std::shared_ptr<bass::Channel>> channels;
    {
        bass::Library& lib = bass::library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (!lib.initialised) {
            setError(BASS_ERROR_INIT);
            return FALSE;
        }
        lib.initialised = false;
        lib.rate = 0;
        // The map is taken under the lock and cleared after it is released, so channels are
        // destroyed without the mutex held.
        channels.swap(lib.channels);
    }
    channels.clear();
    setError(BASS_OK);
    return TRUE;
}

int BASS_ErrorGetCode()
{
    return bass::lastError;
}

BOOL BASS_MusicFree(HMUSIC handle)
{
    return bass::release(handle, true);
}

BOOL BASS_StreamFree(HSTREAM handle)
{
    return bass::release(handle, false);
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info)
{
    auto channel = bass::find(handle);
    if (!channel)
        return FALSE;
    if (!info) {
        setError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    *info = channel->info;
    setError(BASS_OK);
    return TRUE;
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length)
{
    auto channel = bass::find(handle);
    if (!channel)
        return DWORD(-1);
    if (!buffer) {
        setError(BASS_ERROR_ILLPARAM);
        return DWORD(-1);
    }
    const DWORD frame = channel->frameBytes();
    if (frame == 0) {
        setError(BASS_ERROR_ENDED);
        return DWORD(-1);
    }
    // Rounded down to whole frames: with 8-byte frames a length of 30 becomes 24, and a length
    // under one frame returns 0 with BASS_OK.
    length -= length % frame;
    if (length == 0) {
        setError(BASS_OK);
        return 0;
    }
    try {
        return channel->getData(buffer, length);
    } catch (...) {
        setError(BASS_ERROR_MEM);
        return DWORD(-1);
    }
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode)
{
    auto channel = bass::find(handle);
    if (!channel)
        return QWORD(-1);
    if (mode != BASS_POS_BYTE) {
        setError(BASS_ERROR_NOTAVAIL);
        return QWORD(-1);
    }
    try {
        QWORD bytes = 0;
        // On a false answer no code is set here; the code is whatever exactLength left.
        if (!channel->exactLength(bytes))
            return QWORD(-1);
        setError(BASS_OK);
        return bytes;
    } catch (...) {
        setError(BASS_ERROR_MEM);
        return QWORD(-1);
    }
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode)
{
    auto channel = bass::find(handle);
    if (!channel)
        return FALSE;
    // Since BASS_POS_BYTE is 0, a stream accepts only mode 0, so a stream given 0x8000 fails with
    // BASS_ERROR_POSITION; a module may also pass the two POSRESET bits.
    const DWORD allowed =
        BASS_POS_BYTE | (channel->isMusic ? BASS_MUSIC_POSRESET | BASS_MUSIC_POSRESETEX : 0);
    if (pos != 0 || (mode & ~allowed) != 0) {
        setError(BASS_ERROR_POSITION);
        return FALSE;
    }
    try {
        if (!channel->rewind())
            return FALSE;
    } catch (...) {
        setError(BASS_ERROR_MEM);
        return FALSE;
    }
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value)
{
    auto channel = bass::find(handle);
    if (!channel)
        return FALSE;
    try {
        // On a false answer the error code is left as setAttribute set it.
        if (!channel->setAttribute(attrib, value))
            return FALSE;
    } catch (...) {
        setError(BASS_ERROR_MEM);
        return FALSE;
    }
    setError(BASS_OK);
    return TRUE;
}
