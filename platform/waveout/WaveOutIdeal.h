// An ideal waveform-audio device for tests: no hardware, exact timing, stalls and failures on
// demand.
#pragma once

#include "platform/waveout/WaveOut.h"

#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

/// Settings may change at any time: they are read at open and at each
/// buffer. The record is written under `mutex` by the device thread.
struct IdealWaveOut {
    double speed = 1.0;                     ///< 1 plays in real time, 0 at once, 2 twice as fast
    unsigned stallAfter = UINT_MAX;         ///< buffers played before it stops handing any back
    unsigned failAfter = UINT_MAX;          ///< buffers played before the device fails
    MMRESULT openResult = MMSYSERR_NOERROR; ///< what opening it returns

    std::mutex mutex;
    std::vector<char> played; ///< every byte played, in order
    unsigned buffers = 0;     ///< buffers played
    unsigned opens = 0;
    unsigned finishes = 0; ///< closes that played out the device's tail
    WAVEFORMATEX format{}; ///< the format of the last open
};

/// Until called again with null, waveOutOpen opens `device` instead of the
/// sound card. The device must outlive every handle opened on it.
void waveOutUseIdealDevice(IdealWaveOut* device);
