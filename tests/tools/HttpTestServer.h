// The python HTTP server of tests/tools, serving one folder on 127.0.0.1 for the life of the
// object.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testaudio
{

class HttpTestServer
{
public:
    explicit HttpTestServer(const std::string& root)
    {
        // in feeds the script's standard input; out carries its standard output back so the ports
        // can be read.
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", SONDREL_TEST_TOOLS "/http-test-server.py", root.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only when python3 could not be executed.
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input = in[1];
        FILE* f = fdopen(out[0], "r");
        // The script must first print three integers. Anything else leaves httpPort 0, which url
        // then uses as the port.
        if (!f || std::fscanf(f, "%d %d %d", &httpPort, &silentPort, &refusedPort) != 3)
            httpPort = 0;
        if (f)
            std::fclose(f);
    }

    ~HttpTestServer()
    {
        // Closing input gives the script end of file on its standard input before SIGTERM. waitpid
        // reaps the child so no zombie is left.
        if (input >= 0)
            close(input);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::string url(const std::string& path, int port = 0) const
    {
        // A port of 0 selects httpPort, so url(p, silentPort) addresses the silent listener
        // instead.
        return "http://127.0.0.1:" + std::to_string(port ? port : httpPort) + path;
    }

    pid_t pid = -1;
    int input = -1;
    /// Serves the folder; accepts and never answers; refuses connections.
    int httpPort = 0, silentPort = 0, refusedPort = 0;
};

} // namespace testaudio
