/*
 * Computes a complex transform of any size by combining power-of-two transforms with one small
 * odd-size DFT. setSize splits the size, fills the tables and writes a plan of steps; the whole
 * transforms walk that plan, and the single-step calls run one entry of it. For a size with an odd
 * factor, data goes from the input to the scratch rows, from there through Pow2Fft to the output,
 * and the last two steps work in place on the output. The input is therefore read only by the
 * first step. Scratch is shared by both directions, so a stepwise transform must finish before
 * another one starts on the same object.
 */
#include "engine/ComplexFft.h"

#include "engine/detail/FftKernels.h"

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
    // With 3 rows of 4 (size 12), row 1 receives input elements 1, 4, 7 and 10.
    for (std::size_t r = 0; r < outer; ++r)
    {
        float* dr = rowRe + r * inner;
        float* di = rowIm + r * inner;

        for (std::size_t s = 0; s < inner; ++s)
        {
            dr[s] = inRe[r + outer * s];
            di[s] = inIm[r + outer * s];
        }
    }
}

// The same gather for an outer size known only at run time, such as 7, 9 or 15.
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

/** Loads the value of row r at column s in lane type T. */
template <typename T>
inline T loadAt (const float* p) noexcept
{
    // The choice is made at compile time, so only the branch whose return type matches T is
    // instantiated. The four-lane branch needs four readable values from p on, which the callers
    // ensure by testing s + 4 <= innerSize.
    if constexpr (std::is_same_v<T, float>)
        return *p;
    else
        return detail::load4 (p);
}

template <typename T>
inline void storeAt (float* p, T x) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        *p = x;
    else
        detail::store4 (p, x);
}

/** The size-3 butterfly on the column starting at s (one or four columns, per T). */
template <bool isInverse, typename T>
inline void columnButterfly3 (float* re, float* im, std::size_t s, std::size_t inner) noexcept
{
    // One column's values lie inner elements apart, one in each row. All of them are loaded before
    // the first store, which lets the butterfly overwrite its own input.
    float* pr[3] = { re + s, re + s + inner, re + s + 2 * inner };
    float* pi[3] = { im + s, im + s + inner, im + s + 2 * inner };
    T r0 = loadAt<T> (pr[0]), i0 = loadAt<T> (pi[0]);
    T r1 = loadAt<T> (pr[1]), i1 = loadAt<T> (pi[1]);
    T r2 = loadAt<T> (pr[2]), i2 = loadAt<T> (pi[2]);
    detail::butterfly3<isInverse> (r0, i0, r1, i1, r2, i2);
    storeAt (pr[0], r0); storeAt (pi[0], i0);
    storeAt (pr[1], r1); storeAt (pi[1], i1);
    storeAt (pr[2], r2); storeAt (pi[2], i2);
}

/** The size-5 butterfly on the column starting at s (one or four columns, per T). */
template <bool isInverse, typename T>
inline void columnButterfly5 (float* re, float* im, std::size_t s, std::size_t inner) noexcept
{
    float* pr[5];
    float* pi[5];

    for (std::size_t r = 0; r < 5; ++r)
    {
        pr[r] = re + s + r * inner;
        pi[r] = im + s + r * inner;
    }

    T r0 = loadAt<T> (pr[0]), i0 = loadAt<T> (pi[0]);
    T r1 = loadAt<T> (pr[1]), i1 = loadAt<T> (pi[1]);
    T r2 = loadAt<T> (pr[2]), i2 = loadAt<T> (pi[2]);
    T r3 = loadAt<T> (pr[3]), i3 = loadAt<T> (pi[3]);
    T r4 = loadAt<T> (pr[4]), i4 = loadAt<T> (pi[4]);
    detail::butterfly5<isInverse> (r0, i0, r1, i1, r2, i2, r3, i3, r4, i4);
    storeAt (pr[0], r0); storeAt (pi[0], i0);
    storeAt (pr[1], r1); storeAt (pi[1], i1);
    storeAt (pr[2], r2); storeAt (pi[2], i2);
    storeAt (pr[3], r3); storeAt (pi[3], i3);
    storeAt (pr[4], r4); storeAt (pi[4], i4);
}

} // namespace

void ComplexFft::setSize (std::uint64_t newSize)
{
    size = newSize;
    innerSize = size == 0 ? 0 : 1;
    outerSize = size;

    // Moves every factor of two into innerSize: 12 gives 4 x 3, 28 gives 4 x 7, and an odd size
    // keeps innerSize 1. Without the zero test a size of 0 would loop forever, since 0 is even and
    // halves to itself.
    while (outerSize != 0 && outerSize % 2 == 0)
    {
        innerSize *= 2;
        outerSize /= 2;
    }

    pow2Fft.setSize (innerSize);
    plan.clear();

    // An outer size of 1 means a power of two, which goes straight from input to output and needs
    // neither scratch nor twiddles.
    const bool hasOuter = size != 0 && outerSize > 1;
    const std::size_t rowCount = hasOuter ? outerSize : 0;
    scratchRe.assign (hasOuter ? size : 0, 0.0f);
    scratchIm.assign (hasOuter ? size : 0, 0.0f);
    // Row 0 gets no entries because its factors are all 1; hence the r - 1 in the index below.
    rowTwiddleRe.assign (hasOuter ? (rowCount - 1) * innerSize : 0, 0.0f);
    rowTwiddleIm.assign (rowTwiddleRe.size(), 0.0f);

    for (std::size_t r = 1; r < rowCount; ++r)
    {
        for (std::size_t s = 0; s < innerSize; ++s)
        {
            // r * s stays below size, so the angle never reaches a full turn. For size 12 (4 x 3),
            // r = 2 and s = 3 give 6 / 12, half a turn, stored in slot 7, the last of 8.
            const auto angle = -2.0 * std::numbers::pi * static_cast<double> (r * s) / static_cast<double> (size);
            const auto w = detail::tableRoot (angle);
            rowTwiddleRe[s + (r - 1) * innerSize] = w.real();
            rowTwiddleIm[s + (r - 1) * innerSize] = w.imag();
        }
    }

    // Size 28 has outer size 7 and gets seven roots and a seven-element column copy; for outer
    // sizes 3 and 5 these vectors stay empty and must not be read.
    const bool needsDirectSum = hasOuter && outerSize != 3 && outerSize != 5;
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

    // Returning only here leaves tables and plan emptied, so a transform of size 0 writes nothing.
    if (size == 0)
        return;

    if (! hasOuter)
    {
        plan.push_back ({ StepKind::wholeTransform, 0 });
        return;
    }

    plan.push_back ({ StepKind::regroup, 0 });

    // For size 12 the row offsets are 0, 4 and 8, and the plan ends up with six steps.
    for (std::uint64_t r = 0; r < outerSize; ++r)
        plan.push_back ({ StepKind::rowTransform, r * innerSize });

    // The rotation has to come between the row transforms and the butterfly: it acts on
    // transformed rows, and the butterfly then mixes the rows.
    plan.push_back ({ StepKind::rowTwiddles, 0 });
    plan.push_back ({ StepKind::butterfly, 0 });
}

void ComplexFft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    for (const auto& step : plan)
        runStep<false> (step, inRe, inIm, outRe, outIm);
}

void ComplexFft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    for (const auto& step : plan)
        runStep<true> (step, inRe, inIm, outRe, outIm);
}

void ComplexFft::forwardStep (int step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    // An index outside the plan leaves the output untouched. The sign is tested before the cast,
    // which would turn a negative step into a huge index.
    if (step >= 0 && step < stepCount())
        runStep<false> (plan[static_cast<std::size_t> (step)], inRe, inIm, outRe, outIm);
}

void ComplexFft::inverseStep (int step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    if (step >= 0 && step < stepCount())
        runStep<true> (plan[static_cast<std::size_t> (step)], inRe, inIm, outRe, outIm);
}

template <bool isInverse>
void ComplexFft::runStep (const Step& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    switch (step.kind)
    {
        case StepKind::wholeTransform:
            if constexpr (isInverse)
                pow2Fft.inverse (inRe, inIm, outRe, outIm);
            else
                pow2Fft.forward (inRe, inIm, outRe, outIm);
            break;

        case StepKind::regroup:
            regroup (inRe, inIm);
            break;

        // Each row keeps its offset from scratch to output, so no row transform overwrites what
        // another one still has to read.
        case StepKind::rowTransform:
            if constexpr (isInverse)
                pow2Fft.inverse (scratchRe.data() + step.offset, scratchIm.data() + step.offset, outRe + step.offset, outIm + step.offset);
            else
                pow2Fft.forward (scratchRe.data() + step.offset, scratchIm.data() + step.offset, outRe + step.offset, outIm + step.offset);
            break;

        case StepKind::rowTwiddles:
            applyRowTwiddles<isInverse> (outRe, outIm);
            break;

        case StepKind::butterfly:
            butterflyAcrossRows<isInverse> (outRe, outIm);
            break;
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
void ComplexFft::applyRowTwiddles (float* re, float* im) noexcept
{
    // Rows r >= 1 are contiguous from position innerSize on, and so is the table.
    const std::size_t count = rowTwiddleRe.size();
    float* xr = re + innerSize;
    float* xi = im + innerSize;
    const float* wr = rowTwiddleRe.data();
    const float* wi = rowTwiddleIm.data();
    std::size_t i = 0;

    // The groups of four may cross row boundaries, since rows and table run on without gaps. With
    // innerSize 1 and outerSize 7, count is 6: one group of four, then two single elements.
    for (; i + 4 <= count; i += 4)
    {
        auto r = detail::load4 (xr + i), m = detail::load4 (xi + i);
        detail::rotate<isInverse> (r, m, detail::load4 (wr + i), detail::load4 (wi + i));
        detail::store4 (xr + i, r);
        detail::store4 (xi + i, m);
    }

    for (; i < count; ++i)
        detail::rotate<isInverse> (xr[i], xi[i], wr[i], wi[i]);
}

template <bool isInverse>
void ComplexFft::butterflyAcrossRows (float* re, float* im) noexcept
{
    if (outerSize != 3 && outerSize != 5)
    {
        directSumAcrossRows<isInverse> (re, im);
        return;
    }

    std::size_t s = 0;

    if (outerSize == 3)
    {
        // Columns are independent, so four are done at once. As innerSize is a power of two, the
        // single-column loop after this one only has work when innerSize is 1 or 2.
        for (; s + 4 <= innerSize; s += 4)
            columnButterfly3<isInverse, Float4> (re, im, s, innerSize);

        for (; s < innerSize; ++s)
            columnButterfly3<isInverse, float> (re, im, s, innerSize);
    }
    else
    {
        for (; s + 4 <= innerSize; s += 4)
            columnButterfly5<isInverse, Float4> (re, im, s, innerSize);

        for (; s < innerSize; ++s)
            columnButterfly5<isInverse, float> (re, im, s, innerSize);
    }
}

// Evaluates the DFT of each column term by term, with outerSize * (outerSize - 1) rotations per
// column, so the cost grows with the square of the odd factor.
template <bool isInverse>
void ComplexFft::directSumAcrossRows (float* re, float* im) noexcept
{
    const std::size_t outer = outerSize;
    float* vr = dftScratchRe.data();
    float* vi = dftScratchIm.data();

    for (std::size_t s = 0; s < innerSize; ++s)
    {
        // The results replace the column in place while every output still needs all the original
        // values, hence the copy.
        for (std::size_t k = 0; k < outer; ++k)
        {
            vr[k] = re[s + k * innerSize];
            vi[k] = im[s + k * innerSize];
        }

        for (std::size_t j = 0; j < outer; ++j)
        {
            // The term for k = 0 has factor 1, so it starts the sum without a rotation.
            float sumRe = vr[0], sumIm = vi[0];
            std::size_t index = 0; // (j k) mod outer, kept by adding j

            for (std::size_t k = 1; k < outer; ++k)
            {
                // Both index and j are below outer, so one subtraction is enough to wrap. For
                // outer 7 and j = 5 the index runs 5, 3, 1, 6, 4, 2.
                index += j;
                if (index >= outer)
                    index -= outer;

                // rotate changes its arguments, so it works on copies; vr and vi are needed
                // unchanged for the next j.
                float xr = vr[k], xi = vi[k];
                detail::rotate<isInverse> (xr, xi, dftTwiddleRe[index], dftTwiddleIm[index]);
                sumRe += xr;
                sumIm += xi;
            }

            // Row j, column s is output bin s + j * innerSize, which puts the result in natural
            // order without a final reordering.
            re[s + j * innerSize] = sumRe;
            im[s + j * innerSize] = sumIm;
        }
    }
}

} // namespace velmora
