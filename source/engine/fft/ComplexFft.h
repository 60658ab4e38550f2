#pragma once

#include "engine/SimdPath.h"
#include "engine/fft/Pow2Fft.h"

#include <cstdint>
#include <vector>

namespace velmora
{
namespace detail
{
    struct ColumnKernels;
}

/**
    Complex FFT of any size M on split-complex arrays (real parts and imaginary parts in separate
    arrays), with M = innerSize x outerSize, innerSize the largest power of two dividing M.

    forward computes Z[k] = sum over m of z[m] exp (-2 pi i k m / M), inverse the same with
    exp (+2 pi i k m / M). Neither scales.

    The input is seen as outerSize rows of innerSize elements: row r holds the elements
    m = r + outerSize s, s = 0 .. innerSize - 1 (the row layout puts them at r x innerSize + s).
    The rows are transformed by a Pow2Fft (all in one call, sharing each twiddle), rows r >= 1 are
    rotated by exp (-+2 pi i r s / M), and a DFT of size outerSize across the rows of every column
    s finishes the transform, with its result k at k x innerSize + s: dedicated butterflies for
    outer sizes 3 and 5, direct summation for any other odd size. The rotation is applied as each
    column is loaded for its butterfly.

    forward and inverse take and give natural order and regroup the input into rows first. A
    caller that can produce or consume the row layout directly (RealFft, which packs its samples
    straight into rows) saves that pass with forwardFromRows and inverseToRows; the latter runs the
    same factors in the opposite order (butterfly and rotation first, then the rows).

    Input and output arrays must not overlap; the input is only read. setSize allocates and
    chooses the instruction set (SimdPath); the transforms allocate nothing, take no lock and only read the tables, so they are real-time
    safe. Not thread-safe: the work buffers are members.
*/
class ComplexFft
{
public:
    /** Factorises the size and builds the tables and work buffers, with the kernels of the path;
        0 leaves an empty plan on which the transforms do nothing. Allocates. */
    void setSize (std::uint64_t newSize, SimdPath path = SimdPath::best);

    /** The transform size M. */
    std::uint64_t getSize() const noexcept { return size; }

    /** The largest power of two dividing M (0 for an empty plan). */
    std::uint64_t getInnerSize() const noexcept { return innerSize; }

    /** M / innerSize, odd (0 for an empty plan). */
    std::uint64_t getOuterSize() const noexcept { return outerSize; }

    /** Transforms M values in natural order (inRe, inIm) into natural order (outRe, outIm). */
    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** Like forward, with the opposite sign in the exponent. Unscaled. */
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** Forward transform of an input given in the row layout, output in natural order. */
    void forwardFromRows (const float* rowsRe, const float* rowsIm, float* outRe, float* outIm) noexcept;

    /** Inverse transform of an input in natural order, output in the row layout. */
    void inverseToRows (const float* inRe, const float* inIm, float* rowsRe, float* rowsIm) noexcept;

private:
    void regroup (const float* inRe, const float* inIm) noexcept;

    template <bool isInverse>
    void rotateAndCombineRows (float* re, float* im) noexcept;

    void combineAndRotateRows (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    template <bool isInverse, bool rotateFirst>
    void directSumAcrossRows (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    std::uint64_t size = 0;
    std::uint64_t innerSize = 0;
    std::uint64_t outerSize = 0;
    Pow2Fft pow2Fft;
    const detail::ColumnKernels* kernels = nullptr;

    // Row-layout work array of M elements.
    std::vector<float> scratchRe, scratchIm;

    // exp (-2 pi i r s / M) for r = 1 .. outerSize - 1, s = 0 .. innerSize - 1, at s + (r - 1) innerSize
    std::vector<float> rowTwiddleRe, rowTwiddleIm;

    // Only for outer sizes without a dedicated butterfly: exp (-2 pi i k / outerSize) and a copy
    // of one column.
    std::vector<float> dftTwiddleRe, dftTwiddleIm;
    std::vector<float> dftScratchRe, dftScratchIm;
};

} // namespace velmora
