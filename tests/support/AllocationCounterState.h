#pragma once

// The part of AllocationCounter that does not depend on the hooks: both implementations include it
// once.

#include "AllocationCounter.h"

namespace velmora::test
{

AllocationCounter::AllocationCounter() noexcept
    : start (detail::threadCounts()),
      wasCounting (detail::threadCounting())
{
    detail::threadCounting() = true;
}

AllocationCounter::~AllocationCounter()
{
    detail::threadCounting() = wasCounting;
}

ThreadCounts AllocationCounter::counts() const noexcept
{
    const auto& now = detail::threadCounts();
    return { now.allocations - start.allocations, now.frees - start.frees, now.locks - start.locks };
}

} // namespace velmora::test
