/*
 * Tests the process-wide settings store reached through settings(). Load parses bracketed sections
 * and semicolon-terminated entries into "Section/name" keys, and save writes the store back in key
 * order with CR LF line ends. The typed getters store a missing or unusable default and rewrite
 * the file. Failed loads and saves report on std::cerr and leave the previous file as it was.
 * Because the store is shared, the fixture clears its values and file name around each test and
 * gives each test a fresh folder. ErrorCapture gathers error output in memory, and FolderWatch
 * counts renames onto the settings file.
 */
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

using Store = std::map<std::string, std::string>;

// Copies the store into a plain map from key to text, so whole contents compare in one
// expectation.
Store storeTexts()
{
    Store out;
    for (const auto& entry : settings().values)
        out[entry.first] = entry.second.text;
    return out;
}

// Replaces the whole store with the given texts, each wrapped in a Variant built from the string.
void setStore(const Store& texts)
{
    settings().values.clear();
    for (const auto& entry : texts)
        settings().values[entry.first] = Variant(entry.second);
}

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that does not open gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    // Binary mode and truncation make CR LF pairs and byte-order marks reach the file exactly as
    // given.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Collects what the store writes to std::cerr, in memory (a capture
// through a file would itself be hit by the file-size limit below).
class ErrorCapture
{
public:
    static void start()
    {
        text().str("");
        // Swaps std::cerr's buffer for the string stream's and keeps the old one. stop must come
        // before the next start, or the saved pointer is overwritten with the string stream's own
        // buffer.
        saved() = std::cerr.rdbuf(text().rdbuf());
    }
    static std::string stop()
    {
        std::cerr.rdbuf(saved());
        return text().str();
    }

private:
    // Function-local statics give one buffer and one saved pointer, created on first use and
    // shared by every start and stop.
    static std::ostringstream& text()
    {
        static std::ostringstream s;
        return s;
    }
    static std::streambuf*& saved()
    {
        static std::streambuf* s = nullptr;
        return s;
    }
};

// Counts the completed replacements of one file name in a folder (the
// store renames its new content over the file) and notices any other
// change made there.
class FolderWatch
{
public:
    // The descriptor is non-blocking, so replacements can read until the queue is empty instead of
    // waiting for the next event.
    FolderWatch(const fs::path& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name))
    {
        // Creations, changes, finished writes, renames into the folder and deletions are all
        // watched, so any write in the folder shows up in the event count.
        inotify_add_watch(fd_, folder.c_str(),
                          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
    }
    ~FolderWatch() { close(fd_); }

    /// Replacements of the file since the last call; *changes gets every
    /// event in the folder.
    int replacements(int* changes = nullptr)
    {
        int count = 0, all = 0;
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        // Drains every queued event; once none are left, read returns -1 on the non-blocking
        // descriptor and the loop ends.
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                ++all;
                // Only a rename that lands on the watched name counts as a replacement; len is 0
                // for events that carry no name.
                if ((event->mask & IN_MOVED_TO) && event->len && name_ == event->name)
                    ++count;
                // Each record is the fixed header followed by len bytes of padded name, so this
                // steps to the next event in the buffer.
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (changes)
            *changes = all;
        return count;
    }

private:
    int fd_;
    std::string name_;
};

// Each test gets an empty store and a folder of its own.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store outlives each test, so values and a file name left by an earlier test are
        // cleared first.
        settings().values.clear();
        settings().fileName.clear();
        // mkdtemp fills in the XXXXXX in place and creates the folder, giving each test a new
        // empty one.
        char pattern[] = "/tmp/sondrel-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Only the name is set here; the file itself exists once a test writes or saves it.
        file_ = dir_ / "settings.ini";
    }
    void TearDown() override
    {
        settings().values.clear();
        settings().fileName.clear();
        std::error_code ignored;
        // The owner's rights are added back first, so a folder whose mode a test changed can still
        // be emptied.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    // Loads bytes as the settings file; the stderr output is returned.
    std::string load(const std::string& bytes, bool expected = true)
    {
        // Writes to the fixture's file; load then also keeps that name, which later saves replace.
        writeBytes(file_, bytes);
        ErrorCapture::start();
        EXPECT_EQ(settings().load(file_.c_str()), expected);
        return ErrorCapture::stop();
    }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // Sorted, so comparisons do not depend on the order of the directory listing.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    fs::path file_;
};

// Runs f with the working directory set to dir.
void inFolder(const fs::path& dir, const std::function<void()>& f)
{
    const fs::path before = fs::current_path();
    // Lets a test load by a bare relative name, as a program started in that folder would.
    fs::current_path(dir);
    f();
    fs::current_path(before);
}

} // namespace

TEST_F(SettingsTest, FirstRunWritesEveryDefaultOncePerKeyInReadingOrder)
{
    // What the file holds after each getter of a start-up with the default
    // output: the store is written whole each time, in key order.
    const struct {
        // Each step pairs one getter with the exact bytes the file must hold once that getter has
        // run.
        std::function<void()> read;
        std::string file;
    } steps[] = {
        {[] { EXPECT_EQ(settingInt("Signal/Frequency", 44100), 44100); },
         "[Signal]\r\n\r\nFrequency = 44100;\r\n"},
        {[] { EXPECT_EQ(settingInt("Signal/RefreshRate", 60), 60); },
         "[Signal]\r\n\r\nFrequency = 44100;\r\nRefreshRate = 60;\r\n"},
        {[] { EXPECT_FALSE(settingBool("ASIO/UseASIODriver", false)); },
         "[ASIO]\r\n\r\nUseASIODriver = false;\r\n\r\n"
         "[Signal]\r\nFrequency = 44100;\r\nRefreshRate = 60;\r\n"},
        {[] { EXPECT_EQ(settingInt("FFT/Samples", 4096), 4096); },
         "[ASIO]\r\n\r\nUseASIODriver = false;\r\n\r\n[FFT]\r\nSamples = 4096;\r\n\r\n"
         "[Signal]\r\nFrequency = 44100;\r\nRefreshRate = 60;\r\n"},
        {[] { EXPECT_FALSE(settingBool("TFTAVRIN/PreCompute", false)); },
         "[ASIO]\r\n"
         "\r\n"
         "UseASIODriver = false;\r\n"
         "\r\n"
         "[FFT]\r\n"
         "Samples = 4096;\r\n"
         "\r\n"
         "[Signal]\r\n"
         "Frequency = 44100;\r\n"
         "RefreshRate = 60;\r\n"
         "\r\n"
         "[TFTAVRIN]\r\n"
         "PreCompute = false;\r\n"},
    };

    FolderWatch watch(dir_, "settings.ini");
    inFolder(dir_, [&] {
        ErrorCapture::start();
        // The first load fails because no file exists yet, but it still keeps the relative name
        // for the saves that follow.
        EXPECT_FALSE(settings().load("settings.ini"));
        EXPECT_EQ(ErrorCapture::stop(), "cannot open file : settings.ini\n");
        EXPECT_EQ(settings().fileName, "settings.ini");

        int step = 0;
        for (const auto& s : steps) {
            SCOPED_TRACE(step++);
            s.read();
            // Each getter finds its key missing, stores the default and rewrites the whole file
            // once, which the watch sees as exactly one rename onto settings.ini.
            EXPECT_EQ(watch.replacements(), 1);
            EXPECT_EQ(readBytes(file_), s.file);
        }
    });
    // Only settings.ini remains, so the replacements left no temporary file behind.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.ini"});

    // A second run with that file reads every value and writes nothing.
    settings().values.clear();
    settings().fileName.clear();
    inFolder(dir_, [&] {
        ErrorCapture::start();
        EXPECT_TRUE(settings().load("settings.ini"));
        EXPECT_EQ(ErrorCapture::stop(), "");
        // The same getters now find every key in the loaded file and return the stored values, so
        // none of them writes.
        for (const auto& s : steps)
            s.read();
    });
    int changes = -1;
    EXPECT_EQ(watch.replacements(&changes), 0);
    // changes starts at -1, so an untouched count would fail. Zero events means nothing in the
    // folder was created, written, renamed or deleted since the first phase's last call.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(readBytes(file_), steps[4].file);
}

TEST_F(SettingsTest, ReaderTable)
{
    // Each case gives the file bytes and the full store after loading them into an emptied store.
    // Worked: "A = 1; B = 2;" has no header, so both entries land in General, and a final entry
    // without ';' is not stored.
    const struct {
        const char* name;
        std::string file;
        Store expected;
    } cases[] = {
        {"usual layout",
         "[Signal]\r\n\r\nFrequency = 48000;\r\nRefreshRate = 60;\r\n",
         {{"Signal/Frequency", "48000"}, {"Signal/RefreshRate", "60"}}},
        {"spread over lines",
         "[Signal]\r\nFrequency\r\n = \r\n48000\r\n;\r\n",
         {{"Signal/Frequency", "48000"}}},
        {"two entries on a line", "A = 1; B = 2;", {{"General/A", "1"}, {"General/B", "2"}}},
        {"LF only", "[S]\nA = 1;\n[T]\nB = 2;\n", {{"S/A", "1"}, {"T/B", "2"}}},
        {"spaces dropped", "[Signal]\r\nFrequency = 48 000;\r\n", {{"Signal/Frequency", "48000"}}},
        {"quoted spaces kept",
         "[ASIO]\r\nDriver = \"My Device\";\r\n",
         {{"ASIO/Driver", "My Device"}}},
        {"unquoted spaces dropped",
         "[ASIO]\r\nDriver = My Device;\r\n",
         {{"ASIO/Driver", "MyDevice"}}},
        {"leading and trailing quoted spaces", "[S]\r\nA = \"  x y \";\r\n", {{"S/A", "  x y "}}},
        {"last entry without ';'", "[Signal]\r\nFrequency = 48000\r\n", {}},
        {"entry closed by a header",
         "[Signal]\r\nFrequency = 48000\r\n[ASIO]\r\n",
         {{"Signal/Frequency", "48000"}}},
        {"indented header",
         "  [Signal]\r\nFrequency = 48000;\r\n",
         {{"General/[Signal]Frequency", "48000"}}},
        {"header after a lone CR",
         "A = 1;\r[Signal]\rFrequency = 2;",
         {{"General/A", "1"}, {"Signal/Frequency", "2"}}},
        {"header after LF CR", "A = 1;\n\r[S]\rB = 2;", {{"General/A", "1"}, {"S/B", "2"}}},
        {"byte-order mark skipped",
         "\xEF\xBB\xBF[Signal]\r\nFrequency = 48000;\r\nRefreshRate = 50;\r\n",
         {{"Signal/Frequency", "48000"}, {"Signal/RefreshRate", "50"}}},
        {"byte-order mark not at the start",
         "A = 1;\r\n\xEF\xBB\xBF[S]\r\nB = 2;\r\n",
         {{"General/A", "1"}, {"General/[S]B", "2"}}},
        {"'; comment' line",
         "[Signal]\r\n; comment\r\nFrequency = 48000;\r\n",
         {{"Signal/commentFrequency", "48000"}}},
        {"entries before the first header",
         "Frequency = 5;\r\n[Signal]\r\nRefreshRate = 60;\r\n",
         {{"General/Frequency", "5"}, {"Signal/RefreshRate", "60"}}},
        {"empty section", "[]\r\nA = 1;\r\nB = 2;\r\n[S]\r\nC = 3;\r\n", {{"S/C", "3"}}},
        {"empty value", "[ASIO]\r\nDriver = ;\r\n", {}},
        {"empty name", "[S]\r\n = 1;\r\n", {}},
        {"later duplicate wins", "[S]\r\nA = 1;\r\nA = 2;\r\n", {{"S/A", "2"}}},
        {"dropped bytes",
         "[S]\r\nA = x#:+&<>@^`{}~*$%\t\x7f\x80\xff"
         "y;\r\n",
         {{"S/A", "xy"}}},
        {"kept punctuation", "[S]\r\nA = !'(),-./?\\_;\r\n", {{"S/A", "!'(),-./?\\_"}}},
        {"'=' in a value dropped", "A = b=c;", {{"General/A", "bc"}}},
        {"brackets inside an entry", "A] = [x];", {{"General/A]", "[x]"}}},
        {"'/' in a name", "Signal/Frequency = 7;", {{"General/Signal/Frequency", "7"}}},
        {"quote outside a value", "[S]\r\nA\"B = 1;\r\n", {{"S/AB", "1"}}},
        // ';' inside quotes ends the entry and the quoted flag stays set,
        // so the spaces of the next name and value are kept.
        {"';' inside quotes",
         "[S]\r\nA = \"x;y z\";\r\nB = 1;\r\n",
         {{"S/A", "x"}, {"S/y zB ", " 1"}}},
        {"header without ']'", "[Sig\r\nA = 1;\r\n", {}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().values.clear();
        // Every case loads with no error output, however malformed its text.
        EXPECT_EQ(load(c.file), "");
        EXPECT_EQ(storeTexts(), c.expected);
    }
}

// What the program saved loads back to the same settings, and saving those
// again gives the same bytes.
TEST_F(SettingsTest, LoadSaveLoadSaveIsAFixedPoint)
{
    const struct {
        const char* name;
        std::string file;
        Store expected; // the store after the first save
    } cases[] = {
        {"CR LF",
         "[ASIO]\r\nUseASIODriver = false;\r\n\r\n[Signal]\r\nFrequency = 44100;\r\n",
         {{"ASIO/UseASIODriver", "false"}, {"Signal/Frequency", "44100"}}},
        {"LF", "[S]\nA = 1;\n[T]\nB = 2;\n", {{"S/A", "1"}, {"T/B", "2"}}},
        {"lone CR",
         "[Signal]\rFrequency = 48000;\r[ASIO]\rUseASIODriver = true;\r",
         {{"ASIO/UseASIODriver", "true"}, {"Signal/Frequency", "48000"}}},
        {"mixed line ends",
         "A = 1;\r[S]\nB = 2;\r\n[T]\rC = 3;",
         {{"General/A", "1"}, {"S/B", "2"}, {"T/C", "3"}}},
        {"byte-order mark",
         "\xEF\xBB\xBF[Signal]\r\nFrequency = 48000;\r\n",
         {{"Signal/Frequency", "48000"}}},
        {"quotes",
         "[ASIO]\r\nDriver = \"My Device\";\r\nB = \" x \";\r\n",
         {{"ASIO/B", " x "}, {"ASIO/Driver", "My Device"}}},
        {"empty values", "[S]\r\nA = ;\r\nB = \"\";\r\nC = 1;\r\n", {{"S/C", "1"}}},
        {"name that would read back as a header",
         "A = 1;\r\n  [b=2;\r\n[S]\r\nC = 3;\r\n",
         {{"General/A", "1"}, {"S/C", "3"}}},
        {"name holding spaces after an open quote",
         "[S]\r\nA = \"x;\r\nB = 1;\r\n",
         {{"S/A", "x"}}},
        {"brackets inside names and values", "[[S]\r\nA] = [x];\r\n", {{"[S/A]", "[x]"}}},
        {"'/' in a section", "[a/b]\r\nc = 1;\r\n", {{"a/b/c", "1"}}},
    };
    // The first load and save may change the text. The second round must then change nothing:
    // neither the store nor a byte of the file, and it must say nothing on std::cerr.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().values.clear();
        load(c.file);
        ErrorCapture::start();
        settings().save();
        ErrorCapture::stop();
        const Store first = storeTexts();
        const std::string firstBytes = readBytes(file_);
        EXPECT_EQ(first, c.expected);

        settings().values.clear();
        EXPECT_EQ(load(firstBytes), "");
        EXPECT_EQ(storeTexts(), first);
        ErrorCapture::start();
        settings().save();
        EXPECT_EQ(ErrorCapture::stop(), "");
        EXPECT_EQ(readBytes(file_), firstBytes);
    }
}

// The same for random files made of the bytes that give the format its
// structure.
TEST_F(SettingsTest, RandomFilesReachAFixedPointAfterOneSave)
{
    // CR LF and the byte-order mark are single pieces, so they appear whole as well as built from
    // separate '\r' and '\n' pieces. The fixed seed 11 gives the same 300 files on every run.
    const std::string alphabet[] = {"[",    "]", "=", ";", "\"",           " ", "\r", "\n",
                                    "\r\n", "a", "b", "/", "\xEF\xBB\xBF", "#", "\t", "1"};
    std::mt19937 random(11);
    std::uniform_int_distribution<int> piece(0, int(std::size(alphabet)) - 1), length(0, 60);
    for (int i = 0; i < 300; ++i) {
        std::string file;
        for (int n = length(random); n > 0; --n)
            file += alphabet[piece(random)];
        // PrintToString escapes control bytes, so the file that failed shows up readably in the
        // trace.
        SCOPED_TRACE(::testing::PrintToString(file));
        settings().values.clear();
        load(file);
        ErrorCapture::start();
        settings().save();
        ErrorCapture::stop();
        const Store first = storeTexts();
        const std::string firstBytes = readBytes(file_);
        settings().values.clear();
        load(firstBytes);
        // ASSERT stops at the first random file that breaks the fixed point, so the trace names
        // only that file.
        ASSERT_EQ(storeTexts(), first);
        ErrorCapture::start();
        settings().save();
        ASSERT_EQ(ErrorCapture::stop(), "");
        ASSERT_EQ(readBytes(file_), firstBytes);
    }
}

TEST_F(SettingsTest, AnEntryWhoseNameWouldNotReadBackIsNotWrittenAndSaidOnce)
{
    load("A = 1;\r\n  [b=2;\r\n");
    EXPECT_EQ(storeTexts(), (Store{{"General/A", "1"}, {"General/[b", "2"}}));
    ErrorCapture::start();
    // setSetting saves the whole store. The entry named "[b" is left out of the file, while A and
    // the new keyless Level are written under General.
    setSetting("Level", Variant(3));
    const std::string said = ErrorCapture::stop();
    EXPECT_EQ(said, "setting \"General/[b\" not written to " + file_.string() +
                        ": its name would not read back\n");
    EXPECT_EQ(readBytes(file_), "[General]\r\n\r\nA = 1;\r\nLevel = 3;\r\n");
    ErrorCapture::start();
    // The second save again leaves out the entry but does not repeat the message.
    setSetting("Level", Variant(4));
    EXPECT_EQ(ErrorCapture::stop(), "");
}

TEST_F(SettingsTest, LoadMergesIntoTheStore)
{
    setStore({{"S/A", "old"}, {"S/Kept", "1"}});
    // load adds to the store rather than replacing it: S/Kept, absent from the file, survives, and
    // S/A takes the file's value.
    load("[S]\r\nA = new;\r\nB = 2;\r\n");
    EXPECT_EQ(storeTexts(), (Store{{"S/A", "new"}, {"S/B", "2"}, {"S/Kept", "1"}}));
}

TEST_F(SettingsTest, LookupFallsBackToGeneral)
{
    load("Frequency = 5;\r\nSignal/RefreshRate = 7;\r\n[Signal]\r\nSamples = 9;\r\n");
    // Worked: "Frequency" has no section, so it is found as General/Frequency.
    // "Signal/RefreshRate" is missing as such and found as General/Signal/RefreshRate.
    // "Signal/Frequency" would need General/Signal/Frequency, which does not exist, and "Samples"
    // is never looked up in Signal.
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"Frequency", "5"},                                    // General/Frequency
        {"General/Frequency", "5"},  {"Signal/Frequency", ""}, // a different key
        {"Signal/RefreshRate", "7"},                           // General/Signal/RefreshRate
        {"Signal/Samples", "9"},     {"Samples", ""},          {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings().value(c.key).text, c.text) << c.key;
}

TEST_F(SettingsTest, TypedGettersTable)
{
    // An empty fileAfter means the getter must not write at all; otherwise it must replace the
    // file exactly once with those bytes. Worked: "0,25" reads as 0.25, while the quoted " true"
    // keeps its space, is not a usable bool and is replaced by the default false.
    const struct {
        const char* name;
        std::string file;
        std::function<void()> read; // checks the result itself
        std::string fileAfter;      // empty: the file is not written
    } cases[] = {
        {"int read", "[Signal]\r\nFrequency = 48000;\r\n",
         [] { EXPECT_EQ(settingInt("Signal/Frequency", 44100), 48000); }, ""},
        {"int unusable", "[Signal]\r\nFrequency = abc;\r\n",
         [] { EXPECT_EQ(settingInt("Signal/Frequency", 44100), 44100); },
         "[Signal]\r\n\r\nFrequency = 44100;\r\n"},
        {"int missing, other entries kept", "[Signal]\r\nColour = red;\r\n",
         [] { EXPECT_EQ(settingInt("Signal/RefreshRate", 60), 60); },
         "[Signal]\r\n\r\nColour = red;\r\nRefreshRate = 60;\r\n"},
        {"int from General fallback", "Signal/Frequency = 22050;\r\n",
         [] { EXPECT_EQ(settingInt("Signal/Frequency", 44100), 22050); }, ""},
        {"bool read", "[ASIO]\r\nUseASIODriver = true;\r\n",
         [] { EXPECT_TRUE(settingBool("ASIO/UseASIODriver", false)); }, ""},
        {"bool numeric", "[ASIO]\r\nUseASIODriver = 0;\r\n",
         [] { EXPECT_FALSE(settingBool("ASIO/UseASIODriver", true)); }, ""},
        {"bool unusable", "[ASIO]\r\nUseASIODriver = yes;\r\n",
         [] { EXPECT_TRUE(settingBool("ASIO/UseASIODriver", true)); },
         "[ASIO]\r\n\r\nUseASIODriver = true;\r\n"},
        {"bool quoted leading space", "[ASIO]\r\nUseASIODriver = \" true\";\r\n",
         [] { EXPECT_FALSE(settingBool("ASIO/UseASIODriver", false)); },
         "[ASIO]\r\n\r\nUseASIODriver = false;\r\n"},
        {"unsigned read", "[S]\r\nN = -5;\r\n", [] { EXPECT_EQ(settingUInt("S/N", 1u), 5u); }, ""},
        {"unsigned missing", "", [] { EXPECT_EQ(settingUInt("S/N", 4294967295u), 4294967295u); },
         "[S]\r\n\r\nN = 4294967295;\r\n"},
        {"float read", "[S]\r\nF = 0,25;\r\n", [] { EXPECT_EQ(settingFloat("S/F", 1.0f), 0.25f); },
         ""},
        {"float missing", "", [] { EXPECT_EQ(settingFloat("S/F", -1.5f), -1.5f); },
         "[S]\r\n\r\nF = -1.5;\r\n"},
        {"string read", "[ASIO]\r\nDriver = \"My Device\";\r\n",
         [] { EXPECT_EQ(settingString("ASIO/Driver", "x"), "My Device"); }, ""},
        {"string missing", "",
         [] { EXPECT_EQ(settingString("ASIO/Driver", "two words"), "two words"); },
         "[ASIO]\r\n\r\nDriver = \"two words\";\r\n"},
        // 'name = ;' is never read back, so the empty default is stored
        // again on every run.
        {"empty string stored again", "[ASIO]\r\nDriver = ;\r\n",
         [] { EXPECT_EQ(settingString("ASIO/Driver", ""), ""); }, "[ASIO]\r\n\r\nDriver = ;\r\n"},
        {"key without section", "", [] { EXPECT_EQ(settingInt("Level", 3), 3); },
         "[General]\r\n\r\nLevel = 3;\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().values.clear();
        load(c.file);
        // The watch starts after the load's own write of the file, so only the getter's writes are
        // counted.
        FolderWatch watch(dir_, "settings.ini");
        ErrorCapture::start();
        c.read();
        EXPECT_EQ(ErrorCapture::stop(), "");
        int changes = -1;
        EXPECT_EQ(watch.replacements(&changes), c.fileAfter.empty() ? 0 : 1);
        if (c.fileAfter.empty()) {
            // When no write is expected, zero events also rule out a write that never ended in a
            // rename.
            EXPECT_EQ(changes, 0);
        }
        EXPECT_EQ(readBytes(file_), c.fileAfter.empty() ? c.file : c.fileAfter);
    }
}

TEST_F(SettingsTest, WriterTable)
{
    // Worked: keys sort bytewise, so "S/B" comes before "S/a" and "S/b". A blank line follows only
    // the first header and separates each later section. Values with spaces are quoted, and
    // nothing is escaped.
    const struct {
        const char* name;
        Store store;
        std::string file;
    } cases[] = {
        {"empty store", {}, ""},
        {"one entry", {{"General/Level", "3"}}, "[General]\r\n\r\nLevel = 3;\r\n"},
        {"sections in key order",
         {{"b/y", "2"}, {"a/x", "1"}, {"b/z", "3"}, {"c/w", "4"}},
         "[a]\r\n\r\nx = 1;\r\n\r\n[b]\r\ny = 2;\r\nz = 3;\r\n\r\n[c]\r\nw = 4;\r\n"},
        {"byte-wise order",
         {{"S/b", "1"}, {"S/B", "2"}, {"S/a", "3"}},
         "[S]\r\n\r\nB = 2;\r\na = 3;\r\nb = 1;\r\n"},
        {"value with spaces quoted",
         {{"S/A", "two words"}, {"S/B", " lead"}, {"S/C", "trail "}},
         "[S]\r\n\r\nA = \"two words\";\r\nB = \" lead\";\r\nC = \"trail \";\r\n"},
        {"nothing escaped",
         {{"S/A", "a;b"}, {"S/B", "q\"=\t"}},
         "[S]\r\n\r\nA = a;b;\r\nB = q\"=\t;\r\n"},
        {"empty value", {{"S/A", ""}}, "[S]\r\n\r\nA = ;\r\n"},
        {"'/' in a name",
         {{"General/Signal/Frequency", "7"}},
         "[General]\r\n\r\nSignal/Frequency = 7;\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file_, std::string(500, 'x')); // longer than any new content
        setStore(c.store);
        // Setting the name directly skips load, so save writes exactly the store the case built.
        settings().fileName = file_.string();
        ErrorCapture::start();
        settings().save();
        EXPECT_EQ(ErrorCapture::stop(), "");
        EXPECT_EQ(readBytes(file_), c.file);
    }
    // After all cases only settings.ini is left, so no save left a temporary file beside it.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(SettingsTest, RoundTrips)
{
    const struct {
        const char* key;
        const char* stored;
        Store readBack;
    } cases[] = {
        {"S/A", "two words", {{"S/A", "two words"}}},
        {"S/A", "  both ends  ", {{"S/A", "  both ends  "}}},
        {"S/A",
         "C:\\Music\\a_b-(1).flac",
         {{"S/A", "C\\Music\\a_b-(1).flac"}}}, // the colon is dropped
        {"S/A", "x#+&y", {{"S/A", "xy"}}},
        {"S/A", "", {}},
    };
    // Each value is saved and loaded back. Worked: the path loses its colon, "x#+&y" loses '#',
    // '+' and '&', and the empty value is not read back at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        setStore({{c.key, c.stored}});
        settings().fileName = file_.string();
        settings().save();
        settings().values.clear();
        EXPECT_TRUE(settings().load(file_.c_str()));
        EXPECT_EQ(storeTexts(), c.readBack);
    }
}

TEST_F(SettingsTest, SemicolonInAValueCutsItAndJoinsTheNextName)
{
    load("[ASIO]\r\nChannelLeftID = 0;\r\nUseASIODriver = true;\r\n");
    // Nothing is escaped on writing, so "a;b" is written as "Driver = a;b;". Reading ends the
    // value at the first ';' and prefixes 'b' to the next name, giving ASIO/bUseASIODriver.
    setSetting("ASIO/Driver", Variant("a;b"));
    EXPECT_EQ(readBytes(file_), "[ASIO]\r\n\r\nChannelLeftID = 0;\r\nDriver = a;b;\r\n"
                                "UseASIODriver = true;\r\n");
    settings().values.clear();
    load(readBytes(file_));
    EXPECT_EQ(storeTexts(), (Store{{"ASIO/ChannelLeftID", "0"},
                                   {"ASIO/Driver", "a"},
                                   {"ASIO/bUseASIODriver", "true"}}));
}

TEST_F(SettingsTest, UnknownEntriesSurviveEveryRewrite)
{
    load("[Signal]\r\nColour = red;\r\nFrequency = 48000;\r\n");
    // Colour, which no getter asks for, is kept through both rewrites. The keyless Level goes into
    // a General section that sorts before Signal.
    setSetting("Level", Variant(2));
    setSetting("Signal/Frequency", Variant(48000)); // same value: still rewritten
    EXPECT_EQ(
        readBytes(file_),
        "[General]\r\n\r\nLevel = 2;\r\n\r\n[Signal]\r\nColour = red;\r\nFrequency = 48000;\r\n");
}

TEST_F(SettingsTest, Messages)
{
    settings().fileName = "kept.ini";
    // A null and an empty name both get the same message and leave the stored name as it was.
    const char* noNames[] = {nullptr, ""};
    for (const char* name : noNames) {
        ErrorCapture::start();
        EXPECT_FALSE(settings().load(name));
        EXPECT_EQ(ErrorCapture::stop(), "falled to read the file : no filename\n");
        EXPECT_EQ(settings().fileName, "kept.ini");
    }

    // Before any load there is no name: the store keeps the value.
    settings().fileName.clear();
    ErrorCapture::start();
    // With no name, the value is still stored; only the save is refused.
    setSetting("S/A", Variant(1));
    EXPECT_EQ(ErrorCapture::stop(), "failled to save the file no filename\n");
    EXPECT_EQ(storeTexts(), (Store{{"S/A", "1"}}));

    // A file that does not open: the name stays for later stores.
    const std::string missing = (dir_ / "missing.ini").string();
    ErrorCapture::start();
    EXPECT_FALSE(settings().load(missing.c_str()));
    EXPECT_EQ(ErrorCapture::stop(), "cannot open file : " + missing + "\n");
    EXPECT_EQ(settings().fileName, missing);
    EXPECT_EQ(storeTexts(), (Store{{"S/A", "1"}}));
    // The failed load kept its name, so this store creates missing.ini holding both entries.
    setSetting("S/B", Variant(2));
    EXPECT_EQ(readBytes(missing), "[S]\r\n\r\nA = 1;\r\nB = 2;\r\n");

    // Neither a folder nor a pipe is a file to read; the pipe, which has
    // no writer, must not stall the load either.
    const fs::path pipe = dir_ / "pipe.ini";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& notAFile : {dir_, pipe}) {
        ErrorCapture::start();
        EXPECT_FALSE(settings().load(notAFile.c_str()));
        EXPECT_EQ(ErrorCapture::stop(), "cannot open file : " + notAFile.string() + "\n");
    }
    // Nor is the pipe replaced by a store.
    ErrorCapture::start();
    setSetting("S/C", Variant(3));
    // The save is refused rather than replacing the pipe, which stays a FIFO.
    EXPECT_EQ(ErrorCapture::stop(), "cannot write on file : " + pipe.string() + "\n");
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// A save that fails at any point leaves the previous file as it was and
// no stray file beside it; the store keeps the new value.
TEST_F(SettingsTest, FailedSaveKeepsThePreviousFile)
{
    const std::string previous = "[Signal]\r\n\r\nFrequency = 48000;\r\nRefreshRate = 60;\r\n";
    const std::string name = file_.string();

    // The disk fills up in the middle of the new content: writes beyond
    // 16 bytes fail (this limit binds root too).
    load(previous);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored first, since its default action on passing the limit would end the whole
    // test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ErrorCapture::start();
    setSetting("Signal/Frequency", Variant(44100));
    const std::string message = ErrorCapture::stop();
    // The old limit and handler come back right after the save, so the later saves in this test
    // write at full size.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "cannot write on file : " + name + "\n");
    EXPECT_EQ(readBytes(file_), previous);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(settings().value("Signal/Frequency").text, "44100");
    // Once the disk has room again the next store writes everything.
    setSetting("Signal/RefreshRate", Variant(50));
    // This save writes the whole store, so the 44100 kept in memory reaches the file along with
    // the new 50.
    EXPECT_EQ(readBytes(file_), "[Signal]\r\n\r\nFrequency = 44100;\r\nRefreshRate = 50;\r\n");

    // The name is taken by a folder, which is not replaced.
    fs::create_directory(dir_ / "taken.ini");
    writeBytes(dir_ / "taken.ini" / "inside", "data");
    // The name now points at a non-empty folder; the save must fail and leave the folder and its
    // file untouched.
    settings().fileName = (dir_ / "taken.ini").string();
    ErrorCapture::start();
    setSetting("Signal/Frequency", Variant(22050));
    EXPECT_EQ(ErrorCapture::stop(), "cannot write on file : " + settings().fileName + "\n");
    EXPECT_EQ(readBytes(dir_ / "taken.ini" / "inside"), "data");
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"settings.ini", "taken.ini"}));

    // The folder does not exist.
    settings().fileName = (dir_ / "nowhere" / "settings.ini").string();
    ErrorCapture::start();
    setSetting("Signal/Frequency", Variant(22050));
    EXPECT_EQ(ErrorCapture::stop(), "cannot write on file : " + settings().fileName + "\n");
    // The save does not create a missing parent folder.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(SettingsTest, SaveKeepsPermissionsAndLinks)
{
    load("[S]\r\nA = 1;\r\n");
    // The file gets owner read-write and group read; the replacement must carry exactly these
    // bits.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    setSetting("S/A", Variant(2));
    EXPECT_EQ(fs::status(file_).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A linked settings file: the file it points to is replaced.
    fs::create_directory(dir_ / "real");
    writeBytes(dir_ / "real" / "target.ini", "[S]\r\nA = 1;\r\n");
    const fs::path link = dir_ / "link.ini";
    fs::create_symlink(dir_ / "real" / "target.ini", link);
    settings().values.clear();
    ASSERT_TRUE(settings().load(link.c_str()));
    // Loaded through a symbolic link, the save must keep the link as a link and replace the
    // content of its target.
    setSetting("S/A", Variant(3));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(dir_ / "real" / "target.ini"), "[S]\r\n\r\nA = 3;\r\n");
}

// A settings file the user made read-only is not replaced, even though the
// folder would allow it. Checked by an unprivileged process, as root may
// write anything.
TEST_F(SettingsTest, ReadOnlyFileStaysProtected)
{
    const std::string previous = "[S]\r\n\r\nA = 1;\r\n";
    load(previous);
    // The folder lets everyone write, so only the file's own read-only mode can stop the save.
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string expected = "cannot write on file : " + file_.string() + "\n";

    // A forked child runs the save, so dropping privileges does not affect the test process. Exit
    // code 0 means the expected message, 1 any other output, and 2 that privileges could not be
    // dropped.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The group is changed before the user, since after setuid the process may no longer
        // change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        ErrorCapture::start();
        setSetting("S/A", Variant(2));
        // _exit ends the child without running the parent's exit handlers or the test framework's
        // teardown.
        _exit(ErrorCapture::stop() == expected ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED rules out a child ended by a signal before its exit code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readBytes(file_), previous);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"settings.ini"});
}
