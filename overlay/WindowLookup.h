// Finds a top-level window by its class and title, whether or not a window manager has put
// it inside a frame.
#pragma once

#include <X11/Xlib.h>

#include <string>

/// The top-level window whose WM_CLASS class is `className` and whose title is exactly `title`
/// (_NET_WM_NAME when the window has one, else WM_NAME), searched in the window manager's
/// client list when it keeps one, then among the root's children down to three levels (a
/// reparenting manager puts the client inside its frame), topmost first. None when no window
/// matches. X errors from windows that vanish during the search are ignored.
Window findTopLevelWindow(Display* display, const std::string& className, const std::string& title);

/// True when an EWMH window manager runs: the root's _NET_SUPPORTING_WM_CHECK names a live
/// window that names itself the same way.
bool windowManagerRuns(Display* display);
