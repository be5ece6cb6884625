#include "ui/KVWindow.h"

#include "ui/GlobalFont.h"

#include <iostream>

std::map<sf::WindowHandle, KVWindow*> KVWindow::windows;

namespace
{

const char* const windowClassName = "DERuv98";

} // namespace

bool isWindowsNT()
{
    return true;
}

void registerWindowClass()
{
    registerNativeWindowClass(windowClassName, windowProc);
}

long windowProc(NativeWindowHandle handle, const WindowMessage& message)
{
    auto entry = KVWindow::windows.find(handle);
    if (entry == KVWindow::windows.end())
        return defaultWindowProcedure(handle, message);
    KVWindow& window = *entry->second;
    switch (message.kind) {
    case WindowMessage::FilesDropped: {
        std::size_t n = message.files ? message.files->size() : 0;
        for (std::size_t i = 0; i < n; ++i)
            window.droppedFiles.push_back((*message.files)[i]);
        return n == 0 ? 0 : 1;
    }
    case WindowMessage::HandOff: {
        // Each name ends with ';'; a zero byte or the end of the data ends the list, and
        // bytes after the last ';' are not a name.
        std::string name;
        for (std::uint32_t i = 0; i < message.cbData && message.lpData[i] != 0; ++i) {
            char byte = char(message.lpData[i]);
            if (byte == ';') {
                window.droppedFiles.push_back(name);
                name.clear();
            } else {
                name += byte;
            }
        }
        return 1;
    }
    }
    return defaultWindowProcedure(handle, message);
}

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

    closeButton.setTarget(&closeRequested, 3);
    closeButton.background.setOutlineThickness(0);
    closeButton.pressedColor = sf::Color(142, 42, 42, 255);
    closeButton.idleColor = sf::Color(100, 42, 42, 255);
    closeButton.background.setFillColor(closeButton.idleColor);

    grip.setPointCount(3);
    grip.setPoint(0, sf::Vector2f(15, 0));
    grip.setPoint(1, sf::Vector2f(15, 15));
    grip.setPoint(2, sf::Vector2f(0, 15));
    grip.setOrigin(0, 0);
    grip.setFillColor(sf::Color(75, 75, 75, 255));

    windowCatchers.push_back(&closeButton);

    // Centred; a window larger than the screen starts above and left of it.
    ScreenSize screen = screenSize();
    int x = (screen.width - int(width)) / 2;
    int y = (screen.height - int(height)) / 2;

    // Without a frame the outer size is the client size.
    std::string utf8Title;
    for (sf::Uint8 byte : titleText.toUtf8())
        utf8Title += char(byte);
    NativeWindowHandle handle = createNativeWindow(windowClassName, utf8Title, x, y, width, height);
    if (!handle) {
        std::cerr << "Cannot create the window: no X display (is DISPLAY set?)" << std::endl;
        return;
    }

    sf::Window::create(handle, settings);
    setSize(sf::Vector2u(width, height));
    windows[getSystemHandle()] = this;
    layout();
}

KVWindow::~KVWindow()
{
    // A message for the native window, which outlives this object, must not reach it.
    for (auto it = windows.begin(); it != windows.end();)
        it = it->second == this ? windows.erase(it) : std::next(it);
}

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
    grip.setPosition(contentWidth + leftMargin, contentHeight + topMargin);
    closeButton.setPosition(contentWidth - 5, 5);
    float textureWidth = float(backgroundTexture.getSize().x);
    float textureHeight = float(backgroundTexture.getSize().y);
    background.setPosition(
        float(backgroundMarginX) * width / (textureWidth + 1) - float(backgroundMarginX),
        float(backgroundMarginY) * height / (textureHeight + 1) - float(backgroundMarginY));
}

void KVWindow::drawAll()
{
    setView(defaultView);
    draw(background, sf::RenderStates::Default);
    draw(title, sf::RenderStates::Default);
    draw(grip, sf::RenderStates::Default);
    for (MouseCatcher* catcher : windowCatchers)
        draw(*catcher, sf::RenderStates::Default);
}

bool KVWindow::handleEvent(const sf::Event& event)
{
    if (event.type == sf::Event::Closed) {
        sf::WindowHandle handle = getSystemHandle();
        close();
        windows.erase(handle);
        destroyNativeWindow(handle);
        return true;
    }
    return false;
}

bool KVWindow::handleCloseRequest()
{
    if (closeRequested == 0)
        return false;
    close();
    closeRequested = 0;
    return true;
}

void KVWindow::setBackground(const std::string&, int marginX, int marginY)
{
    backgroundMarginX = marginX;
    backgroundMarginY = marginY;
}
