#pragma once

#include "engine/SimdPath.h"

#include <cstdint>
#include <vector>

namespace velmora
{
namespace detail
{
    struct Pow2Kernels;
}

/**
    Complex FFT of a power-of-two size on split-complex arrays (real parts and imaginary parts in
    separate arrays): a Stockham autosort transform of radix 4, with one radix-2 level when the
    base-2 logarithm of the size is odd.

    forward computes Z[k] = sum over m of z[m] exp (-2 pi i k m / A), inverse the same with
    exp (+2 pi i k m / A). Neither scales. Input and output are in natural order.

    setSize allocates every table and work buffer and chooses the instruction set (SimdPath); the
    transforms allocate nothing, take no lock and only read the tables, so they are real-time safe. Not thread-safe: one transform at a
    time per object (the work buffer is a member). Arrays need no particular alignment.
*/
class Pow2Fft
{
public:
    /** Builds the twiddle tables and the work buffer for a power-of-two size, for up to maxRows
        transforms in one call, with the kernels of the path; size 0 empties the plan. Allocates. */
    void setSize (std::uint64_t newSize, std::uint64_t maxRows = 1, SimdPath path = SimdPath::best);

    /** The transform size A. */
    std::uint64_t getSize() const noexcept { return size; }

    /** Transforms A values (inRe, inIm) into (outRe, outIm). The output arrays must not overlap the
        input arrays. */
    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** Like forward, with the opposite sign in the exponent. Unscaled. */
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** Transforms rows consecutive blocks of A values, block i at i x A in every array: the same
        as forward on each block, level by level over all blocks so that each twiddle is loaded
        once for all. More rows than the maxRows of setSize do nothing. */
    void forwardRows (const float* inRe, const float* inIm, float* outRe, float* outIm, std::uint64_t rows) noexcept;

    /** The inverse counterpart of forwardRows. */
    void inverseRows (const float* inRe, const float* inIm, float* outRe, float* outIm, std::uint64_t rows) noexcept;

private:
    template <bool isInverse>
    void transform (const float* inRe, const float* inIm, float* outRe, float* outIm, std::uint64_t rows) noexcept;

    std::uint64_t size = 0;
    std::uint64_t rowCapacity = 0;
    int levels = 0; // radix-4 levels, plus the radix-2 level if there is one
    const detail::Pow2Kernels* kernels = nullptr;

    // exp (-2 pi i k / A) for k = 0 .. 3A/4 - 1
    std::vector<float> twiddleRe, twiddleIm;

    // The twiddles of the last level, w^q at index (q - 1) A/4 + p for q = 1 .. 3, so that four
    // consecutive p read four consecutive floats.
    std::vector<float> lastTwiddleRe, lastTwiddleIm;

    std::vector<float> scratchRe, scratchIm; // maxRows x A
};

} // namespace velmora
