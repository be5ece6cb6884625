// Decoding layer, tracker modules: libopenmpt renders them as stereo.
#include "platform/decoding/BassChannel.h"

#include <libopenmpt/libopenmpt.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <vector>

namespace
{

// Larger files are not loaded into memory as modules.
constexpr std::uint64_t maxModuleBytes = 256u << 20;

class ModuleChannel : public bass::Channel
{
public:
    ModuleChannel(const std::vector<std::uint8_t>& data, DWORD rate, DWORD flags)
        : Channel(true), log(nullptr), module(data, log)
    {
        info.freq = rate;
        info.chans = 2;
        info.flags = flags;
    }

    DWORD getData(void* buffer, DWORD length) override
    {
        if (ended) {
            bass::setError(BASS_ERROR_ENDED);
            return DWORD(-1);
        }
        const std::size_t want = length / frameBytes();
        std::size_t got = 0;
        try {
            while (got < want) {
                std::size_t n;
                if (info.flags & BASS_SAMPLE_FLOAT)
                    n = module.read_interleaved_stereo(info.freq, want - got,
                                                       static_cast<float*>(buffer) + 2 * got);
                else
                    n = module.read_interleaved_stereo(
                        info.freq, want - got, static_cast<std::int16_t*>(buffer) + 2 * got);
                if (n == 0)
                    break;
                got += n;
            }
        } catch (...) {
            // A render that fails ends the module with what it gave.
        }
        if (got == 0) {
            ended = true;
            bass::setError(BASS_ERROR_ENDED);
            return DWORD(-1);
        }
        bass::setError(BASS_OK);
        return DWORD(got) * frameBytes();
    }

    bool rewind() override
    {
        try {
            module.set_position_seconds(0.0);
        } catch (...) {
            bass::setError(BASS_ERROR_UNKNOWN);
            return false;
        }
        ended = false;
        return true;
    }

private:
    // libopenmpt writes its warnings here instead of std::clog; they are
    // dropped. Declared before the module, which keeps a reference to it.
    std::ostream log;
    openmpt::module module;
    bool ended = false;
};

// Reads count bytes at offset; false on an error or a file that got shorter.
bool readAt(int fd, std::uint8_t* to, std::size_t count, std::uint64_t offset)
{
    while (count > 0) {
        const ssize_t n = ::pread(fd, to, count, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        to += n;
        count -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// Reads the whole file when its header is one of a tracker format, else
// returns the error code. The module is rendered from memory: a rewind
// never reads the file again.
int readModuleFile(const char* path, std::vector<std::uint8_t>& data)
{
    struct Descriptor {
        int fd = -1;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } file;
    if (int code = bass::openRegularFile(path, file.fd))
        return code;
    const int fd = file.fd;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return BASS_ERROR_FILEOPEN;
    if (st.st_size <= 0)
        return BASS_ERROR_FILEFORM;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxModuleBytes)
        return BASS_ERROR_FILEFORM;

    std::size_t head = openmpt::probe_file_header_get_recommended_size();
    if (head > size)
        head = static_cast<std::size_t>(size);
    data.resize(head);
    if (!readAt(fd, data.data(), head, 0))
        return BASS_ERROR_FILEOPEN;
    if (openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data.data(), head,
                                   size) != openmpt::probe_file_header_result_success)
        return BASS_ERROR_FILEFORM;

    data.resize(static_cast<std::size_t>(size));
    if (!readAt(fd, data.data() + head, data.size() - head, head))
        return BASS_ERROR_FILEOPEN;
    return BASS_OK;
}

} // namespace

HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                      DWORD freq)
{
    if (!bass::initialised()) {
        bass::setError(BASS_ERROR_INIT);
        return 0;
    }
    if (!(flags & BASS_MUSIC_DECODE)) {
        bass::setError(BASS_ERROR_NOTAVAIL);
        return 0;
    }
    if (!file || offset != 0 || (!mem && length != 0)) {
        bass::setError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    const DWORD rate = freq ? freq : bass::deviceRate();
    if (rate < 8000 || rate > 192000) {
        bass::setError(BASS_ERROR_FORMAT);
        return 0;
    }
    try {
        std::vector<std::uint8_t> data;
        if (mem) {
            // An empty buffer is refused here: the probe throws on it.
            const auto* bytes = static_cast<const std::uint8_t*>(file);
            if (length == 0 ||
                openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, bytes, length,
                                           length) != openmpt::probe_file_header_result_success) {
                bass::setError(BASS_ERROR_FILEFORM);
                return 0;
            }
            data.assign(bytes, bytes + length);
        } else if (int code = readModuleFile(static_cast<const char*>(file), data)) {
            bass::setError(code);
            return 0;
        }
        auto channel = std::make_shared<ModuleChannel>(data, rate, flags);
        return bass::addChannel(std::move(channel));
    } catch (const std::bad_alloc&) {
        bass::setError(BASS_ERROR_MEM);
    } catch (...) {
        bass::setError(BASS_ERROR_FILEFORM);
    }
    return 0;
}
