/*
 * A borderless render window that draws its own title, close button and resize grip, stacks its
 * panels down its content area and routes the left mouse button. A static map from native handle
 * to object lets windowProc add dropped or handed-off file names to the right window's
 * droppedFiles. press decides who owns the drag (a panel's catcher, a window catcher, the corner
 * grip, or moving the window), and move and release follow that choice until release clears it.
 * layout must run after every size change. The close button only sets closeRequested, which is
 * checked after each release or move.
 */
#include "ui/KVWindow.h"

#include "ui/GlobalFont.h"
#include "ui/Interface.h"

#include <iostream>

// Filled by the constructor, emptied by closeNow and the destructor.
std::map<sf::WindowHandle, KVWindow*> KVWindow::windows;

namespace
{

const char* const windowClassName = "DERuv98";

} // namespace

// Always reports true.
bool isWindowsNT()
{
    return true;
}

// The constructor creates its native windows under this same class name.
void registerWindowClass()
{
    registerNativeWindowClass(windowClassName, windowProc);
}

long windowProc(NativeWindowHandle handle, const WindowMessage& message)
{
    // Handles not yet or no longer in the map get default handling.
    auto entry = KVWindow::windows.find(handle);
    if (entry == KVWindow::windows.end())
        return defaultWindowProcedure(handle, message);
    KVWindow& window = *entry->second;
    switch (message.kind) {
    case WindowMessage::FilesDropped: {
        // A null list counts as empty; the result says whether any name was added.
        std::size_t n = message.files ? message.files->size() : 0;
        for (std::size_t i = 0; i < n; ++i)
            window.droppedFiles.push_back((*message.files)[i]);
        return n == 0 ? 0 : 1;
    }
    case WindowMessage::HandOff: {
        // Each name ends with ';'; a zero byte or the end of the data ends the list, and
        // bytes after the last ';' are not a name.
        std::string name;
        // Example: the 13 bytes "a.txt;b.txt;c" give "a.txt" and "b.txt".
        for (std::uint32_t i = 0; i < message.cbData && message.lpData[i] != 0; ++i) {
            char byte = char(message.lpData[i]);
            if (byte == ';') {
                window.droppedFiles.push_back(name);
                name.clear();
            } else {
                name += byte;
            }
        }
        // Taken as handled even when no name was found.
        return 1;
    }
    }
    return defaultWindowProcedure(handle, message);
}

// Margins of 40 at the top and 20 elsewhere; an 800x600 mode gives a 760x540 content area and a
// 40x20 close button.
KVWindow::KVWindow(sf::VideoMode mode, const sf::String& titleText,
                   const sf::ContextSettings& settings)
    : sf::RenderWindow(), topMargin(40), bottomMargin(20), rightMargin(20), leftMargin(20),
      contentWidth(float(mode.width) - 40), contentHeight(float(mode.height) - 60),
      contentViewport(), moving(false), resizing(false), closeRequested(0),
      pressWindowPosition(0, 0), pressMousePosition(0, 0), pressWindowSize(0, 0),
      closeButton(sf::Vector2f(rightMargin + leftMargin, topMargin * 0.5f), "X", 0), grip(),
      title(titleText, globalFont, 11), grabbedInterface(nullptr), interfaces(), grabbed(nullptr),
      windowCatchers(), defaultView(sf::FloatRect(0, 0, float(mode.width), float(mode.height))),
      background(), backgroundTexture(), backgroundMarginX(0), backgroundMarginY(0), droppedFiles()
{
    const unsigned width = mode.width;
    const unsigned height = mode.height;

    // Mode 3 sets closeRequested to 1 on a click; handleCloseRequest then closes the window.
    closeButton.setTarget(&closeRequested, 3);
    closeButton.background.setOutlineThickness(0);
    closeButton.pressedColor = sf::Color(142, 42, 42, 255);
    closeButton.idleColor = sf::Color(100, 42, 42, 255);
    // Set again because buildShapes already applied the earlier idle colour.
    closeButton.background.setFillColor(closeButton.idleColor);

    // A right triangle with 15 pixel legs and its right angle at the bottom right.
    grip.setPointCount(3);
    grip.setPoint(0, sf::Vector2f(15, 0));
    grip.setPoint(1, sf::Vector2f(15, 15));
    grip.setPoint(2, sf::Vector2f(0, 15));
    grip.setOrigin(0, 0);
    grip.setFillColor(sf::Color(75, 75, 75, 255));

    windowCatchers.push_back(&closeButton);

    // Centred; a window larger than the screen starts above and left of it.
    ScreenSize screen = screenSize();
    // Example: a 1920 wide screen and an 800 wide window give x 560.
    int x = (screen.width - int(width)) / 2;
    int y = (screen.height - int(height)) / 2;

    // Without a frame the outer size is the client size.
    std::string utf8Title;
    for (sf::Uint8 byte : titleText.toUtf8())
        utf8Title += char(byte);
    NativeWindowHandle handle = createNativeWindow(windowClassName, utf8Title, x, y, width, height);
    // On failure the object has no native window, is absent from the map and is not laid out.
    if (!handle) {
        std::cerr << "Cannot create the window: no X display (is DISPLAY set?)" << std::endl;
        return;
    }

    sf::Window::create(handle, settings);
    setSize(sf::Vector2u(width, height));
    // From here windowProc can find this object.
    windows[getSystemHandle()] = this;
    layout();
}

KVWindow::~KVWindow()
{
    // A message for the native window, which outlives this object, must not reach it.
    for (auto it = windows.begin(); it != windows.end();)
        it = it->second == this ? windows.erase(it) : std::next(it);
}

// The panel is not owned; it gets its viewport and view size at the next layout.
void KVWindow::addInterface(Interface* panel)
{
    interfaces.push_back(panel);
}

void KVWindow::layout()
{
    title.setPosition(leftMargin, 5);
    sf::Vector2u size = getSize();
    float width = float(size.x);
    float height = float(size.y);
    contentWidth = width - leftMargin - rightMargin;
    contentHeight = height - topMargin - bottomMargin;
    defaultView = sf::View(sf::FloatRect(0, 0, width, height));
    contentViewport = sf::FloatRect(leftMargin / width, topMargin / height, contentWidth / width,
                                    contentHeight / height);
    // At the inner corner of the bottom and right margins, so the 15 pixel grip sits inside the 20
    // pixel corner.
    grip.setPosition(contentWidth + leftMargin, contentHeight + topMargin);
    // Example: width 800 puts the 40 wide button at x 755, ending 5 pixels short of the right
    // edge.
    closeButton.setPosition(contentWidth - 5, 5);
    float textureWidth = float(backgroundTexture.getSize().x);
    float textureHeight = float(backgroundTexture.getSize().y);
    // Example: margin 20, window 800 and a 1599 wide texture give 20*800/1600 - 20 = -10.
    background.setPosition(
        float(backgroundMarginX) * width / (textureWidth + 1) - float(backgroundMarginX),
        float(backgroundMarginY) * height / (textureHeight + 1) - float(backgroundMarginY));

    unsigned sum = 0;
    for (Interface* panel : interfaces)
        sum += panel->getContentSize().y;
    float total = float(sum);
    float stacked = 0;
    for (Interface* panel : interfaces) {
        float contentHeightOfPanel = float(panel->getContentSize().y);
        float share;
        // With no panels this loop never runs, so the division by the count cannot meet zero.
        if (sum == 0) {
            // Panels without content height: equal shares at scale 1, so that nothing
            // divides by zero.
            share = 1.0f / float(interfaces.size());
            panel->setViewSize(contentWidth, contentHeight * share);
        } else if (contentHeight >= total) {
            // Room to spare: every panel is magnified by the same factor.
            float scale = contentHeight / total;
            panel->setViewSize(contentWidth / scale, contentHeightOfPanel);
            share = contentHeightOfPanel * scale / contentHeight;
        } else {
            // Too little room: scale 1, each panel shows the top of its content.
            panel->setViewSize(contentWidth, contentHeightOfPanel * contentHeight / total);
            share = contentHeightOfPanel / total;
        }
        // In every branch the shares add up to 1, so the panels fill the content area from top to
        // bottom.
        panel->view.setViewport(sf::FloatRect(
            contentViewport.left, contentViewport.top + stacked * contentViewport.height,
            contentViewport.width, share * contentViewport.height));
        stacked += share;
    }
}

// Window decoration first in the whole-window view, then each panel through its own view; nothing
// is cleared or displayed here.
void KVWindow::drawAll()
{
    setView(defaultView);
    draw(background, sf::RenderStates::Default);
    draw(title, sf::RenderStates::Default);
    draw(grip, sf::RenderStates::Default);
    for (MouseCatcher* catcher : windowCatchers)
        draw(*catcher, sf::RenderStates::Default);
    for (Interface* panel : interfaces) {
        setView(panel->view);
        draw(*panel, sf::RenderStates::Default);
    }
}

// Returns whether the event was used; only the left mouse button counts.
bool KVWindow::handleEvent(const sf::Event& event)
{
    switch (event.type) {
    case sf::Event::Closed:
        closeNow();
        return true;
    case sf::Event::Resized:
        layout();
        return true;
    case sf::Event::KeyReleased:
        if (event.key.code != sf::Keyboard::Escape)
            return false;
        closeNow();
        return true;
    case sf::Event::MouseButtonPressed:
        if (event.mouseButton.button != sf::Mouse::Left)
            return false;
        return press(event.mouseButton.x, event.mouseButton.y);
    case sf::Event::MouseButtonReleased:
        if (event.mouseButton.button != sf::Mouse::Left)
            return false;
        return release(event.mouseButton.x, event.mouseButton.y);
    case sf::Event::MouseMoved:
        return move(event.mouseMove.x, event.mouseMove.y);
    default:
        return false;
    }
}

void KVWindow::closeNow()
{
    // Read before close, after which SFML no longer reports the handle.
    sf::WindowHandle handle = getSystemHandle();
    close();
    windows.erase(handle);
    // The map entry goes first, so messages to the dying handle get default handling.
    destroyNativeWindow(handle);
}

bool KVWindow::press(int x, int y)
{
    // Recorded before any other check, so move and resize measure from this press.
    pressMousePosition = sf::Vector2i(x, y);
    pressWindowPosition = getPosition();
    pressWindowSize = getSize();
    // A second press while a catcher still owns the drag is refused.
    if (grabbed)
        return false;

    sf::Vector2u size = getSize();
    // Negative coordinates skip the panels, whose test takes unsigned values, but can still reach
    // the window catchers, grip and move.
    if (x >= 0 && y >= 0) {
        for (Interface* panel : interfaces) {
            if (!panel->viewportContains(unsigned(x), unsigned(y), size.x, size.y))
                continue;
            sf::Vector2f at = mapPixelToCoords(sf::Vector2i(x, y), panel->view);
            // A panel whose catchers all decline passes the press on to the next panel.
            if (MouseCatcher* catcher = panel->catcherAt(at.x, at.y)) {
                grabbed = catcher;
                grabbedInterface = panel;
                return true;
            }
        }
    }

    sf::Vector2f at = mapPixelToCoords(sf::Vector2i(x, y), defaultView);
    for (MouseCatcher* catcher : windowCatchers) {
        if (catcher->onMousePress(at.x, at.y)) {
            grabbed = catcher;
            grabbedInterface = nullptr;
            return true;
        }
    }

    // The bottom-right corner, inside both margins, starts a resize and lights the grip.
    if (float(x) > float(size.x) - rightMargin && float(y) > float(size.y) - bottomMargin) {
        resizing = true;
        grip.setFillColor(sf::Color(142, 142, 142, 255));
        return true;
    }
    // Any other press, including one that no panel catcher took, moves the window.
    moving = true;
    return true;
}

bool KVWindow::release(int x, int y)
{
    if (grabbed) {
        // Mapped through the same view as the press that grabbed.
        sf::Vector2f at = mapPixelToCoords(sf::Vector2i(x, y),
                                           grabbedInterface ? grabbedInterface->view : defaultView);
        // Cleared before the call: the catcher's action may close the window.
        MouseCatcher* catcher = grabbed;
        grabbed = nullptr;
        grabbedInterface = nullptr;
        catcher->onMouseRelease(at.x, at.y);
    } else if (resizing) {
        resizing = false;
        grip.setFillColor(sf::Color(75, 75, 75, 255));
    } else if (moving) {
        moving = false;
    } else {
        // Nothing was in progress, so nothing is checked.
        return false;
    }
    handleCloseRequest();
    return true;
}

bool KVWindow::move(int x, int y)
{
    if (grabbed) {
        sf::Vector2f at = mapPixelToCoords(sf::Vector2i(x, y),
                                           grabbedInterface ? grabbedInterface->view : defaultView);
        grabbed->onMouseMove(at.x, at.y);
    } else if (moving) {
        // Pointer coordinates are window-relative, so after each step the pointer is back at its
        // press point. Example: press at (100, 10), window at (300, 200), pointer at (110, 15)
        // moves the window to (310, 205).
        setPosition(sf::Vector2i(x - pressMousePosition.x + pressWindowPosition.x,
                                 y - pressMousePosition.y + pressWindowPosition.y));
        pressWindowPosition = getPosition();
    } else if (resizing) {
        // Pointer positions on or beyond the left or top edge are ignored.
        if (x > 0 && y > 0) {
            // The corner follows the pointer; computed wide so that a pointer left of the
            // pressed point can never wrap into a huge size.
            long width = long(x) - pressMousePosition.x + long(pressWindowSize.x);
            long height = long(y) - pressMousePosition.y + long(pressWindowSize.y);
            // Example: press at (790, 590) on 800x600, pointer at (100, 100): both sides work out
            // to 110, so the size becomes 400x200.
            if (width < 400)
                width = 400;
            if (height < 200)
                height = 200;
            setSize(sf::Vector2u(unsigned(width), unsigned(height)));
            layout();
        }
    } else {
        return false;
    }
    handleCloseRequest();
    return true;
}

bool KVWindow::handleCloseRequest()
{
    // Returns whether it closed; the reset keeps a later check from closing again.
    if (closeRequested == 0)
        return false;
    close();
    closeRequested = 0;
    return true;
}

void KVWindow::setBackground(const std::string& fileName, int marginX, int marginY)
{
    backgroundMarginX = marginX;
    backgroundMarginY = marginY;
    backgroundTexture.loadFromFile(fileName);
    // Passing true sets the texture rectangle to the whole texture.
    background.setTexture(backgroundTexture, true);
    sf::Vector2u size = getSize();
    float textureWidth = float(backgroundTexture.getSize().x);
    float textureHeight = float(backgroundTexture.getSize().y);
    // The same offset formula as layout, so it stays consistent after a resize.
    background.setPosition(float(marginX) * float(size.x) / (textureWidth + 1) - float(marginX),
                           float(marginY) * float(size.y) / (textureHeight + 1) - float(marginY));
}
