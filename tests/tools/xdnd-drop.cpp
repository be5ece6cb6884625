// Test tool acting as a file manager: drops files on a window with the XDND protocol.
//
//   xdnd_drop [options] WINDOW PATH...
//     WINDOW       target window id (decimal or 0x hex)
//     PATH         files to drop, sent as file:// URIs (percent-encoded)
//   --raw TEXT     send TEXT as the whole uri list instead of the paths
//   --raw-file F   send the bytes of file F as the whole uri list (zero bytes included)
//   --type-list    offer four types, so the target must read XdndTypeList
//   --no-uri-list  offer only text/plain
//   --incr N       send the list incrementally in chunks of N bytes
//   --repeat N     send the list N times over (a drop of very many names)
//
// Exit status: 0 when the target finished the drop and took it, 1 when it declined or
// finished with failure, 2 on a time-out or another error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The display connection and the drag source window, shared by send and main. Every XDND message
// carries source in its first data slot.
Display* d;
Window source;
// Atoms interned once in main, before any message is sent or compared.
Atom aware, enter, position, status, leave, dropAtom, finished, selection, typeList, copy, uriList,
    textPlain, incrAtom, utf8;

// Installed for the whole run, so an error caused by a target that has gone is dropped instead of
// ending the tool.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::string uriFor(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("-._~/", c)) {
            uri += char(c);
        } else {
            uri += '%';
            // High nibble first, then the low one: 0x20 gives '2' then '0'.
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// Builds a 32-bit ClientMessage with the source window in l[0] and the four given values after it.
// With no event mask it is delivered to the client that created the target.
void send(Window target, Atom type, long l1, long l2, long l3, long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // Flushed at once, because the caller goes on to wait for the answer.
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
}

// Next event within the deadline; false on time-out.
bool nextEvent(XEvent& e, std::chrono::steady_clock::time_point deadline)
{
    // Loops only while nothing is queued. poll sleeps on the connection's socket for at most the
    // time left, and the loop then checks the queue again with a fresh time left.
    while (!XPending(d)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, int(left));
    }
    XNextEvent(d, &e);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string raw;
    bool haveRaw = false, manyTypes = false, offerUriList = true;
    std::size_t chunk = 0, repeat = 1;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value is taken only when a value follows. Otherwise the word
        // falls through to rest as a positional argument.
        if (a == "--raw" && i + 1 < argc) {
            raw = argv[++i];
            haveRaw = true;
        } else if (a == "--raw-file" && i + 1 < argc) {
            std::FILE* file = std::fopen(argv[++i], "rb");
            if (!file) {
                std::fprintf(stderr, "xdnd_drop: cannot read %s\n", argv[i]);
                return 2;
            }
            char buffer[4096];
            std::size_t n;
            // Read in binary to the end, so zero bytes and CR LF pairs reach the list unchanged.
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                raw.append(buffer, n);
            std::fclose(file);
            haveRaw = true;
        } else if (a == "--type-list") {
            manyTypes = true;
        } else if (a == "--no-uri-list") {
            offerUriList = false;
        } else if (a == "--repeat" && i + 1 < argc) {
            // A repeat of 0 or a non-number parses as 0, which sends the list once, the same as 1.
            repeat = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--incr" && i + 1 < argc) {
            // A chunk of 0, the default, means the whole list goes in one property.
            chunk = std::strtoul(argv[++i], nullptr, 10);
        } else {
            // Anything unrecognised, unknown options included, is positional. The first is the
            // window and the others are paths.
            rest.push_back(a);
        }
    }
    if (rest.empty()) {
        std::fprintf(stderr, "usage: xdnd_drop [options] WINDOW PATH...\n");
        return 2;
    }
    Window target = Window(std::strtoul(rest[0].c_str(), nullptr, 0));
    // --raw or --raw-file replaces the paths entirely. Otherwise each path becomes one URI line
    // ended by CR LF.
    std::string list = raw;
    if (!haveRaw)
        for (std::size_t i = 1; i < rest.size(); ++i)
            list += uriFor(rest[i]) + "\r\n";
    std::string once = list;
    // Appends whole copies: two paths with --repeat 3 give six lines.
    for (std::size_t i = 1; i < repeat; ++i)
        list += once;

    d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xdnd_drop: no display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    auto intern = [](const char* name) { return XInternAtom(d, name, False); };
    aware = intern("XdndAware");
    enter = intern("XdndEnter");
    position = intern("XdndPosition");
    status = intern("XdndStatus");
    leave = intern("XdndLeave");
    dropAtom = intern("XdndDrop");
    finished = intern("XdndFinished");
    selection = intern("XdndSelection");
    typeList = intern("XdndTypeList");
    copy = intern("XdndActionCopy");
    uriList = intern("text/uri-list");
    textPlain = intern("text/plain");
    incrAtom = intern("INCR");
    utf8 = intern("UTF8_STRING");

    // A 1x1 window that is never mapped. It acts both as the drag source and as the owner of the
    // selection the target reads.
    source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, source, CurrentTime);

    std::vector<Atom> types;
    if (offerUriList)
        types.push_back(uriList);
    types.push_back(textPlain);
    if (manyTypes) {
        // The three extra types go in front of the others. The complete list is published in
        // XdndTypeList on the source, where the target has to read it.
        types.insert(types.begin(), {utf8, XA_STRING, intern("text/x-moz-url")});
        XChangeProperty(d, source, typeList, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(types.data()), int(types.size()));
    }
    // Protocol version 5 goes in the top byte of l[1]. Bit 0 tells the target that the types are
    // listed in XdndTypeList rather than in the message.
    long l1 = 5L << 24 | (manyTypes ? 1 : 0);
    long t[3] = {0, 0, 0};
    // Without --type-list, up to three types fill the enter message's slots and the rest stay 0.
    // With it, the loop does not run and all three slots stay 0.
    for (std::size_t i = 0; i < types.size() && i < 3 && !manyTypes; ++i)
        t[i] = long(types[i]);
    send(target, enter, l1, t[0], t[1], t[2]);
    // No flags, root position (10, 10) packed as x << 16 | y, timestamp CurrentTime, and the copy
    // action.
    send(target, position, 0, (10L << 16) | 10L, CurrentTime, long(copy));

    // One deadline for the whole exchange. It is never pushed back by progress, so a slow
    // incremental transfer can still time out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XEvent e;
    bool dropped = false;
    std::size_t sent = 0;
    Window incrRequestor = 0;
    Atom incrProperty = 0;
    while (nextEvent(e, deadline)) {
        // Only the first status counts; status messages after the drop are ignored. Bit 0 of l[1]
        // clear means the target won't take it, so the tool sends leave and exits with 1.
        if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
            if (!(e.xclient.data.l[1] & 1)) {
                send(target, leave, 0, 0, 0, 0);
                std::printf("declined\n");
                return 1;
            }
            dropped = true;
            // The drop carries the timestamp in l[2], which the target uses when it asks for the
            // selection.
            send(target, dropAtom, 0, CurrentTime, 0, 0);
        } else if (e.type == SelectionRequest) {
            XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            // None in the reply means a refusal. Only uri-list requests that name a property are
            // served, so text/plain and every other target is refused.
            reply.xselection.property = None;
            if (r.target == uriList && r.property != None) {
                // INCR transfer: the property gets type INCR with the total size as one 32-bit
                // item. The requestor is then watched for property changes, and each time it
                // deletes the property the next piece is sent. Resetting sent makes a repeated
                // request start again from the first byte.
                if (chunk > 0) {
                    long size = long(list.size());
                    XSelectInput(d, r.requestor, PropertyChangeMask);
                    XChangeProperty(d, r.requestor, r.property, incrAtom, 32, PropModeReplace,
                                    reinterpret_cast<unsigned char*>(&size), 1);
                    incrRequestor = r.requestor;
                    incrProperty = r.property;
                    sent = 0;
                } else {
                    // The whole list goes in one 8-bit property, zero bytes included, since its
                    // length comes from size() and not from a terminator.
                    XChangeProperty(d, r.requestor, r.property, uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list.data()),
                                    int(list.size()));
                }
                // The notify names the property in both cases, the INCR one and the complete one.
                reply.xselection.property = r.property;
            }
            XSendEvent(d, r.requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (e.type == PropertyNotify && e.xproperty.window == incrRequestor &&
                   e.xproperty.atom == incrProperty && e.xproperty.state == PropertyDelete) {
            // The requestor took the last piece: send the next, an empty one at the end.
            std::size_t n = std::min(chunk, list.size() - sent);
            XChangeProperty(d, incrRequestor, incrProperty, uriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data() + sent), int(n));
            XFlush(d);
            // The empty piece ends the transfer. The requestor is no longer watched and is
            // forgotten, so later deletes match nothing.
            if (n == 0) {
                XSelectInput(d, incrRequestor, NoEventMask);
                incrRequestor = 0;
            }
            sent += n;
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
            // Finished is honoured whenever it comes. Bit 0 of l[1] says whether the target took
            // the data, which gives exit status 0 or 1.
            bool taken = e.xclient.data.l[1] & 1;
            std::printf(taken ? "taken\n" : "refused\n");
            return taken ? 0 : 1;
        }
    }
    // Reached when the deadline passes before the target sends Finished.
    std::fprintf(stderr, "xdnd_drop: no answer from the target\n");
    return 2;
}
