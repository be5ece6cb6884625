/*
 * Puts a window into the above state, through a client message to the root when an EWMH window
 * manager runs, or by editing _NET_WM_STATE and raising the window's top-level ancestor when none
 * does. The manager check runs first, under its own trap. All the requests that follow run inside
 * one error trap, and its first error code is returned.
 */
#include "overlay/Topmost.h"

#include "overlay/WindowLookup.h"
#include "overlay/XErrorTrap.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

namespace
{

// In an EWMH _NET_WM_STATE message, 1 asks to add the named states (0 removes, 2 toggles).
constexpr long netWmStateAdd = 1;
// The request comes from an ordinary application, not a pager.
constexpr long sourceApplication = 1;

// The child of the root that holds w (w itself when it is one).
Window topLevelAncestor(Display* d, Window w)
{
    // Climbs one parent per query until the parent is the root; a failed query, such as for a
    // window that has gone, stops at the current window.
    for (;;) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            return w;
        // Only the parent is used, but Xlib allocates the child list and it must be freed.
        if (children)
            XFree(children);
        // A None parent only comes back for the root itself, which then counts as its own top
        // level.
        if (parent == root || parent == None)
            return w;
        w = parent;
    }
}

// Without a manager, nobody acts on the state, so it is written directly and the window is
// restacked by hand.
void addStateDirectly(Display* d, Window w, Atom state, Atom above)
{
    std::vector<long> atoms;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Up to 1024 atoms are read; a missing or ill-typed property leaves the list empty, so the new
    // state then holds only the above atom.
    if (XGetWindowProperty(d, w, state, 0, 1024, False, XA_ATOM, &actual, &format, &count, &after,
                           &data) == Success &&
        actual == XA_ATOM && format == 32 && data) {
        // Xlib returns format-32 data as an array of long, so it is read as long here.
        const long* values = reinterpret_cast<const long*>(data);
        atoms.assign(values, values + count);
    }
    if (data)
        XFree(data);
    // Writing only when the atom is absent keeps repeated calls from adding duplicates.
    if (std::find(atoms.begin(), atoms.end(), long(above)) == atoms.end()) {
        atoms.push_back(long(above));
        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
    }
    // Raising the window only restacks it among its siblings, so the child of the root that holds
    // it is raised instead.
    XRaiseWindow(d, topLevelAncestor(d, w));
}

} // namespace

int makeTopmost(Display* display, Window window)
{
    const bool managed = windowManagerRuns(display);
    XErrorTrap trap(display);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    // The manager acts only on a message sent to the root with both substructure masks, as the
    // EWMH requires.
    if (managed) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = state;
        e.xclient.format = 32;
        e.xclient.data.l[0] = netWmStateAdd;
        e.xclient.data.l[1] = long(above);
        // Zero names no second state to change.
        e.xclient.data.l[2] = 0;
        e.xclient.data.l[3] = sourceApplication;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        addStateDirectly(display, window, state, above);
    }
    return trap.finish();
}
