#include "overlay/WindowLookup.h"

#include "overlay/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace
{

// The property's value as 32-bit items (XIDs or atoms); empty when it is missing, of another
// type or another format.
std::vector<unsigned long> readList(Display* d, Window w, Atom property, Atom type)
{
    std::vector<unsigned long> items;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 65536, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        actual == type && format == 32 && data) {
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return items;
}

struct TextMatch {
    bool present = false; ///< the window has the property, of whatever type
    bool equal = false;   ///< it holds exactly the text, as 8-bit characters
};

TextMatch compareText(Display* d, Window w, Atom property, const std::string& text)
{
    TextMatch m;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // One byte more than the text, so that a longer value can't pass for it.
    const long length = long(text.size() / 4 + 1);
    if (XGetWindowProperty(d, w, property, 0, length, False, AnyPropertyType, &actual, &format,
                           &count, &after, &data) == Success) {
        m.present = actual != None;
        m.equal = m.present && format == 8 && after == 0 && count == text.size() &&
                  (count == 0 || std::memcmp(data, text.data(), count) == 0);
    }
    if (data)
        XFree(data);
    return m;
}

bool hasClass(Display* d, Window w, const std::string& className)
{
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return false;
    const bool same = hint.res_class && className == hint.res_class;
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return same;
}

bool matches(Display* d, Window w, const std::string& className, const std::string& title)
{
    if (!hasClass(d, w, className))
        return false;
    // Window managers and pagers read _NET_WM_NAME first; WM_NAME only stands in for it.
    const TextMatch utf8 = compareText(d, w, XInternAtom(d, "_NET_WM_NAME", False), title);
    if (utf8.present)
        return utf8.equal;
    return compareText(d, w, XA_WM_NAME, title).equal;
}

Window searchClientList(Display* d, const std::string& className, const std::string& title)
{
    const auto clients =
        readList(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW);
    // The most recently mapped client first.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it)
        if (matches(d, Window(*it), className, title))
            return Window(*it);
    return None;
}

Window searchTree(Display* d, const std::string& className, const std::string& title)
{
    std::deque<std::pair<Window, int>> pending{{DefaultRootWindow(d), 0}};
    while (!pending.empty()) {
        const auto [parent, depth] = pending.front();
        pending.pop_front();
        Window root = None, up = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, parent, &root, &up, &children, &count))
            continue;
        Window found = None;
        // XQueryTree lists children bottom first.
        for (unsigned i = count; i-- > 0 && found == None;) {
            if (matches(d, children[i], className, title))
                found = children[i];
            else if (depth < 2)
                pending.emplace_back(children[i], depth + 1);
        }
        if (children)
            XFree(children);
        if (found != None)
            return found;
    }
    return None;
}

} // namespace

bool windowManagerRuns(Display* display)
{
    XErrorTrap trap(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto named = readList(display, DefaultRootWindow(display), check, XA_WINDOW);
    if (named.size() != 1)
        return false;
    // A manager that died leaves its stale check window id behind on the root.
    const auto self = readList(display, Window(named[0]), check, XA_WINDOW);
    return self.size() == 1 && self[0] == named[0] && trap.finish() == 0;
}

Window findTopLevelWindow(Display* display, const std::string& className, const std::string& title)
{
    XErrorTrap trap(display);
    Window found = None;
    if (windowManagerRuns(display))
        found = searchClientList(display, className, title);
    // Also when the manager has not taken the window on yet, or keeps no list.
    if (found == None)
        found = searchTree(display, className, title);
    return found;
}
