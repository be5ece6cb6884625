// Native windows as the main window and the start-up use them: creation, messages, look-up,
// bringing to front and the hand-off of names between two copies of the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A native top-level window; the same value SFML takes as sf::WindowHandle. 0 is no window.
using NativeWindowHandle = unsigned long;

/// One message the layer delivers to a window's procedure.
struct WindowMessage {
    enum Kind { FilesDropped, HandOff };
    Kind kind = FilesDropped;
    /// FilesDropped: the dropped names, UTF-8 paths (or http/https URLs) in the order the
    /// source listed them. Valid only during the call.
    const std::vector<std::string>* files = nullptr;
    /// HandOff: the sender's value and payload bytes, exactly as sent (cbData bytes at lpData,
    /// not necessarily zero-terminated). Valid only during the call.
    std::uintptr_t dwData = 0;
    std::uint32_t cbData = 0;
    const unsigned char* lpData = nullptr;
};

/// A window procedure: handles one message for the window and returns the message's result.
/// For FilesDropped a non-zero result tells the drop source that the names were taken.
using WindowProcedure = long (*)(NativeWindowHandle window, const WindowMessage& message);

/// What happens to a message no procedure handles: nothing; the result is 0.
long defaultWindowProcedure(NativeWindowHandle window, const WindowMessage& message);

/// Remembers the procedure of the windows that createNativeWindow makes with className.
/// Registering a class again replaces its procedure for windows created afterwards.
void registerNativeWindowClass(const std::string& className, WindowProcedure procedure);

/// Whether the display named by DISPLAY can be reached (the layer then keeps its connection).
/// Without one nothing of the window system works, and SFML would end the process at its
/// first window or texture.
bool displayAvailable();

struct ScreenSize {
    int width = 0;
    int height = 0;
};

/// Size of the default screen in pixels; (0, 0) when no display can be opened.
ScreenSize screenSize();

/// Creates a visible top-level window without decorations at (x, y) (negative values place
/// it partly off screen), width x height pixels, that accepts dropped files. Its class is
/// className, its title is given as UTF-8 and published both as the 8-bit title (characters
/// outside Latin-1 become '?') and as the UTF-8 title. Messages for it go to the procedure
/// registered for className. Returns 0 when no display can be opened or the class is unknown.
/// The window lives on the layer's own display connection; SFML may adopt it.
NativeWindowHandle createNativeWindow(const std::string& className, const std::string& title, int x,
                                      int y, unsigned width, unsigned height);

/// Destroys a window made by createNativeWindow. Does nothing for 0 or an unknown window.
void destroyNativeWindow(NativeWindowHandle window);

/// Delivers every pending message of this process's windows to their procedures and returns
/// without waiting. Main thread only; the procedures run inside this call.
void pumpNativeMessages();

/// The topmost top-level window of class className whose 8-bit title is title; 0 if none.
NativeWindowHandle findWindowByTitle(const std::string& className, const std::string& title);

/// As findWindowByTitle, comparing the UTF-8 title instead.
NativeWindowHandle findWindowByUtf8Title(const std::string& className, const std::string& title);

/// Raises the window and gives it the focus (through the window manager when one runs).
/// False when there is no display or the window is gone.
bool bringWindowToFront(NativeWindowHandle window);

/// Largest hand-off payload, in bytes. Larger ones are refused by senders and ignored by
/// receivers.
constexpr std::uint32_t maxHandOffBytes = 1u << 20;

/// Delivers a HandOff message (dwData and the size bytes at data) to the window, whichever
/// process owns it, and waits until that window's procedure has handled it: true then.
/// Gives up after timeoutMs (withdrawing the payload) and returns false, as it does for a
/// payload above maxHandOffBytes, a missing display or a window that is gone.
bool sendHandOff(NativeWindowHandle window, std::uintptr_t dwData, const void* data,
                 std::uint32_t size, unsigned timeoutMs = 5000);
