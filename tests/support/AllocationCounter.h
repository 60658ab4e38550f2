#pragma once

#include <cstddef>

namespace velmora::test
{

/** What one thread did while it was counted. */
struct ThreadCounts
{
    std::size_t allocations = 0; ///< heap allocations (operator new; in the real-time program malloc and its kin too)
    std::size_t frees = 0; ///< releases of a non-null pointer
    std::size_t locks = 0; ///< mutex, read-write lock and condition-variable waits (the real-time program only)
};

/**
    Counts what the calling thread does while an instance lives. Two programs' worth of hooks
    feed it, and a program links exactly one of them:
    - AllocationCounter.cpp (every test program, through the support library) replaces the global
      operator new and delete; it sees allocations and frees of C++ code, and works under the
      sanitizers, which own malloc.
    - tests/processor/realtime/LibcHooks.cpp (the real-time program alone) replaces the C
      library's allocation functions and the POSIX locking functions with counting ones that
      forward to the C library, so every path, JUCE's and the standard library's included, is seen.
*/
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    /** Allocations made on this thread since construction. */
    std::size_t count() const noexcept { return counts().allocations; }

    /** Allocations, frees and locks on this thread since construction. */
    ThreadCounts counts() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    ThreadCounts start;
    bool wasCounting;
};

namespace detail
{
    /** The calling thread's running counts and whether they are being kept; defined by the
        hooks the program links. */
    ThreadCounts& threadCounts() noexcept;
    bool& threadCounting() noexcept;
}

} // namespace velmora::test
