// The whole analyser under Xvfb: what the four panels show (read back from the screen) beside
// what is played (captured through ALSA's file plugin, paced by the JACK server), with the keys
// F1 and Q held through xdotool.
#include "tests/app/PlayerProcess.h"

#include "analysis/VisualSignal.h"
#include "core/Signal.h"

#include "tests/tools/HttpTestServer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

// Last: its macros (None, Bool...) would clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

using namespace std::chrono_literals;

constexpr unsigned blockSamples = 735;
constexpr double rate = 44100;
constexpr double pi = 3.14159265358979323846;
constexpr int earlyExitStatus = 57005 & 0xFF;
constexpr unsigned background = 0x2A2A2A;

// The default window: 775 x 460, content from (20, 40), four panels of 100 rows each.
constexpr int contentLeft = 20;
constexpr int panelTop[4] = {40, 140, 240, 340}; // left scope, right scope, piano, statistics

const std::string precomputeOn = "[TFTAVRIN]\r\nPreCompute = true;\r\n";

// Equal temperament, A4 = key 48 = 440 Hz.
double keyFrequency(int key)
{
    return 440.0 * std::pow(2.0, (key - 48) / 12.0);
}

std::int16_t pcm(double x)
{
    return std::int16_t(std::lround(std::max(-1.0, std::min(1.0, x)) * 32767.0));
}

// Sines of amplitude `amplitude` on each channel (0 Hz: silence), `blocks` blocks long.
TestTone sines(double leftHz, double rightHz, double amplitude, unsigned blocks)
{
    TestTone t;
    for (unsigned i = 0; i < blocks * blockSamples; ++i) {
        t.left.push_back(pcm(amplitude * std::sin(2 * pi * leftHz * i / rate)));
        t.right.push_back(pcm(amplitude * std::sin(2 * pi * rightHz * i / rate)));
    }
    return t;
}

// The key sounded in block k of the stepping tone: consecutive blocks lie 7 keys apart, all of
// them keys whose analysis looks at exactly the last block.
int steppedKey(unsigned k)
{
    return 40 + int((7 * k) % 41);
}

// The same tone on both channels, each block at the key steppedKey(block), amplitude 0.5; the
// phase runs on, so that no two blocks are alike.
TestTone steppingTone(unsigned blocks)
{
    TestTone t;
    double phase = 0.3;
    for (unsigned k = 0; k < blocks; ++k) {
        const double step = 2 * pi * keyFrequency(steppedKey(k)) / rate;
        for (unsigned i = 0; i < blockSamples; ++i) {
            const std::int16_t v = pcm(0.5 * std::sin(phase));
            t.left.push_back(v);
            t.right.push_back(v);
            phase += step;
        }
    }
    return t;
}

// Holds a key down through xdotool until released or destroyed, so that a failing test never
// leaves it held for the next.
class HeldKey
{
public:
    explicit HeldKey(const std::string& key) : key(key)
    {
        held = PlayerProcess::xdotool("keydown " + key);
    }
    ~HeldKey() { release(); }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    bool down() const { return held; }
    void release()
    {
        if (held)
            PlayerProcess::xdotool("keyup " + key);
        held = false;
    }

private:
    std::string key;
    bool held = false;
};

std::size_t playedBlocks(const PlayerProcess& p)
{
    return p.capturedBytes() / (blockSamples * 4);
}

bool waitForBlocks(const PlayerProcess& p, std::size_t blocks,
                   std::chrono::milliseconds limit = 30s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (playedBlocks(p) < blocks) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The ids of the threads of process `pid`.
std::vector<pid_t> threadsOf(pid_t pid)
{
    std::vector<pid_t> ids;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    while (dirent* entry = dir ? readdir(dir.get()) : nullptr)
        if (entry->d_name[0] != '.')
            ids.push_back(pid_t(std::atol(entry->d_name)));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// How many of the threads `ids` of process `pid` still run, and what those have read so far:
// it changes as long as the run of a file on those threads makes progress.
std::pair<std::size_t, long long> progressOf(pid_t pid, const std::vector<pid_t>& ids)
{
    std::pair<std::size_t, long long> progress{0, 0};
    for (pid_t id : ids) {
        std::ifstream io("/proc/" + std::to_string(pid) + "/task/" + std::to_string(id) + "/io");
        std::string key;
        long long value = 0;
        while (io >> key >> value)
            if (key == "rchar:") {
                ++progress.first;
                progress.second += value;
            }
    }
    return progress;
}

// Waits until the console holds `text`: as long as the threads `ids` of the program make
// progress, then `limit` after they have ended. False when they made none for `limit`, or the
// text did not come in time after they ended.
bool waitForOutputAfterThreads(const PlayerProcess& p, const std::string& text,
                               const std::vector<pid_t>& ids, std::chrono::milliseconds limit)
{
    auto progress = progressOf(p.processId(), ids);
    auto until = std::chrono::steady_clock::now() + limit;
    while (p.output(1).find(text) == std::string::npos) {
        const auto now = progressOf(p.processId(), ids);
        if (now != progress)
            until = std::chrono::steady_clock::now() + limit;
        progress = now;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Waits until the block played last is not silent: a file's sound has begun (after its
// precomputation, which a sanitizer build makes slow).
bool waitForSound(const PlayerProcess& p, std::chrono::milliseconds limit = 60s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const auto blocks = p.capturedBlocks(blockSamples);
        if (!blocks.empty() && std::any_of(blocks.back().begin(), blocks.back().end(),
                                           [](std::int16_t v) { return v != 0; }))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Waits while F1 is held until the output has sent the same sounding block at least `repeats`
// times in a row at its end; that block, or empty.
CapturedBlock waitForRepeatedBlock(const PlayerProcess& p, unsigned repeats = 8)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        const auto blocks = p.capturedBlocks(blockSamples);
        if (blocks.size() >= repeats &&
            std::all_of(blocks.end() - repeats, blocks.end(),
                        [&](const CapturedBlock& b) { return b == blocks.back(); }) &&
            std::any_of(blocks.back().begin(), blocks.back().end(),
                        [](std::int16_t v) { return v != 0; }))
            return blocks.back();
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// As waitForRepeatedBlock, but the block's label in the tone, or empty. (The tone's blocks are
// looked up once, at the end: building the table of a long tone is slow in a sanitizer build.)
std::string waitForFrozenBlock(const PlayerProcess& p, const TestTone& tone, unsigned repeats = 8)
{
    const CapturedBlock block = waitForRepeatedBlock(p, repeats);
    if (block.empty())
        return "";
    const std::string label = labelBlocks({block}, {{"a", &tone}}, blockSamples).front();
    return label[0] == 'a' ? label : "";
}

// The low-pass filter Q switches on, in double precision: three critically damped two-pole
// sections in cascade (damping 0.5), its cutoff at key 32 with 6.283 radians per hertz,
// starting from rest.
class LowPassReference
{
public:
    double process(double x)
    {
        const double w = 6.283 * keyFrequency(32) / rate;
        const double a = w * w, b = 4 * 0.5 * w;
        for (auto& s : sections) {
            const double y = ((b + 2) * s[1] - s[0] + a * x) / (a + b + 1);
            s[0] = s[1];
            s[1] = y;
            x = y;
        }
        return x;
    }

private:
    double sections[3][2] = {};
};

// The bars of the right scope's spectrum for the 4096 samples from `history` on (oldest first),
// in double precision: their averages in groups of eight, component q of those divided by 512
// at bin 8 q, and a bar of trunc(sqrt(2 x that) x 100) rows, at most 100; the bins between
// stay empty. One bar per panel column: bin v at column 733 - v.
std::vector<int> spectrumBars(const double* history)
{
    constexpr unsigned groups = 4096 / 8;
    std::vector<double> averages(groups);
    for (unsigned j = 0; j < groups; ++j) {
        for (unsigned i = 0; i < 8; ++i)
            averages[j] += history[8 * j + i];
        averages[j] /= 8;
    }
    std::vector<int> bars(blockSamples, 0);
    for (unsigned v = 0; v < blockSamples; v += 8) {
        std::complex<double> sum = 0;
        for (unsigned j = 0; j < groups; ++j)
            sum += averages[j] * std::polar(1.0, -2 * pi * double(v / 8) * j / groups);
        bars[v] = std::min(100, int(std::sqrt(2 * std::abs(sum) / groups) * 100));
    }
    return bars;
}

// What the key analysis gives for `key` over the samples of x before `end`: the tone's amplitude
// measured over its last two periods (rounded to samples, at least one block), that is twice
// the magnitude of their correlation with the key's frequency divided by their number.
double keyAmplitude(const std::vector<double>& x, std::size_t end, int key)
{
    const double f = keyFrequency(key);
    const std::size_t length = std::max<std::size_t>(std::size_t(2 * rate / f + 0.5), blockSamples);
    std::complex<double> sum = 0;
    for (std::size_t a = end - length; a < end; ++a)
        sum += x[a] * std::polar(1.0, -2 * pi * f * double(a) / rate);
    return 2 * std::abs(sum) / double(length);
}

// The gauges (noise, clean, distord, linear) the statistics panel draws for these counters.
std::array<int, 4> gaugesOf(const VisualSignal& s)
{
    return {s.noise / 200, s.clean * 80 / 6144, s.distord / 250, s.linear * 80 / 3072};
}

// The program's window as a person sees it, read back from the screen. A picture is read
// straight from the X server: a few milliseconds, so that short-lived displays can be caught.
class WindowShot
{
public:
    WindowShot() : display(XOpenDisplay(nullptr)) {}
    ~WindowShot()
    {
        if (display)
            XCloseDisplay(display);
    }
    WindowShot(const WindowShot&) = delete;
    WindowShot& operator=(const WindowShot&) = delete;

    // Takes a picture of the window; false when that failed.
    bool take(const PlayerProcess& p) { return takeAt(p.geometry()); }

    // The same where the window is known to be: no round trip through xdotool.
    bool takeAt(const WindowGeometry& g)
    {
        if (!display || g.width != 775 || g.height != 460)
            return false;
        // A window partly off the screen can't be read: an error, not the end of the test.
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XImage* image =
            XGetImage(display, DefaultRootWindow(display), g.x, g.y, 775, 460, AllPlanes, ZPixmap);
        XSync(display, False);
        XSetErrorHandler(previous);
        if (!image)
            return false;
        rgb.resize(775u * 460u * 3u);
        for (int y = 0; y < 460; ++y)
            for (int x = 0; x < 775; ++x) {
                const unsigned long v = XGetPixel(image, x, y);
                char* at = &rgb[(y * 775 + x) * 3];
                at[0] = char(channel(v, image->red_mask));
                at[1] = char(channel(v, image->green_mask));
                at[2] = char(channel(v, image->blue_mask));
            }
        XDestroyImage(image);
        return true;
    }

    // Keeps the last picture under a name of its own (for a failing test, or to look at).
    void keep(const std::string& name) const
    {
        const std::string ppm = SONDREL_BINARY_DIR "/tests/analyser-window.ppm";
        FILE* f = std::fopen(ppm.c_str(), "wb");
        if (!f)
            return;
        std::fprintf(f, "P6\n775 460\n255\n");
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
        std::system(
            ("convert '" + ppm + "' '" SONDREL_BINARY_DIR "/tests/" + name + ".png'").c_str());
    }

    unsigned pixel(int x, int y) const
    {
        const auto* at = reinterpret_cast<const unsigned char*>(rgb.data()) + (y * 775 + x) * 3;
        return unsigned(at[0]) << 16 | unsigned(at[1]) << 8 | at[2];
    }

    // Rows above `bottom` (inclusive) that are not background, counted upward from it in
    // window column x.
    int heightAt(int x, int bottom, int top) const
    {
        int h = 0;
        for (int y = bottom; y >= top && pixel(x, y) != background; --y)
            ++h;
        return h;
    }

    // The piano's bar for `key`, in pixels: bars stand on panel row 85, key k in the k-th of
    // 88 slots, its right edge on the slot's right edge and 735 / 88 - 2 pixels wide.
    int pianoBar(int key) const
    {
        const double right = 735.0 * (key + 1) / 88.0;
        const int middle = contentLeft + int(right - (735.0 / 88.0 - 2.0) / 2.0);
        return heightAt(middle, panelTop[2] + 84, panelTop[2]);
    }

    // How many of the piano's bars stand at all.
    int standingBars() const
    {
        int n = 0;
        for (int k = 0; k < 88; ++k)
            n += pianoBar(k) > 0;
        return n;
    }

    // The key whose bar is the tallest.
    int tallestKey() const
    {
        int best = 0;
        for (int k = 1; k < 88; ++k)
            if (pianoBar(k) > pianoBar(best))
                best = k;
        return best;
    }

    // The statistics panel's gauge g (0 noise, 1 clean, 2 distord, 3 linear): 10 pixels wide,
    // from x 110 + 30 g, standing on panel row 90.
    int gauge(int g) const
    {
        return heightAt(contentLeft + 115 + 30 * g, panelTop[3] + 89, panelTop[3]);
    }

    // Rows of a scope that hold trace pixels in window column x: the highest and lowest.
    std::pair<int, int> traceExtent(int panel, int x) const
    {
        int top = -1, bottom = -1;
        for (int y = panelTop[panel]; y < panelTop[panel] + 100; ++y)
            if ((pixel(x, y) & 0xFF) > 0x80) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        return {top, bottom};
    }

private:
    // The 8-bit value of the colour channel `mask` selects in a pixel.
    static unsigned channel(unsigned long pixel, unsigned long mask)
    {
        if (!mask)
            return 0;
        unsigned shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long top = mask >> shift;
        return unsigned(((pixel & mask) >> shift) * 255 / top);
    }

    Display* display;
    std::string rgb;
};

// Takes pictures until `condition` holds on one (true), or gives up after a few seconds.
bool screenUntil(const PlayerProcess& p, WindowShot& screen, const std::function<bool()>& condition)
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (screen.take(p) && condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Runs of labels for failure messages: "S*4 a0-a119 S*40".
std::string summary(const std::vector<std::string>& labels)
{
    std::string out;
    for (std::size_t i = 0; i < labels.size();) {
        std::size_t j = i + 1;
        if (labels[i][0] != 'a' && labels[i][0] != 'b') {
            while (j < labels.size() && labels[j] == labels[i])
                ++j;
            out += labels[i] + "*" + std::to_string(j - i) + " ";
        } else {
            int last = std::atoi(labels[i].c_str() + 1);
            while (j < labels.size() && labels[j][0] == labels[i][0] &&
                   std::atoi(labels[j].c_str() + 1) == last + 1)
                last = std::atoi(labels[j++].c_str() + 1);
            out += labels[i] + (j - i > 1 ? "-" + std::to_string(last) : "") + " ";
        }
        i = j;
    }
    return out;
}

// Checks that the tone's blocks were played from block 0 in order, each once or, while
// frozen, repeated, after silence only; returns the index of its first block.
void expectPlayedInOrderAfterSilence(const std::vector<std::string>& labels, char tone)
{
    std::size_t first = 0;
    while (first < labels.size() && labels[first] == "S")
        ++first;
    ASSERT_LT(first, labels.size()) << summary(labels);
    EXPECT_EQ(labels[first], std::string(1, tone) + "0") << summary(labels);
    int expected = 0;
    for (std::size_t i = first; i < labels.size() && labels[i] != "S"; ++i) {
        const int k = std::atoi(labels[i].c_str() + 1);
        ASSERT_EQ(labels[i][0], tone) << i << ": " << summary(labels);
        ASSERT_TRUE(k == expected || k == expected + 1) << i << ": " << summary(labels);
        expected = k;
    }
}

} // namespace

TEST(Analyser, LiveAnalysisFollowsTheLeftChannelAndTheRightScopeShowsTheRightSpectrum)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    const TestTone tone = sines(440, 420, 0.5, 3600); // a minute
    const std::string file = p.folder() + "/440 left 420 right.wav";
    ASSERT_TRUE(writeTestWav(file, tone, 44100));
    p.start({file});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + file + "\n")) << p.output(2);
    ASSERT_TRUE(waitForBlocks(p, 30));

    WindowShot screen;
    // A steady sine of amplitude 0.5 at a key's frequency reads 0.49 to 0.51 there: bars of
    // 80 x that. The right channel's 420 Hz would have put its tallest bar on key 47.
    const bool piano = screenUntil(p, screen, [&] {
        const int bar = screen.pianoBar(48);
        return bar >= 39 && bar <= 41 && screen.tallestKey() == 48;
    });
    EXPECT_TRUE(piano) << "key 48: " << screen.pianoBar(48) << ", key 47: " << screen.pianoBar(47)
                       << ", tallest: " << screen.tallestKey();
    // 420 Hz is bin 312 of the 4096-point spectrum, drawn at panel column 421, 70 rows high;
    // the left channel's 440 Hz would stand elsewhere.
    int tallest = 0, column = -1;
    for (int x = 0; x < 735; ++x) {
        const int h = screen.heightAt(contentLeft + x, panelTop[1] + 99, panelTop[1]);
        if (h > tallest) {
            tallest = h;
            column = x;
        }
    }
    EXPECT_EQ(column, 421);
    EXPECT_NEAR(tallest, 70, 2);

    // The statistics of the block shown are those of the left channel's block: the panel is
    // frozen with the block F1 repeats, and that block's counters (with the blocks before it)
    // give the gauges.
    {
        HeldKey f1("F1");
        ASSERT_TRUE(f1.down());
        const std::string frozen = waitForFrozenBlock(p, tone);
        ASSERT_FALSE(frozen.empty());
        ASSERT_TRUE(screen.take(p));
        screen.keep("analyser-live");
        // The left channel repeats every three blocks and its label names the first of them;
        // a period later the counters carry over from a block of the tone, as they do here.
        const unsigned k = unsigned(std::atoi(frozen.c_str() + 1)) + 3;
        Signal::setFormat(44100, 60);
        VisualSignal left, right;
        Signal block;
        for (unsigned b = 0; b <= k; ++b) {
            for (unsigned i = 0; i < blockSamples; ++i)
                block.samples[i] = tone.left[b * blockSamples + i] / 32768.0f;
            left.analyse(block);
            for (unsigned i = 0; i < blockSamples; ++i)
                block.samples[i] = tone.right[b * blockSamples + i] / 32768.0f;
            right.analyse(block);
        }
        EXPECT_EQ(screen.gauge(1), left.clean * 80 / 6144) << "clean " << left.clean;
        EXPECT_EQ(screen.gauge(3), left.linear * 80 / 3072) << "linear " << left.linear;
        EXPECT_EQ(screen.gauge(0), left.noise / 200);
        EXPECT_EQ(screen.gauge(2), left.distord / 250);
        // The two channels give different gauges, so the check above tells them apart.
        EXPECT_TRUE(left.clean * 80 / 6144 != right.clean * 80 / 6144 ||
                    left.linear * 80 / 3072 != right.linear * 80 / 3072);
    }
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
}

TEST(Analyser, QHeldPlaysAndShowsTheLowPassedBlocks)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    // 100 Hz on the left, 1 kHz on the right, both at 0.5: 0.78 x 0.5 x 32768 = 12779.
    const TestTone tone = sines(100, 1000, 0.5, 3600);
    const std::string file = p.folder() + "/100 and 1000.wav";
    ASSERT_TRUE(writeTestWav(file, tone, 44100));
    p.start({file});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + file + "\n")) << p.output(2);
    ASSERT_TRUE(waitForBlocks(p, 30));
    WindowShot screen;
    // The left trace reaches 50 x 0.5 = 25 rows either side of the middle row, 90.
    auto swing = [&] {
        int widest = 0;
        // Left of the "FFT" button.
        for (int x = contentLeft; x < contentLeft + 660; x += 7) {
            const auto e = screen.traceExtent(0, x);
            if (e.first >= 0)
                widest = std::max(widest, std::max(90 - e.first, e.second - 90));
        }
        return widest;
    };
    EXPECT_TRUE(screenUntil(p, screen, [&] { return swing() >= 24; })) << swing();

    const std::size_t from = playedBlocks(p);
    {
        HeldKey q("q");
        ASSERT_TRUE(q.down());
        ASSERT_TRUE(waitForBlocks(p, from + 90));
        // Filtered, the 100 Hz swing shrinks to 0.419 of itself: about 10 rows.
        EXPECT_TRUE(screenUntil(p, screen, [&] { return swing() <= 12 && swing() >= 8; }))
            << swing();
        screen.keep("analyser-filtered");

        // The statistics are those of the filtered left block. Frozen by F1, the panel shows the
        // block F1 repeats. The left channel repeats every three blocks, so the settled filter
        // gives one of three blocks, told apart by the sound; the reference runs the filter over
        // the tone from its start, long enough to settle, up to a block of that phase.
        HeldKey f1("F1");
        ASSERT_TRUE(f1.down());
        const CapturedBlock frozen = waitForRepeatedBlock(p);
        ASSERT_FALSE(frozen.empty());
        ASSERT_TRUE(screen.take(p));
        screen.keep("analyser-filtered-frozen");
        Signal::setFormat(44100, 60);
        LowPassReference filter, rightFilter;
        VisualSignal filtered, unfiltered;
        Signal block, plain;
        // Both channels as decoded and as filtered, for the spectrum and the key analysis.
        std::vector<double> leftPlain, leftLow, rightPlain, rightLow;
        int phase = -1, nearest = 1 << 30;
        std::array<std::array<int, 4>, 3> expected, original;
        for (unsigned b = 0; b < 63; ++b) {
            int farthest = 0;
            for (unsigned i = 0; i < blockSamples; ++i) {
                const double x = tone.left[b * blockSamples + i] / 32768.0;
                plain.samples[i] = float(x);
                block.samples[i] = float(filter.process(x));
                leftPlain.push_back(x);
                leftLow.push_back(block.samples[i]);
                rightPlain.push_back(tone.right[b * blockSamples + i] / 32768.0);
                rightLow.push_back(rightFilter.process(rightPlain.back()));
                // The output plays 0.78 x 32768 x the sample.
                const double played = 0.78 * 32768 * block.samples[i];
                farthest = std::max(farthest, int(std::abs(frozen[2 * i] - played)));
            }
            filtered.analyse(block);
            unfiltered.analyse(plain);
            if (b >= 60) {
                expected[b % 3] = gaugesOf(filtered);
                original[b % 3] = gaugesOf(unfiltered);
                if (farthest < nearest) {
                    nearest = farthest;
                    phase = int(b % 3);
                }
            }
        }
        // The repeated block is one of the three, to a few steps of the output's 16 bits.
        ASSERT_LE(nearest, 4);
        // A sample that the reference and the program's single-precision filter round to either
        // side of a quantisation step moves a counter a little: a gauge by a pixel at most.
        for (int g = 0; g < 4; ++g) {
            EXPECT_NEAR(screen.gauge(g), expected[phase][g], 1)
                << "gauge " << g << ", unfiltered " << original[phase][g];
        }
        // The unfiltered block would give gauges the check above tells apart.
        EXPECT_TRUE(std::abs(expected[phase][1] - original[phase][1]) > 2 ||
                    std::abs(expected[phase][3] - original[phase][3]) > 2);

        // The right strip shows the spectrum of the filtered right channel's last 4096 samples
        // as the last redraw turn found them: up to the frozen block or the one before it (the
        // scope redraws on every second block). The filter leaves next to nothing of the 1 kHz
        // tone, and the reference says what that shows. A row on either side of the reference's
        // is the single-precision transform's rounding.
        const std::size_t end = (60 + std::size_t(phase) + 1) * blockSamples;
        std::vector<int> shown(blockSamples);
        for (unsigned v = 0; v < blockSamples; ++v)
            shown[v] = screen.heightAt(contentLeft + 733 - int(v), panelTop[1] + 99, panelTop[1]);
        auto rowsApart = [&](const std::vector<int>& bars, int margin) {
            int apart = 0;
            for (unsigned v = 0; v < blockSamples; ++v)
                apart += std::abs(bars[v] - shown[v]) > margin;
            return apart;
        };
        auto describe = [&](const std::vector<int>& bars) {
            std::string out;
            for (unsigned v = 0; v < blockSamples; ++v)
                if (bars[v] || shown[v])
                    out += " " + std::to_string(v) + ":" + std::to_string(shown[v]) + "/" +
                           std::to_string(bars[v]);
            return out;
        };
        const auto lowBars = spectrumBars(&rightLow[end - 4096]);
        const auto lowBarsBefore = spectrumBars(&rightLow[end - blockSamples - 4096]);
        EXPECT_TRUE(rowsApart(lowBars, 1) == 0 || rowsApart(lowBarsBefore, 1) == 0)
            << "bin:shown/reference" << describe(lowBars);
        // Unfiltered, the 1 kHz tone peaks beyond the drawn bins and its skirt stands in
        // every eighth column.
        const auto plainBars = spectrumBars(&rightPlain[end - 4096]);
        EXPECT_GT(rowsApart(plainBars, 2), 30) << describe(plainBars);

        // The piano (the key analysis is live) shows the key analysis of the filtered left
        // block: 80 rows per unit of amplitude, a row either way for the drawing.
        for (int k = 0; k < 88; ++k) {
            const double low = keyAmplitude(leftLow, end, k);
            EXPECT_NEAR(screen.pianoBar(k), 80 * low, 1.0)
                << "key " << k << ", unfiltered " << 80 * keyAmplitude(leftPlain, end, k);
        }
        // The unfiltered block would stand well apart on the keys around 100 Hz (key 22 at 98 Hz,
        // 23 at 103.8 Hz): its tone reads about 0.5 there, the filtered one 0.21.
        for (int k : {22, 23})
            EXPECT_GT(80 * (keyAmplitude(leftPlain, end, k) - keyAmplitude(leftLow, end, k)), 15)
                << k;
    }
    const std::size_t until = playedBlocks(p);
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);

    const auto blocks = p.capturedBlocks(blockSamples);
    ASSERT_GE(blocks.size(), until);
    // Blocks played before Q: the tones as they are.
    int before = 0;
    for (std::size_t b = from - 10; b < from - 2; ++b)
        for (std::size_t i = 0; i < blocks[b].size(); i += 2)
            before = std::max(before, std::abs(int(blocks[b][i])));
    EXPECT_NEAR(before, 12779, 2);
    // The blocks while Q was held, after the filter has settled: about 5357 on the left (the
    // filter's gain of 0.419 at 100 Hz), and 1 kHz down to nothing.
    int filteredBlocks = 0;
    for (std::size_t b = from; b < until; ++b) {
        int left = 0, right = 0;
        for (std::size_t i = 0; i < blocks[b].size(); i += 2) {
            left = std::max(left, std::abs(int(blocks[b][i])));
            right = std::max(right, std::abs(int(blocks[b][i + 1])));
        }
        if (left >= 5300 && left <= 5420 && right <= 1)
            ++filteredBlocks;
    }
    EXPECT_GE(filteredBlocks, 60) << "of " << until - from << " blocks while Q was held";
}

namespace
{

// Freezes the program with F1 and checks that the piano shows the row of the block F1 repeats.
void expectRowOfFrozenBlock(const PlayerProcess& p, const TestTone& tone, const std::string& shot)
{
    HeldKey f1("F1");
    ASSERT_TRUE(f1.down());
    const std::string frozen = waitForFrozenBlock(p, tone);
    ASSERT_FALSE(frozen.empty());
    const unsigned k = unsigned(std::atoi(frozen.c_str() + 1));
    WindowShot screen;
    ASSERT_TRUE(screen.take(p));
    screen.keep(shot);
    EXPECT_EQ(screen.tallestKey(), steppedKey(k))
        << "block " << k << " is played; the row of block " << k - 1 << " would show key "
        << steppedKey(k - 1) << ", of block " << k + 1 << " key " << steppedKey(k + 1);
    EXPECT_NEAR(screen.pianoBar(steppedKey(k)), 40, 4);
}

} // namespace

TEST(Analyser, PrecomputedRowsPlayFromTheFirstBlockAlignedWithTheBlocks)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture, precomputeOn);
    const TestTone tone = steppingTone(3600);
    const std::string file = p.folder() + "/stepping.wav";
    ASSERT_TRUE(writeTestWav(file, tone, 44100));
    p.start({file});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + file + "\n")) << p.output(2);
    ASSERT_TRUE(waitForSound(p));
    ASSERT_TRUE(waitForBlocks(p, playedBlocks(p) + 40));
    expectRowOfFrozenBlock(p, tone, "analyser-precomputed");
    // Released, it plays on where it stopped, the rows still with their blocks.
    ASSERT_TRUE(waitForBlocks(p, playedBlocks(p) + 40));
    expectRowOfFrozenBlock(p, tone, "analyser-precomputed-later");
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
    expectPlayedInOrderAfterSilence(
        labelBlocks(p.capturedBlocks(blockSamples), {{"a", &tone}}, blockSamples), 'a');
}

TEST(Analyser, F1HeldWhenARunCompletesLeavesTheRowsAlignedWithTheBlocks)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture, precomputeOn);
    const TestTone tone = steppingTone(1200);
    const std::string file = p.folder() + "/stepping.wav";
    ASSERT_TRUE(writeTestWav(file, tone, 44100));
    p.start({});
    ASSERT_NE(p.window(), 0u) << p.output(2);
    {
        // Held from before the file opens until well after its run has completed.
        HeldKey f1("F1");
        ASSERT_TRUE(f1.down());
        EXPECT_EQ(p.runSecondCopy({file}), earlyExitStatus);
        ASSERT_TRUE(p.waitForOutput(1, "Playing: " + file + "\n")) << p.output(2);
        // Three seconds: long enough for the run to complete, even in a sanitizer build.
        const std::size_t opened = playedBlocks(p);
        ASSERT_TRUE(waitForBlocks(p, opened + 180));
        // Nothing of the file plays while F1 holds the completed run back.
        const auto labels =
            labelBlocks(p.capturedBlocks(blockSamples), {{"a", &tone}}, blockSamples);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "S"), std::ptrdiff_t(labels.size()))
            << summary(labels);
    }
    ASSERT_TRUE(waitForSound(p));
    ASSERT_TRUE(waitForBlocks(p, playedBlocks(p) + 40));
    expectRowOfFrozenBlock(p, tone, "analyser-f1-run");
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
    expectPlayedInOrderAfterSilence(
        labelBlocks(p.capturedBlocks(blockSamples), {{"a", &tone}}, blockSamples), 'a');
}

TEST(Analyser, FilesDroppedDuringARunAreTakenOverOnceItCompletes)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture, precomputeOn);
    const TestTone a = sines(440, 440, 0.5, 7200); // two minutes
    const TestTone b = steppingTone(1800);
    const TestTone c = sines(220, 220, 0.5, 60);
    const std::string aPath = p.folder() + "/a.wav", bPath = p.folder() + "/b.wav",
                      cPath = p.folder() + "/c.wav";
    ASSERT_TRUE(writeTestWav(aPath, a, 44100));
    ASSERT_TRUE(writeTestWav(bPath, b, 44100));
    ASSERT_TRUE(writeTestWav(cPath, c, 44100));
    p.start({});
    const unsigned long window = p.window();
    ASSERT_NE(window, 0u) << p.output(2);
    ASSERT_TRUE(waitForBlocks(p, 30));
    {
        // F1 keeps the waiting step from completing a's run: the names arrive while it is
        // still under way for the player, whatever the machine's speed.
        HeldKey f1("F1");
        ASSERT_TRUE(f1.down());
        // The threads that opening a starts carry its run (none are left if it was quick).
        const std::vector<pid_t> before = threadsOf(p.processId());
        EXPECT_EQ(p.runSecondCopy({aPath}), earlyExitStatus);
        ASSERT_TRUE(p.waitForOutput(1, "Playing: " + aPath + "\n")) << p.output(2);
        const std::vector<pid_t> after = threadsOf(p.processId());
        std::vector<pid_t> run;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(run));
        const std::string drop = std::string(XDND_DROP) + " " + std::to_string(window) + " '" +
                                 bPath + "' '" + cPath + "'";
        ASSERT_EQ(std::system(drop.c_str()), 0) << drop;
        // However long the run takes, b opens once it is complete.
        ASSERT_TRUE(waitForOutputAfterThreads(p, "Playing: " + bPath + "\n", run, 20s))
            << p.output(1);
    }
    ASSERT_TRUE(waitForSound(p));
    ASSERT_TRUE(waitForBlocks(p, playedBlocks(p) + 40));
    expectRowOfFrozenBlock(p, b, "analyser-dropped-run");
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);

    const std::string out = p.output(1);
    const std::size_t playingA = out.find("Playing: " + aPath + "\n");
    const std::size_t addedB = out.find("File added to playlist: " + bPath + "\n");
    const std::size_t addedC = out.find("File added to playlist: " + cPath + "\n");
    const std::size_t playingB = out.find("Playing: " + bPath + "\n");
    EXPECT_LT(playingA, addedB) << out;
    EXPECT_LT(addedB, addedC) << out;
    EXPECT_LT(addedC, playingB) << out;
    // Nothing of a was played; b from its first block after silence.
    const auto labels =
        labelBlocks(p.capturedBlocks(blockSamples), {{"b", &b}, {"c", &c}}, blockSamples);
    const auto ofA = labelBlocks(p.capturedBlocks(blockSamples), {{"a", &a}}, blockSamples);
    EXPECT_EQ(
        std::count_if(ofA.begin(), ofA.end(), [](const std::string& l) { return l[0] == 'a'; }), 0);
    expectPlayedInOrderAfterSilence(labels, 'b');
}

namespace
{

// A sine of `hz` on both channels, its amplitude falling from 0.5 to 0.35 so that no two blocks
// are alike.
TestTone fallingSine(double hz, unsigned blocks)
{
    TestTone t;
    const unsigned frames = blocks * blockSamples;
    for (unsigned i = 0; i < frames; ++i) {
        const double amplitude = 0.5 - 0.15 * i / frames;
        const std::int16_t v = pcm(amplitude * std::sin(2 * pi * hz * i / rate));
        t.left.push_back(v);
        t.right.push_back(v);
    }
    return t;
}

// The file opened (A3, key 36) and the one that takes its place (A5).
TestTone a3()
{
    return fallingSine(220, 1200);
}

TestTone a5()
{
    return fallingSine(880, 1200);
}

// Opens a file of a3 with its run held back by F1, lets `swap` put something else under
// its name, then lets the run complete. The window keeps drawing, plays `played` ('a' the file
// opened, 'b' the a5 tone) from its first block with the piano lighting A3 for 'a' and showing
// no rows for 'b', and closes as usual.
void expectPlayedAfterSwap(const std::function<void(const std::string&)>& swap, char played,
                           const std::string& shot)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture, precomputeOn);
    const TestTone a = a3(), b = a5();
    const std::string song = p.folder() + "/song.wav";
    ASSERT_TRUE(writeTestWav(song, a, 44100));
    p.start({});
    ASSERT_NE(p.window(), 0u) << p.output(2);
    {
        HeldKey f1("F1");
        ASSERT_TRUE(f1.down());
        EXPECT_EQ(p.runSecondCopy({song}), earlyExitStatus);
        ASSERT_TRUE(p.waitForOutput(1, "Playing: " + song + "\n")) << p.output(2);
        swap(song);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    ASSERT_TRUE(waitForSound(p, 30s));
    ASSERT_TRUE(waitForBlocks(p, playedBlocks(p) + 20));
    WindowShot screen;
    if (played == 'a') {
        const bool lit = screenUntil(
            p, screen, [&] { return screen.tallestKey() == 36 && screen.pianoBar(36) >= 24; });
        screen.keep(shot);
        EXPECT_TRUE(lit) << "tallest: " << screen.tallestKey() << ", A3: " << screen.pianoBar(36)
                         << ", A5: " << screen.pianoBar(60);
    } else {
        int most = 0;
        for (int attempt = 0; attempt < 10; ++attempt) {
            ASSERT_TRUE(screen.take(p));
            most = std::max(most, screen.standingBars());
            std::this_thread::sleep_for(100ms);
        }
        screen.keep(shot);
        EXPECT_EQ(most, 0) << "tallest: " << screen.tallestKey();
    }
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
    const auto labels =
        labelBlocks(p.capturedBlocks(blockSamples), {{"a", &a}, {"b", &b}}, blockSamples);
    expectPlayedInOrderAfterSilence(labels, played);
}

} // namespace

// The file renamed over during its run: what plays is what was analysed.
TEST(Analyser, AFileRenamedOverDuringItsRunPlaysWithItsOwnRows)
{
    expectPlayedAfterSwap(
        [](const std::string& song) {
            const std::string other = song + ".880.wav";
            ASSERT_TRUE(writeTestWav(other, a5(), 44100));
            ASSERT_EQ(std::rename(other.c_str(), song.c_str()), 0);
        },
        'a', "analyser-renamed-over");
}

// A FIFO put under the name during the run, that nobody writes to, holds nothing up.
TEST(Analyser, AFileReplacedByAFifoDuringItsRunPlaysAndNothingWaits)
{
    expectPlayedAfterSwap(
        [](const std::string& song) {
            ASSERT_EQ(unlink(song.c_str()), 0);
            ASSERT_EQ(mkfifo(song.c_str(), 0600), 0);
        },
        'a', "analyser-fifo");
}

// The file overwritten in place during its run: the new one plays, and no row of the old.
TEST(Analyser, AFileOverwrittenInPlaceDuringItsRunPlaysWithoutRows)
{
    expectPlayedAfterSwap(
        [](const std::string& song) { ASSERT_TRUE(writeTestWav(song, a5(), 44100)); }, 'b',
        "analyser-overwritten");
}

// Names handed over that fail to open stop the file: its rows go with it.
TEST(Analyser, AfterAFailedHandOffThePianoShowsNoRowsOfTheStoppedFile)
{
    for (const char* bad : {"missing.wav", "empty.wav"}) {
        SCOPED_TRACE(bad);
        PlayerProcess p(PlayerProcess::Output::PacedCapture, precomputeOn);
        const std::string song = p.folder() + "/a3.wav", name = p.folder() + "/" + bad;
        ASSERT_TRUE(writeTestWav(song, sines(220, 220, 0.5, 3600), 44100));
        if (std::string(bad) == "empty.wav")
            std::fclose(std::fopen(name.c_str(), "wb"));
        p.start({song});
        ASSERT_TRUE(p.waitForOutput(1, "Playing: " + song + "\n")) << p.output(2);
        ASSERT_TRUE(waitForSound(p));
        ASSERT_TRUE(waitForBlocks(p, playedBlocks(p) + 180)); // three seconds
        WindowShot screen;
        ASSERT_TRUE(screenUntil(p, screen, [&] { return screen.tallestKey() == 36; }));

        EXPECT_EQ(p.runSecondCopy({name}), earlyExitStatus);
        ASSERT_TRUE(p.waitForOutput(2, "Failed to open: " + name + "\n")) << p.output(2);
        const bool fallen = screenUntil(p, screen, [&] { return screen.standingBars() == 0; });
        screen.keep(std::string("analyser-failed-hand-off-") + bad);
        EXPECT_TRUE(fallen) << screen.standingBars() << " bars, tallest " << screen.tallestKey();
        // And they stay down while the old file's rows would have lasted.
        int most = 0;
        for (int shot = 0; shot < 10; ++shot) {
            std::this_thread::sleep_for(100ms);
            ASSERT_TRUE(screen.take(p));
            most = std::max(most, screen.standingBars());
        }
        EXPECT_EQ(most, 0);
        EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
    }
}

TEST(Analyser, AStreamWithPrecomputationOnPlaysAtOnceWithNoRowsShown)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture, precomputeOn);
    const TestTone tone = steppingTone(1800);
    ASSERT_TRUE(writeTestWav(p.folder() + "/stepping.wav", tone, 44100));
    testaudio::HttpTestServer server(p.folder());
    ASSERT_GT(server.httpPort, 0);
    const std::string url = server.url("/files/stepping.wav");
    p.start({url});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + url + "\n")) << p.output(2);
    EXPECT_NE(p.output(1).find("precompute : network stream, key analysis skipped\n"),
              std::string::npos)
        << p.output(1);
    ASSERT_TRUE(waitForSound(p, 20s));
    ASSERT_TRUE(waitForBlocks(p, playedBlocks(p) + 40));
    // The piano has no row to show: no bar stands while the tone plays.
    WindowShot screen;
    ASSERT_TRUE(screen.take(p));
    screen.keep("analyser-stream");
    int standing = 0;
    for (int k = 0; k < 88; ++k)
        standing += screen.pianoBar(k) > 0;
    EXPECT_EQ(standing, 0);
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
    // No run: the stream plays from its first block right after the pass that opened it.
    const auto labels = labelBlocks(p.capturedBlocks(blockSamples), {{"a", &tone}}, blockSamples);
    expectPlayedInOrderAfterSilence(labels, 'a');
    const std::size_t first =
        std::size_t(std::find(labels.begin(), labels.end(), "a0") - labels.begin());
    EXPECT_EQ(first, 4u) << summary(labels);
}

TEST(Analyser, WindowPlayingAChordShowsTheFourPanelsInOrder)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture);
    // A major chord: A4, C#5, E5 (keys 48, 52, 55), 0.25 each, on both channels.
    TestTone chord;
    const int keys[] = {48, 52, 55};
    for (unsigned i = 0; i < 1800 * blockSamples; ++i) {
        double v = 0;
        for (int k : keys)
            v += 0.25 * std::sin(2 * pi * keyFrequency(k) * i / rate);
        chord.left.push_back(pcm(v));
        chord.right.push_back(pcm(v));
    }
    const std::string file = p.folder() + "/chord.wav";
    ASSERT_TRUE(writeTestWav(file, chord, 44100));
    p.start({file});
    ASSERT_TRUE(p.waitForOutput(1, "Playing: " + file + "\n")) << p.output(2);
    ASSERT_TRUE(waitForBlocks(p, 30));
    WindowShot screen;
    // Each key of the chord reads about 0.25: bars near 20 pixels, taller than their
    // neighbours a key away.
    auto chordShown = [&] {
        for (int k : keys)
            if (screen.pianoBar(k) < 15 || screen.pianoBar(k) > 25)
                return false;
        return true;
    };
    const bool shown = screenUntil(p, screen, chordShown);
    screen.keep("analyser-chord");
    EXPECT_TRUE(shown) << screen.pianoBar(48) << " " << screen.pianoBar(52) << " "
                       << screen.pianoBar(55);
    for (int k : keys)
        EXPECT_GT(screen.pianoBar(k), screen.pianoBar(k + 1)) << k;
    // Top to bottom: the left trace crosses its middle row, the right spectrum stands on its
    // bottom row, the piano's bars on row 85 of the third panel, and the statistics' clean
    // gauge on row 90 of the fourth.
    int traced = 0;
    for (int x = contentLeft; x < contentLeft + 660; ++x)
        traced += screen.traceExtent(0, x).first >= 0;
    EXPECT_EQ(traced, 660);
    int spectrum = 0;
    for (int x = contentLeft; x < contentLeft + 735; ++x)
        spectrum += screen.pixel(x, panelTop[1] + 99) != background;
    EXPECT_GT(spectrum, 10);
    EXPECT_GT(screen.gauge(1), 0);
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
}

TEST(Analyser, WhileARunIsUnderWaySilencePlaysAndThePianoShowsItsProgress)
{
    PlayerProcess p(PlayerProcess::Output::PacedCapture, precomputeOn);
#ifdef SONDREL_SANITIZED_PROGRAM
    // The sanitized program is slow enough on every core: three minutes take many frames.
    const unsigned minutes = 3;
#else
    // Ten minutes, analysed on one core whatever the machine: a run of many frames.
    p.runThrough({"taskset", "-c", "0"});
    const unsigned minutes = 10;
#endif
    const TestTone tone = steppingTone(minutes * 3600);
    const std::string file = p.folder() + "/stepping.wav";
    ASSERT_TRUE(writeTestWav(file, tone, 44100));
    // Opened once the output runs, so that the whole run is heard.
    p.start({});
    ASSERT_NE(p.window(), 0u) << p.output(2);
    ASSERT_TRUE(waitForBlocks(p, 30));
    EXPECT_EQ(p.runSecondCopy({file}), earlyExitStatus);

    // The progress: bars on the first keys only, as many as the share of the blocks done
    // (of 88), each 60 +- 25 pixels high; 0 when the picture shows anything else.
    WindowShot screen;
    auto progress = [&] {
        int n = 0;
        while (n < 88 && screen.pianoBar(n) >= 34 && screen.pianoBar(n) <= 85)
            ++n;
        for (int k = n; k < 88; ++k)
            if (screen.pianoBar(k) != 0)
                return 0;
        return n;
    };
    // Pictures until one shows more progress than `after`, the run still under way; that
    // progress (0 if none does) and the blocks played before the picture was taken.
    const WindowGeometry where = p.geometry();
    auto underWay = [&](int after, std::size_t& played) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            played = playedBlocks(p);
            const int n = screen.takeAt(where) ? progress() : 0;
            if (n > after && n < 88)
                return n;
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    };
    std::size_t playedAtFirst = 0, playedAtSecond = 0;
    const int first = underWay(0, playedAtFirst);
    ASSERT_GT(first, 0);
    screen.keep("analyser-run-first");
    // A later picture with more progress, after more blocks were played.
    int second = 0;
    do
        second = underWay(second ? second : first, playedAtSecond);
    while (second > 0 && playedAtSecond == playedAtFirst);
    ASSERT_GT(second, first);
    screen.keep("analyser-run-second");

    ASSERT_TRUE(waitForSound(p, 120s));
    ASSERT_TRUE(waitForBlocks(p, playedBlocks(p) + 40));
    EXPECT_EQ(p.closeWithButton(), 0) << p.output(2);
    // Silence played while the run went on, then the file from its first block. (Its first
    // minute is enough to tell the blocks played: the table of the whole tone is slow to build
    // in a sanitizer build.)
    TestTone start;
    start.left.assign(tone.left.begin(), tone.left.begin() + 3600 * blockSamples);
    start.right.assign(tone.right.begin(), tone.right.begin() + 3600 * blockSamples);
    const auto labels = labelBlocks(p.capturedBlocks(blockSamples), {{"a", &start}}, blockSamples);
    expectPlayedInOrderAfterSilence(labels, 'a');
    const std::size_t sound =
        std::size_t(std::find(labels.begin(), labels.end(), "a0") - labels.begin());
    EXPECT_GE(sound, playedAtSecond) << summary(labels);
}
