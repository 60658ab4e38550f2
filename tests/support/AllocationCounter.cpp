// The hooks of every test program: the global operator new and delete, counted per thread.
#include "AllocationCounter.h"
#include "AllocationCounterState.h"

#include <cstdlib>
#include <new>

namespace
{
// Both are per thread, so the hooks need no lock and a watch sees only its own thread's work. The
// totals only grow; a watch subtracts what it found at its start. Nothing here raises seen.locks,
// so it stays 0.
thread_local velmora::test::ThreadCounts seen;
thread_local bool counting = false;

void* allocate (std::size_t size)
{
    if (counting)
        ++seen.allocations;

    // malloc may answer a zero size with null, which would look like exhaustion; operator new has
    // to return a non-null pointer, so 0 becomes 1.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++seen.allocations;

    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 100 bytes at
    // alignment 64 give 163 / 64 * 64 = 128.
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;

    if (auto* p = std::aligned_alloc (a, rounded))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (counting && p != nullptr)
        ++seen.frees;

    std::free (p);
}
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        // The attempt is counted before malloc runs, so a failed request counts too.
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
// Memory from aligned_alloc goes back through plain free, so the aligned forms can share release
// and ignore size and alignment.
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace velmora::test::detail
{
ThreadCounts& threadCounts() noexcept { return seen; }
bool& threadCounting() noexcept { return counting; }
}
