// Keeps a window above the ordinary ones without moving, resizing or activating it.
#pragma once

#include <X11/Xlib.h>

/// Adds _NET_WM_STATE_ABOVE to the window's state: by asking the window manager when one
/// runs, otherwise by writing the state itself (once, keeping the atoms already there) and
/// raising the window's top-level ancestor. The error code of the first X error, 0 when none.
int makeTopmost(Display* display, Window window);
