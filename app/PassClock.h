// Per-pass timing of the frame loop's own work, switched on by SONDREL_PASS_TIMES for measuring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// With SONDREL_PASS_TIMES naming a file, measures for each pass the main thread's CPU time
/// spent on the program's own work (reading or opening the source, filtering, analysing and
/// updating the panels; not pushing to the output) and on building and issuing the drawing
/// (drawAll, which includes the OpenGL driver's share), and writes them at the end, one pass
/// per line: "work_us draw_us". Nothing is allocated per pass; passes beyond an hour of
/// playing are not recorded. Without the variable every call returns at once.
class PassClock
{
public:
    PassClock();
    ~PassClock();
    PassClock(const PassClock&) = delete;
    PassClock& operator=(const PassClock&) = delete;

    /// Own work starts.
    void begin();
    /// Own work stops for a while (the output push).
    void pause();
    /// Own work goes on.
    void resume();
    /// Own work ends; drawing starts.
    void end();
    /// Drawing has been issued: the pass is recorded.
    void drawn();

private:
    static std::int64_t now();

    std::string fileName;
    bool enabled = false;
    std::int64_t started = 0;
    std::int64_t work = 0;
    std::vector<float> workMicros;
    std::vector<float> drawMicros;
    std::size_t passes = 0;
};
