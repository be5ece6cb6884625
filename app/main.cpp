// sondrel's entry point: start-up to the block format, the hand-off, then the player.
#include "app/Player.h"
#include "core/Settings.h"
#include "core/Signal.h"
#include "platform/process/Process.h"
#include "platform/window/MessageBox.h"
#include "platform/window/NativeWindow.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

/// The folder the program was started from, before the working directory changes.
std::string launchFolder()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

/// A relative name made absolute against the folder the user started the program in, whether
/// or not it names a file there: the working directory is the program's own folder by then,
/// and a name the user typed must never open a file of that folder. URLs and absolute names
/// stay as they are.
std::string fromLaunchFolder(const std::string& name, const std::string& folder)
{
    if (name.empty() || name[0] == '/' || folder.empty() || name.find("://") != std::string::npos)
        return name;
    return folder + "/" + name;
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

/// Brings the running copy to the front and hands it the arguments (relative file names made
/// absolute, since the running copy has another working directory): each followed by ';',
/// then one zero byte. Returns the exit code.
int handOffToRunningCopy(int argc, char** argv, const std::string& startFolder)
{
    NativeWindowHandle window = findRunningCopy();
    if (!window) {
        // Still starting, stuck before its window, or already closing: the names would be
        // lost without a word.
        if (argc > 1)
            std::cerr << "No window of the running sondrel was found: the names will not be "
                         "played"
                      << std::endl;
        return earlyExit;
    }
    bringWindowToFront(window);
    if (argc <= 1)
        return earlyExit;
    std::string payload;
    for (int i = 1; i < argc; ++i) {
        payload += fromLaunchFolder(argv[i], startFolder);
        payload += ';';
    }
    payload += '\0';
    if (payload.size() > maxHandOffBytes) {
        std::cerr << "Too many names to hand to the running sondrel (" << payload.size()
                  << " bytes, at most " << maxHandOffBytes << "): nothing was sent" << std::endl;
        return earlyExit;
    }
    // A running copy that is stuck or stopped never takes them, and the sender gives up.
    if (!sendHandOff(window, 0, payload.data(), std::uint32_t(payload.size())))
        std::cerr << "The running sondrel did not take the names: they will not be played"
                  << std::endl;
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

} // namespace

int main(int argc, char** argv)
{
    // The software OpenGL driver frees and takes back the same few hundred
    // kilobytes every frame; handing them back to the kernel each time, and
    // faulting them in again, cost more than the drawing itself.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Without a GPU, Mesa's software rasteriser starts a thread per core and
    // wakes them all on every frame; for a window this size the wake-ups
    // cost far more than the drawing they share. One thread, beside the
    // frame loop, still draws a full-HD window in a few milliseconds. A
    // value the user set is kept; other drivers ignore it.
    setenv("LP_NUM_THREADS", "1", 0);
    const std::string startFolder = launchFolder();
    makeExecutableFolderCurrent();
    if (instanceMutexError == markerAlreadyExists)
        return handOffToRunningCopy(argc, argv, startFolder);
    settings().load("settings.ini");
    if (!setBlockFormatFromSettings())
        return earlyExit;
    if (!displayAvailable()) {
        std::cerr << "sondrel needs an X display: DISPLAY is not set, or its server cannot be "
                     "reached"
                  << std::endl;
        return earlyExit;
    }
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i)
        names.push_back(fromLaunchFolder(argv[i], startFolder));
    Player player;
    if (!player.start(names))
        return earlyExit;
    player.run();
    return 0;
}
