/*
 * Computes forward and inverse complex transforms of any length by splitting it into a power of
 * two (inner) times an odd factor (outer). Forward, the input is regrouped into outer rows, each
 * row gets a power-of-two transform, and the columns are then rotated by twiddles and combined
 * across the rows. The inverse either takes the same route or runs the steps backwards, leaving
 * its result in rows. setSize has to come first: it builds the tables and scratch buffers that the
 * transforms share, so one object cannot run two transforms at once.
 */
#include "engine/fft/ComplexFft.h"

#include "engine/fft/detail/FftKernelTables.h"
#include "engine/fft/detail/RowCombine.h"

#include <numbers>

namespace velmora
{

using detail::Float4;

namespace
{

    /** Row r of (rowRe, rowIm) receives input elements r + outer s, s = 0 .. inner - 1. A constant
        outer size lets the compiler turn the gather into fixed-stride loads. */
    template <std::size_t outer>
    void regroupFixed (const float* inRe, const float* inIm, float* rowRe, float* rowIm, std::size_t inner) noexcept
    {
        for (std::size_t r = 0; r < outer; ++r)
        {
            for (std::size_t s = 0; s < inner; ++s)
            {
                // With outer 3 and inner 4, row 1 receives input elements 1, 4, 7 and 10.
                rowRe[r * inner + s] = inRe[r + outer * s];
                rowIm[r * inner + s] = inIm[r + outer * s];
            }
        }
    }

    // Same mapping as regroupFixed, for the odd outer sizes it is not instantiated for, such as 7,
    // 9 or 15.
    void regroupAny (const float* inRe, const float* inIm, float* rowRe, float* rowIm,
                     std::size_t inner, std::size_t outer) noexcept
    {
        for (std::size_t r = 0; r < outer; ++r)
        {
            for (std::size_t s = 0; s < inner; ++s)
            {
                rowRe[r * inner + s] = inRe[r + outer * s];
                rowIm[r * inner + s] = inIm[r + outer * s];
            }
        }
    }

    /** Every column of a block of outer (3 or 5) rows, four at a time and then one by one. */
    template <bool isInverse>
    void rotateAndCombineColumns (float* re, float* im, const float* twRe, const float* twIm,
                                  std::size_t inner, std::size_t outer) noexcept
    {
        // s carries over from the vector loop to the scalar one. Since inner is a power of two,
        // the scalar loop only has work when inner is 1 or 2; from 4 on, the vector loop covers
        // every column.
        std::size_t s = 0;

        if (outer == 3)
        {
            for (; s + 4 <= inner; s += 4)
                detail::rotateAndCombineColumn<3, isInverse, Float4> (re, im, twRe, twIm, s, inner);
            for (; s < inner; ++s)
                detail::rotateAndCombineColumn<3, isInverse, float> (re, im, twRe, twIm, s, inner);
        }
        else
        {
            for (; s + 4 <= inner; s += 4)
                detail::rotateAndCombineColumn<5, isInverse, Float4> (re, im, twRe, twIm, s, inner);
            for (; s < inner; ++s)
                detail::rotateAndCombineColumn<5, isInverse, float> (re, im, twRe, twIm, s, inner);
        }
    }

    // Mirror image of rotateAndCombineColumns, used only for the inverse, hence no direction
    // parameter. Any outer other than 3 is treated as 5, so callers must filter the size first.
    void combineAndRotateColumns (const float* inRe, const float* inIm, float* outRe, float* outIm,
                                  const float* twRe, const float* twIm, std::size_t inner, std::size_t outer) noexcept
    {
        std::size_t s = 0;

        if (outer == 3)
        {
            for (; s + 4 <= inner; s += 4)
                detail::combineAndRotateColumn<3, Float4> (inRe, inIm, outRe, outIm, twRe, twIm, s, inner);
            for (; s < inner; ++s)
                detail::combineAndRotateColumn<3, float> (inRe, inIm, outRe, outIm, twRe, twIm, s, inner);
        }
        else
        {
            for (; s + 4 <= inner; s += 4)
                detail::combineAndRotateColumn<5, Float4> (inRe, inIm, outRe, outIm, twRe, twIm, s, inner);
            for (; s < inner; ++s)
                detail::combineAndRotateColumn<5, float> (inRe, inIm, outRe, outIm, twRe, twIm, s, inner);
        }
    }

    // The first two entries are indexed by isInverse, so the forward kernel has to stay ahead of
    // the inverse one.
    const detail::ColumnKernels baselineKernels { { &rotateAndCombineColumns<false>, &rotateAndCombineColumns<true> },
                                                  &combineAndRotateColumns };

    const detail::ColumnKernels& kernelsFor (SimdPath path) noexcept
    {
#if VELMORA_AVX2_KERNELS
        if (resolveSimdPath (path) == SimdPath::avx2)
            return detail::avx2ColumnKernels();
#else
        (void) path;
#endif
        return baselineKernels;
    }

} // namespace

void ComplexFft::setSize (std::uint64_t newSize, SimdPath path)
{
    // The table has to outlive this call, because the transforms use it through the stored
    // pointer.
    kernels = &kernelsFor (path);
    size = newSize;
    innerSize = size == 0 ? 0 : 1;
    outerSize = size;

    // Moves factors of two from outerSize to innerSize: 12 ends as 4 x 3, 40 as 8 x 5, 16 as 16 x
    // 1. The test for zero is needed because 0 % 2 is 0 and the loop would never end.
    while (outerSize != 0 && outerSize % 2 == 0)
    {
        innerSize *= 2;
        outerSize /= 2;
    }

    pow2Fft.setSize (innerSize, outerSize, path);

    const bool hasRows = outerSize > 1;
    scratchRe.assign (hasRows ? size : 0, 0.0f);
    scratchIm.assign (hasRows ? size : 0, 0.0f);
    // Row 0 would only hold factors of 1, so the table starts at row 1 and row r is found at (r -
    // 1) * innerSize.
    rowTwiddleRe.assign (hasRows ? (outerSize - 1) * innerSize : 0, 0.0f);
    rowTwiddleIm.assign (rowTwiddleRe.size(), 0.0f);

    for (std::size_t r = 1; hasRows && r < outerSize; ++r)
    {
        for (std::size_t s = 0; s < innerSize; ++s)
        {
            // r * s stays below size, so the angle never reaches a full turn. For size 12, r = 2
            // and s = 3 give half a turn, a factor of -1. The negative sign makes these forward
            // roots; the inverse passes use the same table.
            const auto angle = -2.0 * std::numbers::pi * static_cast<double> (r * s) / static_cast<double> (size);
            const auto w = detail::tableRoot (angle);
            rowTwiddleRe[s + (r - 1) * innerSize] = w.real();
            rowTwiddleIm[s + (r - 1) * innerSize] = w.imag();
        }
    }

    // Only 3 and 5 have butterflies. Every other odd factor, 9 and 15 included, is summed directly
    // at a cost of outerSize squared per column.
    const bool needsDirectSum = hasRows && outerSize != 3 && outerSize != 5;
    dftTwiddleRe.assign (needsDirectSum ? outerSize : 0, 0.0f);
    dftTwiddleIm.assign (dftTwiddleRe.size(), 0.0f);
    dftScratchRe.assign (dftTwiddleRe.size(), 0.0f);
    dftScratchIm.assign (dftTwiddleRe.size(), 0.0f);

    for (std::size_t k = 0; k < dftTwiddleRe.size(); ++k)
    {
        const auto w = detail::tableRoot (-2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (outerSize));
        dftTwiddleRe[k] = w.real();
        dftTwiddleIm[k] = w.imag();
    }
}

// With more than one row, the input is copied to scratch before any output is written, and the
// combining step then works in place on the output.
void ComplexFft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    if (outerSize == 1)
    {
        pow2Fft.forward (inRe, inIm, outRe, outIm);
        return;
    }

    // Size 0 leaves outerSize at 0, so it passes the test above and has to be caught here.
    if (size == 0)
        return;

    regroup (inRe, inIm);
    pow2Fft.forwardRows (scratchRe.data(), scratchIm.data(), outRe, outIm, outerSize);

    rotateAndCombineRows<false> (outRe, outIm);
}

void ComplexFft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    if (outerSize == 1)
    {
        pow2Fft.inverse (inRe, inIm, outRe, outIm);
        return;
    }

    if (size == 0)
        return;

    regroup (inRe, inIm);
    pow2Fft.inverseRows (scratchRe.data(), scratchIm.data(), outRe, outIm, outerSize);

    rotateAndCombineRows<true> (outRe, outIm);
}

// Takes input that is already grouped, with time sample r + outerSize * s at index r * innerSize +
// s, which saves the regrouping pass and the scratch copy. The output is in the same natural bin
// order as that of forward.
void ComplexFft::forwardFromRows (const float* rowsRe, const float* rowsIm, float* outRe, float* outIm) noexcept
{
    pow2Fft.forwardRows (rowsRe, rowsIm, outRe, outIm, outerSize);

    if (outerSize > 1)
        rotateAndCombineRows<false> (outRe, outIm);
}

// Counterpart of forwardFromRows: combines across the rows first, then transforms each row, so
// time samples come out in the grouped order that function expects. With a single row that is
// plain order.
void ComplexFft::inverseToRows (const float* inRe, const float* inIm, float* rowsRe, float* rowsIm) noexcept
{
    if (outerSize == 1)
    {
        pow2Fft.inverse (inRe, inIm, rowsRe, rowsIm);
    }
    else if (size != 0)
    {
        combineAndRotateRows (inRe, inIm, scratchRe.data(), scratchIm.data());
        pow2Fft.inverseRows (scratchRe.data(), scratchIm.data(), rowsRe, rowsIm, outerSize);
    }
}

void ComplexFft::regroup (const float* inRe, const float* inIm) noexcept
{
    if (outerSize == 3)
        regroupFixed<3> (inRe, inIm, scratchRe.data(), scratchIm.data(), innerSize);
    else if (outerSize == 5)
        regroupFixed<5> (inRe, inIm, scratchRe.data(), scratchIm.data(), innerSize);
    else
        regroupAny (inRe, inIm, scratchRe.data(), scratchIm.data(), innerSize, outerSize);
}

template <bool isInverse>
void ComplexFft::rotateAndCombineRows (float* re, float* im) noexcept
{
    // This test must match the one in setSize, since the direct sum's tables are empty for 3 and
    // 5.
    if (outerSize == 3 || outerSize == 5)
        kernels->rotateAndCombine[isInverse](re, im, rowTwiddleRe.data(), rowTwiddleIm.data(), innerSize, outerSize);
    else
        directSumAcrossRows<isInverse, true> (re, im, re, im);
}

void ComplexFft::combineAndRotateRows (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    if (outerSize == 3 || outerSize == 5)
        kernels->combineAndRotate (inRe, inIm, outRe, outIm, rowTwiddleRe.data(), rowTwiddleIm.data(), innerSize, outerSize);
    else
        directSumAcrossRows<true, false> (inRe, inIm, outRe, outIm);
}

// Direct summation across the rows for outer sizes without a dedicated butterfly: result 0 is
// the plain sum, result j the sum of value k times dftTwiddles[(j k) mod outerSize]. Each column
// is copied first, so the output may be the input. The row rotation comes before the sums
// (rotateFirst) or after them.
template <bool isInverse, bool rotateFirst>
void ComplexFft::directSumAcrossRows (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    const std::size_t outer = outerSize;
    const std::size_t inner = innerSize;
    float* vr = dftScratchRe.data();
    float* vi = dftScratchIm.data();

    for (std::size_t s = 0; s < inner; ++s)
    {
        for (std::size_t k = 0; k < outer; ++k)
        {
            vr[k] = inRe[s + k * inner];
            vi[k] = inIm[s + k * inner];

            // Row 0 is skipped because its factor is 1 and the table has no entry for it.
            if (rotateFirst && k > 0)
                detail::rotate<isInverse> (vr[k], vi[k], rowTwiddleRe[(k - 1) * inner + s], rowTwiddleIm[(k - 1) * inner + s]);
        }

        for (std::size_t j = 0; j < outer; ++j)
        {
            float sumRe = vr[0], sumIm = vi[0];
            std::size_t index = 0; // (j k) mod outer, kept by adding j

            for (std::size_t k = 1; k < outer; ++k)
            {
                // Both index and j are below outer, so one subtraction is enough to wrap. With
                // outer 7 and j = 3, index runs through 3, 6, 2, 5, 1, 4.
                index += j;
                if (index >= outer)
                    index -= outer;

                float xr = vr[k], xi = vi[k];
                detail::rotate<isInverse> (xr, xi, dftTwiddleRe[index], dftTwiddleIm[index]);
                sumRe += xr;
                sumIm += xi;
            }

            if (! rotateFirst && j > 0)
                detail::rotate<isInverse> (sumRe, sumIm, rowTwiddleRe[(j - 1) * inner + s], rowTwiddleIm[(j - 1) * inner + s]);

            // Row j of the output holds elements j * inner to j * inner + inner - 1, so on the
            // forward path the spectrum ends up in natural order without a final reordering.
            outRe[s + j * inner] = sumRe;
            outIm[s + j * inner] = sumIm;
        }
    }
}

} // namespace velmora
