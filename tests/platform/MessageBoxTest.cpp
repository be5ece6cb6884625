/*
 * Tests the message box with a live X display and without one. With a display, a helper thread
 * plays the user while the main thread sits in showMessageBox: it finds the window titled with the
 * caption, polls one pixel of the icon until it has the expected colour, then dismisses the box
 * with the Return key or a click on the OK button. Without a usable DISPLAY, the text must go to
 * standard error as "caption: text" within two seconds.
 */
#include "platform/window/MessageBox.h"

#include <gtest/gtest.h>

#include "../tools/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{

// Runs a shell command and returns all it printed on standard output, or an empty string if the
// pipe could not be opened.
std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}

// The colour of one pixel of a window, as "r,g,b".
std::string pixel(const std::string& window, int x, int y)
{
    std::string text = run("import -window " + window + " -depth 8 -crop 1x1+" + std::to_string(x) +
                           "+" + std::to_string(y) + " txt:- 2>/dev/null");
    // The text output has a header line, and the pixel's line holds its colour inside the first
    // parentheses after it; no parentheses give an empty result.
    std::size_t open = text.find('(', text.find('\n'));
    std::size_t close = text.find(')', open);
    return open == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
}

struct BoxCase {
    const char* caption;
    unsigned icon;
    int sampleX, sampleY; // a point inside the icon
    const char* iconColour;
    bool byClick; // else by the Return key
};

TEST(MessageBox, ShownUnderTheDisplayAndDismissedByReturnOrClick)
{
    const BoxCase cases[] = {
        {"Error box", MB_ICONERROR, 40, 25, "200,40,40", false},
        {"Warning box", MB_ICONWARNING, 30, 50, "240,190,30", false},
        {"Clicked box", MB_ICONERROR, 40, 25, "200,40,40", true},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.caption);
        std::string window, colour, geometry;
        // The thread has to run alongside showMessageBox, which blocks until the box is gone.
        // window, colour and geometry are read only after the join.
        std::thread user([&] {
            // --sync waits for the window, timeout bounds that wait at 20 s, and the ^…$ anchors
            // match the caption exactly.
            window = run(std::string("timeout 20 xdotool search --sync --name '^") + c.caption +
                         "$' 2>/dev/null | head -n 1");
            while (!window.empty() && window.back() == '\n')
                window.pop_back();
            if (window.empty())
                return;
            // Drawn once at least.
            testing_tools::waitUntil(
                [&] { return (colour = pixel(window, c.sampleX, c.sampleY)) == c.iconColour; },
                5000);
            geometry = run("xdotool getwindowgeometry --shell " + window);
            if (c.byClick) {
                // The OK button is in the lower right corner.
                int width = std::atoi(geometry.substr(geometry.find("WIDTH=") + 6).c_str());
                int height = std::atoi(geometry.substr(geometry.find("HEIGHT=") + 7).c_str());
                run("xdotool mousemove --window " + window + " " + std::to_string(width - 64) +
                    " " + std::to_string(height - 34) + " click 1");
            } else {
                run("xdotool key Return");
            }
        });
        showMessageBox("Something went wrong, and this text says what it was in a line long "
                       "enough to be wrapped onto a second one.",
                       c.caption, c.icon);
        user.join();
        ASSERT_FALSE(window.empty()) << "no window titled with the caption appeared";
        EXPECT_EQ(colour, c.iconColour);
        // Dismissed: the window is gone.
        EXPECT_TRUE(run("xdotool search --name '^" + std::string(c.caption) + "$'").empty());
    }
}

TEST(MessageBox, WithoutDisplayTheTextGoesToStandardErrorAtOnce)
{
    // Saved so that DISPLAY can be set back after the loop changes it.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const char* settings[] = {nullptr, ":9999"}; // no variable; a display nobody serves
    for (const char* value : settings) {
        SCOPED_TRACE(value ? value : "unset");
        if (value)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
        ::testing::internal::CaptureStderr();
        auto start = std::chrono::steady_clock::now();
        showMessageBox("No sound device", "Error !", MB_ICONERROR);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error !: No sound device\n");
        // The box must not wait on a display that cannot be reached.
        EXPECT_LT(took, std::chrono::seconds(2));
    }
    setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
