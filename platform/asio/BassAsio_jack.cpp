// The pull device on JACK: running servers as devices, their playback ports as channels.
#include "platform/asio/AsioBackend.h"
#include "platform/asio/BassAsio.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* clientName = "sondrel";
// Where jackd puts its sockets: jack_<server>_<uid>_0.
constexpr const char* serverDir = "/dev/shm";

// No-op handler for libjack's error and info messages.
void quiet(const char*) {}

// libjack reports refused connections on standard error; a missing server is no error here.
void silenceLibrary()
{
    // A function-local static initialises once, even across threads, so the handlers are set only
    // on the first listing or open.
    static const bool done = [] {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
        return true;
    }();
    (void)done;
}

jack_client_t* openClient(const std::string& server, const char* name)
{
    jack_status_t status;
    // JackNoStartServer keeps a listing or open from launching a server; JackServerName makes the
    // server argument choose which one. The status is discarded: a null client is the only failure
    // seen.
    return jack_client_open(name, jack_options_t(JackNoStartServer | JackServerName), &status,
                            server.c_str());
}

std::string libraryFileName()
{
    Dl_info info;
    // dladdr on jack_client_open finds the shared object actually loaded. Only the part after the
    // last slash is kept, so "/usr/lib/libjack.so.0" gives "libjack.so.0"; the literal name is the
    // answer when the lookup fails.
    if (dladdr(reinterpret_cast<void*>(&jack_client_open), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return "libjack.so.0";
}

std::vector<std::string> physicalPlayback(jack_client_t* client)
{
    std::vector<std::string> names;
    // Physical input ports are the playback sinks, in the server's order; a channel number is an
    // index into this list.
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | JackPortIsInput);
    if (ports) {
        for (const char** p = ports; *p; ++p)
            names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

// Server names with a socket of this user, by name.
std::vector<std::string> socketServers()
{
    std::vector<std::string> names;
    // For uid 1000 the suffix is "_1000_0", so the file "jack_default_1000_0" yields the server
    // name "default".
    const std::string suffix = "_" + std::to_string(getuid()) + "_0";
    DIR* dir = opendir(serverDir);
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        // Longer than "jack_" plus the suffix, so the extracted name is never empty.
        if (file.size() <= 5 + suffix.size() || file.compare(0, 5, "jack_") != 0 ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        struct stat st;
        const std::string path = std::string(serverDir) + "/" + file;
        if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        names.push_back(file.substr(5, file.size() - 5 - suffix.size()));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class JackBackend : public AsioBackend
{
public:
    std::vector<AsioDevice> listDevices() override
    {
        silenceLibrary();
        std::vector<std::string> candidates;
        const char* env = getenv("JACK_DEFAULT_SERVER");
        // The default server comes first, and the find keeps it from being listed a second time
        // when its socket also turns up.
        candidates.emplace_back(env && *env ? env : "default");
        for (const std::string& name : socketServers())
            if (std::find(candidates.begin(), candidates.end(), name) == candidates.end())
                candidates.push_back(name);
        std::vector<AsioDevice> devices;
        const std::string driver = libraryFileName();
        for (const std::string& name : candidates) {
            // A server that does not answer a probe client (a stale socket, for one) is left out
            // of the list.
            jack_client_t* probe = openClient(name, "sondrel-probe");
            if (!probe)
                continue;
            devices.push_back(AsioDevice{name, driver, physicalPlayback(probe)});
            jack_client_close(probe);
        }
        return devices;
    }

    int open(std::size_t, const AsioDevice& device, AsioHost& newHost) override
    {
        silenceLibrary();
        client = openClient(device.name, clientName);
        if (!client)
            return BASS_ERROR_DRIVER;
        host = &newHost;
        serverName = device.name;
        lost = false;
        // Captured at open; start checks channel numbers against this snapshot and connects to its
        // names.
        outputs = physicalPlayback(client);
        // On failure the client is closed, so a failed open leaves no client behind.
        if (jack_set_process_callback(client, &JackBackend::process, this) != 0) {
            jack_client_close(client);
            client = nullptr;
            return BASS_ERROR_DRIVER;
        }
        // jackd calls the one with a reason; PipeWire's JACK library only the plain one.
        jack_on_info_shutdown(client, &JackBackend::shutdown, this);
        jack_on_shutdown(client, &JackBackend::plainShutdown, this);
        return BASS_OK;
    }

    double rate() override { return client ? jack_get_sample_rate(client) : 0; }

    unsigned period() override { return client ? jack_get_buffer_size(client) : 0; }

    int start(const std::vector<unsigned>& channels) override
    {
        if (!client || lost)
            return BASS_ERROR_UNKNOWN;
        // Ports are registered in the order of channels, so ports[i] and the render buffer at i
        // both feed outputs[channels[i]].
        for (unsigned c : channels) {
            if (c >= outputs.size())
                return fail();
            // Ports are numbered from 1: channel 0 gets "out_1".
            const std::string portName = "out_" + std::to_string(c + 1);
            jack_port_t* port = jack_port_register(client, portName.c_str(),
                                                   JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (!port)
                return fail();
            ports.push_back(port);
        }
        // Sized once here, so process only stores pointers and never allocates during a cycle.
        buffers.assign(ports.size(), nullptr);
        if (jack_activate(client) != 0)
            return fail();
        // Set only after activation succeeds, so stop deactivates only a client that was
        // activated.
        active = true;
        for (std::size_t i = 0; i < ports.size(); ++i)
            if (jack_connect(client, jack_port_name(ports[i]), outputs[channels[i]].c_str()) != 0)
                return fail();
        return BASS_OK;
    }

    void stop() override
    {
        if (!client)
            return;
        // A gone server can't answer, and its process thread may still be in a cycle: leave
        // the client as it is until close.
        if (lost) {
            active = false;
            return;
        }
        if (active)
            jack_deactivate(client);
        active = false;
        for (jack_port_t* port : ports)
            jack_port_unregister(client, port);
        // Emptied, so a cycle that still comes returns before touching ports or buffers.
        ports.clear();
    }

    void close() override
    {
        if (!client)
            return;
        stop();
        // After the server went away libjack still releases the client without waiting.
        jack_client_close(client);
        client = nullptr;
        host = nullptr;
    }

private:
    jack_client_t* client = nullptr;
    AsioHost* host = nullptr;
    std::string serverName;
    std::vector<std::string> outputs;
    std::vector<jack_port_t*> ports;
    std::vector<float*> buffers;
    bool active = false;
    // Atomic because the shutdown callbacks set it from a JACK thread while process and the main
    // thread read it.
    std::atomic<bool> lost{false};

    int fail()
    {
        stop();
        return BASS_ERROR_UNKNOWN;
    }

    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<JackBackend*>(arg);
        if (self->lost || self->ports.empty())
            return 0;
        for (std::size_t i = 0; i < self->ports.size(); ++i)
            self->buffers[i] = static_cast<float*>(jack_port_get_buffer(self->ports[i], frames));
        // One buffer per started output, in start order, each frames samples long.
        self->host->render(frames, self->buffers.data());
        return 0;
    }

    // The plain callback carries no reason, so the message names only the server.
    static void plainShutdown(void* arg) { shutdown(JackFailure, nullptr, arg); }

    static void shutdown(jack_status_t, const char* reason, void* arg)
    {
        auto* self = static_cast<JackBackend*>(arg);
        // Either callback, or both, may come: the loss is reported once.
        if (self->lost.exchange(true))
            return;
        // For example: JACK server "default" went away, followed by ": " and the reason when one
        // is given.
        std::string why = "JACK server \"" + self->serverName + "\" went away";
        if (reason && *reason)
            why += std::string(": ") + reason;
        self->host->deviceLost(why);
    }
};

} // namespace

AsioBackend& jackAsioBackend()
{
    // Never destroyed: JACK's threads may still call it while the process exits.
    static JackBackend& backend = *new JackBackend;
    return backend;
}
