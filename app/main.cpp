// sondrel's entry point: start-up, the hand-off to a running copy, the window and its loop.
#include <SFML/Graphics.hpp>

#include "analysis/MountainTracker.h"
#include "analysis/RedFilter.h"
#include "analysis/TFTavrin.h"
#include "analysis/TFTavrinPrecomputer.h"
#include "analysis/VisualSignal.h"
#include "app/PassClock.h"
#include "audio/AudioStream.h"
#include "audio/BassAsioDriver.h"
#include "audio/BassDecoder.h"
#include "audio/FileNameText.h"
#include "audio/WinmmDriver.h"
#include "core/Settings.h"
#include "core/Signal.h"
#include "platform/process/Process.h"
#include "platform/window/MessageBox.h"
#include "platform/window/NativeWindow.h"
#include "ui/GlobalFont.h"
#include "ui/KVWindow.h"
#include "ui/Scope.h"
#include "ui/TavrinPiano.h"
#include "ui/Terminal.h"
#include "ui/VisualSignalInterface.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <memory>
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
    if (!window)
        return earlyExit;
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

/// The output back-end the settings chose: exactly one of the two drivers, and the ring that
/// feeds the pull driver.
struct Output {
    std::unique_ptr<BassAsioDriver> asioDriver;
    std::unique_ptr<WinmmDriver> winmmDriver;
    std::unique_ptr<AudioStream> stream;

    /// Room in stereo samples.
    unsigned room()
    {
        if (stream) {
            stream->lock();
            unsigned free = (stream->capacity - stream->fill) / 2;
            stream->unlock();
            return free;
        }
        return winmmDriver->freeSpace() / 2;
    }

    bool push(const Signal& left, const Signal& right)
    {
        if (stream) {
            stream->lock();
            bool pushed = stream->pushStereo(left, right);
            stream->reportShortages = stream->reportShortages || pushed;
            stream->unlock();
            return pushed;
        }
        return winmmDriver->push(left, right);
    }

    /// Pushes the block, sleeping trunc(100000 / rate) x samples-per-block microseconds before
    /// an attempt whenever there is no room for it: the loop's only pacing. Both back-ends
    /// keep taking blocks at the device's pace even when the device goes away.
    void play(const Signal& left, const Signal& right)
    {
        for (;;) {
            sf::Int64 pause = sf::Int64(100000 / Signal::frequency) * Signal::size;
            if (room() < Signal::size)
                sf::sleep(sf::microseconds(pause));
            if (push(left, right))
                return;
        }
    }
};

/// Creates and initialises the back-end that "ASIO/UseASIODriver" chooses. The pull device
/// may change the block format to its own rate. False when it could not be set up.
bool createOutput(Output& output)
{
    if (settingBool("ASIO/UseASIODriver", false)) {
        output.asioDriver.reset(new BassAsioDriver());
        return output.asioDriver->init(Signal::frequency);
    }
    output.winmmDriver.reset(new WinmmDriver());
    return output.winmmDriver->open(Signal::frequency);
}

/// The output back-ends in the order that keeps the pull device off a freed ring: the pull
/// driver, the push driver, then the ring.
void deleteOutput(Output& output)
{
    output.asioDriver.reset();
    output.winmmDriver.reset();
    output.stream.reset();
}

/// Start-up from the output on, the frame loop and shutdown. names are the names to play,
/// in order. Returns the exit code.
int play(const std::vector<std::string>& names)
{
    Output output;
    if (!createOutput(output)) {
        deleteOutput(output);
        return earlyExit;
    }

    std::unique_ptr<BassDecoder> decoder(new BassDecoder());
    std::unique_ptr<std::deque<std::string>> playlist(
        new std::deque<std::string>(names.begin(), names.end()));
    if (output.asioDriver)
        output.stream.reset(new AudioStream(output.asioDriver->ringCapacity()));
    std::unique_ptr<Signal> left(new Signal());
    std::unique_ptr<Signal> right(new Signal());

    // Silence ahead of the first block. A push output may hand buffers back as fast as it
    // takes them, so it gets at most one block per buffer.
    if (output.stream) {
        while (output.stream->pushStereo(*left, *right)) {
        }
    } else {
        for (std::uint32_t i = 0; i < output.winmmDriver->bufferCount; ++i)
            if (!output.winmmDriver->push(*left, *right))
                break;
    }

    if (output.asioDriver && !output.asioDriver->start(output.stream.get())) {
        right.reset();
        left.reset();
        playlist.reset();
        decoder.reset();
        deleteOutput(output);
        return earlyExit;
    }

    globalFont.loadFromMemory(embeddedFont, embeddedFontSize);
    registerWindowClass();
    std::unique_ptr<KVWindow> window(new KVWindow(sf::VideoMode(Signal::size + 40, 460, 32),
                                                  "sondrel", sf::ContextSettings(0, 0, 0, 2, 0)));
    if (!window->isOpen()) {
        deleteOutput(output);
        return earlyExit;
    }

    // What the user sees, and the filter that Q switches on. Every panel is one pixel column
    // per sample wide.
    const sf::Vector2f viewSize(window->contentWidth, 100);
    std::unique_ptr<RedFilter> leftFilter(new RedFilter(float(keyFrequencies[32]), 0.5f));
    std::unique_ptr<RedFilter> rightFilter(new RedFilter(float(keyFrequencies[32]), 0.5f));
    std::unique_ptr<Scope> leftScope(new Scope(viewSize, false));
    leftScope->setSignal(left.get());
    std::unique_ptr<Scope> rightScope(new Scope(viewSize, false));
    rightScope->setSignal(right.get());
    rightScope->setFFTMode(true);
    std::unique_ptr<VisualSignal> statistics(new VisualSignal());
    std::unique_ptr<VisualSignalInterface> statisticsPanel(new VisualSignalInterface(viewSize));
    statisticsPanel->setVisualSignal(statistics.get());
    const bool precompute = settingBool("TFTAVRIN/PreCompute", false);
    std::unique_ptr<TFTavrinPrecomputer> precomputer(new TFTavrinPrecomputer());
    std::unique_ptr<TavrinPiano> piano(new TavrinPiano(viewSize));
    std::unique_ptr<TFTavrin> liveKeys;
    if (!precompute) {
        liveKeys.reset(new TFTavrin());
        piano->keyValues = liveKeys->magnitudes;
    } else {
        piano->precomputer = precomputer.get();
    }
    std::unique_ptr<MountainTracker> tracker(new MountainTracker());
    piano->tracker = tracker.get();
    window->addInterface(leftScope.get());
    window->addInterface(rightScope.get());
    window->addInterface(piano.get());
    window->addInterface(statisticsPanel.get());
    window->layout();

    PassClock clock;
    while (window->isOpen()) {
        // Drops and hand-offs reach windowProc here.
        pumpNativeMessages();

        if (!window->droppedFiles.empty()) {
            // The worker reads the decoder until its run is complete: wait for it first.
            if (precompute && precomputer->running)
                precomputer->finish();
            decoder->close();
            // The closed source's rows must not go on lighting the piano over what plays next.
            precomputer->dropRows();
            playlist->clear();
            while (!window->droppedFiles.empty()) {
                std::cout << "File added to playlist: " << window->droppedFiles.front()
                          << std::endl;
                playlist->push_back(window->droppedFiles.front());
                window->droppedFiles.pop_front();
            }
        }

        // The window never sees a keyboard event: the keys act through their global state.
        sf::Event event;
        while (window->pollEvent(event))
            if (event.type != sf::Event::KeyPressed && event.type != sf::Event::KeyReleased)
                window->handleEvent(event);

        const bool frozen = sf::Keyboard::isKeyPressed(sf::Keyboard::F1);
        clock.begin();
        if (precompute && precomputer->running) {
            // Silence plays until the run is complete, then the source plays from its start.
            // Not while frozen: that pass would read block 0 but leave the cursor behind, and
            // every row after it would be one block late.
            precomputer->mutex.lock();
            const std::uint32_t done = precomputer->count;
            precomputer->mutex.unlock();
            precomputer->mutex.lock();
            const std::uint32_t total = precomputer->total;
            precomputer->mutex.unlock();
            if (done == total && !frozen) {
                precomputer->finish();
                decoder->rewind();
                // A file changed in place since it was opened plays, but its rows are another's.
                if (decoder->isSourceChanged())
                    precomputer->dropRows();
                decoder->read(*left, *right);
            }
        } else if (decoder->isEnded()) {
            if (!playlist->empty()) {
                const std::string& name = playlist->front();
                if (decoder->open(fileNameText(name))) {
                    if (precompute)
                        precomputer->start(decoder.get());
                    std::cout << "Playing: " << name << std::endl;
                } else {
                    std::cerr << "Failed to open: " << name << std::endl;
                    precomputer->dropRows();
                }
                playlist->pop_front();
            }
            left->fill(0);
            right->fill(0);
        } else if (!frozen) {
            decoder->read(*left, *right);
            if (sf::Keyboard::isKeyPressed(sf::Keyboard::Q)) {
                leftFilter->process(*left);
                rightFilter->process(*right);
            }
        }
        clock.pause();

        output.play(*left, *right);

        clock.resume();
        if (!frozen) {
            statistics->analyse(*left);
            if (!precompute) {
                liveKeys->pushSignal(*left);
                liveKeys->computeMagnitudes();
                tracker->update(true, true, liveKeys->magnitudes);
            } else if (!precomputer->running) {
                const unsigned row = precomputer->getCount();
                const float* values = row < precomputer->total && precomputer->results
                                          ? precomputer->results + std::size_t(row) * 88
                                          : nullptr;
                tracker->update(true, true, values);
            }
            statisticsPanel->setTrackerBars(tracker->stat0, tracker->stat1, tracker->stat2,
                                            tracker->stat3);
            statisticsPanel->update();
            rightScope->update();
            leftScope->update();
            terminal.update();
            piano->update();
            // The worker has ended: the cursor is the main thread's alone.
            if (precompute && !precomputer->running)
                ++precomputer->count;
        }
        clock.end();

        window->clear(sf::Color(42, 42, 42, 255));
        window->drawAll();
        clock.drawn();
        window->display();
    }

    precomputer->finish();
    deleteOutput(output);
    tracker.reset();
    liveKeys.reset();
    piano.reset();
    precomputer.reset();
    statisticsPanel.reset();
    statistics.reset();
    rightScope.reset();
    leftScope.reset();
    rightFilter.reset();
    leftFilter.reset();
    window.reset();
    right.reset();
    left.reset();
    playlist.reset();
    decoder.reset();
    return 0;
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
    return play(names);
}
