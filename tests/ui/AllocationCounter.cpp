// The replaced global operator new behind tests/ui/AllocationCounter.h.
// Every form of new and delete is replaced, so that no block allocated by one
// family is ever released by the other (the address sanitizer checks that).
#include "tests/ui/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocations
{
// Read by every allocation. Only Counter sets it, so no allocation is counted outside a counter's
// lifetime.
std::atomic<bool> counting{false};
// Atomic, so allocations made on other threads while a counter is open are counted too.
std::atomic<unsigned> count{0};
} // namespace allocations

namespace
{
// The count is taken before the allocation, so an allocation that fails is still counted.
void* allocate(std::size_t size, std::size_t alignment)
{
    if (allocations::counting)
        ++allocations::count;
    // A zero size becomes 1, so a request for zero bytes gets its own block instead of malloc(0)'s
    // result, which may be null and would then turn into bad_alloc.
    if (size == 0)
        size = 1;
    // Alignment 0, which the plain forms pass, and any alignment malloc already gives go to
    // malloc.
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// Used by the throwing forms. The nothrow forms call allocate directly and return its null on
// failure.
void* allocateOrThrow(std::size_t size, std::size_t alignment)
{
    if (void* p = allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Plain and array forms pass alignment 0 and so always take the malloc path.
void* operator new(std::size_t size)
{
    return allocateOrThrow(size, 0);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(a));
}

// Every delete form calls free, which releases blocks from both malloc and aligned_alloc. The size
// and alignment arguments are ignored.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
