// sondrel's entry point: start-up, the hand-off to a running copy, the window and its loop.
#include <SFML/Graphics.hpp>

#include "core/Settings.h"
#include "core/Signal.h"
#include "platform/process/Process.h"
#include "platform/window/MessageBox.h"
#include "platform/window/NativeWindow.h"
#include "ui/GlobalFont.h"
#include "ui/KVWindow.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

/// The exit code of every early exit; a parent process sees its low 8 bits, 173.
constexpr int earlyExit = 57005;

/// What taking the single-instance marker reported; markerAlreadyExists means that another
/// copy runs. Set by static initialisation, before main.
std::uint32_t instanceMutexError = 0;
/// The marker "sondrel", held from static initialisation until the process ends.
InstanceMarker instanceMutex = createInstanceMarker("sondrel", instanceMutexError);

namespace
{

// Releases the marker at process exit.
struct InstanceMutexRelease {
    ~InstanceMutexRelease()
    {
        closeInstanceMarker(instanceMutex);
        instanceMutex = -1;
    }
} instanceMutexRelease;

/// Makes the executable's folder the working directory, so that "settings.ini" is the one
/// beside the program whatever folder it was started from. A failure leaves it as it was.
void makeExecutableFolderCurrent()
{
    std::string path = executablePath();
    std::size_t separator = path.rfind('/');
    if (separator != std::string::npos)
        setWorkingDirectory(path.substr(0, separator + 1));
}

/// The running copy's window. It may still be starting (the marker is taken long before
/// the window exists), so the look-up is retried for a short while.
NativeWindowHandle findRunningCopy()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        NativeWindowHandle window = findWindowByTitle("DERuv98", "sondrel");
        if (!window)
            window = findWindowByUtf8Title("DERuv98", "sondrel");
        if (window || std::chrono::steady_clock::now() >= deadline)
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

/// Brings the running copy to the front and hands it the arguments: each followed by ';',
/// then one zero byte. Returns the exit code.
int handOffToRunningCopy(int argc, char** argv)
{
    NativeWindowHandle window = findRunningCopy();
    if (!window)
        return earlyExit;
    bringWindowToFront(window);
    if (argc <= 1)
        return earlyExit;
    std::string payload;
    for (int i = 1; i < argc; ++i) {
        payload += argv[i];
        payload += ';';
    }
    payload += '\0';
    if (payload.size() > maxHandOffBytes) {
        std::cerr << "Too many names to hand to the running sondrel (" << payload.size()
                  << " bytes, at most " << maxHandOffBytes << "): nothing was sent" << std::endl;
        return earlyExit;
    }
    sendHandOff(window, 0, payload.data(), std::uint32_t(payload.size()));
    return earlyExit;
}

/// Sets the block format from "Signal/Frequency" and "Signal/RefreshRate". False, after
/// telling the user, when the two give a block the program cannot handle.
bool setBlockFormatFromSettings()
{
    int frequency = settingInt("Signal/Frequency", 44100);
    int refreshRate = settingInt("Signal/RefreshRate", 60);
    // What the format would be: a rate below 8000 Hz and a refresh rate of 0 are ignored.
    unsigned rate = unsigned(frequency) > 7999 ? unsigned(frequency) : Signal::frequency;
    unsigned blocks = unsigned(refreshRate) != 0 ? unsigned(refreshRate) : Signal::refreshRate;
    if (Signal::setFormat(unsigned(frequency), unsigned(refreshRate)))
        return true;
    std::ostringstream text;
    text << "The settings \"Signal/Frequency\" = " << frequency
         << " and \"Signal/RefreshRate\" = " << refreshRate << " in settings.ini give "
         << rate / blocks << " samples per block; sondrel needs " << Signal::minSize << " to "
         << Signal::maxSize << ". Correct them in settings.ini (the defaults are 44100 and 60).";
    std::cerr << text.str() << std::endl;
    showMessageBox(text.str(), "Unusable block format", MB_ICONERROR);
    return false;
}

/// The window and its loop: pump the window's messages, take over the names dropped on it or
/// handed over to it, handle its events and draw it, until it is closed.
int runWindow()
{
    globalFont.loadFromMemory(embeddedFont, embeddedFontSize);
    registerWindowClass();
    KVWindow window(sf::VideoMode(Signal::size + 40, 460, 32), "sondrel",
                    sf::ContextSettings(0, 0, 0, 2, 0));
    if (!window.isOpen())
        return earlyExit;
    while (window.isOpen()) {
        pumpNativeMessages();
        while (!window.droppedFiles.empty()) {
            std::cout << "File added to playlist: " << window.droppedFiles.front() << std::endl;
            window.droppedFiles.pop_front();
        }
        sf::Event event;
        while (window.pollEvent(event))
            if (event.type != sf::Event::KeyPressed && event.type != sf::Event::KeyReleased)
                window.handleEvent(event);
        window.clear(sf::Color(42, 42, 42, 255));
        window.drawAll();
        window.display();
        sf::sleep(sf::milliseconds(16));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    makeExecutableFolderCurrent();
    if (instanceMutexError == markerAlreadyExists)
        return handOffToRunningCopy(argc, argv);
    settings().load("settings.ini");
    if (!setBlockFormatFromSettings())
        return earlyExit;
    if (!displayAvailable()) {
        std::cerr << "sondrel needs an X display: DISPLAY is not set, or its server cannot be "
                     "reached"
                  << std::endl;
        return earlyExit;
    }
    return runWindow();
}
