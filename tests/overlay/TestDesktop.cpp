/*
 * Implements TestDesktop, a single Xlib connection that creates and tracks its own windows, reads
 * window properties, stacking and screen pixels, and runs helper programs such as a window manager
 * or compositor in forked children. The constructor installs an error handler that drops every X
 * error, opens the display and makes a private home folder. The destructor undoes this in a fixed
 * order: it ends the started programs, restores the root background, destroys the windows still
 * listed, closes the connection and removes the folder. Most writes end in XSync, so the server
 * has handled them before a test starts polling. Many reads return empty, None or -1 on failure
 * instead of reporting an error.
 */
#include "tests/overlay/TestDesktop.h"

#include "../tools/ChildProcess.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{

// Bound in milliseconds for each poll made here.
constexpr int waitLimitMs = 20000;

// Errors from windows that other clients destroy under our feet are expected here.
int ignoreErrors(Display*, XErrorEvent*)
{
    // Returning 0 drops the error, so requests on vanished windows just fail and leave their
    // outputs at the defaults the callers preset. Xlib's handler is process-wide, so it covers
    // every connection in the test process.
    return 0;
}

} // namespace

TestDesktop::TestDesktop()
{
    // Installed before the display is opened, so errors from the very first requests are dropped
    // too.
    XSetErrorHandler(ignoreErrors);
    d = XOpenDisplay(nullptr);
    char pattern[] = "/tmp/sondrel-desktop-XXXXXX";
    // Programs started later get this folder as HOME, so they read no configuration of the user
    // running the tests; /tmp itself is the fallback when mkdtemp fails.
    home = mkdtemp(pattern) ? pattern : "/tmp";
}

TestDesktop::~TestDesktop()
{
    // Programs end first, while the display is still open, so a window manager or compositor is
    // gone before the root and the windows are reset.
    stopPrograms();
    if (d) {
        const Window root = DefaultRootWindow(d);
        // Only a background set by setRootColour is undone; the properties naming the pixmap are
        // deleted before it is freed, so the root never names a freed pixmap.
        if (rootPixmap != None) {
            XDeleteProperty(d, root, atom("_XROOTPMAP_ID"));
            XDeleteProperty(d, root, atom("ESETROOT_PMAP_ID"));
            XSetWindowBackground(d, root, BlackPixel(d, DefaultScreen(d)));
            XClearWindow(d, root);
            XFreePixmap(d, rootPixmap);
        }
        // Windows removed through destroyWindow are already out of the list; the rest are
        // destroyed here.
        for (Window w : windows)
            XDestroyWindow(d, w);
        XSync(d, False);
        XCloseDisplay(d);
    }
    // Only a folder made by mkdtemp is removed; the /tmp fallback is left alone.
    if (home != "/tmp")
        std::system(("rm -rf '" + home + "'").c_str());
}

Atom TestDesktop::atom(const char* name) const
{
    // only_if_exists is False, so an unknown name is created rather than returned as None.
    return XInternAtom(d, name, False);
}

unsigned long TestDesktop::toPixel(Rgb c) const
{
    XColor colour{};
    // Scales each 0–255 channel to the 16-bit range: 255 * 257 = 65535 and 128 * 257 = 32896.
    colour.red = static_cast<unsigned short>(c.r * 257);
    colour.green = static_cast<unsigned short>(c.g * 257);
    colour.blue = static_cast<unsigned short>(c.b * 257);
    XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &colour);
    return colour.pixel;
}

Window TestDesktop::createWindow(int x, int y, unsigned width, unsigned height, Rgb colour,
                                 Window parent)
{
    // None as parent means a top-level window on the root; border 0 and a background of the given
    // colour, so the window shows that colour once it is mapped.
    const Window w = XCreateSimpleWindow(d, parent != None ? parent : DefaultRootWindow(d), x, y,
                                         width, height, 0, 0, toPixel(colour));
    // Placed where asked under a window manager too.
    XSizeHints* hints = XAllocSizeHints();
    // User-set flags rather than the program-set ones.
    hints->flags = USPosition | USSize;
    hints->x = x;
    hints->y = y;
    hints->width = int(width);
    hints->height = int(height);
    XSetWMNormalHints(d, w, hints);
    XFree(hints);
    // Mapped and synced before returning; under a window manager, callers still use waitViewable,
    // because the manager maps it in its own time.
    XMapWindow(d, w);
    XSync(d, False);
    // Tracked so the destructor removes it if the test does not.
    windows.push_back(w);
    return w;
}

void TestDesktop::setClass(Window w, const std::string& name, const std::string& cls)
{
    // Copies, because XClassHint holds non-const char pointers.
    std::string n = name, c = cls;
    XClassHint hint{};
    hint.res_name = n.data();
    hint.res_class = c.data();
    XSetClassHint(d, w, &hint);
    XSync(d, False);
}

void TestDesktop::setText(Window w, const char* property, const char* type, const std::string& text)
{
    // Format 8 with the named type, such as STRING for WM_NAME or UTF8_STRING for _NET_WM_NAME;
    // the bytes go in without a terminating zero, and the length is text.size().
    XChangeProperty(d, w, atom(property), atom(type), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    XSync(d, False);
}

void TestDesktop::destroyWindow(Window w)
{
    XDestroyWindow(d, w);
    XSync(d, False);
    // Taken off the list so the destructor does not destroy it a second time.
    windows.erase(std::remove(windows.begin(), windows.end(), w), windows.end());
}

bool TestDesktop::waitViewable(Window w)
{
    return testing_tools::waitUntil(
        [&] {
            XWindowAttributes a{};
            // XGetWindowAttributes returns 0 for a window that is gone, which counts as not
            // viewable, and the wait goes on until the limit.
            return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
        },
        waitLimitMs);
}

std::vector<unsigned long> TestDesktop::property32(Window w, const char* property, Atom type) const
{
    std::vector<unsigned long> items;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 4096 items; a missing property, another type or another format gives an empty
    // list rather than an error.
    if (XGetWindowProperty(d, w, atom(property), 0, 4096, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        actual == type && format == 32 && data) {
        // Xlib hands 32-bit items over as long, sign-extended on 64-bit machines.
        const long* values = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            items.push_back(static_cast<unsigned long>(values[i]) & 0xFFFFFFFFUL);
    }
    // Data can come back even when the type did not match, so it is freed on every path.
    if (data)
        XFree(data);
    return items;
}

bool TestDesktop::hasProperty(Window w, const char* property) const
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for a single item of any type; only whether any type came back matters.
    XGetWindowProperty(d, w, atom(property), 0, 1, False, AnyPropertyType, &actual, &format, &count,
                       &after, &data);
    if (data)
        XFree(data);
    // A missing property or a failed request leaves actual at None.
    return actual != None;
}

std::vector<std::string> TestDesktop::states(Window w) const
{
    std::vector<std::string> names;
    // Names follow the property's order, so the tests can see both the order and any duplicates.
    for (unsigned long a : property32(w, "_NET_WM_STATE", XA_ATOM)) {
        char* name = XGetAtomName(d, Atom(a));
        // "?" stands for an atom whose name the server did not return.
        names.emplace_back(name ? name : "?");
        if (name)
            XFree(name);
    }
    return names;
}

ScreenRect TestDesktop::geometry(Window w) const
{
    ScreenRect r;
    Window root = None, child = None;
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    XGetGeometry(d, w, &root, &x, &y, &r.width, &r.height, &border, &depth);
    // The position comes from translating the window's origin to the root, so a framed window gets
    // its place on the screen and not its offset inside the frame.
    XTranslateCoordinates(d, w, root, 0, 0, &r.x, &r.y, &child);
    return r;
}

Window TestDesktop::parentOf(Window w) const
{
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    // None when the query fails, for example on a destroyed window; topLevelOf stops there.
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return None;
    if (children)
        XFree(children);
    return parent;
}

Window TestDesktop::focus() const
{
    Window w = None;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    return w;
}

Window TestDesktop::topLevelOf(Window w) const
{
    const Window root = DefaultRootWindow(d);
    // Climbs one parent at a time until the next one up is the root or None, so a window already
    // on the root, or one that is gone, is returned as it is.
    for (Window up = parentOf(w); up != None && up != root; up = parentOf(w))
        w = up;
    return w;
}

long TestDesktop::stackingIndex(Window w) const
{
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the root's children bottom first, so a higher index is higher in the stack;
    // only direct children of the root can be found.
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return -1;
    const long index = std::find(children, children + count, w) - children;
    if (children)
        XFree(children);
    // -1 when w is not a direct child of the root.
    return index == long(count) ? -1 : index;
}

bool TestDesktop::startProgram(const std::vector<std::string>& argv)
{
    // Read before the fork so the child can tell whether its parent has already gone.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Ends with the test even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork and prctl, no death signal would ever come, so the
        // child ends itself.
        if (getppid() != parent)
            _exit(127);
        // The config and cache folders are only named, not created; each program sees a fresh home
        // inside the temporary folder.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execvp searches PATH; when it fails, the child exits with 127 while startProgram has
        // still returned true, so callers find out only through the waits that follow.
        execvp(args[0], args.data());
        _exit(127);
    }
    // Kept so that stopPrograms can end and reap it.
    programs.push_back(child);
    return true;
}

void TestDesktop::stopPrograms()
{
    // Ends the programs in reverse order of start, latest first.
    for (auto it = programs.rbegin(); it != programs.rend(); ++it) {
        kill(*it, SIGTERM);
        // Allows up to 5 seconds for an exit after SIGTERM; the child counts as reaped once
        // waitpid returns its pid.
        const bool ended =
            testing_tools::waitUntil([&] { return waitpid(*it, nullptr, WNOHANG) == *it; }, 5000);
        if (!ended) {
            // Otherwise the child is killed and reaped with a blocking wait, so no zombie is left.
            kill(*it, SIGKILL);
            waitpid(*it, nullptr, 0);
        }
    }
    programs.clear();
}

bool TestDesktop::waitForWindowManager() const
{
    // A manager that quit leaves its check window id on the root: the window must be live.
    return testing_tools::waitUntil(
        [&] {
            // The root names a check window, and that window must name itself in the same
            // property; a destroyed window has no properties, so its read is empty and the wait
            // goes on.
            const auto named =
                property32(DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            if (named.size() != 1)
                return false;
            const auto self = property32(Window(named[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            return self.size() == 1 && self[0] == named[0];
        },
        waitLimitMs);
}

bool TestDesktop::waitForCompositor() const
{
    return testing_tools::waitUntil(
        [&] { return XGetSelectionOwner(d, atom("_NET_WM_CM_S0")) != None; }, waitLimitMs);
}

void TestDesktop::setRootColour(Rgb colour)
{
    const Window root = DefaultRootWindow(d);
    const int screen = DefaultScreen(d);
    const unsigned width = unsigned(DisplayWidth(d, screen));
    const unsigned height = unsigned(DisplayHeight(d, screen));
    // The pixmap is made once and repainted on later calls, so its id stays the same.
    if (rootPixmap == None)
        rootPixmap = XCreatePixmap(d, root, width, height, unsigned(DefaultDepth(d, screen)));
    GC gc = XCreateGC(d, rootPixmap, 0, nullptr);
    XSetForeground(d, gc, toPixel(colour));
    XFillRectangle(d, rootPixmap, gc, 0, 0, width, height);
    XFreeGC(d, gc);
    const unsigned long id = rootPixmap;
    // Both property names that background setters publish.
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(d, root, atom(name), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
    // The root also shows the pixmap itself, which covers the case with no compositor.
    XSetWindowBackgroundPixmap(d, root, rootPixmap);
    XClearWindow(d, root);
    XSync(d, False);
}

Rgb TestDesktop::pixel(int x, int y) const
{
    Rgb c{-1, -1, -1};
    // One pixel of the root window; when the read fails, for example outside the screen, the
    // result is (-1, -1, -1).
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return c;
    const unsigned long p = XGetPixel(image, 0, 0);
    // Extracts a channel by its mask: shifts right to the mask's lowest set bit, keeps the masked
    // bits and scales them to 0–255. With mask 0xFF00 the shift is 8 and a full 0xFF maps to 255.
    auto channel = [p](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        // A zero mask gives 0 without dividing by zero.
        return int(((p >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    c = {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return c;
}
