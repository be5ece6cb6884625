/*
 * Checks the native window wrapper against a live X display. SetUp loads the font, registers the
 * window class and then opens peer, a separate connection through which placeOf and pixel read the
 * window's place and colours back. Each test builds a KVWindow and checks its entry under its
 * handle, its starting fields and layout, what SFML draws into it, where it lands on the screen,
 * and how windowProc turns drop and hand-off messages into droppedFiles. SmallScreenTest repeats
 * the setup on a second display.
 */
#include "ui/KVWindow.h"

#include <gtest/gtest.h>

#include "../tools/ChildProcess.h"
#include "ui/GlobalFont.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace
{

const sf::ContextSettings context(0, 0, 0, 2, 0);

class KVWindowTest : public ::testing::Test
{
protected:
    // A connection of the test's own, used only to query the server; it stays null if SetUp stops
    // before opening it, which is why TearDown checks it.
    Display* peer = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(loadGlobalFont());
        registerWindowClass();
        // The layer's connection first, so that its error handler is in place.
        ASSERT_GT(screenSize().width, 0);
        // With a null name Xlib reads DISPLAY, so the setenv in SmallScreenTest sends this
        // connection to the small display as well.
        peer = XOpenDisplay(nullptr);
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override
    {
        if (peer)
            XCloseDisplay(peer);
    }

    // Maps the window's own origin (0, 0) into root-window coordinates, giving its top-left corner
    // on the screen; x and y start at 0, so a failed call reads as the screen's corner.
    sf::Vector2i placeOf(sf::WindowHandle w)
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(peer, w, DefaultRootWindow(peer), 0, 0, &x, &y, &child);
        return {x, y};
    }

    // The colour on the screen at a pixel of the window.
    sf::Color pixel(sf::WindowHandle w, int x, int y)
    {
        XImage* image = XGetImage(peer, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return sf::Color::Transparent;
        unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        // Red comes from bits 16..23, green from 8..15 and blue from 0..7 of the pixel value, and
        // the result is opaque, so the comparisons presume that layout of the visual.
        return sf::Color((value >> 16) & 255, (value >> 8) & 255, value & 255);
    }
};

TEST_F(KVWindowTest, BuildsTheWindowAsTheProgramExpectsIt)
{
    KVWindow window(sf::VideoMode(775, 460, 32), "sondrel", context);
    ASSERT_TRUE(window.isOpen());
    sf::WindowHandle handle = window.getSystemHandle();
    ASSERT_EQ(KVWindow::windows.count(handle), 1u);
    EXPECT_EQ(KVWindow::windows[handle], &window);

    EXPECT_EQ(window.getSize(), sf::Vector2u(775, 460));
    EXPECT_EQ(window.topMargin, 40);
    EXPECT_EQ(window.bottomMargin, 20);
    EXPECT_EQ(window.rightMargin, 20);
    EXPECT_EQ(window.leftMargin, 20);
    // The content area is the size less the margins: 775 - 20 - 20 = 735 wide and 460 - 40 - 20 =
    // 400 high.
    EXPECT_EQ(window.contentWidth, 735);
    EXPECT_EQ(window.contentHeight, 400);
    EXPECT_FALSE(window.moving);
    EXPECT_FALSE(window.resizing);
    EXPECT_EQ(window.closeRequested, 0);
    EXPECT_EQ(window.pressMousePosition, sf::Vector2i(0, 0));
    EXPECT_EQ(window.pressWindowPosition, sf::Vector2i(0, 0));
    EXPECT_EQ(window.pressWindowSize, sf::Vector2u(0, 0));

    // Close button: 40 x 20, "X", acting on closeRequested by setting it.
    EXPECT_EQ(window.closeButton.background.getSize(), sf::Vector2f(40, 20));
    EXPECT_EQ(window.closeButton.label.getString(), "X");
    EXPECT_EQ(window.closeButton.target, &window.closeRequested);
    EXPECT_EQ(window.closeButton.mode, 3);
    EXPECT_EQ(window.closeButton.background.getOutlineThickness(), 0);
    EXPECT_EQ(window.closeButton.pressedColor, sf::Color(142, 42, 42, 255));
    EXPECT_EQ(window.closeButton.idleColor, sf::Color(100, 42, 42, 255));
    EXPECT_EQ(window.closeButton.background.getFillColor(), sf::Color(100, 42, 42, 255));
    ASSERT_EQ(window.windowCatchers.size(), 1u);
    EXPECT_EQ(window.windowCatchers[0], &window.closeButton);

    ASSERT_EQ(window.grip.getPointCount(), 3u);
    EXPECT_EQ(window.grip.getPoint(0), sf::Vector2f(15, 0));
    EXPECT_EQ(window.grip.getPoint(1), sf::Vector2f(15, 15));
    EXPECT_EQ(window.grip.getPoint(2), sf::Vector2f(0, 15));
    EXPECT_EQ(window.grip.getFillColor(), sf::Color(75, 75, 75, 255));

    EXPECT_EQ(window.title.getString(), "sondrel");
    EXPECT_EQ(window.title.getFont(), &globalFont);
    EXPECT_EQ(window.title.getCharacterSize(), 11u);

    EXPECT_EQ(window.grabbed, nullptr);
    EXPECT_EQ(window.grabbedInterface, nullptr);
    EXPECT_TRUE(window.interfaces.empty());
    EXPECT_TRUE(window.droppedFiles.empty());
    EXPECT_EQ(window.background.getTexture(), nullptr);
    EXPECT_EQ(window.backgroundMarginX, 0);
    EXPECT_EQ(window.backgroundMarginY, 0);

    // The layout of the empty window placed the title, grip and close button.
    EXPECT_EQ(window.title.getPosition(), sf::Vector2f(20, 5));
    // The grip sits at the size less the right and bottom margins, (775 - 20, 460 - 20), so its
    // 15-pixel triangle spans x 755..770 and y 440..455; the 40-wide close button at x 730 also
    // ends at 770.
    EXPECT_EQ(window.grip.getPosition(), sf::Vector2f(755, 440));
    EXPECT_EQ(window.closeButton.getPosition(), sf::Vector2f(730, 5));

    // Found by the names a second copy and the overlay tool look for.
    EXPECT_EQ(findWindowByTitle("DERuv98", "sondrel"), handle);
    EXPECT_EQ(findWindowByUtf8Title("DERuv98", "sondrel"), handle);
    // Centred on the 1280 x 1024 screen.
    EXPECT_EQ(placeOf(handle), sf::Vector2i((1280 - 775) / 2, (1024 - 460) / 2));
}

TEST_F(KVWindowTest, SfmlDrawsIntoTheWindow)
{
    KVWindow window(sf::VideoMode(775, 460, 32), "sondrel", context);
    ASSERT_TRUE(window.isOpen());
    window.clear(sf::Color(42, 42, 42, 255));
    window.drawAll();
    window.display();
    XSync(peer, False);
    sf::WindowHandle handle = window.getSystemHandle();
    // (300, 200) lies clear of the title, the close button (x 730..770, y 5..25) and the grip, so
    // it shows the clear colour; the grip check below falls at local (13, 13), where 13 + 13
    // exceeds 15, inside the triangle.
    EXPECT_EQ(pixel(handle, 300, 200), sf::Color(42, 42, 42));
    // The close button's face, between its left edge and its label.
    EXPECT_EQ(pixel(handle, 738, 12), sf::Color(100, 42, 42));
    // Inside the grip's triangle, near its right angle.
    EXPECT_EQ(pixel(handle, 768, 453), sf::Color(75, 75, 75));
}

// On the 800 x 600 screen. The layer keeps the connection it opened first, so this runs in a
// process of its own (as CTest runs every test).
class SmallScreenTest : public KVWindowTest
{
protected:
    void SetUp() override
    {
        // DISPLAY is set before the base SetUp, so that peer, and the layer too if this is its
        // first connection in the process, go to the small display.
        setenv("DISPLAY", std::getenv("SONDREL_SMALL_DISPLAY"), 1);
        KVWindowTest::SetUp();
        // screenSize reports the display the layer first joined, so any width but 800 means an
        // earlier connection, and the test is skipped instead of failed.
        if (screenSize().width != 800)
            GTEST_SKIP() << "the window layer is already connected to another display";
    }
};

TEST_F(SmallScreenTest, WindowLargerThanTheScreenStartsAboveAndLeftOfIt)
{
    ASSERT_EQ(screenSize().height, 600);
    KVWindow window(sf::VideoMode(1000, 800, 32), "sondrel", context);
    ASSERT_TRUE(window.isOpen());
    // The centring holds for a window larger than the screen: (800 - 1000) / 2 = -100 and (600 -
    // 800) / 2 = -100, and the size is not shrunk to fit.
    EXPECT_EQ(placeOf(window.getSystemHandle()), sf::Vector2i(-100, -100));
    EXPECT_EQ(window.getSize(), sf::Vector2u(1000, 800));
}

TEST_F(KVWindowTest, DroppedNamesAreQueuedInOrder)
{
    KVWindow window(sf::VideoMode(775, 460, 32), "sondrel", context);
    ASSERT_TRUE(window.isOpen());
    testing_tools::ChildProcess source;
    ASSERT_TRUE(source.start({XDND_DROP, std::to_string(window.getSystemHandle()), "/m/one.wav",
                              "/m/two words.flac", "/m/trois é.mp3"},
                             {}, "/", "/dev/null", "/dev/null"));
    int status = -1;
    // Native messages are pumped inside the wait so the window can answer the drop while the
    // source runs; wait(0) gives -1 until the child has ended.
    testing_tools::waitUntil(
        [&] {
            pumpNativeMessages();
            status = source.wait(0);
            return status != -1;
        },
        10000);
    EXPECT_EQ(status, 0); // the source was told that the drop was taken
    EXPECT_EQ(window.droppedFiles,
              (std::deque<std::string>{"/m/one.wav", "/m/two words.flac", "/m/trois é.mp3"}));
}

WindowMessage dropOf(const std::vector<std::string>& names)
{
    WindowMessage message;
    message.kind = WindowMessage::FilesDropped;
    message.files = &names;
    return message;
}

// lpData points into bytes, which must outlive the call; cbData is passed on its own so a case can
// claim fewer bytes than the string holds.
WindowMessage handOffOf(const std::string& bytes, std::uint32_t cbData)
{
    WindowMessage message;
    message.kind = WindowMessage::HandOff;
    message.cbData = cbData;
    message.lpData = reinterpret_cast<const unsigned char*>(bytes.data());
    return message;
}

TEST_F(KVWindowTest, ProcedureQueuesDroppedNames)
{
    KVWindow window(sf::VideoMode(775, 460, 32), "sondrel", context);
    sf::WindowHandle handle = window.getSystemHandle();
    std::vector<std::string> none, three{"a.wav", "b.flac", "c.mp3"};
    // An empty list returns 0 and queues nothing; a non-empty one returns 1 and appends every
    // name.
    EXPECT_EQ(windowProc(handle, dropOf(none)), 0);
    EXPECT_TRUE(window.droppedFiles.empty());
    EXPECT_EQ(windowProc(handle, dropOf(three)), 1);
    EXPECT_EQ(window.droppedFiles, (std::deque<std::string>{"a.wav", "b.flac", "c.mp3"}));
}

TEST_F(KVWindowTest, ProcedureSplitsHandedOverNames)
{
    // The cases fix the splitting rules: the data ends at the first zero byte or after cbData
    // bytes, whichever comes first; each ';' ends a name, an empty one included; text after the
    // last ';' is dropped. cbData counts bytes, so the UTF-8 case needs 18, as é and ü take two
    // each.
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t cbData;
        std::deque<std::string> names;
    } cases[] = {
        {"two names, each ended", std::string("a.mp3;b.flac;\0", 14), 14, {"a.mp3", "b.flac"}},
        {"the last name not ended", std::string("a.mp3;b.flac\0", 13), 13, {"a.mp3"}},
        {"two separators in a row", std::string("a;;b;\0", 6), 6, {"a", "", "b"}},
        {"bytes after the zero", std::string("a;\0b;", 5), 5, {"a"}},
        {"no zero: cbData ends it", "a;b;c;", 4, {"a", "b"}},
        {"nothing", "x;", 0, {}},
        {"one name with spaces and UTF-8", "/home/é t/ü.wav;", 18, {"/home/é t/ü.wav"}},
    };
    KVWindow window(sf::VideoMode(775, 460, 32), "sondrel", context);
    sf::WindowHandle handle = window.getSystemHandle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.droppedFiles.clear();
        EXPECT_EQ(windowProc(handle, handOffOf(c.bytes, c.cbData)), 1);
        EXPECT_EQ(window.droppedFiles, c.names);
    }
}

TEST_F(KVWindowTest, MessagesForOtherWindowsGoToTheDefault)
{
    KVWindow window(sf::VideoMode(775, 460, 32), "sondrel", context);
    std::vector<std::string> names{"a.wav"};
    std::string bytes("a;\0", 3);
    // 12345 is not a registered handle, so both kinds of message return 0 and nothing reaches the
    // window's queue.
    EXPECT_EQ(windowProc(12345, dropOf(names)), 0);
    EXPECT_EQ(windowProc(12345, handOffOf(bytes, 3)), 0);
    EXPECT_TRUE(window.droppedFiles.empty());
}

TEST_F(KVWindowTest, DestroyedObjectLeavesTheNativeWindowAndForgetsIt)
{
    auto window = std::make_unique<KVWindow>(sf::VideoMode(775, 460, 32), "sondrel", context);
    sf::WindowHandle handle = window->getSystemHandle();
    // Destroying the object removes its entry from windows, yet the X window still exists, as
    // XGetWindowAttributes shows, and windowProc then treats the handle as unknown.
    window.reset();
    EXPECT_EQ(KVWindow::windows.count(handle), 0u);
    XWindowAttributes attributes{};
    EXPECT_TRUE(XGetWindowAttributes(peer, handle, &attributes));
    std::vector<std::string> names{"late.wav"};
    EXPECT_EQ(windowProc(handle, dropOf(names)), 0);
    destroyNativeWindow(handle);
}

} // namespace
