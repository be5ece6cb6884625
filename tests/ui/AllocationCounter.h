// Counts heap allocations made while a counter is open, for tests that a
// per-block path allocates nothing once warmed up. A program that uses it
// links AllocationCounter.cpp, which replaces the global operator new.
#pragma once

#include <atomic>

namespace allocations
{
extern std::atomic<bool> counting;
extern std::atomic<unsigned> count;

/// Counts the allocations through operator new of the current scope.
struct Counter {
    Counter()
    {
        count = 0;
        counting = true;
    }
    ~Counter() { counting = false; }
    unsigned made() const { return count; }
};
} // namespace allocations
