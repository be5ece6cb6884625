// Abstract source of audio blocks: opens a path or URL and reads one block per call.
#pragma once

#include "core/Signal.h"

#include <SFML/System/String.hpp>

class Decoder
{
public:
    virtual ~Decoder();

    /// Closes what is open, then opens path (a file name or URL as UTF-8
    /// text). True when a source is open.
    virtual bool open(const sf::String& path) = 0;
    /// True when nothing is open or the open source has reached its end.
    virtual bool isEnded() const = 0;
    /// Back to the start of the open source; nothing when none is open.
    virtual void rewind() = 0;
    /// Blocks in the open source, found by decoding it; 0 with none open.
    virtual unsigned countBlocks() = 0;

    /// Text about the open source. Always empty; nothing calls them.
    virtual sf::String title();
    virtual sf::String artist();
    virtual sf::String album();
    virtual sf::String comment();

    /// Decodes the next block into left and right. Returns the bytes
    /// decoded, 0 at the end (or with nothing open), -1 on a decoding error.
    virtual int read(Signal& left, Signal& right) = 0;

    /// True when the open source is a network stream: it plays once, in
    /// real time, and can't be counted ahead or rewound to replay it.
    virtual bool isNetworkStream() const;
    /// True when the last rewind could not give back the very data the source gave from its
    /// start: its file changed since it was opened, or it could not go back. False after open.
    virtual bool isSourceChanged() const;
};
