// Test helpers on a JACK server: a recorder client, port queries, and private servers.
#include "tests/tools/JackTestClient.h"

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{

jack_client_t* openOn(const std::string& server, const char* name)
{
    jack_status_t status;
    // JackNoStartServer makes the open fail instead of starting a server; JackServerName makes
    // JACK use server as the server name.
    return jack_client_open(name, jack_options_t(JackNoStartServer | JackServerName), &status,
                            server.c_str());
}

} // namespace

JackRecorder::JackRecorder(const std::string& server, unsigned inputs, double seconds)
{
    client = openOn(server, "recorder");
    if (!client)
        return;
    // Room per input in frames; for example, 10 s at 48000 Hz is 480000 floats. All buffers are
    // sized before activation, so process only copies into them.
    const std::size_t capacity = static_cast<std::size_t>(seconds * jack_get_sample_rate(client));
    data.assign(inputs, std::vector<float>(capacity));
    for (unsigned i = 0; i < inputs; ++i) {
        const std::string name = "in_" + std::to_string(i + 1);
        ports.push_back(
            jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
    // The callback gets this as its argument, so the object must not move while the client is
    // active; copying is deleted.
    jack_set_process_callback(client, &JackRecorder::process, this);
    // On a failed activation the client is closed and nulled, so ok() reports false and the
    // destructor skips it.
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        client = nullptr;
    }
}

JackRecorder::~JackRecorder()
{
    if (client) {
        // Deactivating first stops process from running before the buffers and ports go away.
        jack_deactivate(client);
        jack_client_close(client);
    }
}

unsigned JackRecorder::rate() const
{
    return client ? jack_get_sample_rate(client) : 0;
}

unsigned JackRecorder::period() const
{
    return client ? jack_get_buffer_size(client) : 0;
}

bool JackRecorder::connect(const std::string& source, unsigned input)
{
    return client && input < ports.size() &&
           jack_connect(client, source.c_str(), jack_port_name(ports[input])) == 0;
}

bool JackRecorder::waitFor(std::size_t n, double timeoutSeconds) const
{
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // count is only advanced by process, so polling it every 5 ms sees cycles as they finish.
    while (count.load() < n) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<float> JackRecorder::take(unsigned input) const
{
    const std::size_t n = count.load();
    // count is read once, so the copy holds only frames whose cycle process had finished storing.
    return std::vector<float>(data[input].begin(), data[input].begin() + n);
}

int JackRecorder::process(unsigned frames, void* arg)
{
    auto* self = static_cast<JackRecorder*>(arg);
    const std::size_t at = self->count.load();
    // A cycle that would overflow the buffer is dropped whole, so count only grows by whole cycles
    // and recording stops when the buffer fills.
    if (self->data.empty() || at + frames > self->data[0].size())
        return 0;
    for (std::size_t i = 0; i < self->ports.size(); ++i) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports[i], frames));
        std::copy(in, in + frames, self->data[i].begin() + at);
    }
    // count is stored after the copies, so a reader that loads count sees the frames below it
    // already written.
    self->count.store(at + frames);
    return 0;
}

std::string compareRecording(const std::vector<std::vector<float>>& recorded,
                             const std::function<float(std::size_t, unsigned)>& expected,
                             unsigned period, unsigned maxSkips, std::size_t* compared)
{
    *compared = 0;
    if (recorded.empty() || period == 0)
        return "nothing recorded";
    const std::size_t frames = recorded[0].size();
    std::size_t first = 0;
    // Leading zeros on channel 0 are skipped, so expected frame 0 lines up with the first non-zero
    // recorded sample.
    while (first < frames && recorded[0][first] == 0.0f)
        ++first;
    auto matches = [&](std::size_t at, std::size_t n, std::size_t count) {
        // A window that runs past the end of the recording is judged only on the frames that
        // exist.
        for (std::size_t k = 0; k < count && at + k < frames; ++k)
            for (unsigned ch = 0; ch < recorded.size(); ++ch)
                if (recorded[ch][at + k] != expected(n + k, ch))
                    return false;
        return true;
    };
    unsigned skips = 0;
    std::size_t n = 0;
    for (std::size_t at = first; at < frames; ++at, ++n) {
        bool ok = matches(at, n, 1);
        // Skips are tried only where the recorder's frame index is a multiple of period. For
        // example, with period 256 a mismatch at frame 512 tries n+256, n+512, … n+2048 and
        // accepts the first k whose whole period matches.
        if (!ok && at % period == 0 && skips < maxSkips) {
            for (unsigned k = 1; k <= 8 && !ok; ++k)
                if (matches(at, n + k * period, period)) {
                    n += k * period;
                    ++skips;
                    ok = true;
                }
        }
        if (!ok) {
            std::string what =
                "frame " + std::to_string(at) + " (expected frame " + std::to_string(n) + "):";
            for (unsigned ch = 0; ch < recorded.size(); ++ch)
                what += " " + std::to_string(recorded[ch][at]) + " vs " +
                        std::to_string(expected(n, ch));
            return what;
        }
        // On success this ends as frames minus the leading zeros.
        ++*compared;
    }
    return "";
}

std::vector<std::string> jackConnections(const std::string& server, const std::string& port)
{
    std::vector<std::string> names;
    jack_client_t* client = openOn(server, "inspector");
    if (!client)
        return names;
    if (jack_port_t* p = jack_port_by_name(client, port.c_str())) {
        if (const char** connected = jack_port_get_all_connections(client, p)) {
            for (const char** c = connected; *c; ++c)
                names.emplace_back(*c);
            jack_free(connected);
        }
    }
    jack_client_close(client);
    return names;
}

PrivateJackServer::PrivateJackServer(const std::string& name, unsigned rateHz, unsigned portCount)
    : serverName(name), rate(std::to_string(rateHz)), ports(std::to_string(portCount)),
      dir(std::string(SONDREL_BINARY_DIR) + "/fixtures")
{
    // The fixture script writes the pid file. If it fails or the file is missing, pid stays 0 and
    // running() is false.
    if (!fixture("start"))
        return;
    std::ifstream pidFile(dir + "/jackd-" + name + ".pid");
    pidFile >> pid;
}

PrivateJackServer::~PrivateJackServer()
{
    // A killed server leaves its entry in JACK's machine-wide table of servers, which holds
    // only a few; a server of the same name reclaims it, and a clean stop then frees it.
    if (killed)
        fixture("start");
    fixture("stop");
}

bool PrivateJackServer::killHard()
{
    // killed is set only when the signal was sent, so the destructor restarts the server only
    // after a real kill.
    killed = pid > 0 && kill(pid, SIGKILL) == 0;
    return killed;
}

void PrivateJackServer::stop()
{
    fixture("stop");
}

bool PrivateJackServer::fixture(const char* action) const
{
    // The arguments are not quoted, so the name and folder must contain no spaces. Output is
    // discarded, and the result is true only when the script exits 0.
    const std::string command = std::string(SONDREL_TEST_TOOLS) + "/jackd-fixture " + action + " " +
                                serverName + " " + rate + " " + ports + " " + dir +
                                " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string testEnvironment(const char* variable, const std::string& fallback)
{
    const char* value = std::getenv(variable);
    // An empty value counts as unset and yields fallback.
    return value && *value ? value : fallback;
}
