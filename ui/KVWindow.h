// The one window of sondrel: a frameless native window drawn by SFML, with its own title,
// close button and resize grip, and the queue of names dropped on it or handed over to it.
#pragma once

#include <SFML/Graphics.hpp>

#include "platform/window/NativeWindow.h"
#include "ui/Button.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

class Interface;
class MouseCatcher;

class KVWindow : public sf::RenderWindow
{
public:
    float topMargin;     ///< title row and close button
    float bottomMargin;  ///< grip zone
    float rightMargin;   ///< grip zone
    float leftMargin;    ///< the title starts here
    float contentWidth;  ///< window width less the left and right margins
    float contentHeight; ///< window height less the top and bottom margins
    /// The content area as fractions of the window size: left, top, width, height.
    sf::FloatRect contentViewport;
    bool moving;   ///< a window drag is under way
    bool resizing; ///< a grip resize is under way
    /// Target of the close button; 1 asks for the window to close.
    int closeRequested;
    /// Window position on the screen at the last left press, renewed after every drag step.
    sf::Vector2i pressWindowPosition;
    /// Mouse position in window pixels at the last left press.
    sf::Vector2i pressMousePosition;
    /// Window size at the last left press.
    sf::Vector2u pressWindowSize;
    Button closeButton;
    sf::ConvexShape grip;
    sf::Text title;
    /// Panel whose catcher holds the current press; null for a window-level catcher.
    Interface* grabbedInterface;
    /// Panels, stacked top to bottom in this order; not owned.
    std::vector<Interface*> interfaces;
    /// Catcher that holds the current left press; not owned.
    MouseCatcher* grabbed;
    /// Window-level catchers (the close button); not owned.
    std::vector<MouseCatcher*> windowCatchers;
    /// View of the whole window, for background, title, grip and window catchers.
    sf::View defaultView;
    /// Optional background picture; without a texture it draws nothing.
    sf::Sprite background;
    sf::Texture backgroundTexture;
    int backgroundMarginX;
    int backgroundMarginY;
    /// Names dropped on the window or handed over by a second copy, oldest first. Filled by
    /// windowProc during pumpNativeMessages and drained by the frame loop, both on the main
    /// thread.
    std::deque<std::string> droppedFiles;

    /// Every window object by its native handle. The constructor adds the entry; closing the
    /// window through its Closed event, or destroying the object, removes it.
    static std::map<sf::WindowHandle, KVWindow*> windows;

    /// Creates the native window of class "DERuv98" centred on the screen, mode's width x
    /// height (its bits per pixel are ignored), shows it and hands it to SFML with settings.
    /// registerWindowClass must have run. Uses globalFont for the title.
    KVWindow(sf::VideoMode mode, const sf::String& title, const sf::ContextSettings& settings);
    /// Leaves the native window alone (it stays on the screen until the process ends) and
    /// removes this object's entry from windows.
    ~KVWindow() override;

    /// Appends a panel (not owned) below the others; the caller lays out afterwards.
    void addInterface(Interface* panel);
    /// Recomputes the places of the title, grip and close button and every panel's view.
    void layout();
    /// Draws the background, title, grip, window catchers and panels.
    void drawAll();
    /// Reacts to one SFML event; true when it was used.
    bool handleEvent(const sf::Event& event);
    /// Closes SFML's side of the window when the close button asked for it; true then.
    bool handleCloseRequest();
    /// Loads a background picture from fileName, with the given margins.
    void setBackground(const std::string& fileName, int marginX, int marginY);

private:
    /// Closes SFML's side, forgets the handle and destroys the native window.
    void closeNow();
    /// The left-button steps, at (x, y) in window pixels; each returns whether it was used.
    bool press(int x, int y);
    bool release(int x, int y);
    bool move(int x, int y);
};

/// The procedure of class "DERuv98": queues dropped and handed-over names on the window the
/// message is for; anything else, and windows not in KVWindow::windows, go to the default.
long windowProc(NativeWindowHandle window, const WindowMessage& message);

/// Sets up class "DERuv98" with windowProc. Call once before building a KVWindow.
void registerWindowClass();

/// The wide (NT) or 8-bit (9x) family of window-system calls. On X11 there is one family,
/// UTF-8 throughout, which stands for the wide one: always true.
bool isWindowsNT();
