// Catches the X errors of a group of requests, so that a vanished or foreign window costs an
// error code instead of ending the program through Xlib's default handler.
#pragma once

#include <X11/Xlib.h>

class XErrorTrap
{
public:
    /// From now until destruction, errors on any connection are recorded, not fatal.
    explicit XErrorTrap(Display* display);
    /// Waits for the outstanding requests, then puts the previous handler back.
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    /// Waits until the server has answered every request so far; the error code of the first
    /// one that failed since construction, 0 when none did.
    int finish();

private:
    static int record(Display* display, XErrorEvent* error);

    Display* display;
    XErrorHandler previous;
    int outerError;
};
