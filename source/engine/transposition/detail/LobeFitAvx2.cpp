// The lobe fit's kernels on AVX2 + FMA: the lobes read from the window's table four bins at a
// time; the sums over bins on four double lanes with fused multiply-add, four bins at a time, then
// the lanes added; the triangular solves for four spectra at once, one spectrum per lane.
// Compiled with -mavx2 -mfma: everything but avx2LobeFitKernels has internal linkage.

#if ! defined(__AVX2__) || ! defined(__FMA__)
 #error "LobeFitAvx2.cpp belongs to the translation units compiled with -mavx2 -mfma"
#endif

#include "engine/transposition/detail/LobeFitKernels.h"

#include <immintrin.h>

namespace velmora::detail
{
namespace
{

    inline int smaller (int a, int b) noexcept { return a < b ? a : b; }

    /** Four complex values, interleaved floats, as their real and imaginary parts in double. */
    inline void split4 (__m256 values, __m256d& re, __m256d& im) noexcept
    {
        const auto split = _mm256_permutevar8x32_ps (values, _mm256_setr_epi32 (0, 2, 4, 6, 1, 3, 5, 7));
        re = _mm256_cvtps_pd (_mm256_castps256_ps128 (split));
        im = _mm256_cvtps_pd (_mm256_extractf128_ps (split, 1));
    }

    /** Four complex values from p, split as split4 gives them. */
    inline void load4 (const ComplexFloat* p, __m256d& re, __m256d& im) noexcept
    {
        split4 (_mm256_loadu_ps (&p->re), re, im);
    }

    /** The same for the first count values (below four) alone, which are all it reads; zeros for
        the rest. */
    inline void load4 (const ComplexFloat* p, int count, __m256d& re, __m256d& im) noexcept
    {
        const auto mask = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (2 * count), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
        split4 (_mm256_maskload_ps (&p->re, mask), re, im);
    }

    inline double addLanes (__m256d x) noexcept
    {
        const auto pairs = _mm_add_pd (_mm256_castpd256_pd128 (x), _mm256_extractf128_pd (x, 1));
        return _mm_cvtsd_f64 (_mm_add_sd (pairs, _mm_unpackhi_pd (pairs, pairs)));
    }

    /** A lobe in double, split into real and imaginary parts, zeros past its end. */
    struct Lobe
    {
        alignas (32) double re[maxLobeBins];
        alignas (32) double im[maxLobeBins];
        int length = 0;

        void take (const ComplexFloat* lobe, int count) noexcept
        {
            length = count;

            for (int i = 0; i < maxLobeBins; i += 4)
            {
                __m256d r = _mm256_setzero_pd(), m = _mm256_setzero_pd();

                if (i < count)
                    load4 (lobe + i, smaller (4, count - i), r, m);

                _mm256_store_pd (re + i, r);
                _mm256_store_pd (im + i, m);
            }
        }
    };

    /** The sum over the lobe's bins of conj (lobe) times x; x is read up to three values past the
        lobe's end where complete says it holds them, and no further than its end otherwise. */
    inline ComplexDouble project (const Lobe& lobe, const ComplexFloat* x, bool complete) noexcept
    {
        auto re = _mm256_setzero_pd(), im = _mm256_setzero_pd();

        for (int i = 0; i < lobe.length; i += 4)
        {
            __m256d xr, xi;

            if (complete || i + 4 <= lobe.length)
                load4 (x + i, xr, xi);
            else
                load4 (x + i, lobe.length - i, xr, xi);

            const auto lr = _mm256_load_pd (lobe.re + i), li = _mm256_load_pd (lobe.im + i);
            re = _mm256_fmadd_pd (lr, xr, _mm256_fmadd_pd (li, xi, re));
            im = _mm256_fmadd_pd (lr, xi, _mm256_fnmadd_pd (li, xr, im));
        }

        return { addLanes (re), addLanes (im) };
    }

    void shapes (const ComplexFloat* table, std::size_t points, double position, int first, int last, ComplexFloat* lobe) noexcept
    {
        // Four bins at a time, each step as lobeTableValue takes it: the distance and the table
        // index in double, the two neighbouring points (a complex float each, read as one double)
        // and their blend in float.
        const auto limit = _mm256_set1_pd ((double) (points - 1));
        const auto pairs = _mm256_setr_epi32 (0, 0, 1, 1, 2, 2, 3, 3);
        const auto every = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
        const auto* points64 = reinterpret_cast<const double*> (table);

        for (int b = first; b < last; b += 4)
        {
            const auto count = smaller (4, last - b);
            const auto bins = _mm256_setr_pd ((double) b, (double) (b + 1), (double) (b + 2), (double) (b + 3));
            const auto x = _mm256_mul_pd (_mm256_add_pd (_mm256_sub_pd (bins, _mm256_set1_pd (position)), _mm256_set1_pd ((double) lobeTableReach)),
                                          _mm256_set1_pd ((double) lobeTableSteps));
            const auto inside = _mm256_and_pd (_mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd (x, limit, _CMP_LT_OQ));
            const auto at = _mm256_and_pd (x, inside); // 0 outside the table, which reads its first point
            const auto index = _mm256_cvttpd_epi32 (at);
            const auto t = _mm256_cvtpd_ps (_mm256_sub_pd (at, _mm256_cvtepi32_pd (index)));
            const auto below = _mm256_castpd_ps (_mm256_mask_i32gather_pd (_mm256_setzero_pd(), points64, index, every, 8));
            const auto above = _mm256_castpd_ps (_mm256_mask_i32gather_pd (_mm256_setzero_pd(), points64, _mm_add_epi32 (index, _mm_set1_epi32 (1)), every, 8));
            auto step = _mm256_mul_ps (_mm256_sub_ps (above, below), _mm256_permutevar8x32_ps (_mm256_castps128_ps256 (t), pairs));

            // Rounded on its own, as the baseline path rounds it: fused with the sum, the product
            // would round only once.
            asm(""
                : "+x"(step));

            const auto keep = _mm256_castpd_ps (inside); // both floats of a bin's point
            const auto value = _mm256_and_ps (_mm256_add_ps (below, step), keep);
            const auto store = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (2 * count), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
            _mm256_maskstore_ps (&lobe[b - first].re, store, value);
        }
    }

    void products (const ComplexFloat* a, int length, const ComplexFloat* const* others, int count, ComplexDouble* out) noexcept
    {
        Lobe lobe;
        lobe.take (a, smaller (length, maxLobeBins));

        for (int g = 0; g < count; ++g)
            out[g] = project (lobe, others[g], true);
    }

    /** The four spectra's sums (sr, si) less l, or conj (l), times the four values at (re, im). */
    template <bool conjugate>
    inline void subtractProduct (__m256d& sr, __m256d& si, ComplexDouble l, const double* re, const double* im) noexcept
    {
        const auto lr = _mm256_set1_pd (l.re), li = _mm256_set1_pd (l.im);
        const auto xr = _mm256_loadu_pd (re), xi = _mm256_loadu_pd (im);

        if constexpr (conjugate)
        {
            sr = _mm256_fnmadd_pd (lr, xr, _mm256_fnmadd_pd (li, xi, sr));
            si = _mm256_fnmadd_pd (lr, xi, _mm256_fmadd_pd (li, xr, si));
        }
        else
        {
            sr = _mm256_fnmadd_pd (lr, xr, _mm256_fmadd_pd (li, xi, sr));
            si = _mm256_fnmadd_pd (lr, xi, _mm256_fnmadd_pd (li, xr, si));
        }
    }

    /** The sums divided by the factor's diagonal entry, as a product with its reciprocal (worked
        out apart from the sums, which leaves the division off the chain of dependent steps). */
    inline void storeDivided (__m256d sr, __m256d si, double divisor, double* re, double* im) noexcept
    {
        const auto reciprocal = _mm256_set1_pd (1.0 / divisor);
        _mm256_storeu_pd (re, _mm256_mul_pd (sr, reciprocal));
        _mm256_storeu_pd (im, _mm256_mul_pd (si, reciprocal));
    }

    void solve (const LobeSystem& system, const ComplexFloat* const* spectra, int count, ComplexDouble* const* amplitudes) noexcept
    {
        const auto tones = system.tones;
        auto* re = system.scratch; // tone j's values for the four spectra at 4 j .. 4 j + 3
        auto* im = system.scratch + 4 * tones;
        const auto at = [&system] (int row, int column) { return system.factor[(std::size_t) row * system.factorStride + (std::size_t) column]; };

        for (int group = 0; group < count; group += 4)
        {
            const auto n = smaller (4, count - group);

            for (int j = 0; j < tones; ++j)
            {
                Lobe lobe;
                lobe.take (system.lobes + (std::size_t) j * system.lobeStride, smaller (system.lobeEnd[j] - system.lobeBegin[j], maxLobeBins));

                for (int r = 0; r < 4; ++r)
                {
                    const auto projection = r < n ? project (lobe, spectra[group + r] + system.lobeBegin[j], false) : ComplexDouble {};
                    re[4 * j + r] = projection.re;
                    im[4 * j + r] = projection.im;
                }
            }

            // L y = h: y_j = (h_j - sum over k < j of L_jk y_k) / L_jj.
            for (int j = 0; j < tones; ++j)
            {
                auto sr = _mm256_loadu_pd (re + 4 * j), si = _mm256_loadu_pd (im + 4 * j);

                for (int k = system.firstShared[j]; k < j; ++k)
                    subtractProduct<false> (sr, si, at (j, k), re + 4 * k, im + 4 * k);

                storeDivided (sr, si, system.diagonal[j], re + 4 * j, im + 4 * j);
            }

            // L^H a = y: a_j = (y_j - sum over k > j of conj (L_kj) a_k) / L_jj.
            for (int j = tones - 1; j >= 0; --j)
            {
                auto sr = _mm256_loadu_pd (re + 4 * j), si = _mm256_loadu_pd (im + 4 * j);

                for (int k = j + 1; k < tones; ++k)
                {
                    if (j < system.firstShared[k])
                        continue;

                    subtractProduct<true> (sr, si, at (k, j), re + 4 * k, im + 4 * k);
                }

                storeDivided (sr, si, system.diagonal[j], re + 4 * j, im + 4 * j);
            }

            for (int r = 0; r < n; ++r)
                for (int j = 0; j < tones; ++j)
                    amplitudes[group + r][j] = { re[4 * j + r], im[4 * j + r] };
        }
    }

} // namespace

const LobeFitKernels& avx2LobeFitKernels() noexcept
{
    static constexpr LobeFitKernels kernels { &shapes, &products, &solve };
    return kernels;
}

} // namespace velmora::detail
