/*
 * Runs a private copy of the sondrel program for end-to-end tests and inspects what it prints,
 * plays and shows. The constructor builds a temporary folder holding the program copy, its
 * settings, a HOME whose .asoundrc sends output to a capture file, and a runtime folder; spawn
 * forks each copy into that environment with its console redirected to files there. The pid, ended
 * and status fields are shared by running, waitForExit, capturedAfterAStop and the destructor, so
 * the child is reaped once and its status cached. Every waiting helper polls with short sleeps
 * until a deadline. The free functions make distinct test tones, write them as WAV files, and
 * label captured blocks by exact byte match against the blocks each tone should produce.
 */
#include "tests/app/PlayerProcess.h"

#include "audio/SampleConversion.h"

#include "../tools/AlsaCapture.h"
#include "../tools/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace
{

using Clock = std::chrono::steady_clock;
using testing_tools::readFile;
using testing_tools::runCommand;

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Normal exits give their code; death by a signal gives 1000 plus the signal number, e.g. SIGKILL
// (9) gives 1009; anything else gives -1.
int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 1000 + WTERMSIG(status);
    return -1;
}

// Appends the lowest `bytes` bytes of value, least significant first: 0x1234 with 2 bytes appends
// 0x34 then 0x12.
void putLE(std::string& out, unsigned value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

} // namespace

PlayerProcess::PlayerProcess(Output output, const std::string& settings)
{
    char pattern[] = "/tmp/sondrel-player-XXXXXX";
    // mkdtemp rewrites the X's of pattern in place, so on success pattern holds the created
    // folder's name.
    dir = mkdtemp(pattern) ? pattern : "";
    mkdir((dir + "/bin").c_str(), 0755);
    mkdir((dir + "/home").c_str(), 0755);
    // Given to each copy as XDG_RUNTIME_DIR, so runtime files it makes there stay inside this
    // folder.
    mkdir((dir + "/run").c_str(), 0700);
    program = dir + "/bin/sondrel";
    // The copy sits in the same bin folder as the settings.ini written next.
    writeFile(program, readFile(SONDREL_BINARY_DIR "/app/sondrel"));
    chmod(program.c_str(), 0755);
    if (!settings.empty())
        writeFile(dir + "/bin/settings.ini", settings);

    capture = dir + "/played.raw";
    // Capture uses the plain file-capture configuration; PacedCapture also passes a slave that
    // plays into a JACK server's two system playback ports, so the file fills at the server's
    // pace.
    writeFile(dir + "/home/.asoundrc",
              output == Output::Capture
                  ? testing_tools::alsaFileCaptureConfig(capture)
                  : testing_tools::alsaFileCaptureConfig(
                        capture,
                        "{\n    type plug\n    slave.pcm {\n      type jack\n"
                        "      playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
                        "    }\n  }"));
}

PlayerProcess::~PlayerProcess()
{
    // Only a started child that has not already been reaped is killed; waitpid then reaps it.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Setting SONDREL_KEEP_TEST_FILES leaves the folder in place for inspection.
    if (!dir.empty() && !getenv("SONDREL_KEEP_TEST_FILES"))
        std::system(("rm -rf '" + dir + "'").c_str());
}

pid_t PlayerProcess::spawn(const std::vector<std::string>& args, bool hideJack,
                           const std::string& outName, const std::string& errName)
{
    std::vector<std::string> argv;
    // The "sh" after the -c script becomes $0, so the remaining arguments become "$@" and exec
    // replaces the shell with them.
    if (hideJack) {
        // A private mount namespace whose /dev/shm is empty: no JACK server is visible.
        argv = {"unshare", "--mount", "sh", "-c", "mount -t tmpfs tmpfs /dev/shm && exec \"$@\"",
                "sh"};
    }
    // Command order: the optional unshare prefix, then the runThrough wrapper, then the program,
    // then its arguments.
    argv.insert(argv.end(), wrapper.begin(), wrapper.end());
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());

    const pid_t child = fork();
    // The parent gets the child's pid, or -1 if fork failed; only the child goes on below.
    if (child != 0)
        return child;
    // Appending keeps earlier text when another copy writes the same file name.
    const int out = open((dir + "/" + outName).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int err = open((dir + "/" + errName).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, 1);
    dup2(err, 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    // Stops the JACK client library from launching a server of its own when none answers.
    setenv("JACK_NO_START_SERVER", "1", 1);
    if (const char* jack = getenv("SONDREL_TEST_JACK"))
        setenv("JACK_DEFAULT_SERVER", jack, 1);
    // Applied after the defaults, so setEnvironment can override them; for a repeated name the
    // last value set wins.
    for (const auto& variable : environment)
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    // execvp searches PATH for the first word (unshare, the wrapper, or the program's full path);
    // 127 reports that exec failed.
    execvp(cargv[0], cargv.data());
    _exit(127);
}

void PlayerProcess::setAlsaConfig(const std::string& text)
{
    writeFile(dir + "/home/.asoundrc", text);
}

void PlayerProcess::setEnvironment(const std::string& name, const std::string& value)
{
    environment.emplace_back(name, value);
}

void PlayerProcess::start(const std::vector<std::string>& args)
{
    pid = spawn(args, false, "stdout.txt", "stderr.txt");
}

bool PlayerProcess::startWithoutJack(const std::vector<std::string>& args)
{
    // Probes once whether a private mount namespace is allowed, so nothing is spawned when it is
    // refused.
    if (std::system("unshare --mount sh -c 'mount -t tmpfs tmpfs /dev/shm' 2>/dev/null") != 0)
        return false;
    pid = spawn(args, true, "stdout.txt", "stderr.txt");
    return true;
}

int PlayerProcess::runSecondCopy(const std::vector<std::string>& args,
                                 std::chrono::milliseconds limit)
{
    // The second copy writes its own console files and is not recorded in pid; it is polled every
    // 20 ms.
    const pid_t second = spawn(args, false, "second-stdout.txt", "second-stderr.txt");
    const auto until = Clock::now() + limit;
    int st = 0;
    while (Clock::now() < until) {
        if (waitpid(second, &st, WNOHANG) == second)
            return decodeStatus(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
    return -1;
}

std::string PlayerProcess::output(int stream) const
{
    // Any stream other than 1 reads standard error; only the first copy's files are read.
    return readFile(dir + (stream == 1 ? "/stdout.txt" : "/stderr.txt"));
}

bool PlayerProcess::waitForOutput(int stream, const std::string& text,
                                  std::chrono::milliseconds limit) const
{
    const auto until = Clock::now() + limit;
    // do-while checks at least once, even with a zero limit.
    do {
        if (output(stream).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < until);
    return false;
}

bool PlayerProcess::running()
{
    if (pid <= 0 || ended)
        return false;
    int st = 0;
    // With WNOHANG waitpid returns 0 while the child runs; once reaped it can't be waited again,
    // so the status is cached here.
    if (waitpid(pid, &st, WNOHANG) == pid) {
        ended = true;
        status = decodeStatus(st);
        return false;
    }
    return true;
}

int PlayerProcess::waitForExit(std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (running() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // running() is asked again so an exit during the last sleep still returns its status.
    if (!running() && ended)
        return status;
    // On timeout the child is killed and reaped; the cached status stays as it was and -1 is
    // returned.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ended = true;
    return -1;
}

unsigned long PlayerProcess::window(std::chrono::milliseconds limit) const
{
    const auto until = Clock::now() + limit;
    do {
        // The search matches by window class; strtoul reads the first id when several lines are
        // printed.
        const std::string ids = runCommand("xdotool search --class '^DERuv98$' 2>/dev/null");
        if (!ids.empty())
            return std::strtoul(ids.c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return 0;
}

WindowGeometry PlayerProcess::geometry() const
{
    WindowGeometry g;
    // Waits up to window()'s default limit; with no window the geometry stays all zero.
    const unsigned long id = window();
    if (!id)
        return g;
    // --shell prints KEY=VALUE lines; only X, Y, WIDTH and HEIGHT are kept.
    std::istringstream lines(
        runCommand("xdotool getwindowgeometry --shell " + std::to_string(id) + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const long value = std::strtol(line.c_str() + eq + 1, nullptr, 10);
        if (key == "X")
            g.x = int(value);
        else if (key == "Y")
            g.y = int(value);
        else if (key == "WIDTH")
            g.width = unsigned(value);
        else if (key == "HEIGHT")
            g.height = unsigned(value);
    }
    return g;
}

bool PlayerProcess::waitForSize(unsigned width, unsigned height,
                                std::chrono::milliseconds limit) const
{
    const auto until = Clock::now() + limit;
    do {
        const WindowGeometry g = geometry();
        if (g.width == width && g.height == height)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return false;
}

bool PlayerProcess::xdotool(const std::string& args)
{
    // system returns 0 only when xdotool exited with 0; the pause follows either way.
    const bool ok = std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
    // Give the program a few frames to take the event in.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return ok;
}

void PlayerProcess::pointerTo(int x, int y)
{
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
}

void PlayerProcess::press()
{
    xdotool("mousedown 1");
}

void PlayerProcess::release()
{
    xdotool("mouseup 1");
}

int PlayerProcess::closeWithButton()
{
    const WindowGeometry g = geometry();
    // The close button is 40 x 20 at 5 pixels from the top and the right edge.
    pointerTo(g.x + int(g.width) - 25, g.y + 15);
    press();
    release();
    return waitForExit();
}

std::size_t PlayerProcess::capturedBytes() const
{
    struct stat st;
    return stat(capture.c_str(), &st) == 0 ? std::size_t(st.st_size) : 0;
}

double PlayerProcess::capturedAfterAStop(std::chrono::milliseconds length)
{
    // A non-zero kill result means the signal could not be sent.
    if (pid <= 0 || ended || kill(pid, SIGSTOP) != 0)
        return -1;
    std::this_thread::sleep_for(length);
    kill(pid, SIGCONT);
    const auto continued = Clock::now();
    // Both waits are anchored to the moment of continuing, so the measured window is exactly one
    // to three seconds after it.
    std::this_thread::sleep_until(continued + std::chrono::seconds(1));
    const std::size_t from = capturedBytes();
    std::this_thread::sleep_until(continued + std::chrono::seconds(3));
    // 16-bit stereo at 44100 Hz is 176400 bytes per second: 352800 bytes captured gives 2.0.
    return double(capturedBytes() - from) / (44100 * 4);
}

std::vector<CapturedBlock> PlayerProcess::capturedBlocks(unsigned samples) const
{
    const std::string bytes = readFile(capture);
    // Four bytes per frame (two channels of two bytes): 735 frames make 2940-byte blocks, and a
    // trailing partial block is dropped.
    const std::size_t blockBytes = std::size_t(samples) * 4;
    std::vector<CapturedBlock> blocks;
    for (std::size_t at = 0; at + blockBytes <= bytes.size(); at += blockBytes) {
        CapturedBlock b(samples * 2);
        // The raw bytes are copied as host-order 16-bit samples, left and right interleaved.
        std::memcpy(b.data(), bytes.data() + at, blockBytes);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

TestTone makeTestTone(unsigned frames, unsigned seed)
{
    // Each seed has its own value range, and within a tone the pattern repeats only after
    // 8000 frames x 1600 blocks: blocks are told apart by their content alone.
    TestTone t;
    t.left.resize(frames);
    t.right.resize(frames);
    for (unsigned i = 0; i < frames; ++i) {
        // For seed 0, frame 1 gives left 237 and right -253; left steps by 37 and right by 53,
        // each modulo 8000.
        t.left[i] = std::int16_t(200 + seed * 8200 + (i * 37u) % 8000);
        t.right[i] = std::int16_t(-(200 + int(seed) * 8200 + int((i * 53u) % 8000)));
    }
    return t;
}

bool writeTestWav(const std::string& path, const TestTone& tone, unsigned rate)
{
    const unsigned frames = unsigned(tone.left.size());
    std::string out = "RIFF";
    // The RIFF size counts everything after its own field: the 36 header bytes that follow it plus
    // the data bytes.
    putLE(out, 36 + frames * 4, 4);
    out += "WAVEfmt ";
    // fmt chunk: 16 bytes long, PCM (1), two channels, the rate, bytes per second (rate x 4), 4
    // bytes per frame, 16 bits per sample.
    putLE(out, 16, 4);
    putLE(out, 1, 2);
    putLE(out, 2, 2);
    putLE(out, rate, 4);
    putLE(out, rate * 4, 4);
    putLE(out, 4, 2);
    putLE(out, 16, 2);
    out += "data";
    putLE(out, frames * 4, 4);
    for (unsigned i = 0; i < frames; ++i) {
        // The cast to unsigned keeps the two's-complement bits of negative samples.
        putLE(out, std::uint16_t(tone.left[i]), 2);
        putLE(out, std::uint16_t(tone.right[i]), 2);
    }
    std::ofstream f(path, std::ios::binary);
    f << out;
    // Open or write failures leave the stream in a failed state, giving false.
    return bool(f);
}

std::vector<CapturedBlock> expectedBlocks(const TestTone& tone, unsigned samples)
{
    std::vector<CapturedBlock> blocks;
    // Same block boundaries as capturedBlocks: a trailing partial block is dropped.
    for (std::size_t at = 0; at + samples <= tone.left.size(); at += samples) {
        CapturedBlock b;
        for (std::size_t i = at; i < at + samples; ++i) {
            // Dividing by 32768 turns each sample into a float in [-1, 1) before the output
            // conversion.
            b.push_back(toOutputSample(tone.left[i] / 32768.0f));
            b.push_back(toOutputSample(tone.right[i] / 32768.0f));
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

std::vector<std::string>
labelBlocks(const std::vector<CapturedBlock>& captured,
            const std::vector<std::pair<std::string, const TestTone*>>& tones, unsigned samples)
{
    auto key = [](const CapturedBlock& b) {
        // The key is the block's raw bytes, two per sample, so only exact matches are found.
        return std::string(reinterpret_cast<const char*>(b.data()), b.size() * 2);
    };
    std::unordered_map<std::string, std::string> known;
    for (const auto& tone : tones) {
        const auto blocks = expectedBlocks(*tone.second, samples);
        for (std::size_t k = 0; k < blocks.size(); ++k)
            known.emplace(key(blocks[k]), tone.first + std::to_string(k));
    }
    std::vector<std::string> labels;
    for (const auto& b : captured) {
        bool silent = true;
        // An all-zero block is labelled silence before any lookup.
        for (auto v : b)
            silent = silent && v == 0;
        if (silent) {
            labels.push_back("S");
            continue;
        }
        const auto found = known.find(key(b));
        labels.push_back(found == known.end() ? "?" : found->second);
    }
    return labels;
}
