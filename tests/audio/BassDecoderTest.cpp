// The decoder on real files that the tests make: formats, blocks, the end, bad input.
#include "audio/BassDecoder.h"

#include "tests/tools/AudioFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace testaudio;

namespace
{

// Reads n blocks of the left or right channel into one sequence.
std::vector<float> readChannel(BassDecoder& d, unsigned blocks, bool right)
{
    // Stops at the first read that gives zero or less (the end, or an error), so the result can be
    // shorter than blocks times Signal::size; a short positive read is still appended whole,
    // padding included.
    Signal left, rightBlock;
    std::vector<float> out;
    for (unsigned b = 0; b < blocks; ++b) {
        if (d.read(left, rightBlock) <= 0)
            break;
        const Signal& s = right ? rightBlock : left;
        out.insert(out.end(), s.samples, s.samples + Signal::size);
    }
    return out;
}

class BassDecoderTest : public ::testing::Test
{
protected:
    // 44100 / 60 gives 735-sample blocks, the size every frame count in these tests is measured
    // against.
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }
    TempDir tmp;
};

// One encoded file per case; expectedChans and expectedRate are what the decoder should report,
// which differ from what was written when the encoder resamples.
struct FormatCase {
    const char* name;
    unsigned chans;     // channels written
    const char* encode; // ffmpeg output options, or null for the WAV itself
    const char* extension;
    unsigned expectedChans;
    unsigned expectedRate;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormatTest : public BassDecoderTest, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(FormatTest, OpensAndGivesTheFirstTwoChannels)
{
    const FormatCase& c = GetParam();
    // Channel k holds a sine of 300 + 200 k Hz.
    const std::string wav = tmp.path(std::string("source-") + c.name + ".wav");
    // 88200 frames are two seconds, 120 blocks of 735; the writer takes the first c.chans of the
    // six sines.
    writeWav(wav, 44100, c.chans, 44100 * 2, sines({300, 500, 700, 900, 1100, 1300}, 44100));
    std::string file = wav;
    if (c.encode) {
        file = tmp.path(std::string(c.name) + c.extension);
        ASSERT_TRUE(ffmpeg(wav, c.encode, file));
    }
    BassDecoder d;
    ASSERT_TRUE(d.open(file));
    EXPECT_FALSE(d.isMusic);
    EXPECT_FALSE(d.isEnded());
    EXPECT_EQ(d.info.chans, c.expectedChans);
    EXPECT_EQ(d.info.freq, c.expectedRate);
    // A block holds a float for every source channel, not just the two given out: six channels
    // give 735 * 6 * 4 = 17640 bytes.
    EXPECT_EQ(d.blockBytes, Signal::size * c.expectedChans * 4);

    Signal left, right;
    ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    // Kept to check that the read after countBlocks gives this very block again.
    const Signal firstLeft(left), firstRight(right);

    // Skip the first blocks (encoder start-up), then look at one second.
    readChannel(d, 5, false);
    std::vector<float> l, r;
    for (int b = 0; b < 40; ++b) {
        ASSERT_EQ(d.read(left, right), int(d.blockBytes));
        l.insert(l.end(), left.samples, left.samples + Signal::size);
        r.insert(r.end(), right.samples, right.samples + Signal::size);
    }
    EXPECT_NEAR(dominantFrequency(l, 44100, 100, 1500), 300, 2);
    // A mono source is given out on both sides, so the right channel must equal the left sample
    // for sample.
    if (c.chans == 1)
        EXPECT_EQ(l, r);
    else
        EXPECT_NEAR(dominantFrequency(r, 44100, 100, 1500), 500, 2);

    // Two seconds are 120 blocks; counting leaves the source at its start.
    EXPECT_NEAR(double(d.countBlocks()), 121.0, 2.0);
    // A worst difference of exactly zero, not a tolerance, shows the source really went back to
    // its first sample.
    ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    float worst = 0;
    for (unsigned i = 0; i < Signal::size; ++i) {
        worst = std::max(worst, std::fabs(left.samples[i] - firstLeft.samples[i]));
        worst = std::max(worst, std::fabs(right.samples[i] - firstRight.samples[i]));
    }
    EXPECT_EQ(worst, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FormatTest,
    ::testing::Values(FormatCase{"wavMono", 1, nullptr, "", 1, 44100},
                      FormatCase{"wavStereo", 2, nullptr, "", 2, 44100},
                      FormatCase{"wav6", 6, nullptr, "", 6, 44100},
                      FormatCase{"flac", 2, "-c:a flac", ".flac", 2, 44100},
                      FormatCase{"flac6", 6, "-c:a flac", ".flac", 6, 44100},
                      FormatCase{"mp3", 2, "-c:a libmp3lame -b:a 192k", ".mp3", 2, 44100},
                      FormatCase{"vorbis", 2, "-c:a libvorbis -q:a 5", ".ogg", 2, 44100},
                      FormatCase{"opusMono", 1, "-c:a libopus -ar 48000", ".opus", 1, 48000},
                      // A film's soundtrack: the video stream is passed over.
                      FormatCase{"mp4Video", 2,
                                 "-f lavfi -i color=c=blue:s=64x64:r=25:d=2 -map 1:v -map 0:a "
                                 "-c:v mpeg4 -c:a aac -ar 48000 -shortest",
                                 ".mp4", 2, 48000}),
    [](const auto& info) { return std::string(info.param.name); });

// 16-bit PCM in WAV must come through bit for bit: pcm16 turns the generated value into the float
// the 16-bit sample decodes to.
TEST_F(BassDecoderTest, WavSamplesArriveUnchanged)
{
    const std::string wav = tmp.path("exact.wav");
    const auto gen = sines({441, 882}, 44100, 0.7);
    writeWav(wav, 44100, 2, Signal::size * 3, gen);
    BassDecoder d;
    ASSERT_TRUE(d.open(wav));
    Signal left, right;
    for (unsigned b = 0; b < 3; ++b) {
        ASSERT_EQ(d.read(left, right), int(d.blockBytes));
        for (unsigned i = 0; i < Signal::size; ++i) {
            // Sample i of block b is frame b * Signal::size + i of the source, so no frames are
            // dropped or doubled between blocks.
            ASSERT_EQ(left.samples[i], pcm16(gen(b * Signal::size + i, 0)));
            ASSERT_EQ(right.samples[i], pcm16(gen(b * Signal::size + i, 1)));
        }
    }
}

TEST_F(BassDecoderTest, TrackerModuleOpensAsAModuleAtTheBlockRate)
{
    const std::string mod = tmp.path("tone.mod");
    writeMod(mod);
    BassDecoder d;
    // FFmpeg reads tracker modules too: the module attempt has to come first.
    const HSTREAM asStream =
        BASS_StreamCreateFile(FALSE, mod.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    // The plain stream call accepts the module, so only trying the module loader first makes open
    // report isMusic.
    EXPECT_NE(asStream, 0u);
    BASS_StreamFree(asStream);

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(d.open(mod));
    // No output here: a module plays at the requested rate, so no rate warning is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(d.isMusic);
    EXPECT_EQ(d.info.chans, 2u);
    EXPECT_EQ(d.info.freq, 44100u);

    Signal left, right;
    ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    Signal first(left);
    double energy = 0;
    // Stops early if a read gives nothing.
    for (int b = 0; b < 30 && d.read(left, right) > 0; ++b)
        energy += left.energy() + right.energy();
    EXPECT_GT(energy, 1.0);

    // 16 rows at speed 6 and 125 BPM last 1.92 s: 116 blocks, plus a short tail.
    const unsigned blocks = d.countBlocks();
    EXPECT_GE(blocks, 112u);
    EXPECT_LE(blocks, 130u);
    ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    for (unsigned i = 0; i < Signal::size; ++i)
        ASSERT_EQ(left.samples[i], first.samples[i]);
    // Drains the module until a read gives zero or less.
    while (d.read(left, right) > 0) {
    }
    EXPECT_TRUE(d.isEnded());
}

TEST_F(BassDecoderTest, OtherRatesWarnAndAreResampledToTheBlockRate)
{
    const std::string wav = tmp.path("a440-48k.wav");
    writeWav(wav, 48000, 1, 48000 * 2, sine(440, 48000));
    BassDecoder d;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(d.open(wav));
    // The warning goes to standard output and names both the file rate and the block rate.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "warning : file rate (48000Hz) is different of 44100Hz\n");
    // info keeps the source's own rate even though blocks come out at 44100.
    EXPECT_EQ(d.info.freq, 48000u);

    readChannel(d, 3, false);
    const std::vector<float> l = readChannel(d, 60, false);
    ASSERT_EQ(l.size(), 60u * Signal::size);
    // Unresampled, 48000-rate samples analysed as 44100 would put the tone near 440 * 44100 /
    // 48000, about 404 Hz, far outside the tolerance of one.
    EXPECT_NEAR(dominantFrequency(l, 44100, 300, 600), 440, 1);
    // Two seconds of source give two seconds of blocks: 120 and a short one.
    EXPECT_NEAR(double(d.countBlocks()), 121.0, 1.0);
}

// 7350 frames are exactly ten blocks; the count is the whole blocks plus one, so eleven, and the
// eleventh read is the one that finds the end.
TEST_F(BassDecoderTest, TenWholeBlocksCountElevenAndEndOnTheEleventhRead)
{
    const std::string wav = tmp.path("ten.wav");
    writeWav(wav, 44100, 2, Signal::size * 10, sine(1000, 44100));
    BassDecoder d;
    ASSERT_TRUE(d.open(wav));
    EXPECT_EQ(d.countBlocks(), 11u);
    EXPECT_FALSE(d.isEnded());
    Signal left, right;
    for (int b = 0; b < 10; ++b)
        ASSERT_EQ(d.read(left, right), int(d.blockBytes)) << b;
    EXPECT_FALSE(d.isEnded());
    // The read that meets the end gives zero bytes, sets the ended state and zeroes both outputs.
    EXPECT_EQ(d.read(left, right), 0);
    EXPECT_TRUE(d.isEnded());
    EXPECT_EQ(left.energy(), 0);
    EXPECT_EQ(right.energy(), 0);
    // Still ended, still silent.
    left.fill(1.0f);
    // Once ended, every read keeps zeroing the outputs, even after they were filled.
    EXPECT_EQ(d.read(left, right), 0);
    EXPECT_EQ(left.energy(), 0);
    // Rewind clears the ended state and starts the source again.
    d.rewind();
    EXPECT_FALSE(d.isEnded());
    EXPECT_EQ(d.read(left, right), int(d.blockBytes));
}

TEST_F(BassDecoderTest, TenAndAHalfBlocksPadTheLastOneWithSilence)
{
    const std::string wav = tmp.path("ten-half.wav");
    // 735 / 2 in integers is 367 frames.
    const unsigned half = Signal::size / 2;
    writeWav(wav, 44100, 2, Signal::size * 10 + half, [](std::size_t, unsigned) { return 0.5f; });
    BassDecoder d;
    ASSERT_TRUE(d.open(wav));
    // Ten whole blocks and a short one count eleven too: the short block takes the place of the
    // extra one.
    EXPECT_EQ(d.countBlocks(), 11u);
    Signal left, right;
    for (int b = 0; b < 10; ++b)
        ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    // The short read gives 367 frames * 2 channels * 4 bytes = 2936 and does not end the source
    // yet.
    ASSERT_EQ(d.read(left, right), int(half * 2 * 4));
    EXPECT_FALSE(d.isEnded());
    for (unsigned i = 0; i < Signal::size; ++i) {
        ASSERT_EQ(left.samples[i], i < half ? pcm16(0.5f) : 0.0f) << i;
        ASSERT_EQ(right.samples[i], i < half ? pcm16(0.5f) : 0.0f) << i;
    }
    // Only the read after the short block reports the end.
    EXPECT_EQ(d.read(left, right), 0);
    EXPECT_TRUE(d.isEnded());
}

TEST_F(BassDecoderTest, CountStopsAt108001)
{
    // Eight-sample blocks keep the long source small and quick to decode.
    ASSERT_TRUE(Signal::setFormat(8000, 1000));
    const std::string wav = tmp.path("long.wav");
    // 864100 frames are 108012 whole blocks and a short one, so the count would be 108013 without
    // the cap at 108001.
    writeWav(wav, 8000, 1, 108000 * 8 + 100, [](std::size_t, unsigned) { return 0.0f; });
    BassDecoder d;
    ASSERT_TRUE(d.open(wav));
    EXPECT_EQ(d.countBlocks(), 108001u);
    Signal left, right;
    // After a capped count the source is still readable from a full block.
    EXPECT_EQ(d.read(left, right), int(d.blockBytes));
}

TEST_F(BassDecoderTest, NothingOpen)
{
    BassDecoder d;
    EXPECT_TRUE(d.isEnded());
    Signal left, right;
    left.fill(0.25f);
    right.fill(-0.25f);
    // With nothing open a read gives zero and leaves the outputs untouched, unlike the end of a
    // source, which zeroes them.
    EXPECT_EQ(d.read(left, right), 0);
    EXPECT_EQ(left.samples[0], 0.25f);
    EXPECT_EQ(right.samples[Signal::size - 1], -0.25f);
    EXPECT_EQ(d.countBlocks(), 0u);
    // Rewind and close on nothing open change nothing and keep the ended state.
    d.rewind();
    EXPECT_TRUE(d.isEnded());
    d.close();
    EXPECT_TRUE(d.isEnded());
}

TEST_F(BassDecoderTest, AFailedOpenFreesThePreviousSource)
{
    const std::string wav = tmp.path("ok.wav");
    writeWav(wav, 44100, 2, 44100, sine(440, 44100));
    BassDecoder d;
    ASSERT_TRUE(d.open(wav));
    const uint32_t previous = d.handle;
    // A failed open must not keep the earlier source playing.
    EXPECT_FALSE(d.open(tmp.path("missing.wav")));
    EXPECT_EQ(d.handle, 0u);
    EXPECT_TRUE(d.isEnded());
    BASS_CHANNELINFO info;
    // The old handle is rejected by BASS with BASS_ERROR_HANDLE, so the channel was freed, not
    // only forgotten.
    EXPECT_FALSE(BASS_ChannelGetInfo(previous, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    Signal left, right;
    EXPECT_EQ(d.read(left, right), 0);
}

TEST_F(BassDecoderTest, ADecodingErrorRepeatsTheLastBlock)
{
    const std::string wav = tmp.path("err.wav");
    writeWav(wav, 44100, 2, 44100, sine(440, 44100));
    BassDecoder d;
    ASSERT_TRUE(d.open(wav));
    Signal left, right;
    ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    Signal lastLeft(left), lastRight(right);
    // The channel disappears behind the decoder's back.
    ASSERT_TRUE(BASS_StreamFree(d.handle));
    // Zeros cannot pass for the sine block, so the check below tells a repeated block from
    // untouched outputs.
    left.fill(0.0f);
    right.fill(0.0f);
    // A failed read gives -1, does not count as the end, and writes the previous block's samples
    // again.
    EXPECT_EQ(d.read(left, right), -1);
    EXPECT_FALSE(d.isEnded());
    for (unsigned i = 0; i < Signal::size; ++i) {
        ASSERT_EQ(left.samples[i], lastLeft.samples[i]);
        ASSERT_EQ(right.samples[i], lastRight.samples[i]);
    }
}

TEST_F(BassDecoderTest, NamesOutsideAsciiOpen)
{
    const std::string name = tmp.path("Müller – ピアノ ♫.wav");
    writeWav(name, 44100, 1, 44100, sine(440, 44100));
    // sf::String built from UTF-8, so the decoder must pass the characters on to both the stream
    // and the module loader intact.
    const sf::String path = sf::String::fromUtf8(name.begin(), name.end());
    BassDecoder d;
    ASSERT_TRUE(d.open(path));
    const std::string mod = tmp.path("Ünïcödé.mod");
    writeMod(mod);
    ASSERT_TRUE(d.open(sf::String::fromUtf8(mod.begin(), mod.end())));
    EXPECT_TRUE(d.isMusic);
}

TEST_F(BassDecoderTest, ProtocolLookingNamesAreOnlyFileNames)
{
    writeWav(tmp.path("concat:a.wav"), 44100, 1, 44100, sine(440, 44100));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Relative names below are resolved in the temporary directory, where only "concat:a.wav"
    // exists as a file.
    ASSERT_EQ(chdir(tmp.dir.c_str()), 0);
    BassDecoder d;
    EXPECT_TRUE(d.open("concat:a.wav"));
    EXPECT_EQ(d.info.chans, 1u);
    // Each of these names would be protocol or list syntax to FFmpeg; they must be taken as plain
    // file names, and none exists.
    EXPECT_FALSE(d.open("concat:a.wav|a.wav"));
    EXPECT_FALSE(d.open("pipe:0"));
    EXPECT_FALSE(d.open("subfile:,,start,0,end,0,,:a.wav"));
    EXPECT_FALSE(d.open("data:audio/wav;base64,UklGRg=="));
    // Restores the working directory for the tests that follow.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(BassDecoderTest, BadInputFailsCleanly)
{
    // Zero bytes, text, a PNG, random bytes named .mp3, a FLAC cut inside
    // its header, a folder, a missing path, a pipe nobody writes to.
    writeBytes(tmp.path("empty.wav"), {});
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "Not audio at all, just a line of text.\n";
    writeBytes(tmp.path("text.txt"), std::vector<unsigned char>(text.begin(), text.end()));
    // The path is single-quoted for the shell.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=32x32 "
                           "-frames:v 1 '" +
                           tmp.path("image.png") + "'")
                              .c_str()),
              0);
    std::vector<unsigned char> noise(100000);
    // A fixed seed makes the same bytes on every run; each byte comes from the state shifted right
    // by 16.
    unsigned seed = 12345;
    for (auto& b : noise)
        b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
    writeBytes(tmp.path("noise.mp3"), noise);
    const std::string wav = tmp.path("for-flac.wav");
    writeWav(wav, 44100, 2, 44100, sine(440, 44100));
    ASSERT_TRUE(ffmpeg(wav, "-c:a flac", tmp.path("whole.flac")));
    auto flac = readBytes(tmp.path("whole.flac"));
    // The first 30 bytes end inside the FLAC header.
    writeBytes(tmp.path("cut.flac"), std::vector<unsigned char>(flac.begin(), flac.begin() + 30));
    ASSERT_EQ(mkdir(tmp.path("folder.wav").c_str(), 0700), 0);
    // A FIFO with no writer blocks a reader's open, so the five-second bound below checks that
    // open does not wait on it.
    ASSERT_EQ(mkfifo(tmp.path("fifo.wav").c_str(), 0600), 0);

    BassDecoder d;
    for (const char* name : {"empty.wav", "text.txt", "image.png", "noise.mp3", "cut.flac",
                             "folder.wav", "missing.wav", "fifo.wav"}) {
        const auto start = std::chrono::steady_clock::now();
        // Every bad input must fail within five seconds and leave no handle and an ended state.
        EXPECT_FALSE(d.open(tmp.path(name))) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
        EXPECT_EQ(d.handle, 0u) << name;
        EXPECT_TRUE(d.isEnded()) << name;
    }
    // An empty name fails too.
    EXPECT_FALSE(d.open(""));
}

TEST_F(BassDecoderTest, TruncatedFlacPlaysWhatIsThereAndEnds)
{
    const std::string wav = tmp.path("src.wav");
    writeWav(wav, 44100, 2, 44100 * 4, sine(440, 44100));
    ASSERT_TRUE(ffmpeg(wav, "-c:a flac", tmp.path("whole.flac")));
    auto flac = readBytes(tmp.path("whole.flac"));
    flac.resize(flac.size() / 2);
    writeBytes(tmp.path("half.flac"), flac);
    BassDecoder d;
    ASSERT_TRUE(d.open(tmp.path("half.flac")));
    const unsigned blocks = d.countBlocks();
    // Half of four seconds is about two seconds, 120 blocks; the bounds allow for where the cut
    // falls.
    EXPECT_GT(blocks, 60u);
    EXPECT_LT(blocks, 200u);
    Signal left, right;
    unsigned reads = 0;
    while (d.read(left, right) > 0)
        ++reads;
    EXPECT_TRUE(d.isEnded());
    // Every whole block, and a short last one when there is one.
    EXPECT_TRUE(reads == blocks - 1 || reads == blocks) << reads << " of " << blocks;
}

TEST_F(BassDecoderTest, CorruptPacketsAreSkipped)
{
    const std::string wav = tmp.path("src.wav");
    writeWav(wav, 44100, 2, 44100 * 4, sine(440, 44100));
    ASSERT_TRUE(ffmpeg(wav, "-c:a libmp3lame -b:a 128k", tmp.path("clean.mp3")));
    auto mp3 = readBytes(tmp.path("clean.mp3"));
    // Garbage over a stretch in the middle.
    for (std::size_t i = mp3.size() / 2; i < mp3.size() / 2 + 3000; ++i)
        mp3[i] = static_cast<unsigned char>(i * 7919u);
    writeBytes(tmp.path("damaged.mp3"), mp3);
    BassDecoder d;
    ASSERT_TRUE(d.open(tmp.path("damaged.mp3")));
    Signal left, right;
    unsigned reads = 0;
    while (d.read(left, right) > 0)
        ++reads;
    // Four seconds are 240 blocks; the damage costs a few dozen at most.
    EXPECT_GT(reads, 200u);
    // 241 is the count of four seconds, 240 whole blocks plus one.
    EXPECT_LE(reads, 241u);
    EXPECT_TRUE(d.isEnded());
}

TEST_F(BassDecoderTest, FlacGoesThroughTheFlacAttemptAndModulesComeFirst)
{
    const std::string wav = tmp.path("src.wav");
    writeWav(wav, 44100, 2, 44100, sine(440, 44100));
    ASSERT_TRUE(ffmpeg(wav, "-c:a flac", tmp.path("a.flac")));
    // BassDecoder is not used here, so BASS is initialised by the test itself and freed at the
    // end.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    const DWORD flags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    const std::string flac = tmp.path("a.flac");
    EXPECT_EQ(BASS_MusicLoad(FALSE, flac.c_str(), 0, 0, flags, 44100), 0u);
    // The core stream loader rejects FLAC with BASS_ERROR_FILEFORM, so FLAC needs its own attempt.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, flac.c_str(), 0, 0, flags), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    const HSTREAM h = BASS_FLAC_StreamCreateFile(FALSE, flac.c_str(), 0, 0, flags);
    EXPECT_NE(h, 0u);
    // The FLAC loader in turn rejects the WAV, so it cannot stand in for the other loaders.
    EXPECT_EQ(BASS_FLAC_StreamCreateFile(FALSE, wav.c_str(), 0, 0, flags), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    BASS_Free();
}

// What is put under the file's name between its open and the rewind after a run: the rewind
// gives back the bytes that were read, from the file that was opened, and never waits on the
// name. A file changed in place plays from its new start, reported as changed.
enum class Swap { Rename, CopyInPlace, Fifo };

struct SwapCase {
    const char* name;
    Swap swap;
    // heard is the tone expected after the rewind: 220 from song.flac, 880 from other.flac;
    // changed is what isSourceChanged should report.
    double heard; // Hz after the rewind
    bool changed;
};

void PrintTo(const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SwapTest : public BassDecoderTest, public ::testing::WithParamInterface<SwapCase>
{
};

TEST_P(SwapTest, TheRewindReadsTheOpenedFile)
{
    const SwapCase& c = GetParam();
    // 30 blocks of 220 Hz and 40 blocks of 880 Hz, so the two sources differ in both tone and
    // length.
    writeWav(tmp.path("a.wav"), 44100, 2, Signal::size * 30, sine(220, 44100));
    writeWav(tmp.path("b.wav"), 44100, 2, Signal::size * 40, sine(880, 44100));
    const std::string song = tmp.path("song.flac"), other = tmp.path("other.flac");
    ASSERT_TRUE(ffmpeg(tmp.path("a.wav"), "-c:a flac", song));
    ASSERT_TRUE(ffmpeg(tmp.path("b.wav"), "-c:a flac", other));

    // A run: the count, then every block read.
    BassDecoder d;
    ASSERT_TRUE(d.open(song));
    // 30 whole blocks plus one.
    ASSERT_EQ(d.countBlocks(), 31u);
    Signal left, right;
    ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    const Signal firstLeft(left);
    // Thirty more reads, the last of which meets the end.
    for (int b = 1; b < 31; ++b)
        d.read(left, right);

    switch (c.swap) {
    case Swap::Rename:
        // Rename replaces the name's directory entry; the file that was opened keeps its bytes, so
        // 220 and unchanged are expected.
        ASSERT_EQ(std::rename(other.c_str(), song.c_str()), 0);
        break;
    case Swap::CopyInPlace:
        // Writes the other file's bytes under the same name, so 880 and changed are expected.
        writeBytes(song, readBytes(other));
        break;
    case Swap::Fifo:
        // The name now leads to a FIFO; the opened file's bytes are still expected, 220 and
        // unchanged.
        ASSERT_EQ(unlink(song.c_str()), 0);
        ASSERT_EQ(mkfifo(song.c_str(), 0600), 0);
        break;
    }

    // Run on another thread so a rewind blocked in opening the FIFO shows up as a timeout instead
    // of hanging the test.
    auto rewound = std::async(std::launch::async, [&] { d.rewind(); });
    if (rewound.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Blocked in the open of the FIFO: a writer that comes and goes lets it return.
        const int writer = open(song.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
        // The thread holds a reference to d, so it must finish before d goes out of scope.
        rewound.wait();
        FAIL() << "the rewind waited on what is under the name";
    }
    EXPECT_EQ(d.isSourceChanged(), c.changed);
    EXPECT_FALSE(d.isEnded());
    ASSERT_EQ(d.read(left, right), int(d.blockBytes));
    // Only an unchanged source must match the first block exactly; a changed one starts from the
    // new file.
    if (!c.changed) {
        for (unsigned i = 0; i < Signal::size; ++i)
            ASSERT_EQ(left.samples[i], firstLeft.samples[i]) << i;
    }
    EXPECT_NEAR(dominantFrequency(readChannel(d, 20, false), 44100, 100, 1000), c.heard, 1);

    // A new open starts with nothing changed.
    writeWav(tmp.path("c.wav"), 44100, 2, Signal::size * 5, sine(440, 44100));
    // A new open resets the changed flag that the swap may have set.
    ASSERT_TRUE(d.open(tmp.path("c.wav")));
    EXPECT_FALSE(d.isSourceChanged());
}

INSTANTIATE_TEST_SUITE_P(Names, SwapTest,
                         ::testing::Values(SwapCase{"renamedOver", Swap::Rename, 220, false},
                                           SwapCase{"copiedOverInPlace", Swap::CopyInPlace, 880,
                                                    true},
                                           SwapCase{"replacedByAFifo", Swap::Fifo, 220, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BassDecoderDeathTest, InitialisationFailureEndsTheProcess)
{
    // Initialising BASS first makes the decoder's own initialisation fail with "already
    // initialized".
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EXIT(
        {
            // No display: the message box then only writes to standard error.
            unsetenv("DISPLAY");
            BassDecoder d;
        },
        ::testing::ExitedWithCode(57005 & 0xFF),
        "error : The device has already been initialized. BASS_Free must be called before it can "
        "be initialized again.\n");
    // Frees in the parent process; the death test runs the decoder in a child.
    BASS_Free();
}

} // namespace
