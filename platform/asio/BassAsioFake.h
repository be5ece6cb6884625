// Test double for the pull device: a fake device list, pulled by hand.
#pragma once

#include <string>
#include <vector>

/// One fake device. Its outputs are named "<name>:playback_1", "<name>:playback_2", ...
struct FakeAsioDevice {
    std::string name;
    unsigned outputs = 4;
    double rate = 44100;
    unsigned period = 512;
    int openError = 0; ///< code BASS_ASIO_Init fails with (0: opens)
    int startError =
        0; ///< code BASS_ASIO_Start fails with once the layer's checks pass (0: starts)
};

/// Puts these devices behind the device calls (in this order) until fakeAsioRemove. Only while
/// no device is open.
void fakeAsioInstall(const std::vector<FakeAsioDevice>& devices);

/// Puts the real backend back.
void fakeAsioRemove();

/// Runs one period of `frames` frames as the started device would, on the calling thread.
/// Returns the samples of each started output, in start order; nothing when not started.
std::vector<std::vector<float>> fakeAsioPull(unsigned frames);

/// The device indexes the started outputs feed, in start order.
std::vector<unsigned> fakeAsioStartedChannels();

/// Index of the open device in the list; -1 when none is open.
int fakeAsioOpenDevice();

/// The open device goes away, as a server that shuts down.
void fakeAsioLose();
