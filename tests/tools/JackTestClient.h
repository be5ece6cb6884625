// Test helpers on a JACK server: a recorder client, port queries, and private servers.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct _jack_client;
struct _jack_port;

/// A client with `inputs` input ports ("in_1", ...) that records what reaches them.
class JackRecorder
{
public:
    /// Opens the client on `server` with room for `seconds` of recording.
    JackRecorder(const std::string& server, unsigned inputs, double seconds = 10);
    ~JackRecorder();
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool ok() const { return client != nullptr; }
    unsigned rate() const;
    /// Frames per cycle of the server.
    unsigned period() const;
    /// Connects output port `source` to input `input` (0-based).
    bool connect(const std::string& source, unsigned input);
    /// Frames recorded so far.
    std::size_t frames() const { return count.load(); }
    /// Waits until `n` frames are recorded; false after `timeoutSeconds`.
    bool waitFor(std::size_t n, double timeoutSeconds) const;
    /// The recording of input `input` so far.
    std::vector<float> take(unsigned input) const;

private:
    static int process(unsigned frames, void* self);
    _jack_client* client = nullptr;
    std::vector<_jack_port*> ports;
    std::vector<std::vector<float>> data;
    std::atomic<std::size_t> count{0};
};

/// Compares a recording (one vector per channel) with expected(n, channel), n counting from the
/// first frame where channel 0 is not 0. A non-realtime server may skip a late client's cycle
/// now and then, so the recorder may miss whole periods of what was played: at a period
/// boundary the comparison may skip ahead by up to 8 periods, at most maxSkips times.
/// Returns "" when every recorded frame matched, else what differed. `compared` gets the number
/// of frames compared.
std::string compareRecording(const std::vector<std::vector<float>>& recorded,
                             const std::function<float(std::size_t, unsigned)>& expected,
                             unsigned period, unsigned maxSkips, std::size_t* compared);

/// The ports `port` is connected to, e.g. our outputs feeding "system:playback_1".
std::vector<std::string> jackConnections(const std::string& server, const std::string& port);

/// A jackd of our own (dummy driver) for tests that stop or kill it; stopped when destroyed.
class PrivateJackServer
{
public:
    PrivateJackServer(const std::string& name, unsigned rate, unsigned ports = 4);
    ~PrivateJackServer();
    bool running() const { return pid > 0; }
    const std::string& name() const { return serverName; }
    /// Kills the server with SIGKILL, as a crash would.
    bool killHard();
    /// Asks the server to stop (SIGTERM), as a user would; killed if it takes too long.
    void stop();

private:
    bool fixture(const char* action) const;
    std::string serverName;
    std::string rate, ports, dir;
    int pid = 0;
    bool killed = false;
};

/// The value the test environment gives `variable`, or `fallback`.
std::string testEnvironment(const char* variable, const std::string& fallback = "");
