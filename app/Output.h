// The output back-end the settings chose, and the ring that feeds the pull driver.
#pragma once

#include "audio/AudioStream.h"
#include "audio/BassAsioDriver.h"
#include "audio/WinmmDriver.h"
#include "core/Signal.h"

#include <memory>

/// Exactly one of the two drivers once create has succeeded; the ring only with the pull driver.
/// Main thread only, apart from what the drivers' own threads do.
struct Output {
    std::unique_ptr<BassAsioDriver> asioDriver;
    std::unique_ptr<WinmmDriver> winmmDriver;
    std::unique_ptr<AudioStream> stream;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    /// Creates and initialises the back-end that "ASIO/UseASIODriver" chooses. The pull device
    /// may change the block format to its own rate. False when it could not be set up.
    bool create();
    /// The ring of the pull driver, sized by it; nothing for the push driver. After create.
    void createRing();
    /// Silence ahead of the first block, before the pull device starts.
    void fillWithSilence(const Signal& left, const Signal& right);
    /// Starts the pull device on the ring; true at once for the push driver.
    bool start();
    /// Pushes the block, sleeping trunc(100000 / rate) x samples-per-block microseconds before
    /// an attempt whenever there is no room for it: the loop's only pacing. Both back-ends
    /// keep taking blocks at the device's pace even when the device goes away.
    void play(const Signal& left, const Signal& right);
    /// Deletes the back-ends in the order that keeps the pull device off a freed ring: the pull
    /// driver, the push driver, then the ring. Nothing happens to what is already gone.
    void release();

private:
    /// Room in stereo samples.
    unsigned room();
    bool push(const Signal& left, const Signal& right);
};
