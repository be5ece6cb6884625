#include "core/Settings.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const std::string generalPrefix = "General/";

// Bytes the reader keeps in a section, key or value; everything else
// outside the structural bytes ('[', ']', '=', ';', '"', ' ') is dropped.
bool isKept(unsigned char c)
{
    return c == 0x21 || (c >= 0x27 && c <= 0x29) || (c >= 0x2C && c <= 0x39) || c == 0x3F ||
           (c >= 0x41 && c <= 0x5A) || c == 0x5B || c == 0x5C || c == 0x5D || c == 0x5F ||
           (c >= 0x61 && c <= 0x7A);
}

// Line ends mean nothing here: an entry ends at ';', a header counts only
// at the very start of a line (after LF, CR LF or a lone CR), and spaces
// only inside quotes. A UTF-8 byte-order mark that an editor put first is
// no part of the text.
void parse(const std::string& text, std::map<std::string, Variant>& values)
{
    enum class Mode { section, key, value } mode = Mode::key;
    bool quoted = false;
    std::string section = "General", key, value;
    const std::string::size_type start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;

    const auto commit = [&] {
        if (!section.empty() && !key.empty() && !value.empty())
            values[section + '/' + key] = Variant(value);
    };
    const auto current = [&]() -> std::string& {
        return mode == Mode::section ? section : mode == Mode::key ? key : value;
    };

    for (std::string::size_type p = start; p < text.size(); ++p) {
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if (c == '[' && (p == start || text[p - 1] == '\n' || text[p - 1] == '\r')) {
            commit();
            section.clear();
            key.clear();
            value.clear();
            mode = Mode::section;
            quoted = false;
        } else if (c == ']' && mode == Mode::section) {
            mode = Mode::key;
        } else if (c == '=') {
            if (mode == Mode::key)
                mode = Mode::value;
        } else if (c == ';') {
            if (mode == Mode::value) {
                commit();
                key.clear();
                value.clear();
                mode = Mode::key;
            }
        } else if (c == '"') {
            if (mode == Mode::value)
                quoted = !quoted;
        } else if (c == ' ') {
            if (quoted)
                current() += ' ';
        } else if (isKept(c)) {
            current() += static_cast<char>(c);
        }
    }
}

// Whether the entry line of key reads back under the same key: its name
// is written at a line start and unquoted, so it must not begin with '['
// (a header) and must hold only bytes that the reader keeps; the section
// must not hold ']', which would end its header early.
bool readsBack(const std::string& key)
{
    const std::string::size_type slash = key.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == key.size() ||
        key[slash + 1] == '[')
        return false;
    for (std::string::size_type i = 0; i < key.size(); ++i)
        if (i != slash &&
            (!isKept(static_cast<unsigned char>(key[i])) || (i < slash && key[i] == ']')))
            return false;
    return true;
}

// Entries that would not read back as themselves are left out of the file
// and taken out of the store, so that the file and the store agree and a
// load and a save give the same file again; each is reported once.
void dropUnwritable(std::map<std::string, Variant>& values, const std::string& fileName)
{
    for (auto entry = values.begin(); entry != values.end();) {
        if (readsBack(entry->first)) {
            ++entry;
            continue;
        }
        std::cerr << "setting \"" << entry->first << "\" not written to " << fileName
                  << ": its name would not read back" << std::endl;
        entry = values.erase(entry);
    }
}

std::string render(const std::map<std::string, Variant>& values)
{
    std::string out;
    std::string previousHeader;
    bool first = true;
    for (const auto& entry : values) {
        const std::string& key = entry.first;
        const std::string& text = entry.second.text;
        const std::string::size_type slash = key.find('/');
        const std::string header = '[' + key.substr(0, slash) + ']';
        if (first)
            out += header + "\r\n\r\n";
        else if (header != previousHeader)
            out += "\r\n" + header + "\r\n";
        first = false;
        previousHeader = header;
        out += slash == std::string::npos ? std::string() : key.substr(slash + 1);
        out += " = ";
        if (text.find(' ') != std::string::npos)
            out += '"' + text + '"';
        else
            out += text;
        out += ";\r\n";
    }
    return out;
}

bool readFile(const std::string& name, std::string& content)
{
    // Non-blocking, so that a pipe in the file's place cannot stall the
    // start; only a regular file is read.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            content.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes content to a new file beside target, flushes it to the disk and
// renames it over target, so that a crash, a kill or a full disk at any
// moment leaves either the old file or the new one, never a part of it.
bool replaceFile(const std::string& target, const std::string& content)
{
    std::string path = target;
    struct stat info;
    if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // Replace the file the link points to, not the link.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    const bool exists = ::stat(path.c_str(), &info) == 0;
    // Only a regular file is replaced (never a folder, a device or a pipe),
    // and one the user made read-only stays protected, as with an in-place write.
    if (exists && (!S_ISREG(info.st_mode) || ::access(path.c_str(), W_OK) != 0))
        return false;

    static unsigned counter = 0;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".tmp" + std::to_string(::getpid()) + '.' + std::to_string(counter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    if (exists) {
        // The new file takes the old one's owner and permissions (the owner
        // only when we may give it away); neither affects the content.
        if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        }
        ::fchmod(fd, info.st_mode & 07777);
    }
    bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable; the new content is already complete.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace

bool Settings::load(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        std::cerr << "falled to read the file : no filename" << std::endl;
        return false;
    }
    fileName = name;
    std::string content;
    if (!readFile(fileName, content)) {
        std::cerr << "cannot open file : " << fileName << std::endl;
        return false;
    }
    parse(content, values);
    return true;
}

void Settings::save()
{
    if (fileName.empty()) {
        std::cerr << "failled to save the file no filename" << std::endl;
        return;
    }
    dropUnwritable(values, fileName);
    if (!replaceFile(fileName, render(values)))
        std::cerr << "cannot write on file : " << fileName << std::endl;
}

Variant Settings::value(std::string key) const
{
    auto found = values.find(key);
    if (found == values.end())
        found = values.find(generalPrefix + key);
    return found == values.end() ? Variant() : found->second;
}

void Settings::setValue(std::string key, const Variant& value)
{
    if (key.find('/') == std::string::npos)
        key = generalPrefix + key;
    values[key] = value;
    save();
}

Settings& settings()
{
    // Built on first use, so that other static initialisers may read settings.
    static Settings instance;
    return instance;
}

void setSetting(const std::string& key, const Variant& value)
{
    settings().setValue(key, value);
}

namespace
{

// The stored value when its conversion accepts it, else the default, stored.
template <typename T, typename Convert>
T typedSetting(const std::string& key, T defaultValue, Convert convert)
{
    bool error = true;
    const T result = convert(settings().value(key), &error);
    if (!error)
        return result;
    settings().setValue(key, Variant(defaultValue));
    return defaultValue;
}

} // namespace

bool settingBool(const std::string& key, bool defaultValue)
{
    return typedSetting(key, defaultValue, [](const Variant& v, bool* e) { return v.toBool(e); });
}

unsigned settingUInt(const std::string& key, unsigned defaultValue)
{
    return typedSetting(key, defaultValue, [](const Variant& v, bool* e) { return v.toUInt(e); });
}

int settingInt(const std::string& key, int defaultValue)
{
    return typedSetting(key, defaultValue, [](const Variant& v, bool* e) { return v.toInt(e); });
}

float settingFloat(const std::string& key, float defaultValue)
{
    return typedSetting(key, defaultValue, [](const Variant& v, bool* e) { return v.toFloat(e); });
}

std::string settingString(const std::string& key, const std::string& defaultValue)
{
    const std::string text = settings().value(key).toString();
    if (!text.empty())
        return text;
    settings().setValue(key, Variant(defaultValue));
    return defaultValue;
}
