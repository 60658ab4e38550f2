#include "engine/Pow2Fft.h"

#include "engine/detail/FftKernels.h"

#include <cassert>
#include <numbers>

namespace velmora
{

using detail::Float4;

namespace
{

/** Radix-2 level (the first one when log2 A is odd): out[j] = in[j] + in[b + j],
    out[b + j] = in[j] - in[b + j] for j < b. */
void radix2Level (const float* inRe, const float* inIm, float* outRe, float* outIm, std::size_t b) noexcept
{
    std::size_t j = 0;

    for (; j + 4 <= b; j += 4)
    {
        const auto r0 = detail::load4 (inRe + j), i0 = detail::load4 (inIm + j);
        const auto r1 = detail::load4 (inRe + b + j), i1 = detail::load4 (inIm + b + j);
        detail::store4 (outRe + j, r0 + r1);
        detail::store4 (outIm + j, i0 + i1);
        detail::store4 (outRe + b + j, r0 - r1);
        detail::store4 (outIm + b + j, i0 - i1);
    }

    for (; j < b; ++j)
    {
        const float r0 = inRe[j], i0 = inIm[j], r1 = inRe[b + j], i1 = inIm[b + j];
        outRe[j] = r0 + r1;
        outIm[j] = i0 + i1;
        outRe[b + j] = r0 - r1;
        outIm[b + j] = i0 - i1;
    }
}

/** Four-point butterflies of one p at stride b: x_q = in[q b + j] rotated by w^q (unless rotated
    is false, for p = 0 where w = 1), result q to out[q outStride + j], for j = 0 .. b-1. */
template <bool isInverse, bool rotated>
inline void radix4Column (const float* xr, const float* xi, float* yr, float* yi, std::size_t b, std::size_t outStride,
                          float w1r, float w1i, float w2r, float w2i, float w3r, float w3i) noexcept
{
    std::size_t j = 0;

    if (b % 4 == 0)
    {
        const auto v1r = detail::splat4 (w1r), v1i = detail::splat4 (w1i);
        const auto v2r = detail::splat4 (w2r), v2i = detail::splat4 (w2i);
        const auto v3r = detail::splat4 (w3r), v3i = detail::splat4 (w3i);

        for (; j < b; j += 4)
        {
            auto r0 = detail::load4 (xr + j), i0 = detail::load4 (xi + j);
            auto r1 = detail::load4 (xr + b + j), i1 = detail::load4 (xi + b + j);
            auto r2 = detail::load4 (xr + 2 * b + j), i2 = detail::load4 (xi + 2 * b + j);
            auto r3 = detail::load4 (xr + 3 * b + j), i3 = detail::load4 (xi + 3 * b + j);

            if constexpr (rotated)
            {
                detail::rotate<isInverse> (r1, i1, v1r, v1i);
                detail::rotate<isInverse> (r2, i2, v2r, v2i);
                detail::rotate<isInverse> (r3, i3, v3r, v3i);
            }

            detail::butterfly4<isInverse> (r0, i0, r1, i1, r2, i2, r3, i3);
            detail::store4 (yr + j, r0);
            detail::store4 (yi + j, i0);
            detail::store4 (yr + outStride + j, r1);
            detail::store4 (yi + outStride + j, i1);
            detail::store4 (yr + 2 * outStride + j, r2);
            detail::store4 (yi + 2 * outStride + j, i2);
            detail::store4 (yr + 3 * outStride + j, r3);
            detail::store4 (yi + 3 * outStride + j, i3);
        }
    }

    for (; j < b; ++j)
    {
        float r0 = xr[j], i0 = xi[j], r1 = xr[b + j], i1 = xi[b + j];
        float r2 = xr[2 * b + j], i2 = xi[2 * b + j], r3 = xr[3 * b + j], i3 = xi[3 * b + j];

        if constexpr (rotated)
        {
            detail::rotate<isInverse> (r1, i1, w1r, w1i);
            detail::rotate<isInverse> (r2, i2, w2r, w2i);
            detail::rotate<isInverse> (r3, i3, w3r, w3i);
        }

        detail::butterfly4<isInverse> (r0, i0, r1, i1, r2, i2, r3, i3);
        yr[j] = r0;
        yi[j] = i0;
        yr[outStride + j] = r1;
        yi[outStride + j] = i1;
        yr[2 * outStride + j] = r2;
        yi[2 * outStride + j] = i2;
        yr[3 * outStride + j] = r3;
        yi[3 * outStride + j] = i3;
    }
}

/** One radix-4 level of size a and stride b, any b. The inputs in[(4p + q) b + j], q = 0 .. 3, are
    rotated by w^q with w = exp (-2 pi i p / a) (read at index q p A/a, tableStep = A/a) and
    combined by a four-point DFT whose result q goes to out[(p + q a/4) b + j]. Runs four j at a
    time when b is a multiple of 4; p = 0 needs no rotation. */
template <bool isInverse>
void radix4Level (const float* inRe, const float* inIm, float* outRe, float* outIm,
                  std::size_t a, std::size_t b,
                  const float* twRe, const float* twIm, std::size_t tableStep) noexcept
{
    const std::size_t quarter = a / 4;
    const std::size_t outStride = quarter * b;

    radix4Column<isInverse, false> (inRe, inIm, outRe, outIm, b, outStride, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);

    for (std::size_t p = 1; p < quarter; ++p)
    {
        const std::size_t t1 = p * tableStep, t2 = 2 * t1, t3 = 3 * t1;
        radix4Column<isInverse, true> (inRe + 4 * p * b, inIm + 4 * p * b, outRe + p * b, outIm + p * b, b, outStride,
                                       twRe[t1], twIm[t1], twRe[t2], twIm[t2], twRe[t3], twIm[t3]);
    }
}

/** The last radix-4 level (size a = A, stride 1) for A >= 16, four p at a time: the sixteen
    consecutive inputs of p .. p + 3 are loaded and transposed so that each register holds one q. */
template <bool isInverse>
void lastRadix4Level (const float* inRe, const float* inIm, float* outRe, float* outIm,
                      std::size_t a, const float* twRe, const float* twIm) noexcept
{
    const std::size_t quarter = a / 4;

    for (std::size_t p = 0; p < quarter; p += 4)
    {
        const float* xr = inRe + 4 * p;
        const float* xi = inIm + 4 * p;
        auto r0 = detail::load4 (xr), r1 = detail::load4 (xr + 4), r2 = detail::load4 (xr + 8), r3 = detail::load4 (xr + 12);
        auto i0 = detail::load4 (xi), i1 = detail::load4 (xi + 4), i2 = detail::load4 (xi + 8), i3 = detail::load4 (xi + 12);
        detail::transpose4 (r0, r1, r2, r3);
        detail::transpose4 (i0, i1, i2, i3);

        detail::rotate<isInverse> (r1, i1, detail::load4 (twRe + p), detail::load4 (twIm + p));
        detail::rotate<isInverse> (r2, i2, detail::load4 (twRe + quarter + p), detail::load4 (twIm + quarter + p));
        detail::rotate<isInverse> (r3, i3, detail::load4 (twRe + 2 * quarter + p), detail::load4 (twIm + 2 * quarter + p));
        detail::butterfly4<isInverse> (r0, i0, r1, i1, r2, i2, r3, i3);

        detail::store4 (outRe + p, r0);
        detail::store4 (outIm + p, i0);
        detail::store4 (outRe + quarter + p, r1);
        detail::store4 (outIm + quarter + p, i1);
        detail::store4 (outRe + 2 * quarter + p, r2);
        detail::store4 (outIm + 2 * quarter + p, i2);
        detail::store4 (outRe + 3 * quarter + p, r3);
        detail::store4 (outIm + 3 * quarter + p, i3);
    }
}

} // namespace

void Pow2Fft::setSize (std::uint64_t newSize)
{
    assert (newSize == 0 || (newSize & (newSize - 1)) == 0);

    size = newSize;
    levels = 0;

    for (std::uint64_t a = 1; a < size; a *= 4)
        ++levels;

    const std::size_t tableSize = 3 * size / 4;
    twiddleRe.assign (tableSize, 0.0f);
    twiddleIm.assign (tableSize, 0.0f);

    for (std::size_t k = 0; k < tableSize; ++k)
    {
        const auto w = detail::tableRoot (-2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (size));
        twiddleRe[k] = w.real();
        twiddleIm[k] = w.imag();
    }

    const std::size_t quarter = size / 4;
    lastTwiddleRe.assign (3 * quarter, 0.0f);
    lastTwiddleIm.assign (3 * quarter, 0.0f);

    for (std::size_t q = 1; q <= 3; ++q)
    {
        for (std::size_t p = 0; p < quarter; ++p)
        {
            lastTwiddleRe[(q - 1) * quarter + p] = twiddleRe[q * p];
            lastTwiddleIm[(q - 1) * quarter + p] = twiddleIm[q * p];
        }
    }

    scratchRe.assign (size, 0.0f);
    scratchIm.assign (size, 0.0f);
}

void Pow2Fft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    transform<false> (inRe, inIm, outRe, outIm);
}

void Pow2Fft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    transform<true> (inRe, inIm, outRe, outIm);
}

// The recursive definition (size a, stride b: transform a/4 at stride 4b into a temporary, then one
// radix-4 level into the output) unrolled into levels, innermost first. Level i has size
// a = first x 4^i and stride A/a, and writes the output when an even number of levels follow it,
// otherwise the scratch buffer, so that the last level always lands in the output.
template <bool isInverse>
void Pow2Fft::transform (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    if (size <= 1)
    {
        if (size == 1)
        {
            outRe[0] = inRe[0];
            outIm[0] = inIm[0];
        }
        return;
    }

    const bool hasRadix2 = (levels > 0) && ((std::uint64_t { 1 } << (2 * levels - 1)) == size);
    std::size_t a = hasRadix2 ? 2 : 4;
    const float* srcRe = inRe;
    const float* srcIm = inIm;

    for (int level = 0; level < levels; ++level, a *= 4)
    {
        const bool toOutput = ((levels - 1 - level) % 2) == 0;
        float* dstRe = toOutput ? outRe : scratchRe.data();
        float* dstIm = toOutput ? outIm : scratchIm.data();
        const std::size_t b = size / a;

        if (a == 2)
            radix2Level (srcRe, srcIm, dstRe, dstIm, b);
        else if (b == 1 && a >= 16)
            lastRadix4Level<isInverse> (srcRe, srcIm, dstRe, dstIm, a, lastTwiddleRe.data(), lastTwiddleIm.data());
        else
            radix4Level<isInverse> (srcRe, srcIm, dstRe, dstIm, a, b, twiddleRe.data(), twiddleIm.data(), size / a);

        srcRe = dstRe;
        srcIm = dstIm;
    }
}

} // namespace velmora
