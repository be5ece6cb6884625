/*
 * Records per-pass CPU times into two vectors that are sized once at construction, and writes them
 * out as text on destruction. begin, pause, resume and end add up the work time in nanoseconds
 * from the thread's CPU clock. end also restarts started, so drawn measures the drawing from that
 * point. Each pass must make the calls in this order.
 */
#include "app/PassClock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{

/// An hour at 60 blocks per second.
constexpr std::size_t capacity = 60 * 3600;

} // namespace

PassClock::PassClock()
{
    const char* name = std::getenv("SONDREL_PASS_TIMES");
    if (!name || !*name)
        return;
    fileName = name;
    enabled = true;
    workMicros.resize(capacity);
    drawMicros.resize(capacity);
}

PassClock::~PassClock()
{
    if (!enabled)
        return;
    FILE* out = std::fopen(fileName.c_str(), "w");
    if (!out)
        return;
    for (std::size_t i = 0; i < passes; ++i)
        std::fprintf(out, "%.1f %.1f\n", double(workMicros[i]), double(drawMicros[i]));
    std::fclose(out);
}

std::int64_t PassClock::now()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void PassClock::begin()
{
    if (!enabled)
        return;
    work = 0;
    started = now();
}

void PassClock::pause()
{
    if (enabled)
        work += now() - started;
}

void PassClock::resume()
{
    if (enabled)
        started = now();
}

void PassClock::end()
{
    if (!enabled)
        return;
    const std::int64_t t = now();
    work += t - started;
    started = t;
}

void PassClock::drawn()
{
    if (!enabled || passes >= capacity)
        return;
    // Both times are in nanoseconds, and dividing by 1000 stores microseconds: 1234567 ns is
    // stored as about 1234.6.
    workMicros[passes] = float(work) / 1000.0f;
    drawMicros[passes] = float(now() - started) / 1000.0f;
    ++passes;
}
