// Keeps what the program's parts print on standard output (FFT announces its length) out of
// the benchmark tables, which go there too.
#pragma once

#include <iostream>
#include <sstream>

/// While it lives, std::cout writes into a string nobody reads; the benchmark library's tables
/// are written after a benchmark function returns, so one at the top of a function is enough.
struct QuietOutput {
    QuietOutput() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietOutput() { std::cout.rdbuf(saved); }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;
    std::ostringstream sink;
    std::streambuf* saved;
};
