// Single-instance marker as a flock on a per-user lock file; the executable from /proc.
#include "platform/process/Process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace
{

std::string lockFileName(const std::string& name)
{
    // Only characters that are safe in a file name.
    auto clean = [](std::string text) {
        for (char& c : text)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_'))
                c = '_';
        return text;
    };
    std::string file = clean(name);
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        file += "-" + clean(display);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return std::string(runtime) + "/" + file + ".lock";
    return "/tmp/" + file + "-" + std::to_string(getuid()) + ".lock";
}

} // namespace

InstanceMarker createInstanceMarker(const std::string& name, std::uint32_t& error)
{
    std::string file = lockFileName(name);
    // O_CLOEXEC: a child process started by this one must not keep the lock after we end.
    // O_NOFOLLOW: /tmp is shared; never lock through someone's symbolic link.
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = std::uint32_t(errno ? errno : EIO);
        return -1;
    }
    struct stat info {
    };
    if (fstat(fd, &info) != 0 || info.st_uid != getuid() || !S_ISREG(info.st_mode)) {
        // Another user's file in a shared folder must not decide whether we run.
        close(fd);
        error = std::uint32_t(EPERM);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? markerAlreadyExists : std::uint32_t(errno);
        close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

void closeInstanceMarker(InstanceMarker marker)
{
    if (marker >= 0)
        close(marker);
}

std::string executablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (std::size_t(length) < buffer.size())
            return std::string(buffer.data(), std::size_t(length));
        buffer.resize(buffer.size() * 2);
    }
}

bool setWorkingDirectory(const std::string& folder)
{
    return !folder.empty() && chdir(folder.c_str()) == 0;
}
