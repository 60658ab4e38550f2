// RealFft's steps around the complex transform on eight lanes with fused multiply-add (AVX2 +
// FMA): the same steps as in RealFft.cpp, eight values at a time, then one at a time.
// Compiled with -mavx2 -mfma: everything but avx2RealFftKernels has internal linkage (Avx2Lanes.h).

#include "engine/detail/Avx2Lanes.h"
#include "engine/fft/detail/FftKernelTables.h"
#include "engine/fft/detail/SpectrumSplit.h"

namespace velmora::detail
{
namespace
{

    // Pairs m = r + outer s and m + 1 are neighbours in time, so that one 128-bit access takes
    // element s of rows r and r + 1 together: eight of them, as four registers transposed within
    // their halves, are rows r and r + 1 at s .. s + 7. The rows go two by two that way where
    // there are two, one by one where not (outer is 1 or odd).

    inline void rotateAndStore (Float8 re, Float8 im, const float* wr, const float* wi, float* zr, float* zi) noexcept
    {
        rotate<false> (re, im, load8 (wr), load8 (wi));
        store8 (zr, re);
        store8 (zi, im);
    }

    // Handles one pair, real part at x[0] and imaginary part at x[1]. It goes through load1 and
    // store1 instead of plain floats to keep to internal linkage: a shared template instantiated
    // for float here could be the copy the linker keeps for baseline code too.
    inline void packElement (const float* x, const float* wr, const float* wi, float* zr, float* zi) noexcept
    {
        auto re = load1 (x), im = load1 (x + 1);
        rotate<false> (re, im, load1 (wr), load1 (wi));
        store1 (zr, re);
        store1 (zi, im);
    }

    // Serves the only row when outer is 1 and the last row when outer is odd; every other row goes
    // through packTwoRows.
    void packRow (const float* time, float* packedRe, float* packedIm, const float* twRe, const float* twIm,
                  std::size_t inner, std::size_t outer, std::size_t r) noexcept
    {
        const std::size_t stride = 2 * outer;
        const float* x = time + 2 * r;
        const std::size_t row = r * inner;
        std::size_t s = 0;

        for (; s + 8 <= inner; s += 8)
        {
            Float8 re, im;

            // A single row has its eight pairs side by side, sixteen floats in a run. Otherwise
            // the pairs lie stride floats apart, with other rows' samples between them.
            if (outer == 1)
                loadDeinterleaved8 (x + 2 * s, re, im);
            else
                loadPairs8 (x + stride * s, stride, re, im);

            rotateAndStore (re, im, twRe + row + s, twIm + row + s, packedRe + row + s, packedIm + row + s);
        }

        for (; s < inner; ++s)
            packElement (x + stride * s, twRe + row + s, twIm + row + s, packedRe + row + s, packedIm + row + s);
    }

    // Needs r + 1 < outer. Each access takes four floats, the pair of row r and the pair of row r
    // + 1; with r = outer - 2 the last one ends exactly at the final sample, while r = outer - 1
    // would read two floats past it.
    void packTwoRows (const float* time, float* packedRe, float* packedIm, const float* twRe, const float* twIm,
                      std::size_t inner, std::size_t outer, std::size_t r) noexcept
    {
        const std::size_t stride = 2 * outer;
        const float* x = time + 2 * r;
        const std::size_t row = r * inner, next = row + inner;
        std::size_t s = 0;

        for (; s + 8 <= inner; s += 8)
        {
            const float* p = x + stride * s;
            // Until the transpose the names do not fit the contents: re holds all four values of
            // element s in its lower half and of element s + 4 in its upper half. The halves are
            // four elements apart because the transpose never crosses them, so s .. s + 3 end up
            // below and s + 4 .. s + 7 above.
            auto re = loadHalves (p, p + 4 * stride), im = loadHalves (p + stride, p + 5 * stride);
            auto nextRe = loadHalves (p + 2 * stride, p + 6 * stride), nextIm = loadHalves (p + 3 * stride, p + 7 * stride);
            transposeHalves (re, im, nextRe, nextIm);
            // Only now does each register hold one component of one row, which the rotation needs,
            // as the two rows have different twiddles.
            rotateAndStore (re, im, twRe + row + s, twIm + row + s, packedRe + row + s, packedIm + row + s);
            rotateAndStore (nextRe, nextIm, twRe + next + s, twIm + next + s, packedRe + next + s, packedIm + next + s);
        }

        for (; s < inner; ++s)
        {
            packElement (x + stride * s, twRe + row + s, twIm + row + s, packedRe + row + s, packedIm + row + s);
            // Row r + 1 starts one pair later in time, hence the 2.
            packElement (x + stride * s + 2, twRe + next + s, twIm + next + s, packedRe + next + s, packedIm + next + s);
        }
    }

    void pack (const float* time, float* packedRe, float* packedIm, const float* twRe, const float* twIm,
               std::size_t inner, std::size_t outer) noexcept
    {
        std::size_t r = 0;

        // With outer = 5 this takes rows 0, 1 and 2, 3, and r = 4 is left for the loop below.
        for (; outer > 1 && r + 2 <= outer; r += 2)
            packTwoRows (time, packedRe, packedIm, twRe, twIm, inner, outer, r);

        for (; r < outer; ++r)
            packRow (time, packedRe, packedIm, twRe, twIm, inner, outer, r);
    }

    // Takes the packed values before the twiddles, the opposite of rotateAndStore. All four
    // pointers have the same type, so swapping them would compile and give the conjugate of the
    // right result.
    inline void rotateBack (Float8& re, Float8& im, const float* zr, const float* zi, const float* wr, const float* wi) noexcept
    {
        re = load8 (zr);
        im = load8 (zi);
        rotate<true> (re, im, load8 (wr), load8 (wi));
    }

    inline void unpackElement (const float* zr, const float* zi, const float* wr, const float* wi, float* y) noexcept
    {
        auto re = load1 (zr), im = load1 (zi);
        rotate<true> (re, im, load1 (wr), load1 (wi));
        store1 (y, re);
        store1 (y + 1, im);
    }

    // Mirrors packRow for the only or the odd last row. It writes just its own pairs, leaving the
    // floats between them to the other rows.
    void unpackRow (const float* packedRe, const float* packedIm, float* time, const float* twRe, const float* twIm,
                    std::size_t inner, std::size_t outer, std::size_t r) noexcept
    {
        const std::size_t stride = 2 * outer;
        float* y = time + 2 * r;
        const std::size_t row = r * inner;
        std::size_t s = 0;

        for (; s + 8 <= inner; s += 8)
        {
            Float8 re, im;
            rotateBack (re, im, packedRe + row + s, packedIm + row + s, twRe + row + s, twIm + row + s);

            if (outer == 1)
                storeInterleaved8 (y + 2 * s, re, im);
            else
                storePairs8 (y + stride * s, stride, re, im);
        }

        for (; s < inner; ++s)
            unpackElement (packedRe + row + s, packedIm + row + s, twRe + row + s, twIm + row + s, y + stride * s);
    }

    // Needs r + 1 < outer like packTwoRows, here because each 128-bit store writes a pair of both
    // rows.
    void unpackTwoRows (const float* packedRe, const float* packedIm, float* time, const float* twRe, const float* twIm,
                        std::size_t inner, std::size_t outer, std::size_t r) noexcept
    {
        const std::size_t stride = 2 * outer;
        float* y = time + 2 * r;
        const std::size_t row = r * inner, next = row + inner;
        std::size_t s = 0;

        for (; s + 8 <= inner; s += 8)
        {
            Float8 re, im, nextRe, nextIm;
            rotateBack (re, im, packedRe + row + s, packedIm + row + s, twRe + row + s, twIm + row + s);
            rotateBack (nextRe, nextIm, packedRe + next + s, packedIm + next + s, twRe + next + s, twIm + next + s);
            // Has to follow both rotations, since afterwards each register mixes the two rows. A
            // transpose is its own inverse, so the call that sorted the values in packTwoRows also
            // puts them back in time order.
            transposeHalves (re, im, nextRe, nextIm);
            // The lower half is element s and the upper half element s + 4, each as re, im of row
            // r followed by re, im of row r + 1.
            storeHalves (y + stride * s, y + stride * (s + 4), re);
            storeHalves (y + stride * (s + 1), y + stride * (s + 5), im);
            storeHalves (y + stride * (s + 2), y + stride * (s + 6), nextRe);
            storeHalves (y + stride * (s + 3), y + stride * (s + 7), nextIm);
        }

        for (; s < inner; ++s)
        {
            unpackElement (packedRe + row + s, packedIm + row + s, twRe + row + s, twIm + row + s, y + stride * s);
            unpackElement (packedRe + next + s, packedIm + next + s, twRe + next + s, twIm + next + s, y + stride * s + 2);
        }
    }

    void unpack (const float* packedRe, const float* packedIm, float* time, const float* twRe, const float* twIm,
                 std::size_t inner, std::size_t outer) noexcept
    {
        std::size_t r = 0;

        for (; outer > 1 && r + 2 <= outer; r += 2)
            unpackTwoRows (packedRe, packedIm, time, twRe, twIm, inner, outer, r);

        // Picks up at the row where the paired loop stopped; an even outer leaves nothing to do
        // here.
        for (; r < outer; ++r)
            unpackRow (packedRe, packedIm, time, twRe, twIm, inner, outer, r);
    }

    // As in RealFft.cpp: k runs over 0 .. M/2 and produces bins k and M-1-k together; the vector
    // loop takes k .. k+7 and the mirrored block M-8-k .. M-1-k, reversed.
    void split (const float* zr, const float* zi, float* spectrum, const float* wr, const float* wi, std::size_t bins) noexcept
    {
        // As in the baseline version, bins must be at least 1 for this not to wrap.
        const std::size_t last = bins - 1;
        const std::size_t pairs = bins / 2 + 1;
        std::size_t k = 0;

        // Entered from bins = 14 upwards, where pairs reaches 8; smaller sizes run wholly in the
        // scalar loop. With bins = 16 one pass covers 0 .. 7 and 8 .. 15, and k = 8 remains, which
        // writes bins 8 and 7 again.
        for (; k + 8 <= pairs && k + 8 <= bins; k += 8)
        {
            const std::size_t mirror = last - k - 7;
            Float8 xr, xi, yr, yi;
            // Reversing the mirrored block puts element M-1-k-j in lane j, opposite element k + j,
            // as the pairing requires.
            splitPair (load8 (zr + k), load8 (zi + k), reverse8 (load8 (zr + mirror)), reverse8 (load8 (zi + mirror)),
                       load8 (wr + k), load8 (wi + k), xr, xi, yr, yi);
            storeInterleaved8 (spectrum + 2 * k, xr, xi);
            // The parts are reversed before they are interleaved; reversing the interleaved floats
            // would also swap each re with its im.
            storeInterleaved8 (spectrum + 2 * mirror, reverse8 (yr), reverse8 (yi));
        }

        for (; k < pairs; ++k)
        {
            const std::size_t mirror = last - k;
            Float1 xr, xi, yr, yi;
            splitPair (load1 (zr + k), load1 (zi + k), load1 (zr + mirror), load1 (zi + mirror),
                       load1 (wr + k), load1 (wi + k), xr, xi, yr, yi);
            store1 (spectrum + 2 * k, xr);
            store1 (spectrum + 2 * k + 1, xi);
            store1 (spectrum + 2 * mirror, yr);
            store1 (spectrum + 2 * mirror + 1, yi);
        }
    }

    // The inverse walk of split, giving twice the half-size spectrum. Input and output are
    // separate arrays, so where the two blocks overlap near the middle no load sees a value
    // already replaced.
    void merge (const float* spectrum, float* yr, float* yi, const float* wr, const float* wi, std::size_t bins) noexcept
    {
        const std::size_t last = bins - 1;
        const std::size_t pairs = bins / 2 + 1;
        std::size_t k = 0;

        for (; k + 8 <= pairs && k + 8 <= bins; k += 8)
        {
            const std::size_t mirror = last - k - 7;
            Float8 xr, xi, cr, ci, ar, ai, br, bi;
            loadDeinterleaved8 (spectrum + 2 * k, xr, xi);
            loadDeinterleaved8 (spectrum + 2 * mirror, cr, ci);
            // Only the mirrored bins need turning round; the twiddles are indexed by k alone,
            // which is why the table stops at the middle.
            mergePair (xr, xi, reverse8 (cr), reverse8 (ci), load8 (wr + k), load8 (wi + k), ar, ai, br, bi);
            store8 (yr + k, ar);
            store8 (yi + k, ai);
            store8 (yr + mirror, reverse8 (br));
            store8 (yi + mirror, reverse8 (bi));
        }

        for (; k < pairs; ++k)
        {
            const std::size_t mirror = last - k;
            Float1 ar, ai, br, bi;
            mergePair (load1 (spectrum + 2 * k), load1 (spectrum + 2 * k + 1), load1 (spectrum + 2 * mirror),
                       load1 (spectrum + 2 * mirror + 1), load1 (wr + k), load1 (wi + k), ar, ai, br, bi);
            store1 (yr + k, ar);
            store1 (yi + k, ai);
            store1 (yr + mirror, br);
            store1 (yi + mirror, bi);
        }
    }

    // Being constexpr, the table is filled at compile time, so no code from these AVX2 sources has
    // to run at program start to set it up.
    constexpr RealFftKernels kernels { &pack, &unpack, &split, &merge };

} // namespace

// This function is itself compiled with the AVX2 flags, so the path has to be resolved before it
// is called, as kernelsFor in RealFft.cpp does. The reference stays valid for the whole run of the
// program.
const RealFftKernels& avx2RealFftKernels() noexcept
{
    return kernels;
}

} // namespace velmora::detail
