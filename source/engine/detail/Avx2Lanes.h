#pragma once

// The lane types of the AVX2 kernels: Float8, eight floats in a 256-bit register, and Float1, one
// float for the tails, with the vocabulary of FftKernels.h (+, -, *, loadLanes, storeLanes,
// splatLanes) and the loads and stores that the kernels' layouts need.
//
// Only for the translation units compiled with -mavx2 -mfma. Everything here, and so every
// template that the kernels instantiate with these types, has internal linkage: each unit keeps
// its own copy. An inline function or template instance with external linkage would be emitted
// as a weak symbol in both the AVX2 units and the baseline ones, and the linker would keep one of
// the copies for every caller, possibly the AVX2 one for code that must run on any x86-64
// processor. The build checks these units' symbols (cmake/CheckIsolatedObjects.cmake).
//
// Float1's operations are plain float arithmetic; with FMA enabled, the compiler fuses a product
// with the sum or difference it feeds, in Float8 and Float1 alike.

#if ! defined(__AVX2__) || ! defined(__FMA__)
 #error "Avx2Lanes.h belongs to translation units compiled with -mavx2 -mfma"
#endif

#include <immintrin.h>

#include <cstddef>

namespace velmora::detail
{
namespace
{

    struct Float8
    {
        __m256 v;
    };

    inline Float8 operator+ (Float8 a, Float8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
    inline Float8 operator- (Float8 a, Float8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
    inline Float8 operator* (Float8 a, Float8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }

    inline void loadLanes (const float* p, Float8& x) noexcept { x.v = _mm256_loadu_ps (p); }
    inline void storeLanes (float* p, Float8 x) noexcept { _mm256_storeu_ps (p, x.v); }
    inline void splatLanes (float value, Float8& x) noexcept { x.v = _mm256_set1_ps (value); }

    inline Float8 load8 (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
    inline void store8 (float* p, Float8 x) noexcept { _mm256_storeu_ps (p, x.v); }

    /** Four floats from lo in lanes 0 .. 3 and four from hi in lanes 4 .. 7. */
    inline Float8 loadHalves (const float* lo, const float* hi) noexcept
    {
        return { _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (lo)), _mm_loadu_ps (hi), 1) };
    }

    /** Lanes 0 .. 3 to lo, lanes 4 .. 7 to hi. */
    inline void storeHalves (float* lo, float* hi, Float8 x) noexcept
    {
        _mm_storeu_ps (lo, _mm256_castps256_ps128 (x.v));
        _mm_storeu_ps (hi, _mm256_extractf128_ps (x.v, 1));
    }

    /** Lanes 0 .. 3 all lo, lanes 4 .. 7 all hi. */
    inline Float8 splatHalves (float lo, float hi) noexcept
    {
        return { _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_set1_ps (lo)), _mm_set1_ps (hi), 1) };
    }

    /** Lanes in reverse order. */
    inline Float8 reverse8 (Float8 a) noexcept
    {
        return { _mm256_permutevar8x32_ps (a.v, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0)) };
    }

    /** Loads p[0], p[2], ... p[14] into even and p[1], p[3], ... p[15] into odd. */
    inline void loadDeinterleaved8 (const float* p, Float8& even, Float8& odd) noexcept
    {
        const auto lo = _mm256_loadu_ps (p);
        const auto hi = _mm256_loadu_ps (p + 8);
        // Within each 128-bit half: (lo 0, 2 | hi 0, 2), which leaves the pairs of four in the
        // order 0, 2, 1, 3 across the halves.
        const auto e = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
        const auto o = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
        even.v = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (e), _MM_SHUFFLE (3, 1, 2, 0)));
        odd.v = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (o), _MM_SHUFFLE (3, 1, 2, 0)));
    }

    /** Stores (re0, im0, re1, im1, ..., re7, im7) to p[0 .. 15]. */
    inline void storeInterleaved8 (float* p, Float8 re, Float8 im) noexcept
    {
        const auto lo = _mm256_unpacklo_ps (re.v, im.v); // pairs 0, 1 | 4, 5
        const auto hi = _mm256_unpackhi_ps (re.v, im.v); // pairs 2, 3 | 6, 7
        _mm256_storeu_ps (p, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }

    /** Two complex values as pairs, (p[0], p[1]) and (q[0], q[1]), in one 128-bit register. */
    inline __m128 loadTwoPairs (const float* p, const float* q) noexcept
    {
        const auto first = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)));
        return _mm_loadh_pi (first, reinterpret_cast<const __m64*> (q));
    }

    /** Loads eight complex values (p[0], p[1]), (p[stride], p[stride + 1]), ... into their real
        and imaginary parts. */
    inline void loadPairs8 (const float* p, std::size_t stride, Float8& re, Float8& im) noexcept
    {
        // a holds values 0, 1 | 4, 5 and b values 2, 3 | 6, 7, so that one shuffle per half
        // puts them in order.
        const auto a = _mm256_insertf128_ps (_mm256_castps128_ps256 (loadTwoPairs (p, p + stride)),
                                             loadTwoPairs (p + 4 * stride, p + 5 * stride), 1);
        const auto b = _mm256_insertf128_ps (_mm256_castps128_ps256 (loadTwoPairs (p + 2 * stride, p + 3 * stride)),
                                             loadTwoPairs (p + 6 * stride, p + 7 * stride), 1);
        re.v = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        im.v = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
    }

    /** Stores eight complex values as pairs at p, p + stride, ... p + 7 stride. */
    inline void storePairs8 (float* p, std::size_t stride, Float8 re, Float8 im) noexcept
    {
        const auto lo = _mm256_unpacklo_ps (re.v, im.v); // values 0, 1 | 4, 5
        const auto hi = _mm256_unpackhi_ps (re.v, im.v); // values 2, 3 | 6, 7
        const auto v01 = _mm256_castps256_ps128 (lo), v45 = _mm256_extractf128_ps (lo, 1);
        const auto v23 = _mm256_castps256_ps128 (hi), v67 = _mm256_extractf128_ps (hi, 1);
        _mm_storel_pi (reinterpret_cast<__m64*> (p), v01);
        _mm_storeh_pi (reinterpret_cast<__m64*> (p + stride), v01);
        _mm_storel_pi (reinterpret_cast<__m64*> (p + 2 * stride), v23);
        _mm_storeh_pi (reinterpret_cast<__m64*> (p + 3 * stride), v23);
        _mm_storel_pi (reinterpret_cast<__m64*> (p + 4 * stride), v45);
        _mm_storeh_pi (reinterpret_cast<__m64*> (p + 5 * stride), v45);
        _mm_storel_pi (reinterpret_cast<__m64*> (p + 6 * stride), v67);
        _mm_storeh_pi (reinterpret_cast<__m64*> (p + 7 * stride), v67);
    }

    /** Transposes the 4 x 4 matrix of rows a, b, c, d within each 128-bit half. */
    inline void transposeHalves (Float8& a, Float8& b, Float8& c, Float8& d) noexcept
    {
        const auto ab0 = _mm256_unpacklo_ps (a.v, b.v), ab1 = _mm256_unpackhi_ps (a.v, b.v);
        const auto cd0 = _mm256_unpacklo_ps (c.v, d.v), cd1 = _mm256_unpackhi_ps (c.v, d.v);
        a.v = _mm256_shuffle_ps (ab0, cd0, _MM_SHUFFLE (1, 0, 1, 0));
        b.v = _mm256_shuffle_ps (ab0, cd0, _MM_SHUFFLE (3, 2, 3, 2));
        c.v = _mm256_shuffle_ps (ab1, cd1, _MM_SHUFFLE (1, 0, 1, 0));
        d.v = _mm256_shuffle_ps (ab1, cd1, _MM_SHUFFLE (3, 2, 3, 2));
    }

    struct Float1
    {
        float v;
    };

    inline Float1 operator+ (Float1 a, Float1 b) noexcept { return { a.v + b.v }; }
    inline Float1 operator- (Float1 a, Float1 b) noexcept { return { a.v - b.v }; }
    inline Float1 operator* (Float1 a, Float1 b) noexcept { return { a.v * b.v }; }

    inline void loadLanes (const float* p, Float1& x) noexcept { x.v = *p; }
    inline void storeLanes (float* p, Float1 x) noexcept { *p = x.v; }
    inline void splatLanes (float value, Float1& x) noexcept { x.v = value; }

    inline Float1 load1 (const float* p) noexcept { return { *p }; }
    inline void store1 (float* p, Float1 x) noexcept { *p = x.v; }

} // namespace
} // namespace velmora::detail
