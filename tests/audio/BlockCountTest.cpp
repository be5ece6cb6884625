// The decoder's block count against the reads that follow it, across formats and resampled sources.
#include "audio/BassDecoder.h"

#include "platform/decoding/Bass.h"
#include "tests/tools/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testaudio;

namespace
{

struct CountCase {
    const char* name;
    unsigned rate;
    unsigned chans;
    std::size_t frames;
    const char* encode; // ffmpeg output options, or null for the WAV itself
    const char* extension;
    bool exact; // the layer knows the length without decoding
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlockCountTest : public ::testing::TestWithParam<CountCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(Signal::setFormat(44100, 60)); }
    TempDir tmp;
};

// Whole blocks read before the first short or failed read, plus one: what
// the count promises the precomputation's worker.
unsigned readCount(BassDecoder& d)
{
    Signal left, right;
    unsigned n = 1;
    while (d.read(left, right) == int(d.blockBytes))
        ++n;
    return n;
}

} // namespace

TEST_P(BlockCountTest, CountEqualsTheReadsAfterIt)
{
    const CountCase& c = GetParam();
    const std::string wav = tmp.path("source.wav");
    writeWav(wav, c.rate, c.chans, c.frames, [](std::size_t i, unsigned ch) {
        return float(0.4 * std::sin(0.031 * double(i) * (ch + 1)) + 0.05 * std::sin(double(i * i)));
    });
    std::string file = wav;
    if (c.encode) {
        file = tmp.path(std::string("encoded") + c.extension);
        ASSERT_TRUE(ffmpeg(wav, c.encode, file));
    }
    BassDecoder d;
    ASSERT_TRUE(d.open(file));
    // The cheap count is taken exactly where the format allows it.
    const QWORD length = BASS_ChannelGetLength(d.handle, BASS_POS_BYTE);
    EXPECT_EQ(length != QWORD(-1), c.exact);
    if (c.exact) {
        EXPECT_EQ(length, QWORD(c.frames) * c.chans * 4);
    }
    const unsigned counted = d.countBlocks();
    EXPECT_FALSE(d.isEnded());
    EXPECT_EQ(counted, readCount(d));
    // Twice: the count leaves the source at its start.
    d.rewind();
    EXPECT_EQ(d.countBlocks(), counted);
    EXPECT_EQ(readCount(d), counted);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BlockCountTest,
    ::testing::Values(
        CountCase{"wav_ten_whole_blocks", 44100, 2, 7350, nullptr, "", true},
        CountCase{"wav_ten_and_a_half", 44100, 2, 7350 + 367, nullptr, "", true},
        CountCase{"wav_mono_odd", 44100, 1, 44100 * 3 + 1, nullptr, "", true},
        CountCase{"wav_shorter_than_a_block", 44100, 2, 500, nullptr, "", true},
        CountCase{"wav_24_bit", 44100, 2, 44100 + 11, "-c:a pcm_s24le", ".wav", true},
        CountCase{"wav_float", 44100, 6, 44100 + 5, "-c:a pcm_f32le", ".wav", true},
        CountCase{"wav_48000_resampled", 48000, 2, 48000 * 2 + 7, nullptr, "", false},
        CountCase{"flac_whole_blocks", 44100, 2, 735 * 40, "-c:a flac", ".flac", true},
        CountCase{"flac_odd", 44100, 2, 44100 * 4 + 333, "-c:a flac", ".flac", true},
        CountCase{"flac_mono_small_frames", 44100, 1, 44100 * 2 + 1, "-c:a flac -frame_size 128",
                  ".flac", true},
        CountCase{"flac_48000_resampled", 48000, 2, 48000 * 3 + 19, "-c:a flac", ".flac", false},
        CountCase{"aiff", 44100, 2, 44100 + 9, "-c:a pcm_s16be", ".aiff", true},
        CountCase{"mp3", 44100, 2, 44100 * 3 + 77, "-c:a libmp3lame -b:a 128k", ".mp3", false},
        CountCase{"ogg_vorbis", 44100, 2, 44100 * 3 + 77, "-c:a libvorbis", ".ogg", false},
        CountCase{"opus", 44100, 2, 44100 * 3 + 77, "-c:a libopus", ".opus", false}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(BlockCount, ModuleCountEqualsTheReads)
{
    ASSERT_TRUE(Signal::setFormat(44100, 60));
    TempDir tmp;
    const std::string mod = tmp.path("tune.mod");
    writeMod(mod, 32);
    BassDecoder d;
    ASSERT_TRUE(d.open(mod));
    ASSERT_TRUE(d.isMusic);
    EXPECT_EQ(BASS_ChannelGetLength(d.handle, BASS_POS_BYTE), QWORD(-1));
    const unsigned counted = d.countBlocks();
    EXPECT_GT(counted, 1u);
    EXPECT_EQ(counted, readCount(d));
}

TEST(BlockCount, DamagedFlacCountEqualsTheReads)
{
    ASSERT_TRUE(Signal::setFormat(44100, 60));
    TempDir tmp;
    const std::string wav = tmp.path("source.wav"), flac = tmp.path("damaged.flac");
    writeWav(wav, 44100, 2, 44100 * 4, sines({440, 660}, 44100));
    ASSERT_TRUE(ffmpeg(wav, "-c:a flac", flac));
    // Scribble over a stretch in the middle: some frames no longer decode.
    auto bytes = readBytes(flac);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; i += 7)
        bytes[i] ^= 0x5A;
    writeBytes(flac, bytes);
    BassDecoder d;
    ASSERT_TRUE(d.open(flac));
    // Frames that fail their check make the layer decode to count.
    EXPECT_EQ(BASS_ChannelGetLength(d.handle, BASS_POS_BYTE), QWORD(-1));
    const unsigned counted = d.countBlocks();
    EXPECT_EQ(counted, readCount(d));
}
