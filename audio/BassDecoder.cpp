/*
 * Decodes a file, tracker module or network stream into pairs of float blocks through the decoding
 * library, without playing anything itself. open tries each source kind in turn, reads the channel
 * layout and sizes one interleaved decode buffer to a block. read splits that buffer into the left
 * and right Signal, while countBlocks and rewind reposition the same channel. The constructor
 * initialises the library, and the destructor frees the open channel before releasing the library.
 */
#include "audio/BassDecoder.h"

#include "audio/AudioErrorMessages.h"
#include "audio/FileNameText.h"
#include "platform/window/MessageBox.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{

// Every channel is decode-only and float, so read pulls raw samples; files are also prescanned,
// which URL streams are not.
constexpr DWORD fileFlags = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;
constexpr DWORD urlFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
// Rewinding a tracker module also resets its playback state, not only the byte position.
constexpr DWORD musicRewindMode = BASS_POS_BYTE | BASS_MUSIC_POSRESET | BASS_MUSIC_POSRESETEX;
constexpr unsigned maxBlocks = 108001;

} // namespace

BassDecoder::BassDecoder()
    : handle(0), isMusic(false), ended(true), info(), blockBytes(0), buffer(nullptr), isUrl(false),
      changed(false)
{
    if (!BASS_Init(0, Signal::frequency, 0, nullptr, nullptr)) {
        std::cerr << "error : " << bassInitErrorString() << std::endl;
        showMessageBox(bassInitErrorString(), "Error !", MB_ICONERROR);
        std::exit(57005);
    }
}

BassDecoder::~BassDecoder()
{
    close();
    std::free(buffer);
    BASS_Free();
}

bool BassDecoder::open(const sf::String& path)
{
    close();
    const unsigned frequency = Signal::frequency;
    // The user's bytes reach the file system unchanged, also those that are not UTF-8.
    const std::string name = fileNameBytes(path);

    if ((handle = BASS_MusicLoad(FALSE, name.c_str(), 0, 0, fileFlags, frequency)) != 0)
        isMusic = true;
    else if ((handle = BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, fileFlags)) != 0 ||
             (handle = BASS_FLAC_StreamCreateFile(FALSE, name.c_str(), 0, 0, fileFlags)) != 0)
        isMusic = false;
    else if ((handle = BASS_StreamCreateURL(name.c_str(), 0, urlFlags, nullptr, nullptr)) != 0 ||
             (handle = BASS_FLAC_StreamCreateURL(name.c_str(), 0, urlFlags, nullptr, nullptr)) !=
                 0) {
        isMusic = false;
        isUrl = true;
    } else
        return false;

    BASS_ChannelGetInfo(handle, &info);
    // For example, 512 frames in stereo give 512 x 2 x 4 = 4096 bytes of 32-bit floats. A layout
    // with no channels gives 0, still backed by a 1-byte buffer.
    blockBytes = Signal::size * info.chans * 4;
    float* grown = static_cast<float*>(std::realloc(buffer, blockBytes ? blockBytes : 1));
    // On failure the old buffer stays in buffer, and the destructor frees it.
    if (!grown) {
        close();
        return false;
    }
    buffer = grown;
    // A first decode that fails repeats silence, not stale samples.
    std::memset(buffer, 0, blockBytes);

    if (info.freq != Signal::frequency) {
        std::cout << "warning : file rate (" << info.freq << "Hz) is different of "
                  << Signal::frequency << "Hz" << std::endl;
        BASS_ChannelSetAttribute(handle, BASS_ATTRIB_OUTPUT_FREQ, float(Signal::frequency));
    }
    ended = false;
    return true;
}

bool BassDecoder::isEnded() const
{
    return ended;
}

void BassDecoder::rewind()
{
    if (!handle)
        return;
    // Whatever the result, reads go on from where the channel is: kept for isSourceChanged.
    changed = !BASS_ChannelSetPosition(handle, 0, isMusic ? musicRewindMode : BASS_POS_BYTE);
    ended = false;
}

unsigned BassDecoder::countBlocks()
{
    if (!handle)
        return 0;
    rewind();
    unsigned n = 1;
    // Where the layer knows the exact length without decoding (PCM, intact
    // FLAC at the block rate), the whole blocks follow from it; the reads
    // then fill every block up to the same point.
    const QWORD length = blockBytes ? BASS_ChannelGetLength(handle, BASS_POS_BYTE) : QWORD(-1);
    // For example, a 4096-byte block and a 10000-byte length give 2 whole blocks, so 3 in all, the
    // last one short. 108000 or more whole blocks give the cap.
    if (length != QWORD(-1)) {
        const QWORD whole = length / blockBytes;
        n = whole >= maxBlocks - 1 ? maxBlocks : unsigned(whole) + 1;
    } else {
        Signal left, right;
        // Without a known length the source is decoded to its end, counting full reads; the first
        // short or failed read ends the count.
        while (BASS_ChannelGetData(handle, buffer, blockBytes) == blockBytes) {
            if (++n == maxBlocks)
                break;
        }
    }
    rewind();
    return n;
}

int BassDecoder::read(Signal& left, Signal& right)
{
    if (!handle)
        return 0;
    const DWORD got = BASS_ChannelGetData(handle, buffer, blockBytes);
    bool failed = false;
    // Only the end of data zeroes both blocks and marks the source ended; any other failure leaves
    // the buffer as the last read left it.
    if (got == DWORD(-1)) {
        if (BASS_ErrorGetCode() == BASS_ERROR_ENDED) {
            std::memset(left.samples, 0, Signal::byteSize);
            std::memset(right.samples, 0, Signal::byteSize);
            ended = true;
            return 0;
        }
        failed = true;
    } else if (got < blockBytes) {
        std::memset(reinterpret_cast<char*>(buffer) + got, 0, blockBytes - got);
    }

    const unsigned chans = info.chans;
    // Channels past the second are dropped, a mono source goes to both sides, and a source with no
    // channels leaves both blocks as they were.
    if (chans >= 2) {
        for (unsigned i = 0; i < Signal::size; ++i) {
            left.samples[i] = buffer[i * chans];
            right.samples[i] = buffer[i * chans + 1];
        }
    } else if (chans == 1) {
        for (unsigned i = 0; i < Signal::size; ++i)
            left.samples[i] = right.samples[i] = buffer[i];
    }
    return failed ? -1 : int(got);
}

void BassDecoder::close()
{
    // Modules and streams are freed by different calls, chosen by isMusic.
    if (handle) {
        if (isMusic)
            BASS_MusicFree(handle);
        else
            BASS_StreamFree(handle);
        handle = 0;
    }
    isUrl = false;
    changed = false;
    ended = true;
}

bool BassDecoder::isNetworkStream() const
{
    return handle != 0 && isUrl;
}

bool BassDecoder::isSourceChanged() const
{
    return handle != 0 && changed;
}
