/*
 * Computes the half-bin-shifted transform of N real samples through a complex one of N/2 values.
 * setSize comes first: it picks a table of four kernels, sizes the complex transform and fills the
 * two twiddle tables to fit it. A forward run goes pack, complex transform, split; an inverse run
 * goes merge, complex transform, unpack. Both hand their results along in the same work arrays.
 * The pack rotation supplies the shift, since exp (-2 pi i m / N) is half a bin of a transform of
 * size N/2.
 */
#include "engine/fft/RealFft.h"

#include "engine/fft/detail/FftKernelTables.h"
#include "engine/fft/detail/SpectrumSplit.h"

#include <cassert>
#include <numbers>

namespace velmora
{

using detail::Float4;

namespace
{

    // Sample pair m = r + outer s (time[2m], time[2m + 1]) becomes element s of row r, rotated by
    // exp (-2 pi i m / N): the complex transform takes its input in that row layout.
    void pack (const float* time, float* packedRe, float* packedIm, const float* twRe, const float* twIm,
               std::size_t inner, std::size_t outer) noexcept
    {
        // Neighbours in a row are outer pairs apart in time. With inner = 4 and outer = 3, element
        // s = 2 of row 1 is pair m = 1 + 3 * 2 = 7: x is time + 2, so x[6 * 2] is time[14].
        const std::size_t stride = 2 * outer;

        for (std::size_t r = 0; r < outer; ++r)
        {
            const float* x = time + 2 * r;
            const float* wr = twRe + r * inner;
            const float* wi = twIm + r * inner;
            float* zr = packedRe + r * inner;
            float* zi = packedIm + r * inner;
            std::size_t s = 0;

            for (; s + 4 <= inner; s += 4)
            {
                Float4 re, im;

                // With a single row the four pairs are contiguous and load as eight floats in one
                // piece; with more rows they lie stride floats apart.
                if (outer == 1)
                    detail::loadDeinterleaved (x + 2 * s, re, im);
                else
                    detail::loadPairs (x + stride * s, stride, re, im);

                detail::rotate<false> (re, im, detail::load4 (wr + s), detail::load4 (wi + s));
                detail::store4 (zr + s, re);
                detail::store4 (zi + s, im);
            }

            for (; s < inner; ++s)
            {
                float re = x[stride * s], im = x[stride * s + 1];
                // At m = N/4 the twiddle is -i, so the pair (a, b), read as a + ib, becomes b -
                // ia.
                detail::rotate<false> (re, im, wr[s], wi[s]);
                zr[s] = re;
                zi[s] = im;
            }
        }
    }

    // The reverse of pack: element s of row r, rotated back, gives time[2m] and time[2m + 1].
    void unpack (const float* packedRe, const float* packedIm, float* time, const float* twRe, const float* twIm,
                 std::size_t inner, std::size_t outer) noexcept
    {
        const std::size_t stride = 2 * outer;

        for (std::size_t r = 0; r < outer; ++r)
        {
            float* y = time + 2 * r;
            const float* wr = twRe + r * inner;
            const float* wi = twIm + r * inner;
            const float* zr = packedRe + r * inner;
            const float* zi = packedIm + r * inner;
            std::size_t s = 0;

            for (; s + 4 <= inner; s += 4)
            {
                auto re = detail::load4 (zr + s), im = detail::load4 (zi + s);
                // The twiddles have magnitude 1, so turning by the conjugate undoes pack's
                // rotation and one table serves both directions.
                detail::rotate<true> (re, im, detail::load4 (wr + s), detail::load4 (wi + s));

                if (outer == 1)
                    detail::storeInterleaved (y + 2 * s, re, im);
                else
                    detail::storePairs (y + stride * s, stride, re, im);
            }

            for (; s < inner; ++s)
            {
                float re = zr[s], im = zi[s];
                detail::rotate<true> (re, im, wr[s], wi[s]);
                y[stride * s] = re;
                y[stride * s + 1] = im;
            }
        }
    }

    // k runs over 0 .. M/2 and produces bins k and M-1-k together (the middle pair twice, with equal
    // values). The vector loop takes k .. k+3 and the mirrored block M-4-k .. M-1-k, reversed.
    void split (const float* zr, const float* zi, float* spectrum, const float* wr, const float* wi, std::size_t bins) noexcept
    {
        // Needs bins >= 1, or last would wrap round; the step functions return early on an empty
        // plan.
        const std::size_t last = bins - 1;
        const std::size_t pairs = bins / 2 + 1;
        std::size_t k = 0;

        // Entered from bins = 6 upwards. There pairs is 4 and mirror is 2, so the blocks 0 .. 3
        // and 2 .. 5 overlap; that is harmless because the input is a separate array. With bins =
        // 8 the blocks are 0 .. 3 and 4 .. 7, and k = 4 is left to the scalar loop.
        for (; k + 4 <= pairs && k + 4 <= bins; k += 4)
        {
            const std::size_t mirror = last - k - 3;
            Float4 xr, xi, yr, yi;
            detail::splitPair (detail::load4 (zr + k), detail::load4 (zi + k),
                               detail::reverse4 (detail::load4 (zr + mirror)), detail::reverse4 (detail::load4 (zi + mirror)),
                               detail::load4 (wr + k), detail::load4 (wi + k), xr, xi, yr, yi);
            detail::storeInterleaved (spectrum + 2 * k, xr, xi);
            detail::storeInterleaved (spectrum + 2 * mirror, detail::reverse4 (yr), detail::reverse4 (yi));
        }

        for (; k < pairs; ++k)
        {
            const std::size_t mirror = last - k;
            float xr, xi, yr, yi;
            // With w the split twiddle, 2 X[k] = (Z[k] + conj Z[M-1-k]) + w (Z[k] - conj
            // Z[M-1-k]). The sum isolates the even samples and the difference the odd ones;
            // X[M-1-k] needs the same two terms, which is why bins are made in pairs.
            detail::splitPair (zr[k], zi[k], zr[mirror], zi[mirror], wr[k], wi[k], xr, xi, yr, yi);
            spectrum[2 * k] = xr;
            spectrum[2 * k + 1] = xi;
            spectrum[2 * mirror] = yr;
            spectrum[2 * mirror + 1] = yi;
        }
    }

    // Solves split's equations for Z, without the halving: 2 Z[k] = (X[k] + conj X[M-1-k]) + conj
    // (w) (X[k] - conj X[M-1-k]). The walk over k and its mirror is the same as in split, and so
    // is the need for bins >= 1.
    void merge (const float* spectrum, float* yr, float* yi, const float* wr, const float* wi, std::size_t bins) noexcept
    {
        const std::size_t last = bins - 1;
        const std::size_t pairs = bins / 2 + 1;
        std::size_t k = 0;

        for (; k + 4 <= pairs && k + 4 <= bins; k += 4)
        {
            const std::size_t mirror = last - k - 3;
            Float4 xr, xi, cr, ci, ar, ai, br, bi;
            detail::loadDeinterleaved (spectrum + 2 * k, xr, xi);
            detail::loadDeinterleaved (spectrum + 2 * mirror, cr, ci);
            detail::mergePair (xr, xi, detail::reverse4 (cr), detail::reverse4 (ci),
                               detail::load4 (wr + k), detail::load4 (wi + k), ar, ai, br, bi);
            detail::store4 (yr + k, ar);
            detail::store4 (yi + k, ai);
            // The mirrored results come out in descending order and are reversed to lie ascending
            // in memory.
            detail::store4 (yr + mirror, detail::reverse4 (br));
            detail::store4 (yi + mirror, detail::reverse4 (bi));
        }

        for (; k < pairs; ++k)
        {
            const std::size_t mirror = last - k;
            float ar, ai, br, bi;
            detail::mergePair (spectrum[2 * k], spectrum[2 * k + 1], spectrum[2 * mirror], spectrum[2 * mirror + 1],
                               wr[k], wi[k], ar, ai, br, bi);
            yr[k] = ar;
            yi[k] = ai;
            yr[mirror] = br;
            yi[mirror] = bi;
        }
    }

    // The order follows the members of RealFftKernels. No two of the four function types are
    // alike, so a swapped pair does not compile.
    const detail::RealFftKernels baselineKernels { &pack, &unpack, &split, &merge };

    const detail::RealFftKernels& kernelsFor (SimdPath path) noexcept
    {
#if VELMORA_AVX2_KERNELS
        // The path is resolved before the AVX2 table is touched; whatever does not resolve to avx2
        // gets the baseline table. Both tables are static, so setSize can keep a pointer.
        if (resolveSimdPath (path) == SimdPath::avx2)
            return detail::avx2RealFftKernels();
#else
        (void) path;
#endif
        return baselineKernels;
    }

} // namespace

void RealFft::setSize (std::uint64_t fftSize, SimdPath path)
{
    // Checked only where assertions are enabled. An odd size would round bins down and leave the
    // last sample unread.
    assert (fftSize % 2 == 0);

    kernels = &kernelsFor (path);
    size = fftSize;
    bins = fftSize / 2;
    // Has to precede the reads of the inner and outer sizes below, which describe how this plan
    // arranges its bins in rows.
    complexFft.setSize (bins, path);

    packedRe.assign (bins, 0.0f);
    packedIm.assign (bins, 0.0f);
    halfSpectrumRe.assign (bins, 0.0f);
    halfSpectrumIm.assign (bins, 0.0f);

    // Stored in the complex transform's row layout, the order in which pack and unpack visit them.
    const auto n = static_cast<double> (size);
    const std::size_t inner = complexFft.getInnerSize();
    const std::size_t outer = complexFft.getOuterSize();
    packTwiddleRe.assign (bins, 0.0f);
    packTwiddleIm.assign (bins, 0.0f);

    for (std::size_t r = 0; r < outer; ++r)
    {
        for (std::size_t s = 0; s < inner; ++s)
        {
            // With N = 24, inner = 4 and outer = 3, row 2 and s = 1 give m = 5, an angle of -75
            // degrees, stored at index 9.
            const auto m = static_cast<double> (r + outer * s);
            const auto w = detail::tableRoot (-2.0 * std::numbers::pi * m / n);
            packTwiddleRe[r * inner + s] = w.real();
            packTwiddleIm[r * inner + s] = w.imag();
        }
    }

    // One entry for each k that split and merge visit, bins / 2 + 1: N = 20 has 10 bins and needs
    // k = 0 .. 5. Size 0 needs its own case, or one entry would be computed with a division by
    // zero.
    const std::size_t splitCount = size == 0 ? 0 : size / 4 + 1;
    splitTwiddleRe.assign (splitCount, 0.0f);
    splitTwiddleIm.assign (splitCount, 0.0f);

    for (std::size_t k = 0; k < splitCount; ++k)
    {
        // The first term turns the odd samples' part by their delay of one sample; the extra
        // quarter turn cancels the factor i they carry from being packed as imaginary parts. For N
        // = 8 and k = 0 the angle is -(22.5 + 90) degrees.
        const auto angle = -(2.0 * std::numbers::pi * (static_cast<double> (k) + 0.5) / n + 0.5 * std::numbers::pi);
        const auto w = detail::tableRoot (angle);
        splitTwiddleRe[k] = w.real();
        splitTwiddleIm[k] = w.imag();
    }
}

// forward and inverse loop up to this count, so it has to match the step numbers handled in
// forwardStep and inverseStep.
int RealFft::stepCount() const noexcept
{
    return size == 0 ? 0 : 3;
}

void RealFft::forward (const float* time, float* spectrum) noexcept
{
    for (int step = 0; step < stepCount(); ++step)
        forwardStep (step, time, spectrum);
}

void RealFft::inverse (const float* spectrum, float* time) noexcept
{
    for (int step = 0; step < stepCount(); ++step)
        inverseStep (step, spectrum, time);
}

// time is read only in step 0 and spectrum written only in step 2; between them the data lives in
// the work arrays. inverseStep uses the same arrays, so the steps of two transforms must not be
// interleaved on one object.
void RealFft::forwardStep (int step, const float* time, float* spectrum) noexcept
{
    // On an object that was never sized, kernels is still null.
    if (size == 0)
        return;

    const std::size_t inner = complexFft.getInnerSize();
    const std::size_t outer = complexFft.getOuterSize();

    if (step == 0)
        kernels->pack (time, packedRe.data(), packedIm.data(), packTwiddleRe.data(), packTwiddleIm.data(), inner, outer);
    else if (step == 1)
        complexFft.forwardFromRows (packedRe.data(), packedIm.data(), halfSpectrumRe.data(), halfSpectrumIm.data());
    else if (step == 2)
        kernels->split (halfSpectrumRe.data(), halfSpectrumIm.data(), spectrum, splitTwiddleRe.data(), splitTwiddleIm.data(), bins);
}

// Runs the chain backwards through the same arrays. merge contributes a factor of 2 and the
// unscaled complex transform N/2, which together make the N of the round trip: 2 * 4 = 8 for N =
// 8.
void RealFft::inverseStep (int step, const float* spectrum, float* time) noexcept
{
    if (size == 0)
        return;

    const std::size_t inner = complexFft.getInnerSize();
    const std::size_t outer = complexFft.getOuterSize();

    if (step == 0)
        kernels->merge (spectrum, halfSpectrumRe.data(), halfSpectrumIm.data(), splitTwiddleRe.data(), splitTwiddleIm.data(), bins);
    else if (step == 1)
        complexFft.inverseToRows (halfSpectrumRe.data(), halfSpectrumIm.data(), packedRe.data(), packedIm.data());
    else if (step == 2)
        kernels->unpack (packedRe.data(), packedIm.data(), time, packTwiddleRe.data(), packTwiddleIm.data(), inner, outer);
}

} // namespace velmora
