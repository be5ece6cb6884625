/*
 * Tests the X11 native window layer through a second Xlib connection, peer, which inspects what
 * the layer's connection did and plays the other clients. The fixture registers a class whose
 * procedure records every file drop and every hand-off payload in the global received, creates one
 * window, and destroys both afterwards. Messages reach the procedure only through
 * pumpNativeMessages, so tests that run a dropping or sending child keep pumping until it exits.
 * Drops and hand-offs come from the programs named by XDND_DROP and HANDOFF_SEND, whose exit
 * status tells whether the window took the data.
 */
#include "platform/window/NativeWindow.h"

#include <SFML/Window.hpp>
#include <gtest/gtest.h>

#include "../tools/ChildProcess.h"
#include "../tools/X11Stacking.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using testing_tools::ChildProcess;

namespace
{

// What the recording procedure received.
struct Received {
    // One entry per drop, holding its names in the order delivered.
    std::vector<std::vector<std::string>> drops;
    std::vector<std::string> handOffs;
    // The dwData of each hand-off, at the same index as its bytes in handOffs.
    std::vector<std::uintptr_t> handOffValues;
} received;

// Any message that is not a file drop is taken as a hand-off. Its bytes are copied by length, so
// zero bytes inside the payload are kept.
long recordingProcedure(NativeWindowHandle, const WindowMessage& message)
{
    if (message.kind == WindowMessage::FilesDropped) {
        received.drops.push_back(*message.files);
        // An empty list is answered with 0, which the dropping program reports as a drop not
        // taken.
        return message.files->empty() ? 0 : 1;
    }
    received.handOffs.emplace_back(reinterpret_cast<const char*>(message.lpData), message.cbData);
    received.handOffValues.push_back(message.dwData);
    return 1;
}

// A window of the layer, and a second connection that plays the other clients.
class NativeWindowTest : public ::testing::Test
{
protected:
    Display* peer = nullptr;
    NativeWindowHandle window = 0;

    void SetUp() override
    {
        // Clears the records of any earlier test, since received is global.
        received = Received{};
        // Opens the layer's connection first, so that its error handler is in place.
        ASSERT_GT(screenSize().width, 0);
        peer = XOpenDisplay(nullptr);
        ASSERT_NE(peer, nullptr);
        registerNativeWindowClass("TestClass", recordingProcedure);
        window = createNativeWindow("TestClass", "Zoë window", 10, 20, 300, 200);
        ASSERT_NE(window, 0u);
    }
    void TearDown() override
    {
        destroyNativeWindow(window);
        if (peer)
            XCloseDisplay(peer);
    }

    // Returns a property's raw bytes, or an empty string when it is missing. Xlib hands format-32
    // data back as longs, so five items of format 32 are 5 × sizeof(long) bytes. The type and
    // format found are stored when asked for.
    std::string property(Window w, const char* name, Atom* type = nullptr, int* format = nullptr)
    {
        Atom actual = 0;
        int actualFormat = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(peer, w, XInternAtom(peer, name, False), 0, 1 << 20, False,
                           AnyPropertyType, &actual, &actualFormat, &count, &after, &data);
        std::string bytes;
        if (data) {
            std::size_t unit = actualFormat == 32 ? sizeof(long) : actualFormat / 8;
            bytes.assign(reinterpret_cast<char*>(data), count * unit);
            XFree(data);
        }
        if (type)
            *type = actual;
        if (format)
            *format = actualFormat;
        return bytes;
    }

    // Pumps the layer's messages while the child runs; its exit status, -1 on a time-out.
    int pumpWhileRunning(ChildProcess& child, int timeoutMs = 15000)
    {
        // Pumps before each check, so a message sent just before the child exits is still handled;
        // the final pump delivers anything left.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pumpNativeMessages();
            int status = child.wait(0);
            if (status != -1 || std::chrono::steady_clock::now() > deadline) {
                pumpNativeMessages();
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int drop(const std::vector<std::string>& arguments)
    {
        // The program's arguments are the target window's id followed by the case's own arguments;
        // the child runs in / with its output discarded.
        std::vector<std::string> argv{XDND_DROP, std::to_string(window)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess child;
        EXPECT_TRUE(child.start(argv, {}, "/", "/dev/null", "/dev/null"));
        return pumpWhileRunning(child);
    }
};

TEST_F(NativeWindowTest, CarriesClassBothTitlesNoFrameAndDropSupport)
{
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(peer, window, &hint));
    EXPECT_STREQ(hint.res_class, "TestClass");
    // The class hint's strings are Xlib allocations and must be freed.
    XFree(hint.res_name);
    XFree(hint.res_class);

    Atom type = 0;
    int format = 0;
    // WM_NAME holds the Latin-1 title as STRING, and _NET_WM_NAME holds the UTF-8 one.
    EXPECT_EQ(property(window, "WM_NAME", &type, &format), "Zo\xEB window");
    EXPECT_EQ(type, XA_STRING);
    EXPECT_EQ(property(window, "_NET_WM_NAME", &type), "Zoë window");
    EXPECT_EQ(type, XInternAtom(peer, "UTF8_STRING", False));

    std::string motif = property(window, "_MOTIF_WM_HINTS");
    // Five longs, since Xlib returns this format-32 property as longs.
    ASSERT_EQ(motif.size(), 5 * sizeof(long));
    const long* hints = reinterpret_cast<const long*>(motif.data());
    EXPECT_TRUE(hints[0] & 2); // decorations field given...
    EXPECT_EQ(hints[2], 0);    // ...and none wanted

    std::string aware = property(window, "XdndAware", &type);
    ASSERT_EQ(aware.size(), sizeof(long));
    EXPECT_EQ(type, XA_ATOM);
    EXPECT_EQ(*reinterpret_cast<const long*>(aware.data()), 5);
}

TEST_F(NativeWindowTest, IsVisibleWhereAndAsLargeAsAsked)
{
    // A window partly off screen and larger than asked elsewhere must still get exactly the
    // position and size given.
    NativeWindowHandle offScreen = createNativeWindow("TestClass", "off", -100, -50, 1500, 1200);
    struct Case {
        NativeWindowHandle w;
        int x, y, width, height;
    } cases[] = {{window, 10, 20, 300, 200}, {offScreen, -100, -50, 1500, 1200}};
    for (const Case& c : cases) {
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(peer, c.w, &attributes));
        EXPECT_EQ(attributes.map_state, IsViewable);
        EXPECT_EQ(attributes.width, c.width);
        EXPECT_EQ(attributes.height, c.height);
        int x = 0, y = 0;
        Window child = 0;
        // Translates the window's origin to root coordinates, which gives its position as the
        // server sees it.
        XTranslateCoordinates(peer, c.w, DefaultRootWindow(peer), 0, 0, &x, &y, &child);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    destroyNativeWindow(offScreen);
}

TEST_F(NativeWindowTest, ScreenSizeIsTheDisplays)
{
    ScreenSize size = screenSize();
    EXPECT_EQ(size.width, DisplayWidth(peer, DefaultScreen(peer)));
    EXPECT_EQ(size.height, DisplayHeight(peer, DefaultScreen(peer)));
}

TEST_F(NativeWindowTest, UnknownClassMakesNoWindow)
{
    EXPECT_EQ(createNativeWindow("NoSuchClass", "x", 0, 0, 10, 10), 0u);
}

TEST_F(NativeWindowTest, FoundByClassAndEitherTitle)
{
    // Each finder matches only its own title property, and neither folds ë to e.
    EXPECT_EQ(findWindowByTitle("TestClass", "Zo\xEB window"), window);
    EXPECT_EQ(findWindowByUtf8Title("TestClass", "Zoë window"), window);
    EXPECT_EQ(findWindowByTitle("TestClass", "Zoë window"), 0u);
    EXPECT_EQ(findWindowByTitle("OtherClass", "Zo\xEB window"), 0u);
    EXPECT_EQ(findWindowByUtf8Title("TestClass", "Zoe window"), 0u);

    // Of two alike, the one on top.
    NativeWindowHandle above = createNativeWindow("TestClass", "Zoë window", 0, 0, 50, 50);
    EXPECT_EQ(findWindowByUtf8Title("TestClass", "Zoë window"), above);
    destroyNativeWindow(above);
    EXPECT_EQ(findWindowByUtf8Title("TestClass", "Zoë window"), window);
}

TEST_F(NativeWindowTest, DestroyedWindowIsGoneAndCannotBeFound)
{
    NativeWindowHandle gone = createNativeWindow("TestClass", "gone", 0, 0, 50, 50);
    destroyNativeWindow(gone);
    destroyNativeWindow(gone); // a second time does nothing
    destroyNativeWindow(0);
    XWindowAttributes attributes{};
    // The server no longer knows the window; a second destroy and a destroy of 0 did nothing.
    EXPECT_FALSE(XGetWindowAttributes(peer, gone, &attributes));
    EXPECT_EQ(findWindowByTitle("TestClass", "gone"), 0u);
    pumpNativeMessages();
}

TEST_F(NativeWindowTest, BroughtToFrontAboveAnotherClientsWindow)
{
    // The peer's window is mapped raised, so it starts above the layer's window.
    Window cover = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 400, 400, 0, 0, 0);
    XMapRaised(peer, cover);
    XSync(peer, False);
    auto stackingIndex = [&](Window w) { return testing_tools::stackingIndex(peer, w); };
    ASSERT_GT(stackingIndex(cover), stackingIndex(window));

    EXPECT_TRUE(bringWindowToFront(window));
    XSync(peer, False);
    EXPECT_GT(stackingIndex(window), stackingIndex(cover));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(peer, &focus, &revert);
    // Bringing a window to the front also gives it the input focus.
    EXPECT_EQ(focus, window);
    XDestroyWindow(peer, cover);
}

TEST_F(NativeWindowTest, NothingToBringToFrontWhenTheWindowIsGone)
{
    NativeWindowHandle gone = createNativeWindow("TestClass", "gone", 0, 0, 10, 10);
    destroyNativeWindow(gone);
    // A destroyed window and 0 both report false.
    EXPECT_FALSE(bringWindowToFront(gone));
    EXPECT_FALSE(bringWindowToFront(0));
}

TEST_F(NativeWindowTest, WindowDestroyedUnderSfmlDoesNotEndTheProcess)
{
    // SFML's own connection still sends requests for the window after it is gone; Xlib's
    // default handler would end the process on the BadWindow errors that follow.
    for (int round = 0; round < 3; ++round) {
        NativeWindowHandle w = createNativeWindow("TestClass", "short-lived", 0, 0, 64, 64);
        // sf::Window adopts the native handle; the three rounds show the process survives each
        // time, not just once.
        sf::Window adopted(w);
        destroyNativeWindow(w);
        adopted.setSize(sf::Vector2u(80, 80));
        adopted.setPosition(sf::Vector2i(5, 5));
        adopted.display();
        sf::Event event;
        while (adopted.pollEvent(event)) {
        }
        adopted.close();
        pumpNativeMessages();
    }
    // Still here, and the layer still works.
    EXPECT_EQ(findWindowByUtf8Title("TestClass", "Zoë window"), window);
}

std::string hostName()
{
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even if it is
    // cut short.
    gethostname(name, sizeof name - 1);
    return name;
}

std::string upper(std::string text)
{
    // Goes through unsigned char, because toupper is undefined for negative char values such as
    // UTF-8 bytes.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct DropCase {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> names;
    // Nonzero when the source reports the drop as refused.
    int sourceStatus; // 0: the drop was taken
};

TEST_F(NativeWindowTest, DroppedNamesReachTheProcedureInOrder)
{
    // The list cases skip comments, empty lines, other hosts, non-file schemes other than http,
    // and any line whose escape decodes to a zero byte. They accept file:/ with one slash and lone
    // CR line ends, decode UTF-8 escapes, and keep a malformed escape such as %2 as written. A
    // hostname followed directly by "x/" is a different host.
    const std::vector<DropCase> cases = {
        {"three files, one with spaces, one not ASCII",
         {"/tmp/a.wav", "/tmp/with space.flac", "/tmp/Zoë – ünï.mp3"},
         {"/tmp/a.wav", "/tmp/with space.flac", "/tmp/Zoë – ünï.mp3"},
         0},
        {"comments, hosts, bare line ends, escapes, URLs and other schemes",
         {"--raw", "# a comment\r\nfile:///x/one.wav\r\nfile://localhost/x/two%20words.ogg\r\n"
                   "file://otherhost/x/three.mp3\r\nfile:/x/four.flac\n"
                   "http://127.0.0.1:8000/stream\r\nftp://h/skipped.mp3\r\n"
                   "file:///x/zero%00byte.wav\r\n\r\nfile:///x/%C3%A9t%C3%A9%2.wav"},
         {"/x/one.wav", "/x/two words.ogg", "/x/four.flac", "http://127.0.0.1:8000/stream",
          "/x/été%2.wav"},
         0},
        {"lines ended by a lone CR",
         {"--raw", "file:///x/one.wav\rfile:///x/two.wav\r\rfile:///x/three.wav\r"},
         {"/x/one.wav", "/x/two.wav", "/x/three.wav"},
         0},
        {"hosts: this machine by name in any case, localhost, others skipped",
         {"--raw", "file://" + upper(hostName()) +
                       "/x/mine.wav\r\nfile://LocalHost/x/local.wav\r\n" + "file://" + hostName() +
                       "x/theirs.wav\r\nfile://other/x/other.wav\r\n"},
         {"/x/mine.wav", "/x/local.wav"},
         0},
        {"types offered through the type list", {"--type-list", "/tmp/b.wav"}, {"/tmp/b.wav"}, 0},
        {"list sent in small pieces",
         {"--incr", "7", "/tmp/first file.wav", "/tmp/second.wav"},
         {"/tmp/first file.wav", "/tmp/second.wav"},
         0},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.what);
        received = Received{};
        // Every case delivers exactly one drop, whose names must match in order.
        EXPECT_EQ(drop(c.arguments), c.sourceStatus);
        ASSERT_EQ(received.drops.size(), 1u);
        EXPECT_EQ(received.drops[0], c.names);
    }
}

// A zero byte inside a line would cut the name short where the program opens it: the line is
// skipped, as one with an escaped zero byte is. Zero bytes ending a line or the list are
// dropped.
TEST_F(NativeWindowTest, DroppedLineHoldingAZeroByteIsSkipped)
{
    // The list goes through a file because a program argument cannot carry zero bytes.
    char folder[] = "/tmp/sondrel-drop-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string list = std::string(folder) + "/list";
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes that a plain literal would end at.
    const std::string bytes = "file:///x/plain.mp3\0.evil\r\nfile:///x/kept.mp3\r\n"s +
                              "file:///x/ended.mp3\0\r\nfile:///x/last.mp3\0"s;
    std::FILE* file = std::fopen(list.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    EXPECT_EQ(drop({"--raw-file", list}), 0);
    ASSERT_EQ(received.drops.size(), 1u);
    EXPECT_EQ(received.drops[0],
              (std::vector<std::string>{"/x/kept.mp3", "/x/ended.mp3", "/x/last.mp3"}));
    std::remove(list.c_str());
    rmdir(folder);
}

TEST_F(NativeWindowTest, DropOfManyNamesArrivesWholeAndAnOversizedOneIsRefused)
{
    // 20,000 names (about 0.4 MB) come in pieces and arrive whole.
    EXPECT_EQ(drop({"--incr", "65536", "--repeat", "20000", "/tmp/some file.wav"}), 0);
    ASSERT_EQ(received.drops.size(), 1u);
    EXPECT_EQ(received.drops[0].size(), 20000u);
    EXPECT_EQ(received.drops[0].back(), "/tmp/some file.wav");

    // 18 MB of names is more than a drop may hold: refused, nothing delivered.
    received = Received{};
    // The source exits with 1, and the procedure is never called.
    EXPECT_EQ(drop({"--incr", "262144", "--repeat", "1200000", "/tmp/x"}), 1);
    EXPECT_TRUE(received.drops.empty());
}

TEST_F(NativeWindowTest, DropWithoutNamesIsReportedAsNotTaken)
{
    // A list with only a comment still reaches the procedure, empty, and its 0 makes the source
    // report the drop as not taken.
    EXPECT_EQ(drop({"--raw", "# nothing but a comment\r\n"}), 1);
    ASSERT_EQ(received.drops.size(), 1u);
    EXPECT_TRUE(received.drops[0].empty());
}

TEST_F(NativeWindowTest, DropOfSomethingElseThanFilesIsDeclined)
{
    // An offer without a file list is declined before the procedure sees anything.
    EXPECT_EQ(drop({"--no-uri-list", "/tmp/a.wav"}), 1);
    EXPECT_TRUE(received.drops.empty());
}

TEST_F(NativeWindowTest, HandOffDeliversTheBytesExactlyBeforeTheSenderGoesOn)
{
    struct Case {
        const char* sent;
        std::string bytes;
    } cases[] = {
        {"a.mp3;b.flac;\\0", std::string("a.mp3;b.flac;\0", 14)},
        {"no terminator", "no terminator"},
        {"", ""},
        {"x;\\0after;", std::string("x;\0after;", 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        received = Received{};
        ChildProcess sender;
        // 7 must come back as the hand-off's dwData.
        ASSERT_TRUE(sender.start({HANDOFF_SEND, std::to_string(window), "7", "5000", c.sent}, {},
                                 "/", "/dev/null", "/dev/null"));
        // Pumping while the sender runs lets it finish; it exits with 0 only after its bytes were
        // taken.
        EXPECT_EQ(pumpWhileRunning(sender), 0);
        ASSERT_EQ(received.handOffs.size(), 1u);
        EXPECT_EQ(received.handOffs[0], c.bytes);
        EXPECT_EQ(received.handOffValues[0], 7u);
    }
}

TEST_F(NativeWindowTest, SenderGivesUpWhenNobodyTakesIt)
{
    ChildProcess sender;
    ASSERT_TRUE(sender.start({HANDOFF_SEND, std::to_string(window), "0", "300", "late;\\0"}, {},
                             "/", "/dev/null", "/dev/null"));
    // Nothing pumps, so the window never takes the payload and the sender exits with 1 within 5 s.
    EXPECT_EQ(sender.wait(5000), 1);
    // The payload was withdrawn: a late pump finds nothing to deliver.
    pumpNativeMessages();
    EXPECT_TRUE(received.handOffs.empty());
}

TEST_F(NativeWindowTest, SenderRefusesOversizedPayloadsAndMissingWindows)
{
    std::string big(maxHandOffBytes + 1, 'x');
    auto start = std::chrono::steady_clock::now();
    // One byte over maxHandOffBytes is refused by the sender itself, as are a destroyed window and
    // 0, all within 2 s.
    EXPECT_FALSE(sendHandOff(window, 0, big.data(), std::uint32_t(big.size())));
    NativeWindowHandle gone = createNativeWindow("TestClass", "gone", 0, 0, 10, 10);
    destroyNativeWindow(gone);
    EXPECT_FALSE(sendHandOff(gone, 0, "a;", 2));
    EXPECT_FALSE(sendHandOff(0, 0, "a;", 2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    pumpNativeMessages();
    EXPECT_TRUE(received.handOffs.empty());
}

TEST_F(NativeWindowTest, ReceiverIgnoresPayloadsThatAreNotBoundedBytes)
{
    // Builds a hand-off by hand: a property on a peer window, named by a client message sent to
    // the layer's window. Even when the receiver refuses a payload, it must delete the property so
    // the sender stops waiting.
    Atom handOff = XInternAtom(peer, "_SONDREL_HANDOFF", False);
    struct Case {
        const char* what;
        Atom type;
        int format;
        std::size_t size;
    } cases[] = {
        {"32-bit data", handOff, 32, 4},
        {"another type", XA_STRING, 8, 4},
        {"larger than the bound", handOff, 8, maxHandOffBytes + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window sender = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
        // Format-32 data is passed to Xlib as longs, while the count given is in items.
        std::vector<unsigned char> data(c.size * (c.format == 32 ? sizeof(long) : 1), 'a');
        XChangeProperty(peer, sender, handOff, c.type, c.format, PropModeReplace, data.data(),
                        int(c.size));
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = handOff;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(sender);
        e.xclient.data.l[1] = long(handOff);
        XSendEvent(peer, window, False, NoEventMask, &e);
        XSync(peer, False);
        bool released = testing_tools::waitUntil(
            [&] {
                pumpNativeMessages();
                return property(sender, "_SONDREL_HANDOFF").empty();
            },
            3000);
        EXPECT_TRUE(released); // the sender is not left waiting
        EXPECT_TRUE(received.handOffs.empty());
        XDestroyWindow(peer, sender);
    }
}

TEST_F(NativeWindowTest, WindowManagersCloseRequestBecomesSfmlsClosedEvent)
{
    // SFML adopts the window, and the close request reaches SFML as a Closed event only once the
    // layer's pump has passed it on.
    sf::Window adopted(window);
    // A window manager sends it to the window's creator, which is the layer's connection.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(peer, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(peer, window, False, NoEventMask, &e);
    XSync(peer, False);
    bool closed = testing_tools::waitUntil(
        [&] {
            pumpNativeMessages();
            sf::Event event;
            while (adopted.pollEvent(event))
                if (event.type == sf::Event::Closed)
                    return true;
            return false;
        },
        3000);
    EXPECT_TRUE(closed);
    adopted.close();
}

} // namespace
