// The decoder on the decoding layer: tracker modules, audio files, FLAC files and network streams.
#pragma once

#include "audio/Decoder.h"
#include "platform/decoding/Bass.h"

#include <cstdint>

class BassDecoder : public Decoder
{
public:
    /// Initialises the decoding library at the block rate. On failure it
    /// reports why (standard error and a message box) and ends the process
    /// with 57005.
    BassDecoder();
    ~BassDecoder() override;
    BassDecoder(const BassDecoder&) = delete;
    BassDecoder& operator=(const BassDecoder&) = delete;

    /// Tries, in order: tracker module, file, FLAC file, URL, FLAC URL. A
    /// source whose rate differs from the block rate is resampled to it.
    bool open(const sf::String& path) override;
    bool isEnded() const override;
    void rewind() override;
    /// Whole blocks before the first short read, plus one; at most 108001.
    /// Leaves the source at its start.
    unsigned countBlocks() override;
    /// blockBytes for a full block; fewer for a short one (padded with
    /// silence); 0 with nothing open, or at the end (both blocks silent);
    /// -1 on a decoding error (the previous block again).
    int read(Signal& left, Signal& right) override;
    /// Frees the open source, if any.
    void close();
    /// The open source came from a URL.
    bool isNetworkStream() const override;
    /// The last rewind did not go back to the data read before (see changed).
    bool isSourceChanged() const override;

    uint32_t handle; ///< open module or stream, 0 for none
    bool isMusic;    ///< handle is a tracker module
    bool ended;      ///< nothing open, or the end has been read
    BASS_CHANNELINFO info;
    uint32_t blockBytes; ///< bytes of one decoded block: Signal::size x chans x 4
    float* buffer;       ///< interleaved decode buffer of blockBytes bytes (malloc)
    bool isUrl;          ///< the open source was opened as a URL
    /// The last rewind of the open source failed: most often its file was changed in place
    /// since it was opened, and plays from its new start.
    bool changed;
};
