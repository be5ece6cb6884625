// Test helpers for push outputs: elapsed time, and pushing blocks the way the frame loop does.
#pragma once

#include "audio/DirectAudioStream.h"
#include "core/Signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace testing_tools
{

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Opens the output without its start-up line in the test's output.
inline bool openQuietly(DirectAudioStream& output, unsigned rate = 44100)
{
    testing::internal::CaptureStdout();
    const bool opened = output.open(rate);
    testing::internal::GetCapturedStdout();
    return opened;
}

/// Sleeps a tenth of a block while the output has no room for a block, then pushes,
/// retrying a refused push.
inline void pushLikeTheFrameLoop(DirectAudioStream& output, const Signal& left, const Signal& right)
{
    for (;;) {
        while (output.freeSpace() / 2 < Signal::size)
            std::this_thread::sleep_for(std::chrono::microseconds(1470));
        if (output.push(left, right))
            return;
    }
}

} // namespace testing_tools
