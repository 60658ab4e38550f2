// Pow2Fft's levels on eight lanes with fused multiply-add (AVX2 + FMA). The same levels as the
// baseline ones in Pow2Fft.cpp, in the same order, with eight columns at a time where the stride
// allows, two neighbouring p at a time where the stride is 4, and the last level eight p at a time.
// Compiled with -mavx2 -mfma: everything but avx2Pow2Kernels has internal linkage (Avx2Lanes.h).

#include "engine/detail/Avx2Lanes.h"
#include "engine/fft/detail/FftKernelTables.h"
#include "engine/fft/detail/FftKernels.h"

namespace velmora::detail
{
namespace
{

    /** w, w^2 and w^3 of one radix-4 column, in lane type T. */
    template <typename T>
    struct Twiddles
    {
        T w1r, w1i, w2r, w2i, w3r, w3i;
    };

    /** x_q = (xr, xi)[q inStride] (as loaded by load) rotated by w^q unless rotated is false, a
        four-point DFT, result q to (yr, yi)[q outStride]. */
    template <bool isInverse, bool rotated, typename T, typename Load>
    inline void radix4 (const float* xr, const float* xi, std::size_t inStride, float* yr, float* yi, std::size_t outStride,
                        const Twiddles<T>& w, Load load) noexcept
    {
        T r0 = load (xr), i0 = load (xi);
        T r1 = load (xr + inStride), i1 = load (xi + inStride);
        T r2 = load (xr + 2 * inStride), i2 = load (xi + 2 * inStride);
        T r3 = load (xr + 3 * inStride), i3 = load (xi + 3 * inStride);

        if constexpr (rotated)
        {
            rotate<isInverse> (r1, i1, w.w1r, w.w1i);
            rotate<isInverse> (r2, i2, w.w2r, w.w2i);
            rotate<isInverse> (r3, i3, w.w3r, w.w3i);
        }

        butterfly4<isInverse> (r0, i0, r1, i1, r2, i2, r3, i3);
        storeLanes (yr, r0);
        storeLanes (yi, i0);
        storeLanes (yr + outStride, r1);
        storeLanes (yi + outStride, i1);
        storeLanes (yr + 2 * outStride, r2);
        storeLanes (yi + 2 * outStride, i2);
        storeLanes (yr + 3 * outStride, r3);
        storeLanes (yi + 3 * outStride, i3);
    }

    template <typename T>
    Twiddles<T> twiddlesAt (const float* twRe, const float* twIm, std::size_t t1) noexcept
    {
        Twiddles<T> w;
        splatLanes (twRe[t1], w.w1r);
        splatLanes (twIm[t1], w.w1i);
        splatLanes (twRe[2 * t1], w.w2r);
        splatLanes (twIm[2 * t1], w.w2i);
        splatLanes (twRe[3 * t1], w.w3r);
        splatLanes (twIm[3 * t1], w.w3i);
        return w;
    }

    void radix2Level (const float* inRe, const float* inIm, float* outRe, float* outIm, std::size_t b, std::size_t rows) noexcept
    {
        for (std::size_t row = 0; row < rows; ++row, inRe += 2 * b, inIm += 2 * b, outRe += 2 * b, outIm += 2 * b)
        {
            std::size_t j = 0;

            for (; j + 8 <= b; j += 8)
            {
                const auto r0 = load8 (inRe + j), i0 = load8 (inIm + j);
                const auto r1 = load8 (inRe + b + j), i1 = load8 (inIm + b + j);
                store8 (outRe + j, r0 + r1);
                store8 (outIm + j, i0 + i1);
                store8 (outRe + b + j, r0 - r1);
                store8 (outIm + b + j, i0 - i1);
            }

            for (; j < b; ++j)
            {
                const auto r0 = load1 (inRe + j), i0 = load1 (inIm + j);
                const auto r1 = load1 (inRe + b + j), i1 = load1 (inIm + b + j);
                store1 (outRe + j, r0 + r1);
                store1 (outIm + j, i0 + i1);
                store1 (outRe + b + j, r0 - r1);
                store1 (outIm + b + j, i0 - i1);
            }
        }
    }

    /** Column p of a level, all rows, for lane type T over j (8 at a time or 1 at a time). */
    template <bool isInverse, typename T, std::size_t lanes>
    void radix4Columns (const float* inRe, const float* inIm, float* outRe, float* outIm, std::size_t p, std::size_t b,
                        std::size_t rows, std::size_t rowLength, std::size_t outStride, const Twiddles<T>& w) noexcept
    {
        const auto load = [] (const float* x) { T v; loadLanes (x, v); return v; };

        for (std::size_t row = 0; row < rows; ++row)
        {
            const std::size_t in = row * rowLength + 4 * p * b;
            const std::size_t out = row * rowLength + p * b;

            for (std::size_t j = 0; j < b; j += lanes)
            {
                if (p == 0)
                    radix4<isInverse, false> (inRe + in + j, inIm + in + j, b, outRe + out + j, outIm + out + j, outStride, w, load);
                else
                    radix4<isInverse, true> (inRe + in + j, inIm + in + j, b, outRe + out + j, outIm + out + j, outStride, w, load);
            }
        }
    }

    /** A radix-4 level of size a and stride b (see Pow2Fft.cpp). Strides of 8 and more run eight
        j at a time; stride 4 runs columns p and p + 1 together, the four j of p in the low half
        and those of p + 1 (their inputs 4b later, their outputs b later) in the high half. */
    template <bool isInverse>
    void radix4Level (const float* inRe, const float* inIm, float* outRe, float* outIm,
                      std::size_t a, std::size_t b, std::size_t rows,
                      const float* twRe, const float* twIm, std::size_t tableStep) noexcept
    {
        const std::size_t quarter = a / 4;
        const std::size_t outStride = quarter * b;
        const std::size_t rowLength = a * b;
        std::size_t p = 0;

        if (b % 8 == 0)
        {
            for (; p < quarter; ++p)
                radix4Columns<isInverse, Float8, 8> (inRe, inIm, outRe, outIm, p, b, rows, rowLength, outStride,
                                                     twiddlesAt<Float8> (twRe, twIm, p * tableStep));
            return;
        }

        if (b == 4)
        {
            const auto load = [] (const float* x) { return loadHalves (x, x + 16); };

            for (; p + 2 <= quarter; p += 2)
            {
                const std::size_t t1 = p * tableStep, u1 = t1 + tableStep;
                const Twiddles<Float8> w { splatHalves (twRe[t1], twRe[u1]), splatHalves (twIm[t1], twIm[u1]),
                                           splatHalves (twRe[2 * t1], twRe[2 * u1]), splatHalves (twIm[2 * t1], twIm[2 * u1]),
                                           splatHalves (twRe[3 * t1], twRe[3 * u1]), splatHalves (twIm[3 * t1], twIm[3 * u1]) };

                for (std::size_t row = 0; row < rows; ++row)
                {
                    const std::size_t in = row * rowLength + 16 * p;
                    const std::size_t out = row * rowLength + 4 * p;
                    radix4<isInverse, true> (inRe + in, inIm + in, 4, outRe + out, outIm + out, outStride, w, load);
                }
            }
        }

        for (; p < quarter; ++p)
            radix4Columns<isInverse, Float1, 1> (inRe, inIm, outRe, outIm, p, b, rows, rowLength, outStride,
                                                 twiddlesAt<Float1> (twRe, twIm, p * tableStep));
    }

    /** The last radix-4 level (size a, stride 1), eight p at a time for a >= 32: the 32 inputs
        of p .. p + 7 are loaded as four registers of p, p + 4 | p + 1, p + 5 | ... and transposed
        within the halves, so that register q holds input q of p .. p + 7 in order. */
    template <bool isInverse>
    void lastRadix4Level (const float* inRe, const float* inIm, float* outRe, float* outIm,
                          std::size_t a, std::size_t rows, const float* twRe, const float* twIm) noexcept
    {
        const std::size_t quarter = a / 4;
        std::size_t p = 0;

        for (; p + 8 <= quarter; p += 8)
        {
            const Twiddles<Float8> w { load8 (twRe + p), load8 (twIm + p),
                                       load8 (twRe + quarter + p), load8 (twIm + quarter + p),
                                       load8 (twRe + 2 * quarter + p), load8 (twIm + 2 * quarter + p) };

            for (std::size_t row = 0; row < rows; ++row)
            {
                const float* xr = inRe + row * a + 4 * p;
                const float* xi = inIm + row * a + 4 * p;
                float* yr = outRe + row * a + p;
                float* yi = outIm + row * a + p;

                auto r0 = loadHalves (xr, xr + 16), r1 = loadHalves (xr + 4, xr + 20);
                auto r2 = loadHalves (xr + 8, xr + 24), r3 = loadHalves (xr + 12, xr + 28);
                auto i0 = loadHalves (xi, xi + 16), i1 = loadHalves (xi + 4, xi + 20);
                auto i2 = loadHalves (xi + 8, xi + 24), i3 = loadHalves (xi + 12, xi + 28);
                transposeHalves (r0, r1, r2, r3);
                transposeHalves (i0, i1, i2, i3);

                rotate<isInverse> (r1, i1, w.w1r, w.w1i);
                rotate<isInverse> (r2, i2, w.w2r, w.w2i);
                rotate<isInverse> (r3, i3, w.w3r, w.w3i);
                butterfly4<isInverse> (r0, i0, r1, i1, r2, i2, r3, i3);

                store8 (yr, r0);
                store8 (yi, i0);
                store8 (yr + quarter, r1);
                store8 (yi + quarter, i1);
                store8 (yr + 2 * quarter, r2);
                store8 (yi + 2 * quarter, i2);
                store8 (yr + 3 * quarter, r3);
                store8 (yi + 3 * quarter, i3);
            }
        }

        // What is left (a = 16): one p at a time, input q of p at 4p + q.
        const auto load = [] (const float* x) { return load1 (x); };

        for (; p < quarter; ++p)
        {
            Twiddles<Float1> w { load1 (twRe + p), load1 (twIm + p), load1 (twRe + quarter + p),
                                 load1 (twIm + quarter + p), load1 (twRe + 2 * quarter + p), load1 (twIm + 2 * quarter + p) };

            for (std::size_t row = 0; row < rows; ++row)
                radix4<isInverse, true> (inRe + row * a + 4 * p, inIm + row * a + 4 * p, 1,
                                         outRe + row * a + p, outIm + row * a + p, quarter, w, load);
        }
    }

    constexpr Pow2Kernels kernels { &radix2Level,
                                    { &radix4Level<false>, &radix4Level<true> },
                                    { &lastRadix4Level<false>, &lastRadix4Level<true> } };

} // namespace

const Pow2Kernels& avx2Pow2Kernels() noexcept
{
    return kernels;
}

} // namespace velmora::detail
