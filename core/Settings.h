// The process-wide settings store, backed by "settings.ini".
#pragma once

#include "core/Variant.h"

#include <map>
#include <string>

// Keys are a section and a name joined by '/' ("Signal/Frequency"). The
// store is read once at start-up and the whole file is rewritten after
// every change; it is never written at load or at exit. Main thread only.
class Settings
{
public:
    /// Every setting known to the process, in byte-wise key order.
    std::map<std::string, Variant> values;
    /// The file that save() writes; empty until load() is given a name.
    std::string fileName;

    /// Remembers fileName (unless it is null or empty) and merges the
    /// file's entries into the store. False, with a line on standard
    /// error, when there is no name or the file cannot be read.
    bool load(const char* fileName);
    /// Rewrites the whole file from the store. The new content replaces
    /// the old file in one step: on any failure the old file stays as it
    /// was and a line goes to standard error.
    void save();
    /// The key's value, else that of "General/" + key, else empty.
    Variant value(std::string key) const;
    /// Stores the value (under "General/" when the key holds no '/') and
    /// rewrites the file, also when the value did not change.
    void setValue(std::string key, const Variant& value);
};

/// The one store of the process.
Settings& settings();

/// settings().setValue(key, value).
void setSetting(const std::string& key, const Variant& value);

// Typed getters: the stored value when its conversion accepts it, else
// the default, which is then stored (and the file rewritten).
bool settingBool(const std::string& key, bool defaultValue);
unsigned settingUInt(const std::string& key, unsigned defaultValue);
int settingInt(const std::string& key, int defaultValue);
float settingFloat(const std::string& key, float defaultValue);
/// The stored text when it is not empty, else the default (stored).
std::string settingString(const std::string& key, const std::string& defaultValue);
