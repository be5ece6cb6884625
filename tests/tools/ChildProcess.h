// Test helper: runs a program as a child process in a folder and environment of the test's
// choosing, with its output captured in files, and waits for it with a bound.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_tools
{

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Runs command through the shell and returns what it wrote to standard output; empty when
/// it could not be started.
inline std::string runCommand(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

/// Polls condition every 20 ms until it holds (true) or timeoutMs pass (false).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class ChildProcess
{
public:
    /// Starts argv[0] with the test's environment changed by changes: "NAME=value" sets a
    /// variable, "-NAME" removes it. Standard output and error go to the two files.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& changes,
               const std::string& folder, const std::string& outFile, const std::string& errFile)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        for (const std::string& change : changes) {
            bool remove = change[0] == '-';
            std::string name = remove ? change.substr(1) : change.substr(0, change.find('='));
            for (auto it = env.begin(); it != env.end();)
                it = it->compare(0, name.size() + 1, name + "=") == 0 ? env.erase(it) : it + 1;
            if (!remove)
                env.push_back(change);
        }
        std::vector<char*> args, vars;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& v : env)
            vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(folder.c_str()) != 0)
                _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            execve(args[0], args.data(), vars.data());
            _exit(127);
        }
        return pid > 0;
    }

    /// The exit status (0-255), 128 + the signal for a killed child, or -1 when it is still
    /// running after timeoutMs.
    int wait(int timeoutMs)
    {
        if (pid <= 0)
            return status;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int raw = 0;
            pid_t done = waitpid(pid, &raw, WNOHANG);
            if (done == pid) {
                pid = -1;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool running() { return wait(0) == -1; }

    pid_t id() const { return pid; }

    void kill(int signal = SIGKILL)
    {
        if (pid > 0)
            ::kill(pid, signal);
    }

    ~ChildProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    pid_t pid = -1;
    int status = -1;
};

} // namespace testing_tools
