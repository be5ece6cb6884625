// What each entry point of the Makefile installs, and that the program configures without
// the test and benchmark libraries.
#include <gtest/gtest.h>

#include "../tools/ChildProcess.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace
{

using testing_tools::runCommand;

// Runs install-deps in print mode for the space-separated list names and splits its output on
// whitespace into a set, so a package named by two lists counts once and the checks below can use
// count() and the sorted-range std::includes.
std::set<std::string> packages(const std::string& lists)
{
    std::istringstream out(
        runCommand(std::string(SONDREL_SOURCE_DIR) + "/scripts/install-deps --print " + lists));
    std::set<std::string> names;
    for (std::string name; out >> name;)
        names.insert(name);
    return names;
}

// The commands `make` would run for target, without running them.
std::string plannedCommands(const std::string& target)
{
    // With -n, make prints the recipes for the target without running them; 2>&1 folds make's
    // errors into the returned text so a broken target shows up in the failure message.
    return runCommand("make -s -n -C '" SONDREL_SOURCE_DIR "' " + target + " 2>&1");
}

// Only for testing or measuring: none of these is needed to build and play.
const char* const notForPlaying[] = {"clang",
                                     "libclang-rt-14-dev",
                                     "heaptrack",
                                     "googletest",
                                     "libgtest-dev",
                                     "libgmock-dev",
                                     "libbenchmark-dev",
                                     "xvfb",
                                     "imagemagick",
                                     "jackd2",
                                     "ffmpeg",
                                     "xdotool",
                                     "alsa-utils",
                                     "python3"};

TEST(Dependencies, PlayingNeedsOnlyTheToolchainAndTheLibrariesTheProgramUses)
{
    const std::set<std::string> run = packages("build");
    // Without this guard, an empty listing would let every count-is-zero check below pass without
    // testing anything.
    ASSERT_FALSE(run.empty());
    for (const char* name : {"build-essential", "cmake", "libsfml-dev", "libavformat-dev",
                             "libjack-jackd2-dev", "fonts-dejavu-core"})
        EXPECT_EQ(run.count(name), 1u) << name;
    for (const char* name : notForPlaying)
        EXPECT_EQ(run.count(name), 0u) << name;
}

TEST(Dependencies, TestingAndMeasuringAddWhatTheyUse)
{
    const std::set<std::string> run = packages("build");
    const std::set<std::string> test = packages("build test");
    const std::set<std::string> bench = packages("build bench");
    // std::includes needs sorted ranges, which std::set provides; the test and bench selections
    // must each hold everything the build list holds.
    EXPECT_TRUE(std::includes(test.begin(), test.end(), run.begin(), run.end()));
    EXPECT_TRUE(std::includes(bench.begin(), bench.end(), run.begin(), run.end()));
    for (const char* name :
         {"googletest", "libgtest-dev", "libbenchmark-dev", "clang", "libclang-rt-14-dev", "xvfb",
          "xdotool", "imagemagick", "jackd2", "ffmpeg", "python3"})
        EXPECT_EQ(test.count(name), 1u) << name;
    for (const char* name : {"libbenchmark-dev", "heaptrack", "xvfb", "jackd2", "ffmpeg"})
        EXPECT_EQ(bench.count(name), 1u) << name;
    // No list named: every list.
    const std::set<std::string> all = packages("");
    // An empty list argument selects every list, so its set must contain both the test and the
    // bench selections.
    EXPECT_TRUE(std::includes(all.begin(), all.end(), test.begin(), test.end()));
    EXPECT_TRUE(std::includes(all.begin(), all.end(), bench.begin(), bench.end()));
    // std::system returns a wait status, not the exit code, so WEXITSTATUS extracts the script's
    // code; an unknown list name must make it exit with 2.
    const int status = std::system(SONDREL_SOURCE_DIR "/scripts/install-deps --print nosuchlist "
                                                      ">/dev/null 2>&1");
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(Dependencies, EachEntryPointInstallsItsLists)
{
    const std::string run = plannedCommands("run");
    // The trailing newline pins the whole argument list: a run target that installed "build test"
    // would not match "build\n".
    EXPECT_NE(run.find("scripts/install-deps build\n"), std::string::npos) << run;
    EXPECT_NE(run.find("--target sondrel demo"), std::string::npos) << run;
    for (const char* target : {"check", "sanitize", "test"}) {
        const std::string planned = plannedCommands(target);
        EXPECT_NE(planned.find("scripts/install-deps build test\n"), std::string::npos)
            << target << ":\n"
            << planned;
    }
    const std::string bench = plannedCommands("bench");
    EXPECT_NE(bench.find("scripts/install-deps build bench\n"), std::string::npos) << bench;
}

// A machine with only the packages for playing: no GoogleTest and no benchmark library.
TEST(Dependencies, TheProgramConfiguresWithoutTheTestAndBenchmarkLibraries)
{
    char folder[] = "/tmp/sondrel-deps-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string build = std::string(folder) + "/build";
    // runCommand yields only output, so the echo appends cmake's exit status as text; disabling
    // find_package for GTest and benchmark makes configuring behave as if neither library were
    // installed.
    const std::string log = runCommand(
        "cmake -S '" SONDREL_SOURCE_DIR "' -B '" + build +
        "' -DBUILD_TESTING=OFF -DSONDREL_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "
        "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON 2>&1; echo \"exit $?\"");
    EXPECT_NE(log.find("exit 0\n"), std::string::npos) << log;
    // EXPECT rather than ASSERT above means this removal of the build tree still runs after a
    // failed configure.
    runCommand(std::string("rm -rf '") + folder + "'");
}

} // namespace
