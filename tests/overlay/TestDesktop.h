// Test helper: one X client that plays the rest of a desktop around sondrel and veilor: plain
// windows of its own, a window manager or compositor started for the test, a root background
// of a known colour, and reads of properties, stacking and screen pixels.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct ScreenRect {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    bool operator==(const ScreenRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

class TestDesktop
{
public:
    /// Connects to $DISPLAY; display() is null when that failed.
    TestDesktop();
    /// Stops the programs it started, removes its root background and its windows.
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    Display* display() const { return d; }
    Atom atom(const char* name) const;

    /// A mapped top-level window (or a child of `parent`) filled with `colour`.
    Window createWindow(int x, int y, unsigned width, unsigned height, Rgb colour,
                        Window parent = None);
    void setClass(Window w, const std::string& name, const std::string& cls);
    void setText(Window w, const char* property, const char* type, const std::string& text);
    void destroyWindow(Window w);
    /// Waits (bounded) until the window is viewable.
    bool waitViewable(Window w);

    /// The 32-bit items of a property; empty when it is missing or of another type.
    std::vector<unsigned long> property32(Window w, const char* property, Atom type) const;
    bool hasProperty(Window w, const char* property) const;
    /// The names of the atoms in the window's _NET_WM_STATE.
    std::vector<std::string> states(Window w) const;
    /// The window's place on the screen and its size.
    ScreenRect geometry(Window w) const;
    Window parentOf(Window w) const;
    Window focus() const;
    /// The root's child that holds w; its index among the root's children, bottom first.
    Window topLevelOf(Window w) const;
    long stackingIndex(Window w) const;

    /// Starts a program for the test (ended with the test, or with this process), with HOME
    /// set to a folder of its own; false when it could not be started.
    bool startProgram(const std::vector<std::string>& argv);
    /// Waits (bounded) for a live EWMH window manager / a compositing manager on screen 0.
    bool waitForWindowManager() const;
    bool waitForCompositor() const;
    /// Ends the programs started so far (politely first), waiting for each.
    void stopPrograms();

    /// Paints the root with one colour through a root pixmap named by _XROOTPMAP_ID, the way
    /// desktop background setters do, so that compositors draw it too.
    void setRootColour(Rgb colour);
    /// The colour shown on the screen at (x, y).
    Rgb pixel(int x, int y) const;

private:
    unsigned long toPixel(Rgb colour) const;

    Display* d = nullptr;
    std::vector<Window> windows;
    std::vector<pid_t> programs;
    Pixmap rootPixmap = None;
    std::string home;
};
