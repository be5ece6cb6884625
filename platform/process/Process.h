// The kernel services start-up uses: the single-instance marker and the executable's folder.
#pragma once

#include <cstdint>
#include <string>

/// A held single-instance marker; -1 is none.
using InstanceMarker = int;

/// The error createInstanceMarker reports when another process already holds the marker.
constexpr std::uint32_t markerAlreadyExists = 183;

/// Takes the marker called name for this user and display (the X display is what a session
/// is elsewhere: two desktops of one user each run their own copy). error is 0 when this
/// process now holds it, markerAlreadyExists when another live process does, and another
/// non-zero code when no marker could be made (then nothing is held and the caller runs as
/// the first copy). The marker is a lock file in $XDG_RUNTIME_DIR, else in /tmp with the
/// user id in its name; it is released when the holder ends, however it ends, and is never
/// passed on to child processes.
InstanceMarker createInstanceMarker(const std::string& name, std::uint32_t& error);

/// Releases a marker; nothing happens for -1.
void closeInstanceMarker(InstanceMarker marker);

/// Full path of the running executable; empty when it cannot be read.
std::string executablePath();

/// Makes folder the working directory; false when that fails (nothing changes then).
bool setWorkingDirectory(const std::string& folder);
