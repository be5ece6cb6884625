// Runs the real sondrel program for end-to-end tests: a private copy with its own
// settings, HOME (ALSA configuration capturing the output) and instance lock, plus
// helpers to read its console, its captured sound and its window through xdotool.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// One stereo block of the captured output: left and right interleaved.
using CapturedBlock = std::vector<std::int16_t>;

struct WindowGeometry {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};

class PlayerProcess
{
public:
    enum class Output {
        /// Every played byte goes to a file, as fast as the program writes.
        Capture,
        /// As Capture, but paced in real time by a JACK server (SONDREL_TEST_JACK).
        PacedCapture,
    };

    /// Prepares a folder with a copy of the program and settings.ini holding `settings`
    /// (raw file text). Nothing runs yet.
    explicit PlayerProcess(Output output = Output::Capture, const std::string& settings = "");
    /// Kills what still runs and removes the folder.
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    /// The private folder: files the test makes can go here.
    const std::string& folder() const { return dir; }

    /// Replaces the program's ALSA configuration (its .asoundrc) with `text`.
    void setAlsaConfig(const std::string& text);
    /// Sets a variable in the environment of every copy started from now on.
    void setEnvironment(const std::string& name, const std::string& value);
    /// Starts every copy from now on through this command, e.g. {"pw-jack"}.
    void runThrough(const std::vector<std::string>& command) { wrapper = command; }
    /// The first copy's process id, or -1.
    pid_t processId() const { return pid; }

    /// Starts the first copy with these arguments.
    void start(const std::vector<std::string>& args);
    /// Runs another copy of the same program with these arguments and waits for it to end
    /// (at most `limit`); returns its exit status, or -1 when it had to be killed.
    int runSecondCopy(const std::vector<std::string>& args,
                      std::chrono::milliseconds limit = std::chrono::seconds(20));
    /// Starts the first copy where no JACK server can be seen (a private, empty /dev/shm).
    /// False when the system refuses the private mount.
    bool startWithoutJack(const std::vector<std::string>& args);

    /// Waits until the console (stream 1 or 2) holds `text`; false after `limit`.
    bool waitForOutput(int stream, const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    std::string output(int stream) const;

    /// Waits for the first copy to end; its exit status, or -1 after `limit` (then killed).
    int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool running();

    /// The program's window, found by class and title; 0 when none appears within `limit`.
    unsigned long window(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    WindowGeometry geometry() const;
    /// Waits until the window has this size; false after `limit`.
    bool waitForSize(unsigned width, unsigned height,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    /// Runs xdotool with these arguments on the test display; true when it succeeded.
    static bool xdotool(const std::string& args);
    /// Mouse actions in screen pixels.
    static void pointerTo(int x, int y);
    static void press();
    static void release();
    /// Clicks the window's close button and waits for the program to end; its exit status.
    int closeWithButton();

    /// Every byte played so far, as stereo blocks of `samples` frames (the tail of an
    /// unfinished block is left out). Only complete once the program has ended.
    std::vector<CapturedBlock> capturedBlocks(unsigned samples) const;
    /// Size of the capture file in bytes.
    std::size_t capturedBytes() const;
    /// The capture file. A test's own ALSA configuration may capture there too.
    const std::string& capturePath() const { return capture; }
    /// Stops the first copy (SIGSTOP) for `length` and continues it (SIGCONT), as a debugger
    /// or a suspended machine would; then the seconds of 16-bit stereo sound at 44100 Hz
    /// captured from one to three seconds after it continued. -1 when it could not be stopped.
    double capturedAfterAStop(std::chrono::milliseconds length);

private:
    pid_t spawn(const std::vector<std::string>& args, bool hideJack, const std::string& outName,
                const std::string& errName);

    std::string dir;
    std::string program;
    std::string capture;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> wrapper;
    pid_t pid = -1;
    int status = -1;
    bool ended = false;
};

/// The least of the two seconds after a stop (PlayerProcess::capturedAfterAStop) that a player
/// keeping real time plays. The sanitized program can't keep real time on a busy machine, and
/// how much of it it keeps depends on the machine: it must play again, and the plain build shows
/// the pace.
#ifdef SONDREL_SANITIZED_PROGRAM
constexpr double leastPlayedAfterAStop = 0;
#else
constexpr double leastPlayedAfterAStop = 1.6;
#endif

/// Frames of a stereo 16-bit WAV file written for the tests.
struct TestTone {
    std::vector<std::int16_t> left, right;
};

/// A recognisable 16-bit signal of `frames` frames: every block of it differs from every other
/// block of this tone and of tones made with another `seed`, and no sample is 0.
TestTone makeTestTone(unsigned frames, unsigned seed);
/// Writes a tone as a 16-bit stereo WAV file at `rate`; false on failure.
bool writeTestWav(const std::string& path, const TestTone& tone, unsigned rate);
/// The tone's blocks of `samples` frames as the output plays them (the decoder's float of
/// each value, converted to the output's 16 bits), interleaved.
std::vector<CapturedBlock> expectedBlocks(const TestTone& tone, unsigned samples);

/// Labels each captured block: "S" for silence, "a3" for block 3 of the tone labelled "a",
/// "?" for anything else.
std::vector<std::string>
labelBlocks(const std::vector<CapturedBlock>& captured,
            const std::vector<std::pair<std::string, const TestTone*>>& tones, unsigned samples);
