#pragma once

#include <cstddef>

namespace velmora::test
{

/** Counts the calls of the global operator new made by this thread while an instance lives.
    The replacement operators are defined in AllocationCounter.cpp, linked into every test program. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    /** Allocations made on this thread since construction. */
    std::size_t count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t start;
    bool wasCounting;
};

} // namespace velmora::test
