/*
 * Sends a synthetic Return press and release straight to one window over a private display
 * connection. X errors are ignored while it runs, so a window that has gone only makes the result
 * false.
 */
#include "tests/tools/X11Keys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace
{

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

namespace testing_tools
{

bool sendReturn(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // Xlib's default handler would end the test on a window that has just gone.
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    XKeyEvent key{};
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.subwindow = None;
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, XK_Return);
    bool sent = true;
    for (int type : {KeyPress, KeyRelease}) {
        key.type = type;
        XEvent event{};
        event.xkey = key;
        // Each event goes out with propagation on and the mask matching its own type. The result
        // stays false once either send has failed.
        sent = XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                          &event) != 0 &&
               sent;
    }
    // XSync pushes both events out and collects any errors while ignoreErrors is still the
    // handler.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent;
}

} // namespace testing_tools
