// Sets how opaque a compositing manager draws a window.
#pragma once

#include <X11/Xlib.h>

/// For any alpha but 255, sets the window's _NET_WM_WINDOW_OPACITY to the low 8 bits of alpha
/// spread over 32 bits (0 transparent, 254 nearly opaque; 128 gives 0x80808080); 255 deletes
/// the property, so the window is opaque again. Nothing else of the window changes. When the
/// server can't give the opacity atom, nothing is set. Returns the error code of the first X
/// error the requests caused, 0 when none did.
int SetAlpha(int alpha, Window hwnd, Display* display);
