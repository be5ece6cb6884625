/*
 * Sets or clears a window's compositor opacity inside an X error trap, so a vanished window yields
 * an error code instead of ending the program.
 */
#include "overlay/SetAlpha.h"

#include "overlay/XErrorTrap.h"

#include <X11/Xatom.h>

int SetAlpha(int alpha, Window hwnd, Display* display)
{
    XErrorTrap trap(display);
    const Atom opacity = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    // A None window would make the property requests fail, so nothing is sent for it.
    if (opacity != None && hwnd != None) {
        // Deleting the property, rather than writing the all-ones value, hands the window back to
        // its default opacity.
        if (alpha == 255) {
            XDeleteProperty(display, hwnd, opacity);
        } else {
            // Format-32 properties travel as an array of long.
            const unsigned long value = (unsigned long)(alpha & 0xFF) * 0x01010101UL;
            XChangeProperty(display, hwnd, opacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        }
    }
    // Syncing here makes the property request's error, if any, reach the trap before its
    // destructor restores the handler.
    return trap.finish();
}
