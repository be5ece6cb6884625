// The replaced global operator new behind tests/ui/AllocationCounter.h.
#include "tests/ui/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace allocations
{
std::atomic<bool> counting{false};
std::atomic<unsigned> count{0};
} // namespace allocations

void* operator new(std::size_t size)
{
    if (allocations::counting)
        ++allocations::count;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
