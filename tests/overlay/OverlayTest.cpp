// veilor run for real under Xvfb against a running sondrel: what it prints, what it does to the
// window (opacity, above state, place, focus), alone, under openbox and under a compositor.
// GoogleTest before Xlib, whose None macro breaks its headers.
#include <gtest/gtest.h>

#include "overlay/SetAlpha.h"
#include "tests/app/PlayerProcess.h"
#include "tests/overlay/TestDesktop.h"

#include "../tools/ChildProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace
{

using testing_tools::ChildProcess;
using testing_tools::readFile;
using testing_tools::waitUntil;

// The exact stdout of a run that finds and changes sondrel's window; tests compare the whole
// output with it, newline included.
const std::string foundLine = "Found sondrel from class DERuv98\n";
// What veilor prints on stdout, with exit status 0, when no window matches or no display can be
// opened.
const std::string errorLine = "Error cannot find sondrel from class DERuv98\n";
// The opacity written for alpha 128: SetAlpha repeats the low eight bits in each byte, so 0x80
// becomes 0x80808080, as the SetAlpha test checks.
constexpr unsigned long halfOpacity = 0x80808080;
// Bound in milliseconds for each wait on veilor, a window, a manager or a pixel.
constexpr int waitLimitMs = 20000;

// status stays -1 when veilor could not be started, so a failed start never passes for exit status
// 0.
struct VeilorRun {
    int status = -1;
    std::string out, err;
};

// Runs the VEILOR binary with stdout and stderr sent to files in a fresh temporary folder, waits
// at most waitLimitMs and returns the status and both streams; environment goes to ChildProcess as
// given.
VeilorRun runVeilor(const std::vector<std::string>& environment = {})
{
    VeilorRun run;
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern must be a writable array.
    char pattern[] = "/tmp/sondrel-veilor-XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    ChildProcess veilor;
    if (veilor.start({VEILOR}, environment, dir, dir + "/out", dir + "/err"))
        run.status = veilor.wait(waitLimitMs);
    run.out = readFile(dir + "/out");
    run.err = readFile(dir + "/err");
    // Only a folder made here is deleted; the /tmp fallback is shared with other programs.
    if (dir != "/tmp")
        std::system(("rm -rf '" + dir + "'").c_str());
    return run;
}

// Counting rather than finding shows that _NET_WM_STATE_ABOVE is present exactly once, even after
// repeated runs.
long count(const std::vector<std::string>& names, const std::string& name)
{
    return std::count(names.begin(), names.end(), name);
}

// Position in a window list such as _NET_CLIENT_LIST_STACKING, bottom first, or -1 when absent, so
// a missing window compares below every listed one.
long indexIn(const std::vector<unsigned long>& list, Window w)
{
    const auto it = std::find(list.begin(), list.end(), w);
    return it == list.end() ? -1 : long(it - list.begin());
}

// Formats a colour for failure messages, for example (220, 140, 0); a failed pixel read shows as
// (-1, -1, -1).
std::string describe(const Rgb& c)
{
    std::ostringstream s;
    s << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    return s.str();
}

// True when each channel differs by at most tolerance.
bool near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Each test gets a fresh TestDesktop connection and, after startSondrel, a running sondrel.
class OverlayTest : public ::testing::Test
{
protected:
    // Declared before the player: sondrel ends before the desktop's programs do.
    TestDesktop desk;
    // Null until startSondrel runs; tests that build their own target windows never start a
    // player.
    std::unique_ptr<PlayerProcess> player;

    // Every test needs the X server; with no display the test stops here rather than use a null
    // Display.
    void SetUp() override { ASSERT_NE(desk.display(), nullptr) << "no X display"; }

    Window root() const { return DefaultRootWindow(desk.display()); }

    // Starts sondrel with no files (it opens its window and plays silence) and returns its
    // window; None when it did not appear.
    Window startSondrel()
    {
        player = std::make_unique<PlayerProcess>();
        player->start({});
        return Window(player->window());
    }

    // Asks the window manager to activate (and so raise) w, as a task bar does.
    void activate(Window w)
    {
        // Zero-initialised, so the data fields not set below are 0.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = desk.atom("_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        // Source indication 2 marks the request as coming from a pager or task bar rather than
        // from an application.
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the redirect mask, so the window manager that redirects the root's
        // substructure receives it; with no manager, nobody acts on it.
        XSendEvent(desk.display(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &e);
        // Flushes so the request reaches the server before the caller starts polling.
        XSync(desk.display(), False);
    }

    Window activeWindow() const
    {
        const auto active = desk.property32(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        // Anything but exactly one item, such as no manager or no property yet, counts as None.
        return active.size() == 1 ? Window(active[0]) : None;
    }

    std::vector<unsigned long> opacity(Window w) const
    {
        // An empty result means the property is absent, which is how an opaque window looks after
        // SetAlpha(255).
        return desk.property32(w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
    }
};

} // namespace

// With no live window manager, only a stale check window on the root, veilor must make sondrel's
// window half transparent, mark it above and raise it over another client's focused window,
// keeping its place and leaving the focus alone; a second run must change nothing more.
TEST_F(OverlayTest, FoundWindowGoesAboveHalfTransparentInPlaceAndWithoutTheFocus)
{
    const Window w = startSondrel();
    ASSERT_NE(w, None) << player->output(2);
    // sondrel's toolkit takes the focus when it adopts the window; after that it keeps away.
    ASSERT_TRUE(waitUntil([&] { return desk.focus() == w; }, waitLimitMs));
    // Taken only after the toolkit has settled the window, as the reference for every later
    // geometry check.
    const ScreenRect place = desk.geometry(w);

    // Another client's window lies over sondrel's and holds the focus.
    const Window other = desk.createWindow(place.x + 40, place.y + 40, 200, 150, {0, 0, 255});
    // Focus can be set only on a viewable window, so the test waits for the map first.
    ASSERT_TRUE(desk.waitViewable(other));
    XSetInputFocus(desk.display(), other, RevertToParent, CurrentTime);
    XSync(desk.display(), False);
    ASSERT_EQ(desk.focus(), other);
    // Stacking indices count from the bottom, so this confirms that sondrel's window starts
    // underneath.
    ASSERT_LT(desk.stackingIndex(w), desk.stackingIndex(other));

    // A window manager that has quit leaves its check window id on the root.
    const Window gone = desk.createWindow(0, 0, 1, 1, {0, 0, 0});
    // XChangeProperty reads 32-bit items from an array of long, so the id is passed through an
    // unsigned long.
    const unsigned long goneId = gone;
    XChangeProperty(desk.display(), root(), desk.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&goneId), 1);
    // Once destroyed, the root names a window that no longer exists, and veilor must still act as
    // on a desktop without a manager.
    desk.destroyWindow(gone);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // other goes back on top before each run, so the second run must raise sondrel's window
        // again rather than find it already above.
        XRaiseWindow(desk.display(), other);
        XSync(desk.display(), False);
        const VeilorRun r = runVeilor();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, foundLine);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(opacity(w), std::vector<unsigned long>{halfOpacity});
        EXPECT_EQ(count(desk.states(w), "_NET_WM_STATE_ABOVE"), 1);
        // Exactly one state, so a second run appends no duplicate atom.
        EXPECT_EQ(desk.states(w).size(), 1u);
        EXPECT_EQ(desk.geometry(w), place);
        EXPECT_EQ(desk.focus(), other);
        EXPECT_GT(desk.stackingIndex(w), desk.stackingIndex(other));
    }
    // Removed so that the stale check id does not reach later tests on the same X server.
    XDeleteProperty(desk.display(), root(), desk.atom("_NET_SUPPORTING_WM_CHECK"));
    // The player must still run after its window has been changed.
    EXPECT_TRUE(player->running()) << player->output(2);
}

// SetAlpha(255) removes the opacity property rather than writing a value, and leaves _NET_WM_STATE
// as it was.
TEST_F(OverlayTest, SetAlpha255MakesTheWindowOpaqueAgainAndLeavesItAbove)
{
    const Window w = startSondrel();
    ASSERT_NE(w, None) << player->output(2);
    ASSERT_EQ(runVeilor().out, foundLine);
    ASSERT_EQ(opacity(w), std::vector<unsigned long>{halfOpacity});

    // 0 is success; failures come back as X error codes, as BadWindow in the next test shows.
    EXPECT_EQ(SetAlpha(255, w, desk.display()), 0);
    EXPECT_FALSE(desk.hasProperty(w, "_NET_WM_WINDOW_OPACITY"));
    EXPECT_EQ(count(desk.states(w), "_NET_WM_STATE_ABOVE"), 1);
}

TEST_F(OverlayTest, SetAlphaSpreadsTheLowEightBitsOverThirtyTwo)
{
    // A plain window with no class or title; SetAlpha is called directly, so veilor's search plays
    // no part.
    const Window w = desk.createWindow(10, 10, 50, 50, {0, 255, 0});
    // Only alpha & 0xFF reaches the bytes: 384 is 0x180 and gives 0x80808080 like 128, and -1
    // gives 0xFF in each byte, which is written as 0xFFFFFFFF even though 255 itself removes the
    // property.
    const struct {
        int alpha;
        unsigned long expected;
    } cases[] = {
        {128, 0x80808080}, {0, 0x00000000},   {1, 0x01010101},
        {254, 0xFEFEFEFE}, {384, 0x80808080}, {-1, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("alpha " + std::to_string(c.alpha));
        EXPECT_EQ(SetAlpha(c.alpha, w, desk.display()), 0);
        EXPECT_EQ(opacity(w), std::vector<unsigned long>{c.expected});
    }
    // Only the value 255 removes the property; -1 above wrote 0xFFFFFFFF.
    EXPECT_EQ(SetAlpha(255, w, desk.display()), 0);
    EXPECT_FALSE(desk.hasProperty(w, "_NET_WM_WINDOW_OPACITY"));
    // 255 on a window that is already opaque changes nothing and is no error.
    EXPECT_EQ(SetAlpha(255, w, desk.display()), 0);

    desk.destroyWindow(w);
    // Once the window is gone, SetAlpha returns the X error code instead of 0.
    EXPECT_EQ(SetAlpha(128, w, desk.display()), BadWindow);
}

// With no matching window, veilor still exits with 0 and prints the error line, both on the
// display and in the case run without a display.
TEST_F(OverlayTest, WithoutSondrelPrintsTheErrorLineAndExitsWithZero)
{
    const struct {
        const char* what;
        std::vector<std::string> environment;
    } cases[] = {
        {"on the display", {}},
        {"without a display", {"-DISPLAY"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VeilorRun r = runVeilor(c.environment);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, errorLine);
    }
}

// Matching table: WM_CLASS must have class DERuv98, whatever its instance name, and the title must
// be exactly "sondrel", case included. When both titles are set, _NET_WM_NAME decides, so a
// matching WM_NAME cannot make up for a wrong _NET_WM_NAME.
TEST_F(OverlayTest, TakesOnlyAWindowOfTheRightClassAndTitle)
{
    struct Case {
        const char* what;
        const char* resName;
        const char* resClass;
        const char* wmName;
        const char* netWmName;
        bool inFrame;
        bool taken;
    };
    const Case cases[] = {
        {"both titles", "DERuv98", "DERuv98", "sondrel", "sondrel", false, true},
        {"WM_NAME only", "sondrel", "DERuv98", "sondrel", nullptr, false, true},
        {"_NET_WM_NAME only", "DERuv98", "DERuv98", nullptr, "sondrel", false, true},
        {"inside a frame", "DERuv98", "DERuv98", "sondrel", "sondrel", true, true},
        {"another title", "DERuv98", "DERuv98", "sondrel 2", "sondrel 2", false, false},
        {"the title in other case", "DERuv98", "DERuv98", "Sondrel", "Sondrel", false, false},
        {"a longer title", "DERuv98", "DERuv98", "sondrel - player", "sondrel - player", false,
         false},
        {"another class", "DERuv98", "DERuv99", "sondrel", "sondrel", false, false},
        {"the class as name only", "DERuv98", "Other", "sondrel", "sondrel", false, false},
        {"no class", nullptr, nullptr, "sondrel", "sondrel", false, false},
        {"_NET_WM_NAME is the title", "DERuv98", "DERuv98", "sondrel", "player", false, false},
        {"inside a frame, another title", "DERuv98", "DERuv98", "player", "player", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the frame cases the target is a child of a plain top-level window, as under a
        // reparenting manager, so veilor must look below the root's children.
        const Window frame = c.inFrame ? desk.createWindow(100, 100, 320, 240, {90, 90, 90}) : None;
        // Inside a frame the child sits 20 pixels down, so its position on the screen is (100,
        // 120).
        const Window w = c.inFrame ? desk.createWindow(0, 20, 320, 220, {0, 255, 0}, frame)
                                   : desk.createWindow(100, 100, 320, 240, {0, 255, 0});
        if (c.resClass)
            desk.setClass(w, c.resName, c.resClass);
        if (c.wmName)
            desk.setText(w, "WM_NAME", "STRING", c.wmName);
        if (c.netWmName)
            desk.setText(w, "_NET_WM_NAME", "UTF8_STRING", c.netWmName);
        // cover overlaps the target and is created last, so it starts on top; a window that is
        // taken must end above it.
        const Window cover = desk.createWindow(150, 150, 100, 100, {255, 0, 0});

        const VeilorRun r = runVeilor();
        EXPECT_EQ(r.status, 0);
        if (c.taken) {
            EXPECT_EQ(r.out, foundLine);
            EXPECT_EQ(opacity(w), std::vector<unsigned long>{halfOpacity});
            EXPECT_EQ(desk.states(w), std::vector<std::string>{"_NET_WM_STATE_ABOVE"});
            // Compared through the top-level window, because stackingIndex sees only the root's
            // children and would give -1 for a framed target.
            EXPECT_GT(desk.stackingIndex(desk.topLevelOf(w)), desk.stackingIndex(cover));
        } else {
            EXPECT_EQ(r.out, errorLine);
            // A window that is not taken must end up with neither property at all.
            EXPECT_FALSE(desk.hasProperty(w, "_NET_WM_WINDOW_OPACITY"));
            EXPECT_FALSE(desk.hasProperty(w, "_NET_WM_STATE"));
        }
        // Removed each round, so the next case sees only its own candidate.
        desk.destroyWindow(cover);
        desk.destroyWindow(w);
        if (frame != None)
            desk.destroyWindow(frame);
    }
}

// An existing _NET_WM_STATE_STICKY must stay, with ABOVE appended after it, and two runs must
// leave exactly those two atoms in that order.
TEST_F(OverlayTest, KeepsTheStatesAlreadyThereAndAddsAboveOnce)
{
    const Window w = desk.createWindow(100, 100, 320, 240, {0, 255, 0});
    desk.setClass(w, "DERuv98", "DERuv98");
    desk.setText(w, "WM_NAME", "STRING", "sondrel");
    const unsigned long sticky = desk.atom("_NET_WM_STATE_STICKY");
    // Written directly as one 32-bit atom before any veilor run.
    XChangeProperty(desk.display(), w, desk.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&sticky), 1);
    XSync(desk.display(), False);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_EQ(runVeilor().out, foundLine);
        EXPECT_EQ(desk.states(w),
                  (std::vector<std::string>{"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE"}));
    }
}

// Under openbox, veilor must find the client inside the manager's frame and have the manager
// record the above state and keep it, without moving, activating or focusing the window.
TEST_F(OverlayTest, UnderOpenboxFindsTheWindowInItsFrameAndTheManagerKeepsItAbove)
{
    // --sm-disable keeps openbox away from any session manager.
    ASSERT_TRUE(desk.startProgram({"openbox", "--sm-disable"}));
    ASSERT_TRUE(desk.waitForWindowManager()) << "openbox did not start";
    const Window w = startSondrel();
    ASSERT_NE(w, None) << player->output(2);
    // Managed: in the manager's list and inside its frame.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Waits for both: the manager lists the window and has reparented it, so the frame
            // exists before it is looked up.
            return indexIn(desk.property32(root(), "_NET_CLIENT_LIST", XA_WINDOW), w) >= 0 &&
                   desk.parentOf(w) != root();
        },
        waitLimitMs));
    const Window frame = desk.topLevelOf(w);
    // The frame differs from the client, which shows that openbox reparented it.
    ASSERT_NE(frame, w);

    // An ordinary window of another client holds the focus.
    const Window other = desk.createWindow(100, 100, 400, 300, {0, 0, 255});
    ASSERT_TRUE(desk.waitViewable(other));
    // Activation goes through the manager rather than XSetInputFocus, so _NET_ACTIVE_WINDOW
    // follows as well.
    activate(other);
    ASSERT_TRUE(
        waitUntil([&] { return activeWindow() == other && desk.focus() == other; }, waitLimitMs));
    // Read after the manager has placed everything; veilor must not move the window.
    const ScreenRect place = desk.geometry(w);

    const VeilorRun r = runVeilor();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, foundLine);
    // The manager writes the state once it has handled the request.
    EXPECT_TRUE(
        waitUntil([&] { return count(desk.states(w), "_NET_WM_STATE_ABOVE") == 1; }, waitLimitMs))
        << "state never held _NET_WM_STATE_ABOVE";
    // Opacity is set on the client window, not on the frame.
    EXPECT_EQ(opacity(w), std::vector<unsigned long>{halfOpacity});
    EXPECT_EQ(desk.geometry(w), place);
    // veilor must neither activate nor focus sondrel's window.
    EXPECT_EQ(activeWindow(), other);
    EXPECT_EQ(desk.focus(), other);

    // A window mapped and raised later stays below it: the manager keeps it above.
    const Window later = desk.createWindow(200, 200, 500, 400, {255, 0, 0});
    ASSERT_TRUE(desk.waitViewable(later));
    // Raised both directly and through activation; the wait below confirms that later really did
    // get above other.
    XRaiseWindow(desk.display(), later);
    activate(later);
    // Read again on each call, because the manager updates the list in its own time.
    const auto stacking = [&] {
        return desk.property32(root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            return activeWindow() == later &&
                   indexIn(stacking(), later) > indexIn(stacking(), other);
        },
        waitLimitMs))
        << "the later window was never raised";
    // Both the manager's list and the server's stacking put sondrel above the later, active
    // window, so the manager is holding it above, not just a one-off raise.
    EXPECT_GT(indexIn(stacking(), w), indexIn(stacking(), later));
    EXPECT_GT(desk.stackingIndex(frame), desk.stackingIndex(desk.topLevelOf(later)));

    // Again: the same answer, and the state still holds the atom once.
    const VeilorRun again = runVeilor();
    // A second run on a managed window gives the same line and adds no second ABOVE atom.
    EXPECT_EQ(again.out, foundLine);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(count(desk.states(w), "_NET_WM_STATE_ABOVE"), 1);
    EXPECT_EQ(desk.geometry(w), place);
    // later stays active, so the second run did not activate sondrel's window either.
    EXPECT_EQ(activeWindow(), later);
    EXPECT_TRUE(player->running()) << player->output(2);
}

// The same fixture, run once for each compositor command line in the instantiation below.
class OverlayCompositorTest : public OverlayTest,
                              public ::testing::WithParamInterface<std::vector<std::string>>
{
};

// With a compositor running, a point in sondrel's margin must show the window's colour blended
// about half and half with the root background after veilor runs, while the bare root stays
// unchanged.
TEST_P(OverlayCompositorTest, ShowsTheWindowHalfAndHalfOverTheBackground)
{
    // The root's colour, and the colour sondrel clears its window to (its margins keep it).
    const Rgb background{220, 140, 0};
    const Rgb window{42, 42, 42};
    desk.setRootColour(background);
    ASSERT_TRUE(desk.startProgram(GetParam()));
    // Taking the compositor's selection shows that it runs; drawing can still lag, so the pixel
    // checks below wait.
    ASSERT_TRUE(desk.waitForCompositor()) << GetParam()[0] << " did not start";
    const Window w = startSondrel();
    ASSERT_NE(w, None) << player->output(2);
    const ScreenRect place = desk.geometry(w);
    // In the left margin, halfway down: no panel ever draws there.
    const int x = place.x + 8, y = place.y + int(place.height / 2);
    // The point must first show the window's own colour, so any later change there comes from the
    // opacity.
    ASSERT_TRUE(waitUntil([&] { return desk.pixel(x, y) == window; }, waitLimitMs))
        << "before: " << describe(desk.pixel(x, y));
    ASSERT_TRUE(waitUntil([&] { return desk.pixel(5, 5) == background; }, waitLimitMs))
        << "root: " << describe(desk.pixel(5, 5));

    ASSERT_EQ(runVeilor().out, foundLine);
    // What a compositor shows: the window's colour weighted by its opacity over the rest.
    const double a = double(halfOpacity) / 0xFFFFFFFF;
    // Red: 42 * 0.502 + 220 * 0.498 ≈ 130.65, rounded to 131; green gives 91 and blue 21, so the
    // expected blend is (131, 91, 21).
    const Rgb blend{int(std::lround(window.r * a + background.r * (1 - a))),
                    int(std::lround(window.g * a + background.g * (1 - a))),
                    int(std::lround(window.b * a + background.b * (1 - a)))};
    // A tolerance of 3 per channel allows for rounding in the compositor.
    EXPECT_TRUE(waitUntil([&] { return near(desk.pixel(x, y), blend, 3); }, waitLimitMs))
        << "expected " << describe(blend) << ", shown " << describe(desk.pixel(x, y));
    EXPECT_EQ(desk.pixel(5, 5), background);
}

// Tests are named after the program, param[0], as picom and xcompmgr.
INSTANTIATE_TEST_SUITE_P(
    Compositors, OverlayCompositorTest,
    ::testing::Values(
        // No configuration file: no shadows, no fading.
        std::vector<std::string>{"picom", "--config", "/dev/null", "--backend", "xrender"},
        std::vector<std::string>{"xcompmgr"}),
    [](const ::testing::TestParamInfo<std::vector<std::string>>& info) { return info.param[0]; });

// libX11 must be in veilor's dynamic section, and every NEEDED entry must begin with libX11 or the
// name of a C or C++ runtime.
TEST(Veilor, LinksOnlyTheX11ClientLibraryAndTheRuntimes)
{
    const std::string needed =
        testing_tools::runCommand(std::string("readelf -d '") + VEILOR + "' | grep NEEDED");
    ASSERT_NE(needed.find("libX11.so"), std::string::npos) << needed;
    std::istringstream lines(needed);
    std::string line;
    while (std::getline(lines, line)) {
        // readelf prints each NEEDED entry with the library name in square brackets; the name is
        // the text between them.
        const auto open = line.find('['), close = line.find(']');
        ASSERT_NE(open, std::string::npos) << line;
        const std::string lib = line.substr(open + 1, close - open - 1);
        bool allowed = false;
        for (const char* runtime :
             {"libX11.so", "libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux"})
            allowed = allowed || lib.rfind(runtime, 0) == 0;
        EXPECT_TRUE(allowed) << lib;
    }
}
