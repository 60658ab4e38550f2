#include "engine/fft/Pow2Fft.h"

#include "engine/fft/detail/FftKernelTables.h"
#include "engine/fft/detail/FftKernels.h"

#include <cassert>
#include <numbers>

namespace velmora
{

using detail::Float4;

namespace
{

    /** Radix-2 level (the first one when log2 A is odd), for each of the rows: out[j] = in[j] + in[b + j],
        out[b + j] = in[j] - in[b + j] for j < b. Rows follow each other at a distance of 2b. */
    void radix2Level (const float* inRe, const float* inIm, float* outRe, float* outIm, std::size_t b, std::size_t rows) noexcept
    {
        for (std::size_t row = 0; row < rows; ++row, inRe += 2 * b, inIm += 2 * b, outRe += 2 * b, outIm += 2 * b)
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
    }

    /** w, w^2 and w^3 of one radix-4 column, in lane type T. */
    template <typename T>
    struct ColumnTwiddles
    {
        T w1r, w1i, w2r, w2i, w3r, w3i;
    };

    /** Four-point butterflies of one p at stride b: x_q = in[q b + j] rotated by w^q (unless rotated
        is false, for p = 0 where w = 1), result q to out[q outStride + j], for j = 0 .. b-1. */
    template <bool isInverse, bool rotated>
    inline void radix4Column (const float* xr, const float* xi, float* yr, float* yi, std::size_t b, std::size_t outStride,
                              const ColumnTwiddles<Float4>& v, const ColumnTwiddles<float>& w) noexcept
    {
        std::size_t j = 0;

        if (b % 4 == 0)
        {
            for (; j < b; j += 4)
            {
                auto r0 = detail::load4 (xr + j), i0 = detail::load4 (xi + j);
                auto r1 = detail::load4 (xr + b + j), i1 = detail::load4 (xi + b + j);
                auto r2 = detail::load4 (xr + 2 * b + j), i2 = detail::load4 (xi + 2 * b + j);
                auto r3 = detail::load4 (xr + 3 * b + j), i3 = detail::load4 (xi + 3 * b + j);

                if constexpr (rotated)
                {
                    detail::rotate<isInverse> (r1, i1, v.w1r, v.w1i);
                    detail::rotate<isInverse> (r2, i2, v.w2r, v.w2i);
                    detail::rotate<isInverse> (r3, i3, v.w3r, v.w3i);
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
                detail::rotate<isInverse> (r1, i1, w.w1r, w.w1i);
                detail::rotate<isInverse> (r2, i2, w.w2r, w.w2i);
                detail::rotate<isInverse> (r3, i3, w.w3r, w.w3i);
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

    /** One radix-4 level of size a and stride b, any b, for each of the rows (a distance of a b
        apart). The inputs in[(4p + q) b + j], q = 0 .. 3, are rotated by w^q with
        w = exp (-2 pi i p / a) (read at index q p A/a, tableStep = A/a) and combined by a four-point
        DFT whose result q goes to out[(p + q a/4) b + j]. Runs four j at a time when b is a multiple
        of 4; p = 0 needs no rotation. Each p's twiddles serve every row. */
    template <bool isInverse>
    void radix4Level (const float* inRe, const float* inIm, float* outRe, float* outIm,
                      std::size_t a, std::size_t b, std::size_t rows,
                      const float* twRe, const float* twIm, std::size_t tableStep) noexcept
    {
        const std::size_t quarter = a / 4;
        const std::size_t outStride = quarter * b;
        const std::size_t rowLength = a * b;

        for (std::size_t p = 0; p < quarter; ++p)
        {
            const std::size_t t1 = p * tableStep, t2 = 2 * t1, t3 = 3 * t1;
            const ColumnTwiddles<float> w { twRe[t1], twIm[t1], twRe[t2], twIm[t2], twRe[t3], twIm[t3] };
            const ColumnTwiddles<Float4> v { detail::splat4 (w.w1r), detail::splat4 (w.w1i), detail::splat4 (w.w2r),
                                             detail::splat4 (w.w2i), detail::splat4 (w.w3r), detail::splat4 (w.w3i) };

            for (std::size_t row = 0; row < rows; ++row)
            {
                const std::size_t in = row * rowLength + 4 * p * b;
                const std::size_t out = row * rowLength + p * b;

                if (p == 0)
                    radix4Column<isInverse, false> (inRe + in, inIm + in, outRe + out, outIm + out, b, outStride, v, w);
                else
                    radix4Column<isInverse, true> (inRe + in, inIm + in, outRe + out, outIm + out, b, outStride, v, w);
            }
        }
    }

    /** The last radix-4 level (size a = A, stride 1) for A >= 16, four p at a time and for each of
        the rows: the sixteen consecutive inputs of p .. p + 3 are loaded and transposed so that each
        register holds one q. */
    template <bool isInverse>
    void lastRadix4Level (const float* inRe, const float* inIm, float* outRe, float* outIm,
                          std::size_t a, std::size_t rows, const float* twRe, const float* twIm) noexcept
    {
        const std::size_t quarter = a / 4;

        for (std::size_t p = 0; p < quarter; p += 4)
        {
            const auto w1r = detail::load4 (twRe + p), w1i = detail::load4 (twIm + p);
            const auto w2r = detail::load4 (twRe + quarter + p), w2i = detail::load4 (twIm + quarter + p);
            const auto w3r = detail::load4 (twRe + 2 * quarter + p), w3i = detail::load4 (twIm + 2 * quarter + p);

            for (std::size_t row = 0; row < rows; ++row)
            {
                const float* xr = inRe + row * a + 4 * p;
                const float* xi = inIm + row * a + 4 * p;
                float* yr = outRe + row * a + p;
                float* yi = outIm + row * a + p;

                auto r0 = detail::load4 (xr), r1 = detail::load4 (xr + 4), r2 = detail::load4 (xr + 8), r3 = detail::load4 (xr + 12);
                auto i0 = detail::load4 (xi), i1 = detail::load4 (xi + 4), i2 = detail::load4 (xi + 8), i3 = detail::load4 (xi + 12);
                detail::transpose4 (r0, r1, r2, r3);
                detail::transpose4 (i0, i1, i2, i3);

                detail::rotate<isInverse> (r1, i1, w1r, w1i);
                detail::rotate<isInverse> (r2, i2, w2r, w2i);
                detail::rotate<isInverse> (r3, i3, w3r, w3i);
                detail::butterfly4<isInverse> (r0, i0, r1, i1, r2, i2, r3, i3);

                detail::store4 (yr, r0);
                detail::store4 (yi, i0);
                detail::store4 (yr + quarter, r1);
                detail::store4 (yi + quarter, i1);
                detail::store4 (yr + 2 * quarter, r2);
                detail::store4 (yi + 2 * quarter, i2);
                detail::store4 (yr + 3 * quarter, r3);
                detail::store4 (yi + 3 * quarter, i3);
            }
        }
    }

    const detail::Pow2Kernels baselineKernels { &radix2Level,
                                                { &radix4Level<false>, &radix4Level<true> },
                                                { &lastRadix4Level<false>, &lastRadix4Level<true> } };

    const detail::Pow2Kernels& kernelsFor (SimdPath path) noexcept
    {
#if VELMORA_AVX2_KERNELS
        if (resolveSimdPath (path) == SimdPath::avx2)
            return detail::avx2Pow2Kernels();
#else
        (void) path;
#endif
        return baselineKernels;
    }

} // namespace

void Pow2Fft::setSize (std::uint64_t newSize, std::uint64_t maxRows, SimdPath path)
{
    assert (newSize == 0 || (newSize & (newSize - 1)) == 0);

    kernels = &kernelsFor (path);
    size = newSize;
    rowCapacity = maxRows;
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

    scratchRe.assign (size * maxRows, 0.0f);
    scratchIm.assign (size * maxRows, 0.0f);
}

void Pow2Fft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    transform<false> (inRe, inIm, outRe, outIm, 1);
}

void Pow2Fft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    transform<true> (inRe, inIm, outRe, outIm, 1);
}

void Pow2Fft::forwardRows (const float* inRe, const float* inIm, float* outRe, float* outIm, std::uint64_t rows) noexcept
{
    transform<false> (inRe, inIm, outRe, outIm, rows);
}

void Pow2Fft::inverseRows (const float* inRe, const float* inIm, float* outRe, float* outIm, std::uint64_t rows) noexcept
{
    transform<true> (inRe, inIm, outRe, outIm, rows);
}

// The recursive definition (size a, stride b: transform a/4 at stride 4b into a temporary, then one
// radix-4 level into the output) unrolled into levels, innermost first. Level i has size
// a = first x 4^i and stride A/a, and writes the output when an even number of levels follow it,
// otherwise the scratch buffer, so that the last level always lands in the output. Each level
// runs over all rows before the next begins.
template <bool isInverse>
void Pow2Fft::transform (const float* inRe, const float* inIm, float* outRe, float* outIm, std::uint64_t rows) noexcept
{
    if (rows > rowCapacity)
        return;

    if (size <= 1)
    {
        for (std::uint64_t row = 0; size == 1 && row < rows; ++row)
        {
            outRe[row] = inRe[row];
            outIm[row] = inIm[row];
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
            kernels->radix2Level (srcRe, srcIm, dstRe, dstIm, b, rows);
        else if (b == 1 && a >= 16)
            kernels->lastRadix4Level[isInverse](srcRe, srcIm, dstRe, dstIm, a, rows, lastTwiddleRe.data(), lastTwiddleIm.data());
        else
            kernels->radix4Level[isInverse](srcRe, srcIm, dstRe, dstIm, a, b, rows, twiddleRe.data(), twiddleIm.data(), size / a);

        srcRe = dstRe;
        srcIm = dstIm;
    }
}

} // namespace velmora
