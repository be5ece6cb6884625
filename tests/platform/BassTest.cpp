// The decoding layer's own contract: handles, flags, codes, data lengths, rewinding.
#include "platform/decoding/Bass.h"

#include "tests/tools/AudioFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace testaudio;

namespace
{

// A decode-only stream of float samples; a stream without BASS_STREAM_DECODE is refused with
// BASS_ERROR_NOTAVAIL.
constexpr DWORD decodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// Each test gets an initialised library and a 44100 Hz stereo WAV of 10000 frames holding two
// sines, in a temporary folder.
class BassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        wav = tmp.path("tone.wav");
        writeWav(wav, 44100, 2, 10000, sines({440, 660}, 44100));
    }
    void TearDown() override { BASS_Free(); }

    TempDir tmp;
    std::string wav;
};

// Not a fixture test, so the library starts uninitialised and opening a file fails with
// BASS_ERROR_INIT.
TEST(BassLibrary, InitialisationRules)
{
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "/x", 0, 0, decodeFloat), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // Only device 0 exists, so device 1 fails with BASS_ERROR_DEVICE.
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_TRUE(BASS_Free());
    // After a free, the library can be initialised again at another rate.
    EXPECT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr));
    EXPECT_TRUE(BASS_Free());
}

TEST_F(BassTest, GetDataFillsTheRequestThenReportsTheEnd)
{
    const HSTREAM h = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, decodeFloat);
    ASSERT_NE(h, 0u);
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    // Requests across many packets; a length of 3 and a half frames gives 3.
    std::vector<float> data(2 * 10000);
    // A frame is 2 channels × 4 bytes, so 28 bytes are 3.5 frames and only the 3 whole frames, 24
    // bytes, are given.
    EXPECT_EQ(BASS_ChannelGetData(h, data.data(), 28), 24u);
    EXPECT_EQ(BASS_ChannelGetData(h, data.data() + 6, 8 * 9000), 8u * 9000);
    // Of 5000 frames asked, only the 10000 − 3 − 9000 = 997 frames left are returned.
    EXPECT_EQ(BASS_ChannelGetData(h, data.data() + 6 + 18000, 8 * 5000), 8u * 997);
    // At the end every call returns -1 and sets BASS_ERROR_ENDED, not just the first one.
    EXPECT_EQ(BASS_ChannelGetData(h, data.data(), 8 * 10), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelGetData(h, data.data(), 8 * 10), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);

    // Rewinding gives the same samples again.
    std::vector<float> again(2 * 10000);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetData(h, again.data(), 8 * 10000), 8u * 10000);
    // The first pass filled all 20000 floats of data in order, so one full read after the rewind
    // must match it.
    EXPECT_EQ(again, data);
    // Rewinding to a byte position other than 0, such as 8, is refused with BASS_ERROR_POSITION.
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 8, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_TRUE(BASS_StreamFree(h));
    // Freeing the same handle twice fails with BASS_ERROR_HANDLE.
    EXPECT_FALSE(BASS_StreamFree(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(BassTest, FlagsChooseDecodingAndSampleType)
{
    // Without the decode flag, neither streams nor modules are made, and both set
    // BASS_ERROR_NOTAVAIL.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_SAMPLE_FLOAT), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    const std::string mod = tmp.path("a.mod");
    writeMod(mod);
    EXPECT_EQ(BASS_MusicLoad(FALSE, mod.c_str(), 0, 0, BASS_MUSIC_FLOAT, 44100), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);

    // Without the float flag: 16-bit samples, the same values.
    const HSTREAM h16 = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_STREAM_DECODE);
    const HSTREAM hf = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, decodeFloat);
    ASSERT_NE(h16, 0u);
    ASSERT_NE(hf, 0u);
    std::vector<int16_t> ints(2 * 1000);
    std::vector<float> floats(2 * 1000);
    // 1000 frames × 2 channels × 2 bytes. Each int16 divided by 32768 must equal the float sample
    // exactly.
    EXPECT_EQ(BASS_ChannelGetData(h16, ints.data(), 4 * 1000), 4u * 1000);
    EXPECT_EQ(BASS_ChannelGetData(hf, floats.data(), 8 * 1000), 8u * 1000);
    for (std::size_t i = 0; i < ints.size(); ++i)
        ASSERT_EQ(float(ints[i]) / 32768.0f, floats[i]) << i;
    // A stream handle is not a module handle, nor the other way round.
    EXPECT_FALSE(BASS_MusicFree(hf));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(BassTest, ModuleAttemptTakesOnlyTrackerFormats)
{
    const std::string mod = tmp.path("a.mod");
    writeMod(mod);
    ASSERT_TRUE(ffmpeg(wav, "-c:a flac", tmp.path("a.flac")));
    ASSERT_TRUE(ffmpeg(wav, "-c:a libmp3lame", tmp.path("a.mp3")));
    ASSERT_TRUE(ffmpeg(wav, "-c:a libvorbis", tmp.path("a.ogg")));
    // Ordinary audio formats are refused by the module loader with BASS_ERROR_FILEFORM.
    for (const char* name : {"tone.wav", "a.flac", "a.mp3", "a.ogg"}) {
        EXPECT_EQ(BASS_MusicLoad(FALSE, tmp.path(name).c_str(), 0, 0, decodeFloat, 44100), 0u)
            << name;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << name;
    }
    // A module renders at the rate passed to the load and reports that rate as its own.
    const HMUSIC m = BASS_MusicLoad(FALSE, mod.c_str(), 0, 0, decodeFloat, 22050);
    ASSERT_NE(m, 0u);
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(m, &info));
    EXPECT_EQ(info.freq, 22050u);
    EXPECT_EQ(info.chans, 2u);
    // Modules refuse the output rate (they render at their own) and take the reset flags.
    EXPECT_FALSE(BASS_ChannelSetAttribute(m, BASS_ATTRIB_OUTPUT_FREQ, 44100));
    EXPECT_TRUE(BASS_ChannelSetPosition(m, 0, BASS_MUSIC_POSRESET | BASS_MUSIC_POSRESETEX));
    EXPECT_TRUE(BASS_MusicFree(m));

    // From memory, and an empty buffer refused without a throw.
    const auto bytes = readBytes(mod);
    // A load from memory takes its length from the fourth argument; a length of 0 is refused with
    // BASS_ERROR_FILEFORM.
    const HMUSIC fromMemory =
        BASS_MusicLoad(TRUE, bytes.data(), 0, DWORD(bytes.size()), decodeFloat, 44100);
    EXPECT_NE(fromMemory, 0u);
    EXPECT_EQ(BASS_MusicLoad(TRUE, bytes.data(), 0, 0, decodeFloat, 44100), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST_F(BassTest, OutputRateResamplesAStream)
{
    const std::string slow = tmp.path("a22050.wav");
    // One second of mono audio at 22050 Hz holding a 1000 Hz sine.
    writeWav(slow, 22050, 1, 22050, sine(1000, 22050));
    const HSTREAM h = BASS_StreamCreateFile(FALSE, slow.c_str(), 0, 0, decodeFloat);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_OUTPUT_FREQ, 44100));
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 22050u) << "the source's rate is still reported";
    std::vector<float> out(50000);
    DWORD total = 0, got;
    // Reads 1000 floats per call until the end; total counts bytes, and total / 4 counts samples.
    while ((got = BASS_ChannelGetData(h, out.data() + total / 4, 4 * 1000)) != DWORD(-1))
        total += got;
    // One second of source gives one second at the new rate.
    EXPECT_NEAR(double(total / 4), 44100.0, 50.0);
    out.resize(total / 4);
    // Resampling keeps the pitch: the strongest component between 500 and 2000 Hz stays at 1000
    // Hz, within 1 Hz.
    EXPECT_NEAR(dominantFrequency(out, 44100, 500, 2000), 1000, 1);
    // An unknown attribute is refused with BASS_ERROR_ILLTYPE.
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, 0x1234, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

// A header claiming a rate no audio has (resampling from it would take many seconds, or
// multiply each frame into gigabytes) is not taken as audio.
TEST_F(BassTest, ImplausibleSourceRatesAreRefused)
{
    // 999 and 768001 lie just outside the edges of 1000 and 768000 accepted below. Each file is
    // refused with BASS_ERROR_FILEFORM, and in under 5 s.
    for (const unsigned rate : {67152964u, 999u, 768001u}) {
        const std::string odd = tmp.path("odd.wav");
        // Only the header's rate varies; the samples themselves were generated at 8000 Hz.
        writeWav(odd, rate, 1, 2000, sine(100, 8000));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, odd.c_str(), 0, 0, decodeFloat), 0u) << rate;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << rate;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << rate;
    }
    for (const unsigned rate : {1000u, 768000u}) {
        const std::string edge = tmp.path("edge.wav");
        writeWav(edge, rate, 1, 2000, sine(100, 8000));
        const HSTREAM h = BASS_StreamCreateFile(FALSE, edge.c_str(), 0, 0, decodeFloat);
        ASSERT_NE(h, 0u) << rate;
        // A source at either edge rate can still be resampled to 44100.
        EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_OUTPUT_FREQ, 44100)) << rate;
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

// A stream reads the file it opened, whatever its name points to since: its length and its
// rewind. A file changed in place is rewound to its new start, and the rewind says so.
TEST_F(BassTest, AStreamKeepsReadingTheFileItOpened)
{
    const HSTREAM h = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, decodeFloat);
    ASSERT_NE(h, 0u);
    std::vector<float> first(2 * 1000), again(2 * 1000);
    ASSERT_EQ(BASS_ChannelGetData(h, first.data(), 8 * 1000), 8u * 1000);

    const std::string other = tmp.path("other.wav");
    writeWav(other, 44100, 2, 20000, sines({880, 990}, 44100));
    // The name now points at a 20000-frame file, but the open stream still reports the 10000
    // frames it opened, which is 80000 bytes.
    ASSERT_EQ(std::rename(other.c_str(), wav.c_str()), 0);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 8u * 10000);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
    // The opened file itself is unchanged, so the rewind succeeds and leaves BASS_OK.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    ASSERT_EQ(BASS_ChannelGetData(h, again.data(), 8 * 1000), 8u * 1000);
    EXPECT_EQ(again, first);

    // The name now holds the 880 Hz file; opened, then overwritten in place.
    const HSTREAM renamed = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, decodeFloat);
    ASSERT_NE(renamed, 0u);
    const std::string third = tmp.path("third.wav");
    writeWav(third, 44100, 2, 5000, sines({300, 310}, 44100));
    // Writing to the same path changes the file this second stream opened in place.
    writeBytes(wav, readBytes(third));
    // The rewind fails with BASS_ERROR_CHANGED, yet the length below and the samples read next
    // come from the file's new content, matching a fresh stream opened on the same bytes.
    EXPECT_FALSE(BASS_ChannelSetPosition(renamed, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CHANGED);
    EXPECT_EQ(BASS_ChannelGetLength(renamed, BASS_POS_BYTE), 8u * 5000);
    const HSTREAM fresh = BASS_StreamCreateFile(FALSE, third.c_str(), 0, 0, decodeFloat);
    ASSERT_NE(fresh, 0u);
    ASSERT_EQ(BASS_ChannelGetData(renamed, again.data(), 8 * 1000), 8u * 1000);
    ASSERT_EQ(BASS_ChannelGetData(fresh, first.data(), 8 * 1000), 8u * 1000);
    EXPECT_EQ(again, first);
    // Still changed from what was opened, at every rewind.
    EXPECT_FALSE(BASS_ChannelSetPosition(renamed, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CHANGED);
}

TEST_F(BassTest, UrlAttemptsTakeOnlyHttp)
{
    // Only http addresses are tried. Plain paths, other scheme or protocol prefixes and the empty
    // string all give 0 from both creators.
    for (const char* url :
         {"/etc/passwd", "file:/etc/passwd", "ftp://127.0.0.1/x", "concat:a|b", "pipe:0", ""}) {
        EXPECT_EQ(BASS_StreamCreateURL(url, 0, decodeFloat, nullptr, nullptr), 0u) << url;
        EXPECT_EQ(BASS_FLAC_StreamCreateURL(url, 0, decodeFloat, nullptr, nullptr), 0u) << url;
    }
}

} // namespace
