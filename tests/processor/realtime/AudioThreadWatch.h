#pragma once

#include <cstddef>

namespace velmora::test
{

/** What one thread did while it was watched. */
struct AudioThreadCounts
{
    std::size_t allocations = 0; ///< malloc, calloc, realloc and the aligned forms (operator new included)
    std::size_t frees = 0;       ///< free of a non-null pointer (operator delete included)
    std::size_t locks = 0;       ///< mutex, read-write lock and condition-variable waits taken
};

/**
    Watches the calling thread while it lives: every heap allocation and release and every lock it
    takes is counted. The program that links AudioThreadWatch.cpp has the C allocation functions
    and the POSIX locking functions replaced by counting ones that forward to the C library, so
    the count covers every path, JUCE's and the standard library's included.
*/
class AudioThreadWatch
{
public:
    AudioThreadWatch() noexcept;
    ~AudioThreadWatch();

    AudioThreadCounts counts() const noexcept;

    AudioThreadWatch (const AudioThreadWatch&) = delete;
    AudioThreadWatch& operator= (const AudioThreadWatch&) = delete;
};

} // namespace velmora::test
