// The whole program on a PipeWire desktop's sound server: a 10 s tone recorded from the null
// sink's monitor must last 10 s, without gaps, at its pitch, at every server cycle, and whole
// through PulseAudio's ALSA plugin (pipewire-pulse serving it); killing
// the server mid-play leaves the window usable; a player stopped and continued plays on; no
// server means the push output can't start.
#include "tests/app/PlayerProcess.h"

#include "../tools/AlsaCapture.h"
#include "../tools/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

namespace
{

using namespace std::chrono_literals;
using testing_tools::ChildProcess;
using testing_tools::readFile;
using testing_tools::runCommand;

constexpr int earlyExitStatus = 57005 & 0xFF;
constexpr const char* sinkName = "sondrel_sink";
constexpr double toneHz = 1000;
constexpr double toneSeconds = 10;
constexpr unsigned fileRate = 44100;

/// A PipeWire session made by tests/tools/pipewire-fixture: the shared one, or one of the
/// test's own that it may kill.
class Session
{
public:
    explicit Session(std::string dir) : dir(std::move(dir)) {}

    /// Starts a session of the test's own in a fresh folder.
    static bool startOwn(Session& s)
    {
        return std::system((std::string(SONDREL_TEST_TOOLS) + "/pipewire-fixture start '" + s.dir +
                            "' >'" + s.dir + ".log' 2>&1")
                               .c_str()) == 0;
    }
    void stop()
    {
        std::system(
            (std::string(SONDREL_TEST_TOOLS) + "/pipewire-fixture stop '" + dir + "'").c_str());
    }

    std::string run() const { return dir + "/run"; }

    /// The PulseAudio server's address (pipewire-pulse), empty when it does not run.
    std::string pulseServer() const
    {
        struct stat st;
        const std::string socket = run() + "/pulse/native";
        return stat(socket.c_str(), &st) == 0 ? "unix:" + socket : "";
    }

    /// A shell prefix that runs a tool in the session.
    std::string env() const
    {
        return "env -u PIPEWIRE_REMOTE XDG_RUNTIME_DIR='" + run() + "' HOME='" + dir +
               "/home' PIPEWIRE_RUNTIME_DIR='" + run() + "' ";
    }

    /// Forces the server's cycle to `frames` (0: the server chooses).
    bool forceQuantum(unsigned frames) const
    {
        return std::system((env() + "pw-metadata -n settings 0 clock.force-quantum " +
                            std::to_string(frames) + " >/dev/null 2>&1")
                               .c_str()) == 0;
    }

    /// Makes `player` a client of this session.
    void join(PlayerProcess& player) const { player.setEnvironment("PIPEWIRE_RUNTIME_DIR", run()); }

    pid_t daemon() const { return pid_t(std::atoi(readFile(dir + "/pipewire.pid").c_str())); }

    /// Where the server's log ends now.
    std::size_t logEnd() const { return readFile(dir + "/pipewire.log").size(); }

    /// Whether the server lost cycles itself after `from` in its log: a node of the graph (the
    /// sink, the recorder, the PulseAudio server's stream of a player) was too late for its
    /// cycle. What that costs is not the player's doing.
    bool lostCyclesSince(std::size_t from) const
    {
        const std::string log = readFile(dir + "/pipewire.log");
        if (log.size() <= from)
            return false;
        for (const char* sign :
             {"client too slow!", "XRun!", "graph not finished", "wakeups", "events suppressed"})
            if (log.find(sign, from) != std::string::npos)
                return true;
        return false;
    }

    const std::string dir;
};

std::string sharedSessionDir()
{
    const char* dir = std::getenv("SONDREL_TEST_PIPEWIRE");
    return dir ? dir : "";
}

/// Records the sink's monitor to a WAV file, asking the server for no cycle of its own.
class MonitorRecorder
{
public:
    MonitorRecorder(const Session& session, std::string file) : file(std::move(file))
    {
        started =
            recorder.start({"/usr/bin/pw-record", "--latency=0", "--target", sinkName, this->file},
                           {"XDG_RUNTIME_DIR=" + session.run(),
                            "PIPEWIRE_RUNTIME_DIR=" + session.run(), "-PIPEWIRE_REMOTE"},
                           "/", this->file + ".out", this->file + ".err");
    }
    ~MonitorRecorder()
    {
        stop();
        for (const char* suffix : {"", ".out", ".err"})
            unlink((file + suffix).c_str());
    }
    /// Ends the recording (the file is complete once this returns).
    void stop()
    {
        recorder.kill(SIGINT);
        if (recorder.wait(5000) == -1)
            recorder.kill(SIGKILL);
        recorder.wait(2000);
    }
    bool started = false;
    const std::string file;
    ChildProcess recorder;
};

/// Where a recording goes: shared memory, so that a busy disk can't stall the recorder's
/// real-time thread.
std::string recordingPath(const std::string& name)
{
    return "/dev/shm/sondrel-pw-" + std::to_string(getpid()) + "-" + name + ".wav";
}

/// The left channel of a 16-bit WAV file, and its rate.
struct Recording {
    unsigned rate = 0;
    std::vector<std::int16_t> left;
};

Recording readRecording(const std::string& path)
{
    Recording r;
    const std::string bytes = readFile(path);
    auto le = [&](std::size_t at, int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i)
            v |= unsigned(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return v;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0)
        return r;
    unsigned channels = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        std::size_t size = le(at + 4, 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            channels = le(at + 10, 2);
            r.rate = le(at + 12, 4);
            bits = le(at + 22, 2);
        } else if (id == "data") {
            // A recorder stopped early may leave the size unwritten: take what is there.
            size = std::min(size, bytes.size() - at - 8);
            if (size == 0)
                size = bytes.size() - at - 8;
            if (bits != 16 || channels == 0)
                return Recording{};
            const std::size_t frames = size / (2 * channels);
            for (std::size_t f = 0; f < frames; ++f)
                r.left.push_back(std::int16_t(le(at + 8 + f * 2 * channels, 2)));
            return r;
        }
        at += 8 + size + (size & 1);
    }
    return r;
}

/// What the monitor heard of the tone.
struct Heard {
    double seconds = 0;    ///< first to last loud sample
    double longestGap = 0; ///< longest quiet stretch after the first second, in seconds
    double frequency = 0;  ///< from the spacing of rising zero crossings
    bool closed = true;    ///< the player played and closed with status 0
    std::string describe() const
    {
        std::ostringstream s;
        s << "tone of " << seconds << " s, longest gap after the first second " << longestGap * 1000
          << " ms, " << frequency << " Hz";
        return s.str();
    }
    bool right() const
    {
        return std::fabs(seconds - toneSeconds) <= 0.1 && longestGap <= 0.005 &&
               std::fabs(frequency - toneHz) <= toneHz * 0.005;
    }
    /// Right and whole to a cycle: what a plain player with a long buffer plays when the
    /// server loses nothing.
    bool whole() const { return right() && std::fabs(seconds - toneSeconds) <= 0.01; }
};

Heard listen(const Recording& r)
{
    Heard h;
    // The tone's peak is 0.5 x 0.78 of full scale; a tenth of that counts as sound.
    const int loud = 1200;
    const auto& x = r.left;
    std::size_t first = x.size(), last = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(int(x[i])) > loud) {
            first = std::min(first, i);
            last = i;
        }
    if (r.rate == 0 || first >= last)
        return h;
    h.seconds = double(last - first + 1) / r.rate;
    std::size_t run = 0, longest = 0;
    for (std::size_t i = first + r.rate; i <= last; ++i) {
        run = std::abs(int(x[i])) > loud ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    h.longestGap = double(longest) / r.rate;
    // Mean period over the crossings one period apart (a gap's crossings left out).
    std::vector<std::size_t> rising;
    for (std::size_t i = first + 1; i <= last; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            rising.push_back(i);
    const double nominal = r.rate / toneHz;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 1; i < rising.size(); ++i) {
        const double d = double(rising[i] - rising[i - 1]);
        if (d > 0.5 * nominal && d < 1.5 * nominal) {
            sum += d;
            ++count;
        }
    }
    h.frequency = count ? r.rate * count / sum : 0;
    return h;
}

/// Writes the tone: a 1 kHz sine at half scale, toneSeconds long, at 44100 Hz.
std::string writeTone(const PlayerProcess& p)
{
    const unsigned frames = unsigned(toneSeconds * fileRate);
    TestTone t;
    t.left.resize(frames);
    t.right.resize(frames);
    for (unsigned i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * toneHz * i / fileRate);
        t.left[i] = t.right[i] = std::int16_t(std::lround(v * 32767));
    }
    const std::string path = p.folder() + "/tone.wav";
    writeTestWav(path, t, fileRate);
    return path;
}

enum class Route { PipeWireAlsa, PipeWireJack, PulseAlsa };

const char* routeName(Route r)
{
    switch (r) {
    case Route::PipeWireAlsa:
        return "push output through PipeWire's ALSA plugin";
    case Route::PipeWireJack:
        return "pull output through pw-jack";
    case Route::PulseAlsa:
        return "push output through PulseAudio's ALSA plugin";
    }
    return "";
}

/// Plays the tone once through `route` with the recorder on; what was heard.
Heard playOnce(const Session& session, Route route, std::string& log)
{
    const bool pull = route == Route::PipeWireJack;
    PlayerProcess p(PlayerProcess::Output::Capture,
                    pull ? "[ASIO]\r\nDriver = default;\r\nUseASIODriver = true;\r\n" : "");
    session.join(p);
    if (route == Route::PipeWireAlsa)
        p.setAlsaConfig("pcm.!default { type pipewire }\nctl.!default { type pipewire }\n");
    if (route == Route::PulseAlsa) {
        p.setAlsaConfig("pcm.!default { type pulse }\nctl.!default { type pulse }\n");
        p.setEnvironment("PULSE_SERVER", session.pulseServer());
    }
    if (pull)
        p.runThrough({"pw-jack"});
    const std::string tone = writeTone(p);
    MonitorRecorder recorder(session, recordingPath("heard"));
    if (!recorder.started) {
        log = "pw-record did not start";
        return Heard{};
    }
    p.start({tone});
    const bool playing = p.waitForOutput(1, "Playing: " + tone + "\n");
    // The tone, the ring's latency and a margin; the window is closed afterwards.
    if (playing)
        std::this_thread::sleep_for(std::chrono::milliseconds(int(toneSeconds * 1000) + 1500));
    const int status = p.window(1s) ? p.closeWithButton() : p.waitForExit(1s);
    recorder.stop();
    log = p.output(1) + p.output(2) + readFile(recorder.file + ".err");
    if (!playing || status != 0) {
        log = "the player did not play and close (status " + std::to_string(status) + "): " + log;
        Heard none;
        none.closed = false;
        return none;
    }
    return listen(readRecording(recorder.file));
}

/// What a plain ALSA player (aplay, half a second of buffer) makes of the tone right now, on
/// the plugin of `route` (PipeWire's for the pull output).
Heard reference(const Session& session, Route route)
{
    PlayerProcess p;
    const std::string tone = writeTone(p);
    MonitorRecorder recorder(session, recordingPath("reference"));
    const std::string device =
        route == Route::PulseAlsa ? "PULSE_SERVER='" + session.pulseServer() + "' aplay -q -D pulse"
                                  : "aplay -q -D pipewire";
    std::system((session.env() + device + " '" + tone + "' >/dev/null 2>&1").c_str());
    std::this_thread::sleep_for(300ms);
    recorder.stop();
    return listen(readRecording(recorder.file));
}

struct Case {
    Route route;
    unsigned quantum; ///< 0: the server's own choice
};

class PipeWirePlayback : public ::testing::TestWithParam<Case>
{
};

// A busy machine can make the server itself drop or lose cycles, and stall the frame loop. A
// failed play counts against sondrel only when the server lost no cycle of its own meanwhile
// and a plain ALSA player's, just after it, lost nothing. The case passes as soon as sondrel
// plays right, fails when after four rounds it never did and two failures counted, and is
// skipped when the machine was too busy to tell. Through PulseAudio's plugin, right means
// whole: that server skips what comes late instead of leaving a gap, so a loss shows as a
// shorter tone.
TEST_P(PipeWirePlayback, TheToneLastsTenSecondsWithoutGapsAtItsPitch)
{
#ifdef SONDREL_SANITIZED_PROGRAM
    GTEST_SKIP() << "the sanitized program can't keep real time";
#endif
    const std::string dir = sharedSessionDir();
    if (dir.empty())
        GTEST_SKIP() << "needs the PipeWire fixture (SONDREL_TEST_PIPEWIRE)";
    const Session session(dir);
    const Case c = GetParam();
    if (c.route == Route::PulseAlsa && session.pulseServer().empty())
        GTEST_SKIP() << "pipewire-pulse does not run in the session";
    ASSERT_TRUE(session.forceQuantum(c.quantum));
    std::string history;
    int failures = 0;
    bool played = false;
    for (int round = 1; round <= 4 && !played; ++round) {
        std::string log;
        const std::size_t logFrom = session.logEnd();
        const Heard heard = playOnce(session, c.route, log);
        if (c.route == Route::PulseAlsa ? heard.whole() : heard.right()) {
            played = true;
            break;
        }
        std::string figures = "round " + std::to_string(round) + ": sondrel: " + heard.describe();
        // A player that did not play or close is not excused by the server's own losses.
        if (heard.closed && session.lostCyclesSince(logFrom)) {
            figures += "; the server lost cycles itself meanwhile\n";
        } else {
            const Heard plain = reference(session, c.route);
            if (plain.whole())
                ++failures;
            figures += "; plain player: " + plain.describe() + "\n";
        }
        // Said at once: a failed round stays in the test's output when a later one passes.
        std::cout << routeName(c.route) << ", cycle " << c.quantum << ", " << figures << std::flush;
        history += figures + log;
    }
    session.forceQuantum(0);
    if (!played && failures < 2)
        GTEST_SKIP() << "the server loses cycles itself or drops sound for a plain player too "
                        "right now:\n"
                     << history;
    EXPECT_TRUE(played) << routeName(c.route) << ", cycle " << c.quantum << ":\n" << history;
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, PipeWirePlayback,
    ::testing::Values(Case{Route::PipeWireAlsa, 0}, Case{Route::PipeWireAlsa, 256},
                      Case{Route::PipeWireAlsa, 512}, Case{Route::PipeWireAlsa, 1024},
                      Case{Route::PipeWireAlsa, 2048}, Case{Route::PipeWireJack, 0},
                      Case{Route::PipeWireJack, 256}, Case{Route::PipeWireJack, 512},
                      Case{Route::PipeWireJack, 1024}, Case{Route::PipeWireJack, 2048},
                      Case{Route::PulseAlsa, 0}, Case{Route::PulseAlsa, 256},
                      Case{Route::PulseAlsa, 2048}),
    [](const ::testing::TestParamInfo<Case>& info) {
        const char* route = info.param.route == Route::PipeWireAlsa ? "PushPipeWire"
                            : info.param.route == Route::PulseAlsa  ? "PushPulse"
                                                                    : "PullJack";
        return std::string(route) + (info.param.quantum
                                         ? "Cycle" + std::to_string(info.param.quantum)
                                         : std::string("DefaultCycle"));
    });

/// Resident memory of a process in kB.
long residentKb(pid_t pid)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

class PipeWireKilled : public ::testing::TestWithParam<bool>
{
};

// true: the pull output through pw-jack; false: the push output through the ALSA plugin.
TEST_P(PipeWireKilled, TheWindowStaysUsableAndClosesWithStatusZero)
{
    const bool pull = GetParam();
    char pattern[] = "/tmp/sondrel-pw-kill-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Session session(pattern);
    struct Cleanup {
        Session& s;
        ~Cleanup()
        {
            s.stop();
            std::system(("rm -rf '" + s.dir + "' '" + s.dir + ".log'").c_str());
        }
    } cleanup{session};
    ASSERT_TRUE(Session::startOwn(session)) << readFile(session.dir + ".log");

    PlayerProcess p(PlayerProcess::Output::Capture,
                    pull ? "[ASIO]\r\nDriver = default;\r\nUseASIODriver = true;\r\n" : "");
    session.join(p);
    if (pull)
        p.runThrough({"pw-jack"});
    else
        p.setAlsaConfig("pcm.!default { type pipewire }\nctl.!default { type pipewire }\n");
    const std::string tone = writeTone(p);
    p.start({tone});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + tone + "\n")) << p.output(1) << p.output(2);
    ASSERT_NE(p.window(), 0u);
    std::this_thread::sleep_for(500ms);
    const std::string before = p.output(2);

    ASSERT_EQ(kill(session.daemon(), SIGKILL), 0);
    // One line says what happened.
    for (int i = 0; i < 100 && p.output(2) == before; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(p.output(2), before) << p.output(2);
    // No spinning and growing: a second later the process is about its size. (The sanitized
    // program keeps freed memory aside for a while, so it grows anyway.)
    const long sizeAfterLoss = residentKb(p.processId());
    std::this_thread::sleep_for(1s);
    const long sizeLater = residentKb(p.processId());
#ifndef SONDREL_SANITIZED_PROGRAM
    EXPECT_LT(sizeLater - sizeAfterLoss, 20 * 1024) << sizeAfterLoss << " kB, then " << sizeLater;
#else
    (void)sizeAfterLoss;
    (void)sizeLater;
#endif
    EXPECT_TRUE(p.running());
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
}

INSTANTIATE_TEST_SUITE_P(Outputs, PipeWireKilled, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "PullOutput" : "PushOutput";
                         });

class PipeWireStopped : public ::testing::TestWithParam<Route>
{
};

// The player stopped for two seconds (kill -STOP, a debugger's break, a suspended machine) finds
// the server fine when it runs again: the push output plays on in real time within a second of
// continuing, and nothing says it failed. What it writes is copied to a file on its way.
TEST_P(PipeWireStopped, ThePushOutputPlaysOnWithinASecondOfContinuing)
{
    const std::string dir = sharedSessionDir();
    if (dir.empty())
        GTEST_SKIP() << "needs the PipeWire fixture (SONDREL_TEST_PIPEWIRE)";
    const Session session(dir);
    const Route route = GetParam();
    if (route == Route::PulseAlsa && session.pulseServer().empty())
        GTEST_SKIP() << "pipewire-pulse does not run in the session";
    ASSERT_TRUE(session.forceQuantum(0));
    PlayerProcess p;
    session.join(p);
    const std::string plugin = route == Route::PulseAlsa ? "pulse" : "pipewire";
    p.setAlsaConfig(
        testing_tools::alsaFileCaptureConfig(p.capturePath(), "{ type " + plugin + " }") +
        "ctl.!default { type " + plugin + " }\n");
    if (route == Route::PulseAlsa)
        p.setEnvironment("PULSE_SERVER", session.pulseServer());
    const std::string tone = writeTone(p);
    p.start({tone});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + tone + "\n")) << p.output(1) << p.output(2);
    // Stopped while it plays: a busy machine may keep the sanitized program from its first
    // sound for more than a second after it names the file.
    ASSERT_TRUE(testing_tools::waitUntil([&] { return p.capturedBytes() >= 44100 * 4; }, 30000))
        << p.output(2);

    const double seconds = p.capturedAfterAStop(2s);
    EXPECT_GT(seconds, leastPlayedAfterAStop)
        << routeName(route) << ", played from 1 s to 3 s after continuing\n"
        << p.output(2);
    EXPECT_LT(seconds, 2.5) << routeName(route) << ", played from 1 s to 3 s after continuing";
    EXPECT_EQ(p.output(2).find("Audio output failed"), std::string::npos) << p.output(2);
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
}

INSTANTIATE_TEST_SUITE_P(Routes, PipeWireStopped,
                         ::testing::Values(Route::PipeWireAlsa, Route::PulseAlsa),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return info.param == Route::PulseAlsa ? "PushPulse" : "PushPipeWire";
                         });

TEST(PipeWireAbsent, ThePushOutputFailsWithItsMessageAndTheEarlyExitCode)
{
    PlayerProcess p;
    // A runtime folder where no server listens.
    p.setEnvironment("PIPEWIRE_RUNTIME_DIR", p.folder() + "/run");
    p.setAlsaConfig("pcm.!default { type pipewire }\nctl.!default { type pipewire }\n");
    p.start({});
    EXPECT_EQ(p.waitForExit(20s), earlyExitStatus) << p.output(2);
    EXPECT_NE(p.output(2).find("Failed to initialize WINMM driver !\n"), std::string::npos)
        << p.output(2);
    EXPECT_EQ(p.window(200ms), 0u) << "no window is shown";
}

} // namespace
