/*
 * Tests the single-instance marker, executablePath and setWorkingDirectory. The fixture gives each
 * test a fresh temporary folder as XDG_RUNTIME_DIR and sets DISPLAY to ":42", so the marker file
 * lands at a known path such as folder + "/sondrel-_42.lock". The marker tests take it in-process,
 * in a forked holder and across a child that runs another program, and check when it is refused
 * and when it is free again. Other tests cover the fallback file in /tmp, a symlink put where the
 * lock file belongs, and the path and folder helpers.
 */
#include "platform/process/Process.h"

#include <gtest/gtest.h>

#include "../tools/ChildProcess.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Each test gets its own runtime folder, so its markers meet no one else's.
class InstanceMarkerTest : public ::testing::Test
{
protected:
    std::string folder;
    void SetUp() override
    {
        // mkdtemp overwrites the XXXXXX in place, so after the call name holds the real folder
        // path.
        char name[] = "/tmp/sondrel-marker-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        // The overwrite flag of 1 replaces any runtime folder inherited from the environment.
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        // The display becomes part of the file name: ":42" shows up as "_42".
        setenv("DISPLAY", ":42", 1);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Takes the marker; returns the error code, closing what was taken unless keep is set.
    std::uint32_t attempt(InstanceMarker* kept = nullptr)
    {
        // The nonzero starting value makes the next check fail unless a success really writes 0
        // into error.
        std::uint32_t error = 12345;
        InstanceMarker marker = createInstanceMarker("sondrel", error);
        EXPECT_EQ(marker >= 0, error == 0);
        if (kept)
            *kept = marker;
        else
            closeInstanceMarker(marker);
        return error;
    }
};

TEST_F(InstanceMarkerTest, SecondTakerLearnsThatOneExistsUntilTheFirstLets)
{
    InstanceMarker first = -1;
    EXPECT_EQ(attempt(&first), 0u);
    EXPECT_TRUE(fs::exists(folder + "/sondrel-_42.lock"));
    InstanceMarker second = 0;
    // second starts at 0 so the next check proves a refused take writes -1.
    EXPECT_EQ(attempt(&second), markerAlreadyExists);
    EXPECT_EQ(second, -1);
    closeInstanceMarker(first);
    // Once the holder closes, the name and display can be taken again.
    EXPECT_EQ(attempt(), 0u);
}

TEST_F(InstanceMarkerTest, EachDisplayHasItsOwnMarker)
{
    InstanceMarker first = -1;
    ASSERT_EQ(attempt(&first), 0u);
    setenv("DISPLAY", ":43", 1);
    InstanceMarker other = -1;
    EXPECT_EQ(attempt(&other), 0u);
    setenv("DISPLAY", ":42", 1);
    // Display ":42" is still held by first, so switching back meets it.
    EXPECT_EQ(attempt(), markerAlreadyExists);
    closeInstanceMarker(first);
    closeInstanceMarker(other);
}

TEST_F(InstanceMarkerTest, FreedWhenTheHolderIsKilled)
{
    // The pipe lets the forked holder report that it owns the marker before the parent probes it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        std::uint32_t error = 0;
        createInstanceMarker("sondrel", error);
        char byte = error == 0 ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        // pause keeps the holder alive, and the marker held, until SIGKILL arrives.
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_EQ(attempt(), markerAlreadyExists);
    kill(holder, SIGKILL);
    // Reaping the killed child before retrying ensures it is gone when the marker is taken again.
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(attempt(), 0u);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(InstanceMarkerTest, NotKeptByAChildProcess)
{
    InstanceMarker marker = -1;
    ASSERT_EQ(attempt(&marker), 0u);
    testing_tools::ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/sleep", "30"}, {}, "/", "/dev/null", "/dev/null"));
    // Until it has become the other program, the child still shares our open files.
    std::string comm = "/proc/" + std::to_string(child.id()) + "/comm";
    // Polls the child's comm until it reads "sleep", i.e. the exec has happened, giving up after
    // the 5000 limit.
    ASSERT_TRUE(testing_tools::waitUntil(
        [&] { return testing_tools::readFile(comm) == "sleep\n"; }, 5000));
    closeInstanceMarker(marker);
    // The child still runs; had it inherited the lock, the marker would still be taken.
    EXPECT_TRUE(child.running());
    EXPECT_EQ(attempt(), 0u);
}

TEST_F(InstanceMarkerTest, WithoutRuntimeFolderTheFileIsPerUserInTmp)
{
    unsetenv("XDG_RUNTIME_DIR");
    // The pid in the name keeps concurrent runs apart, since /tmp is shared and outside the
    // fixture folder.
    std::string name = "sondrel-test-" + std::to_string(getpid());
    std::uint32_t error = 1;
    InstanceMarker marker = createInstanceMarker(name, error);
    ASSERT_EQ(error, 0u);
    // Example: name "sondrel-test-77" and uid 1000 give "/tmp/sondrel-test-77-_42-1000.lock".
    std::string file = "/tmp/" + name + "-_42-" + std::to_string(getuid()) + ".lock";
    struct stat info {
    };
    EXPECT_EQ(stat(file.c_str(), &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    closeInstanceMarker(marker);
    // TearDown removes only the fixture folder, so this file is removed by hand.
    fs::remove(file);
}

TEST_F(InstanceMarkerTest, ALinkInPlaceOfTheFileIsNotFollowed)
{
    fs::create_symlink(folder + "/elsewhere", folder + "/sondrel-_42.lock");
    std::uint32_t error = 0;
    InstanceMarker marker = createInstanceMarker("sondrel", error);
    EXPECT_EQ(marker, -1);
    // Not "another copy runs": the program goes on as the first copy.
    EXPECT_NE(error, 0u);
    EXPECT_NE(error, markerAlreadyExists);
    // The link's target must not have been created through the link.
    EXPECT_FALSE(fs::exists(folder + "/elsewhere"));
}

TEST(ExecutableFolder, PathIsThisProgram)
{
    std::string path = executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    // equivalent compares the files themselves, so /proc/self/exe as a symlink still matches.
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

TEST(ExecutableFolder, WorkingDirectoryChangesOnlyToAFolderThatExists)
{
    fs::path before = fs::current_path();
    EXPECT_FALSE(setWorkingDirectory("/nonexistent/folder/"));
    // An empty path is refused too, and neither failure moves the working directory.
    EXPECT_FALSE(setWorkingDirectory(""));
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_TRUE(setWorkingDirectory("/tmp/"));
    // The trailing slash is accepted; current_path reports the folder without it.
    EXPECT_EQ(fs::current_path(), fs::path("/tmp"));
    // Restores the original folder so later tests start where they expect.
    fs::current_path(before);
}

} // namespace
