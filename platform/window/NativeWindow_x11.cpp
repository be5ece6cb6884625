// Native windows on Xlib: the layer's own display connection, XDND drops and the hand-off.
#include "platform/window/NativeWindow.h"
#include "platform/window/X11Connection.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>

namespace
{

// Xlib's default handler ends the process on any error. Requests for windows that are already
// gone are normal here (a window destroyed while SFML's connection still flushes requests for
// it, a drop source or hand-off sender that quit), so those are ignored; the rest are
// reported. Calls that expect errors trap them instead.
bool trapping = false;
int trappedError = 0;

// Runs for every X error on the layer's connection; returning 0 lets Xlib continue. While
// trapping, only the first error code is kept, so finish() reports the error of the earliest
// failing request.
int onXError(Display* display, XErrorEvent* error)
{
    if (trapping) {
        if (trappedError == 0)
            trappedError = error->error_code;
        return 0;
    }
    if (error->error_code == BadWindow)
        return 0;
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::cerr << "X error: " << text << " (request " << int(error->request_code) << ")"
              << std::endl;
    return 0;
}

// Collects the X errors of the requests made while it lives.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* display) : display(display)
    {
        // Syncing before trapping is switched on makes errors of requests made earlier arrive now,
        // so they are not counted against the requests inside the trap.
        XSync(display, False);
        trapping = true;
        trappedError = 0;
    }
    ~ErrorTrap() { finish(); }
    // Waits for the server's answers and returns the first error code (0 for none).
    int finish()
    {
        // finish() may be called before the destructor; the trapping flag makes the second call
        // only return the stored code. Traps share one global flag, so two must not be alive at
        // once.
        if (trapping) {
            XSync(display, False);
            trapping = false;
        }
        return trappedError;
    }

private:
    Display* display;
};

// Interned once by display() when the connection opens; every other function reads them only after
// a successful display() call.
struct Atoms {
    Atom utf8String, netWmName, netWmPid, motifHints, wmProtocols, netActiveWindow,
        netSupportingWmCheck, xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop,
        xdndFinished, xdndSelection, xdndTypeList, xdndActionCopy, uriList, incr, dropProperty,
        handOff;
};

// Largest drop we read; a uri list of thousands of paths is far below it.
constexpr unsigned long maxDropBytes = 16u << 20;
// Highest XDND version this code speaks; it is announced in XdndAware and caps the version a
// source claims.
constexpr long xdndVersion = 5;

// One drop in progress on one of our windows.
struct Drop {
    // The source window that sent XdndEnter; 0 means no drop is in progress, and messages from any
    // other source are ignored.
    Window source = 0;
    long version = 0;
    // Set at XdndEnter when the source offers text/uri-list; decides the answer to every
    // XdndPosition.
    bool acceptable = false;
    // True while the list arrives in INCR chunks; PropertyNotify events for the drop property are
    // read only then.
    bool incr = false;
    // Set when the list exceeds maxDropBytes; deliverDrop then refuses the drop instead of calling
    // the procedure.
    bool overflow = false;
    std::string data;
};

// Per-window state of a window made by createNativeWindow: the class's procedure, copied at
// creation, and its current drop.
struct OwnWindow {
    WindowProcedure procedure = nullptr;
    Drop drop;
};

// Opened lazily by display() and never closed; it is separate from SFML's connection.
Display* connection = nullptr;
Atoms atoms;
std::map<std::string, WindowProcedure> classes;
// Keyed by X window id; an entry exists from creation until destroyNativeWindow or a DestroyNotify
// for that window.
std::map<Window, OwnWindow> windows;

// Opens the connection on first use and returns the same one afterwards. A failed open leaves
// connection null, so the next call tries again.
Display* display()
{
    if (connection)
        return connection;
    connection = XOpenDisplay(nullptr);
    if (!connection)
        return nullptr;
    installX11ErrorHandler();
    auto intern = [](const char* name) { return XInternAtom(connection, name, False); };
    atoms.utf8String = intern("UTF8_STRING");
    atoms.netWmName = intern("_NET_WM_NAME");
    atoms.netWmPid = intern("_NET_WM_PID");
    atoms.motifHints = intern("_MOTIF_WM_HINTS");
    atoms.wmProtocols = intern("WM_PROTOCOLS");
    atoms.netActiveWindow = intern("_NET_ACTIVE_WINDOW");
    atoms.netSupportingWmCheck = intern("_NET_SUPPORTING_WM_CHECK");
    atoms.xdndAware = intern("XdndAware");
    atoms.xdndEnter = intern("XdndEnter");
    atoms.xdndPosition = intern("XdndPosition");
    atoms.xdndStatus = intern("XdndStatus");
    atoms.xdndLeave = intern("XdndLeave");
    atoms.xdndDrop = intern("XdndDrop");
    atoms.xdndFinished = intern("XdndFinished");
    atoms.xdndSelection = intern("XdndSelection");
    atoms.xdndTypeList = intern("XdndTypeList");
    atoms.xdndActionCopy = intern("XdndActionCopy");
    atoms.uriList = intern("text/uri-list");
    atoms.incr = intern("INCR");
    atoms.dropProperty = intern("_SONDREL_DROP");
    atoms.handOff = intern("_SONDREL_HANDOFF");
    return connection;
}

// Decodes one- and two-byte UTF-8 sequences and replaces everything else with '?'. Example: "é" is
// C3 A9, giving (0x03 << 6) | 0x29 = 0xE9, one Latin-1 byte; "€" is a three-byte sequence and
// becomes '?'.
std::string toLatin1(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        unsigned long code = 0;
        std::size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            code = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            length = 2;
        } else {
            code = 0x100; // anything longer lies outside Latin-1
            length = (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        }
        out += code < 0x100 ? char(code) : '?';
        i += length;
    }
    return out;
}

// Replaces the property with the text's bytes in 8-bit format.
void setTextProperty(Display* d, Window w, Atom property, Atom type, const std::string& text)
{
    XChangeProperty(d, w, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

// Reads a whole 8-bit property of at most maxBytes; false when it is missing, of another
// format or type (unless type is AnyPropertyType), or larger.
bool readBytes(Display* d, Window w, Atom property, Atom type, unsigned long maxBytes,
               std::string& out)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units; asking for maxBytes/4 + 1 units, one more word than
    // the limit, makes a larger property show up as count > maxBytes or after > 0. For maxBytes
    // 4096 that is 1025 units, 4100 bytes.
    if (XGetWindowProperty(d, w, property, 0, long(maxBytes / 4 + 1), False, type, &actual, &format,
                           &count, &after, &data) != Success)
        return false;
    bool ok = actual != None && format == 8 && after == 0 && count <= maxBytes &&
              (type == AnyPropertyType || actual == type);
    if (ok)
        out.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return ok;
}

// --- Drops (XDND) -------------------------------------------------------------------------

void sendToSource(Display* d, Window source, Atom type, long l1, long l2, long l3, long l4,
                  Window target)
{
    // In every XDND reply data.l[0] names our window, the target; l1 to l4 carry the message's own
    // fields.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = source;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(target);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, source, False, NoEventMask, &e);
    XFlush(d);
}

// Reports the outcome to the source and resets the drop, so later messages from that source are
// ignored until a new XdndEnter.
void finishDrop(Display* d, Window target, Drop& drop, bool taken)
{
    // XdndFinished exists only from version 2; older sources get no reply.
    if (drop.source && drop.version >= 2)
        sendToSource(d, drop.source, atoms.xdndFinished, taken ? 1 : 0,
                     taken ? long(atoms.xdndActionCopy) : long(None), 0, 0, target);
    drop = Drop{};
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether a file URI's host names this machine: empty, "localhost" or the host's own name
// (any case). A file on another host is not the local file of the same path.
bool isLocalHost(const std::string& host)
{
    // Compares byte by byte without regard to ASCII case, so "LocalHost" matches "localhost".
    auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    if (host.empty() || same(host, "localhost"))
        return true;
    char own[256] = {};
    // The buffer keeps its last byte zero so the name stays terminated even when gethostname
    // truncates it.
    return gethostname(own, sizeof own - 1) == 0 && same(host, own);
}

// The path of one uri-list entry: file:///p, file://host/p for this machine and file:/p give
// p decoded from percent escapes; http and https URLs stay as they are (the player opens
// them). Anything else, a file on another host, and a path that holds or decodes to a zero
// byte, gives an empty string.
std::string nameFromUri(const std::string& uri)
{
    // A zero byte could not be part of a path, so such an entry is dropped whole.
    if (uri.find('\0') != std::string::npos)
        return {};
    auto startsWith = [&](const char* prefix) {
        std::size_t n = std::strlen(prefix);
        return uri.size() >= n && std::equal(prefix, prefix + n, uri.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (startsWith("http://") || startsWith("https://"))
        return uri;
    if (!startsWith("file:"))
        return {};
    std::string rest = uri.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        std::size_t slash = rest.find('/', 2);
        if (slash == std::string::npos || !isLocalHost(rest.substr(2, slash - 2)))
            return {};
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return {};
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A '%' not followed by two hex digits is kept as a literal character.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            char c = char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            if (c == '\0')
                return {};
            path += c;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

// Lines end at CR LF, LF or a lone CR. Zero bytes that some sources put at the end of a line
// or of the list are dropped there; one inside a line rejects that line.
std::vector<std::string> parseUriList(const std::string& text)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        // CR and LF both end a line; for CR LF the empty line between them is skipped below.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && line.back() == '\0')
            line.pop_back();
        // Lines starting with '#' are comments in a text/uri-list.
        if (line.empty() || line[0] == '#')
            continue;
        std::string name = nameFromUri(line);
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

// Runs once the whole list is in: parses it, hands the names to the procedure and answers the
// source with the procedure's result.
void deliverDrop(Display* d, Window w, OwnWindow& own)
{
    Drop& drop = own.drop;
    if (drop.overflow) {
        std::cerr << "Drop ignored: its list of names is larger than " << maxDropBytes << " bytes"
                  << std::endl;
        finishDrop(d, w, drop, false);
        return;
    }
    std::vector<std::string> names = parseUriList(drop.data);
    WindowMessage message;
    message.kind = WindowMessage::FilesDropped;
    message.files = &names;
    // An empty list still reaches the procedure, as an empty vector.
    long result = own.procedure(w, message);
    // The procedure may have destroyed the window.
    auto it = windows.find(w);
    if (it != windows.end())
        finishDrop(d, w, it->second.drop, result != 0);
}

void onXdndMessage(Display* d, Window w, OwnWindow& own, const XClientMessageEvent& m)
{
    Drop& drop = own.drop;
    // In every XDND message data.l[0] is the source window.
    Window source = Window(m.data.l[0]);
    if (m.message_type == atoms.xdndEnter) {
        drop = Drop{};
        drop.source = source;
        // The source's version is in the top byte of l[1]; values above 5 are treated as 5.
        drop.version = std::min<long>((unsigned long)m.data.l[1] >> 24, xdndVersion);
        std::vector<Atom> types;
        // Bit 0 of l[1] means the source offers more than three types, listed in its XdndTypeList
        // property; otherwise up to three are in l[2] to l[4].
        if (m.data.l[1] & 1) {
            // The source may already be gone; the trap keeps that error away from the general
            // handler.
            ErrorTrap trap(d);
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, source, atoms.xdndTypeList, 0, 1024, False, XA_ATOM, &actual,
                                   &format, &count, &after, &data) == Success &&
                format == 32 && data)
                types.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
            if (data)
                XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                if (m.data.l[i])
                    types.push_back(Atom(m.data.l[i]));
        }
        drop.acceptable = std::find(types.begin(), types.end(), atoms.uriList) != types.end();
    } else if (m.message_type == atoms.xdndPosition) {
        if (source != drop.source)
            return;
        // The zero rectangle fields ask the source to keep sending positions; the drop is accepted
        // with the copy action only when a uri list is offered.
        sendToSource(d, source, atoms.xdndStatus, drop.acceptable ? 1 : 0, 0, 0,
                     drop.acceptable ? long(atoms.xdndActionCopy) : long(None), w);
    } else if (m.message_type == atoms.xdndLeave) {
        if (source == drop.source)
            drop = Drop{};
    } else if (m.message_type == atoms.xdndDrop) {
        if (source != drop.source)
            return;
        if (!drop.acceptable) {
            finishDrop(d, w, drop, false);
            return;
        }
        // Version 0 sources send no timestamp, so CurrentTime is used for the conversion.
        Time time = drop.version >= 1 ? Time(m.data.l[2]) : CurrentTime;
        // The answer comes as SelectionNotify to w, handled by onSelectionNotify, with the list in
        // the drop property.
        XConvertSelection(d, atoms.xdndSelection, atoms.uriList, atoms.dropProperty, w, time);
        XFlush(d);
    }
}

void onSelectionNotify(Display* d, Window w, OwnWindow& own, const XSelectionEvent& s)
{
    Drop& drop = own.drop;
    // A SelectionNotify with no drop in progress, or for another selection, is ignored.
    if (s.selection != atoms.xdndSelection || !drop.source)
        return;
    if (s.property == None) {
        finishDrop(d, w, drop, false);
        return;
    }
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Delete is True so the property is removed once it has been read completely, which is also
    // what asks an INCR source for its first chunk; Xlib deletes it only when nothing is left
    // unread.
    if (XGetWindowProperty(d, w, s.property, 0, long(maxDropBytes / 4), True, AnyPropertyType,
                           &actual, &format, &count, &after, &data) != Success) {
        finishDrop(d, w, drop, false);
        return;
    }
    // An INCR answer holds only a size estimate; the chunks follow as PropertyNotify events
    // handled by onIncrChunk.
    if (actual == atoms.incr) {
        // The source sends the list in chunks, one per deletion of the property.
        drop.incr = true;
        drop.data.clear();
    } else if (format == 8 && after == 0) {
        drop.data.assign(reinterpret_cast<const char*>(data), count);
    } else {
        // Unread bytes left mean the list is larger than maxDropBytes; the property is deleted by
        // hand because the read did not delete it, then deliverDrop reports the refusal. A list of
        // another format ends the drop as not taken.
        drop.overflow = after != 0;
        XDeleteProperty(d, w, s.property);
        if (!drop.overflow) {
            if (data)
                XFree(data);
            finishDrop(d, w, drop, false);
            return;
        }
    }
    if (data)
        XFree(data);
    XFlush(d);
    // For INCR the drop stays open until the zero-length chunk arrives.
    if (!drop.incr)
        deliverDrop(d, w, own);
}

void onIncrChunk(Display* d, Window w, OwnWindow& own)
{
    Drop& drop = own.drop;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reading with delete tells the source to put the next chunk.
    if (XGetWindowProperty(d, w, atoms.dropProperty, 0, long(maxDropBytes / 4), True,
                           AnyPropertyType, &actual, &format, &count, &after, &data) != Success)
        return;
    XFlush(d);
    // The source ends an INCR transfer with a chunk of zero length.
    bool last = count == 0;
    if (format == 8 && !drop.overflow) {
        // Unread bytes are counted too, so a chunk that would push the total past maxDropBytes
        // marks overflow; later chunks are still read and deleted so the transfer can finish.
        if (drop.data.size() + count + after > maxDropBytes)
            drop.overflow = true;
        else
            drop.data.append(reinterpret_cast<const char*>(data), count);
    }
    if (data)
        XFree(data);
    if (last) {
        drop.incr = false;
        deliverDrop(d, w, own);
    }
}

// --- Hand-off -------------------------------------------------------------------------------

void onHandOff(Display* d, Window w, OwnWindow& own, const XClientMessageEvent& m)
{
    // The sender puts its temporary window in l[0], the hand-off atom in l[1] as a check, and the
    // caller's dwData in l[2].
    Window sender = Window(m.data.l[0]);
    if (Atom(m.data.l[1]) != atoms.handOff)
        return;
    std::string payload;
    bool ok = false;
    {
        ErrorTrap trap(d);
        ok = readBytes(d, sender, atoms.handOff, atoms.handOff, maxHandOffBytes, payload);
        // An error means the sender's window is gone; there is then nothing to delete and no one
        // waiting.
        if (trap.finish() != 0)
            return; // the sender is gone
    }
    // payload lives until the end of this function, which covers the procedure call as lpData
    // requires.
    if (ok) {
        WindowMessage message;
        message.kind = WindowMessage::HandOff;
        message.dwData = std::uintptr_t(m.data.l[2]);
        message.cbData = std::uint32_t(payload.size());
        message.lpData = reinterpret_cast<const unsigned char*>(payload.data());
        own.procedure(w, message);
    } else {
        std::cerr << "Hand-off ignored: not a list of names of at most " << maxHandOffBytes
                  << " bytes" << std::endl;
    }
    // Deleting the property tells the sender that its message was handled.
    ErrorTrap trap(d);
    // The property is deleted on both paths, so a sender whose payload was refused also stops
    // waiting and sees true.
    XDeleteProperty(d, sender, atoms.handOff);
}

// --- Look-up --------------------------------------------------------------------------------

bool matches(Display* d, Window w, const std::string& className, Atom titleProperty, Atom titleType,
             const std::string& title)
{
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return false;
    // Only res_class is compared; createNativeWindow sets res_name and res_class to the same class
    // name.
    bool sameClass = hint.res_class && className == hint.res_class;
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    if (!sameClass)
        return false;
    std::string text;
    // Titles longer than 4096 bytes fail readBytes and so never match.
    return readBytes(d, w, titleProperty, titleType, 4096, text) && text == title;
}

NativeWindowHandle findWindow(const std::string& className, Atom titleProperty, Atom titleType,
                              const std::string& title)
{
    // Opens the display if needed and interns the atoms that the title lookups read.
    Display* d = display();
    if (!d)
        return 0;
    ErrorTrap trap(d);
    // Top-level windows are the root's children, or their children under a window manager
    // that reparents; the topmost match wins.
    std::vector<std::pair<Window, int>> pending{{DefaultRootWindow(d), 0}};
    while (!pending.empty()) {
        // Taking from the front makes the search breadth-first, so a direct child of the root is
        // found before a window one or two levels below it.
        auto [parent, depth] = pending.front();
        pending.erase(pending.begin());
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, parent, &root, &up, &children, &count))
            continue;
        // XQueryTree lists children from bottom to top of the stacking order; walking backwards
        // tests the topmost first.
        for (unsigned i = count; i-- > 0;) {
            if (matches(d, children[i], className, titleProperty, titleType, title)) {
                Window found = children[i];
                XFree(children);
                return found;
            }
            // Only windows at depth 0 and 1 are expanded, so windows up to three levels below the
            // root are tested.
            if (depth < 2)
                pending.emplace_back(children[i], depth + 1);
        }
        if (children)
            XFree(children);
    }
    return 0;
}

bool windowManagerRuns(Display* d)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A running window manager publishes one window in _NET_SUPPORTING_WM_CHECK on the root
    // window.
    bool found =
        XGetWindowProperty(d, DefaultRootWindow(d), atoms.netSupportingWmCheck, 0, 1, False,
                           XA_WINDOW, &actual, &format, &count, &after, &data) == Success &&
        count == 1;
    if (data)
        XFree(data);
    return found;
}

} // namespace

void installX11ErrorHandler()
{
    XSetErrorHandler(onXError);
}

long defaultWindowProcedure(NativeWindowHandle, const WindowMessage&)
{
    return 0;
}

void registerNativeWindowClass(const std::string& className, WindowProcedure procedure)
{
    // A null procedure is stored as defaultWindowProcedure, so a stored procedure can be called
    // without a null check.
    classes[className] = procedure ? procedure : defaultWindowProcedure;
}

bool displayAvailable()
{
    return display() != nullptr;
}

ScreenSize screenSize()
{
    Display* d = display();
    if (!d)
        return {};
    return {DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

NativeWindowHandle createNativeWindow(const std::string& className, const std::string& title, int x,
                                      int y, unsigned width, unsigned height)
{
    auto known = classes.find(className);
    Display* d = display();
    if (!d || known == classes.end())
        return 0;
    int screen = DefaultScreen(d);
    Window root = RootWindow(d, screen);
    // A zero width or height is raised to 1, since X refuses windows of size zero.
    width = std::max(width, 1u);
    height = std::max(height, 1u);

    // A visual that OpenGL can draw into, since SFML draws with the window's own visual.
    int wanted[] = {
        GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    // When no such visual exists, the default visual and depth are used.
    XVisualInfo* chosen = glXChooseVisual(d, screen, wanted);
    Visual* visual = chosen ? chosen->visual : DefaultVisual(d, screen);
    int depth = chosen ? chosen->depth : DefaultDepth(d, screen);
    if (chosen)
        XFree(chosen);

    XSetWindowAttributes attributes{};
    // A window with a visual other than its parent's needs a colormap and border pixel of that
    // visual, or X refuses it; both are set here.
    attributes.colormap = XCreateColormap(d, root, visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    // Only these: SFML selects the input events on its own connection, and a second client
    // selecting button presses would make SFML's selection fail.
    attributes.event_mask = PropertyChangeMask | StructureNotifyMask;
    Window w = XCreateWindow(d, root, x, y, width, height, 0, depth, InputOutput, visual,
                             CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
    if (!w)
        return 0;

    // XClassHint takes non-const char pointers, so the name is copied into a string this function
    // owns.
    std::string classCopy = className;
    XClassHint hint{};
    hint.res_name = classCopy.data();
    hint.res_class = classCopy.data();
    XSetClassHint(d, w, &hint);
    setTextProperty(d, w, XA_WM_NAME, XA_STRING, toLatin1(title));
    setTextProperty(d, w, XA_WM_ICON_NAME, XA_STRING, toLatin1(title));
    setTextProperty(d, w, atoms.netWmName, atoms.utf8String, title);
    // _NET_WM_PID is a CARDINAL in format 32, which Xlib takes as an array of long on the client
    // side.
    long pid = long(getpid());
    XChangeProperty(d, w, atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);

    // No frame: the window draws its own title, close button and grip.
    long motif[5] = {2 /* decorations field valid */, 0, 0 /* no decorations */, 0, 0};
    XChangeProperty(d, w, atoms.motifHints, atoms.motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    // USPosition asks the window manager to keep the given position instead of placing the window
    // itself.
    XSizeHints* size = XAllocSizeHints();
    size->flags = USPosition | PPosition | PSize;
    size->x = x;
    size->y = y;
    size->width = int(width);
    size->height = int(height);
    XSetWMNormalHints(d, w, size);
    XFree(size);
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(d, w, hints);
    XFree(hints);

    // XdndAware holds the highest protocol version the window speaks.
    long version = xdndVersion;
    XChangeProperty(d, w, atoms.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);

    // The procedure is copied now; a later registerNativeWindowClass does not change this window.
    windows[w].procedure = known->second;
    XMapWindow(d, w);
    // Some window managers place a new window themselves; ask again once it is mapped.
    XMoveWindow(d, w, x, y);
    // Syncing makes the window exist on the server before its handle is given out, as SFML's other
    // connection will use it at once.
    XSync(d, False);
    return w;
}

void destroyNativeWindow(NativeWindowHandle window)
{
    auto it = windows.find(Window(window));
    // Only windows of this layer are destroyed; the entry is erased first, so the DestroyNotify
    // that follows finds nothing.
    if (it == windows.end() || !connection)
        return;
    windows.erase(it);
    XDestroyWindow(connection, Window(window));
    XSync(connection, False);
}

void pumpNativeMessages()
{
    Display* d = connection;
    if (!d)
        return;
    // XPending flushes and counts queued events without blocking, so the loop stops once the queue
    // is empty.
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        auto it = windows.find(e.xany.window);
        // A SelectionNotify is looked up by its requestor, the window that asked for the
        // conversion.
        if (e.type == SelectionNotify)
            it = windows.find(e.xselection.requestor);
        if (it == windows.end())
            continue;
        Window w = it->first;
        OwnWindow& own = it->second;
        switch (e.type) {
        case ClientMessage: {
            const XClientMessageEvent& m = e.xclient;
            if (m.message_type == atoms.handOff) {
                onHandOff(d, w, own, m);
            } else if (m.message_type == atoms.wmProtocols) {
                // The window manager's close request and ping reach the window's creator,
                // which is this connection; SFML turns them into its Closed event and answers
                // pings, so pass them to SFML's connection (which, unlike this one, selects
                // focus changes on the window).
                XEvent copy = e;
                // XSendEvent with a mask goes to the clients that selected that mask on w, which
                // here is SFML's connection.
                XSendEvent(d, w, False, FocusChangeMask, &copy);
                XFlush(d);
            } else {
                onXdndMessage(d, w, own, m);
            }
            break;
        }
        case SelectionNotify:
            onSelectionNotify(d, w, own, e.xselection);
            break;
        case PropertyNotify:
            // Property changes matter only during an INCR transfer, and only a new value of the
            // drop property is a chunk.
            if (own.drop.incr && e.xproperty.atom == atoms.dropProperty &&
                e.xproperty.state == PropertyNewValue)
                onIncrChunk(d, w, own);
            break;
        case DestroyNotify:
            // The entry is erased only when the destroyed window is w itself.
            if (e.xdestroywindow.window == w)
                windows.erase(it);
            break;
        default:
            break;
        }
    }
}

NativeWindowHandle findWindowByTitle(const std::string& className, const std::string& title)
{
    if (!display())
        return 0;
    // WM_NAME in STRING type holds the Latin-1 title that createNativeWindow stores.
    return findWindow(className, XA_WM_NAME, XA_STRING, title);
}

NativeWindowHandle findWindowByUtf8Title(const std::string& className, const std::string& title)
{
    if (!display())
        return 0;
    return findWindow(className, atoms.netWmName, atoms.utf8String, title);
}

bool bringWindowToFront(NativeWindowHandle window)
{
    Display* d = display();
    if (!d || !window)
        return false;
    ErrorTrap trap(d);
    // Under a window manager a direct raise and focus may be overridden, so it is asked through
    // _NET_ACTIVE_WINDOW on the root.
    if (windowManagerRuns(d)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(window);
        e.xclient.message_type = atoms.netActiveWindow;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2; // asked for by the user, like a pager or task bar
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        // RevertToParent passes the focus to the parent if the window is later unmapped.
        XRaiseWindow(d, Window(window));
        XSetInputFocus(d, Window(window), RevertToParent, CurrentTime);
    }
    // Errors such as BadWindow from the requests above make the result false.
    return trap.finish() == 0;
}

bool sendHandOff(NativeWindowHandle window, std::uintptr_t dwData, const void* data,
                 std::uint32_t size, unsigned timeoutMs)
{
    Display* d = display();
    // A negative or over-large payload is refused before anything is created on the server.
    if (!d || !window || size > maxHandOffBytes)
        return false;
    // The payload waits in a property of a window of our own, so that two senders never
    // share one; the receiver deletes it once its procedure has handled the message.
    Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // Selecting property changes is what delivers the PropertyDelete sent when the receiver
    // deletes the payload.
    XSelectInput(d, own, PropertyChangeMask);
    bool taken = false;
    {
        ErrorTrap trap(d);
        XChangeProperty(d, own, atoms.handOff, atoms.handOff, 8, PropModeReplace,
                        static_cast<const unsigned char*>(data), int(size));
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(window);
        e.xclient.message_type = atoms.handOff;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(own);
        e.xclient.data.l[1] = long(atoms.handOff);
        e.xclient.data.l[2] = long(dwData);
        // An empty mask delivers the message to the client that created the target window, which
        // is the receiving program's layer connection.
        XSendEvent(d, Window(window), False, NoEventMask, &e);
        // An error here, such as a target window that is gone, ends the hand-off at once.
        if (trap.finish() != 0) {
            XDestroyWindow(d, own);
            XSync(d, False);
            return false;
        }
    }
    // The deadline is measured on the steady clock, so changes of the wall clock do not move it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!taken) {
        while (!taken && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == PropertyNotify && e.xproperty.window == own &&
                e.xproperty.atom == atoms.handOff && e.xproperty.state == PropertyDelete)
                taken = true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (taken || left <= 0)
            break;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // The wait is at most 100 ms each time, so the deadline is checked at least that often
        // even without events.
        poll(&p, 1, int(std::min<long long>(left, 100)));
    }
    // Destroying the window also removes a payload the receiver never took.
    XDestroyWindow(d, own);
    XSync(d, False);
    return taken;
}
