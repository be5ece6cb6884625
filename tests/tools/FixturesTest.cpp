// The test fixtures' stop steps: after them nothing of what the start steps and the servers made
// is left (pid files, logs, the session folder, JACK's files in /dev/shm, X's lock file), and a
// server that had ended before its stop has the end of its log in the stop's output.
#include "tests/tools/ChildProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using testing_tools::ChildProcess;
using testing_tools::readFile;
using testing_tools::runCommand;
using testing_tools::waitUntil;

const std::string tools = SONDREL_TEST_TOOLS;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

/// The names in `folder` that contain `part`.
std::vector<std::string> entries(const std::string& folder, const std::string& part = "")
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    while (dirent* entry = dir ? readdir(dir.get()) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name.find(part) != std::string::npos)
            names.push_back(name);
    }
    return names;
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/// True while process `pid` runs; a zombie has ended.
bool runs(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(") ");
    return end != std::string::npos && stat[end + 2] != 'Z';
}

pid_t pidIn(const std::string& file)
{
    return pid_t(std::atoi(readFile(file).c_str()));
}

/// A folder of the test's own, removed with what is left in it.
struct Folder {
    Folder()
    {
        char pattern[] = "/tmp/sondrel-fixture-XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~Folder()
    {
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

class JackdFixture : public ::testing::TestWithParam<bool>
{
};

// false: the server stopped under a connected client; true: the server killed under it.
TEST_P(JackdFixture, TheStopLeavesNothingOfTheServerOrItsClients)
{
    const bool killed = GetParam();
    const std::string own = environment("SONDREL_TEST_JACK_OWN");
    ASSERT_FALSE(own.empty()) << "needs SONDREL_TEST_JACK_OWN";
    const std::string name = own + (killed ? "-killed" : "-stopped");
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string args = " " + name + " 44100 2 '" + dir.path + "' 2>&1";
    const std::string started = runCommand(tools + "/jackd-fixture start" + args);
    ASSERT_TRUE(exists(dir.path + "/jackd-" + name + ".pid")) << started;

    ChildProcess client;
    ASSERT_TRUE(client.start({"/usr/bin/jack_evmon"},
                             {"JACK_DEFAULT_SERVER=" + name, "JACK_NO_START_SERVER=1"}, "/",
                             "/dev/null", "/dev/null"));
    const std::string ours = "_" + name + "_";
    ASSERT_TRUE(
        waitUntil([&] { return entries("/dev/shm", ours + "event-monitor").size() == 1; }, 30000))
        << "the client did not connect";
    if (killed) {
        // Ended, as the stop tells it, before the stop looks: a killed process takes a moment
        // to end.
        const pid_t server = pidIn(dir.path + "/jackd-" + name + ".pid");
        ASSERT_EQ(kill(server, SIGKILL), 0);
        ASSERT_TRUE(waitUntil([&] { return !runs(server); }, 5000));
    }

    const std::string said = runCommand(tools + "/jackd-fixture stop" + args);
    client.kill();
    client.wait(5000);
    EXPECT_EQ(entries("/dev/shm", ours), std::vector<std::string>{});
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{});
    EXPECT_EQ(said.find("had ended before its stop") != std::string::npos, killed) << said;

    // A killed server's entry in JACK's table of servers is freed by one of its name that
    // starts and stops cleanly.
    if (killed) {
        EXPECT_EQ(runCommand(tools + "/jackd-fixture start" + args), "");
        EXPECT_TRUE(exists(dir.path + "/jackd-" + name + ".pid"));
        EXPECT_EQ(runCommand(tools + "/jackd-fixture stop" + args), "");
        EXPECT_EQ(entries("/dev/shm", ours), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Server, JackdFixture, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Killed" : "Stopped";
                         });

TEST(PipeWireFixture, TheStopEndsTheSessionRemovesItsFolderAndShowsADeadDaemonsLog)
{
    Folder parent;
    ASSERT_FALSE(parent.path.empty());
    const std::string dir = parent.path + "/session";
    const std::string started = runCommand(tools + "/pipewire-fixture start '" + dir + "' 2>&1");
    std::vector<pid_t> daemons;
    for (const char* d : {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse"})
        if (exists(dir + "/" + d + ".pid"))
            daemons.push_back(pidIn(dir + "/" + d + ".pid"));
    ASSERT_GE(daemons.size(), 3u) << started;
    for (pid_t pid : daemons)
        ASSERT_TRUE(runs(pid)) << started;
    // The session manager dies during the tests.
    ASSERT_EQ(kill(daemons[2], SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return !runs(daemons[2]); }, 5000));

    const std::string said = runCommand(tools + "/pipewire-fixture stop '" + dir + "' 2>&1");
    EXPECT_NE(said.find("wireplumber had ended before its stop; the end of its log:"),
              std::string::npos)
        << said;
    for (pid_t pid : daemons)
        EXPECT_FALSE(runs(pid)) << pid;
    EXPECT_FALSE(exists(dir)) << runCommand("ls -AR '" + dir + "'");
}

class XvfbFixture : public ::testing::TestWithParam<bool>
{
};

// false: stopped while running; true: the server had been killed before its stop.
TEST_P(XvfbFixture, TheStopLeavesNothingOfTheServer)
{
    const bool killed = GetParam();
    // A display of this build folder's range that no server holds.
    int number = std::atoi(environment("SONDREL_FIXTURE_TEST_DISPLAY").c_str());
    ASSERT_GT(number, 0) << "needs SONDREL_FIXTURE_TEST_DISPLAY";
    while (exists("/tmp/.X" + std::to_string(number) + "-lock") ||
           exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    const std::string display = std::to_string(number);
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string args = " :" + display + " 320x200x24 '" + dir.path + "' 2>&1";
    const std::string started = runCommand(tools + "/xvfb-fixture start" + args);
    const pid_t server = pidIn(dir.path + "/xvfb-" + display + ".pid");
    ASSERT_GT(server, 0) << started;
    ASSERT_TRUE(exists("/tmp/.X" + display + "-lock")) << started;
    if (killed) {
        ASSERT_EQ(kill(server, SIGKILL), 0);
        ASSERT_TRUE(waitUntil([&] { return !runs(server); }, 5000));
    }

    const std::string said = runCommand(tools + "/xvfb-fixture stop" + args);
    EXPECT_FALSE(runs(server));
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{});
    EXPECT_FALSE(exists("/tmp/.X" + display + "-lock"));
    EXPECT_FALSE(exists("/tmp/.X11-unix/X" + display));
    EXPECT_EQ(said.find("Xvfb :" + display + " had ended before its stop") != std::string::npos,
              killed)
        << said;
}

INSTANTIATE_TEST_SUITE_P(Server, XvfbFixture, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Killed" : "Running";
                         });

} // namespace
