// Test helper: where a window stands among the screen's top-level windows.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>

namespace testing_tools
{

/// Position of w among the root window's children, bottom first; their count when w is not
/// one of them.
inline long stackingIndex(Display* display, Window w)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    long index = std::find(children, children + count, w) - children;
    if (children)
        XFree(children);
    return index;
}

} // namespace testing_tools
