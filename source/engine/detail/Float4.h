#pragma once

// Four single-precision lanes for the FFT kernels and the per-bin loops. On x86-64 (whose
// baseline includes SSE2) the lanes map onto SSE registers; elsewhere, or with VELMORA_NO_SIMD
// defined, onto a plain array whose loops the compiler may still vectorise. Both variants give the
// same results: every operation is lane-wise IEEE arithmetic, there is no fused multiply-add.

#if (defined(__SSE2__) || defined(_M_X64)) && ! defined(VELMORA_NO_SIMD)
 #define VELMORA_FLOAT4_SSE 1
 #include <emmintrin.h>
#else
 #define VELMORA_FLOAT4_SSE 0
#endif

#include <cmath>
#include <cstddef>

namespace velmora::detail
{

#if VELMORA_FLOAT4_SSE

struct Float4
{
    __m128 v;
};

inline Float4 load4 (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
inline void store4 (float* p, Float4 a) noexcept { _mm_storeu_ps (p, a.v); }
inline Float4 splat4 (float x) noexcept { return { _mm_set1_ps (x) }; }
inline Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
inline Float4 sqrt4 (Float4 a) noexcept { return { _mm_sqrt_ps (a.v) }; }

/** Lane by lane, a > b ? x : y (y where either is NaN). */
inline Float4 selectGreater (Float4 a, Float4 b, Float4 x, Float4 y) noexcept
{
    const auto greater = _mm_cmpgt_ps (a.v, b.v);
    return { _mm_or_ps (_mm_and_ps (greater, x.v), _mm_andnot_ps (greater, y.v)) };
}

/** Lanes in reverse order: (a3, a2, a1, a0). */
inline Float4 reverse4 (Float4 a) noexcept { return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (0, 1, 2, 3)) }; }

/** Loads p[0], p[2], p[4], p[6] into even and p[1], p[3], p[5], p[7] into odd. */
inline void loadDeinterleaved (const float* p, Float4& even, Float4& odd) noexcept
{
    const auto lo = _mm_loadu_ps (p);
    const auto hi = _mm_loadu_ps (p + 4);
    even.v = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
    odd.v = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
}

/** Stores (re0, im0, re1, im1, ..., re3, im3) to p[0 .. 7]. */
inline void storeInterleaved (float* p, Float4 re, Float4 im) noexcept
{
    _mm_storeu_ps (p, _mm_unpacklo_ps (re.v, im.v));
    _mm_storeu_ps (p + 4, _mm_unpackhi_ps (re.v, im.v));
}

/** Loads the complex values (p[0], p[1]), (p[stride], p[stride + 1]), ... four of them, into
    their real and imaginary parts. */
inline void loadPairs (const float* p, std::size_t stride, Float4& re, Float4& im) noexcept
{
    auto lo = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)));
    lo = _mm_loadh_pi (lo, reinterpret_cast<const __m64*> (p + stride));
    auto hi = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p + 2 * stride)));
    hi = _mm_loadh_pi (hi, reinterpret_cast<const __m64*> (p + 3 * stride));
    re.v = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
    im.v = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
}

/** Stores four complex values as pairs at p, p + stride, p + 2 stride and p + 3 stride. */
inline void storePairs (float* p, std::size_t stride, Float4 re, Float4 im) noexcept
{
    const auto lo = _mm_unpacklo_ps (re.v, im.v);
    const auto hi = _mm_unpackhi_ps (re.v, im.v);
    _mm_storel_pi (reinterpret_cast<__m64*> (p), lo);
    _mm_storeh_pi (reinterpret_cast<__m64*> (p + stride), lo);
    _mm_storel_pi (reinterpret_cast<__m64*> (p + 2 * stride), hi);
    _mm_storeh_pi (reinterpret_cast<__m64*> (p + 3 * stride), hi);
}

/** Treats a, b, c, d as the rows of a 4 x 4 matrix and transposes it. */
inline void transpose4 (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v);
}

#else

struct Float4
{
    float v[4];
};

inline Float4 load4 (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline void store4 (float* p, Float4 a) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = a.v[i];
}
inline Float4 splat4 (float x) noexcept { return { { x, x, x, x } }; }

inline Float4 operator+ (Float4 a, Float4 b) noexcept
{
    return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
}

inline Float4 operator- (Float4 a, Float4 b) noexcept
{
    return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } };
}

inline Float4 operator* (Float4 a, Float4 b) noexcept
{
    return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } };
}

inline Float4 operator/ (Float4 a, Float4 b) noexcept
{
    return { { a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3] } };
}

inline Float4 sqrt4 (Float4 a) noexcept
{
    return { { std::sqrt (a.v[0]), std::sqrt (a.v[1]), std::sqrt (a.v[2]), std::sqrt (a.v[3]) } };
}

inline Float4 selectGreater (Float4 a, Float4 b, Float4 x, Float4 y) noexcept
{
    Float4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] > b.v[i] ? x.v[i] : y.v[i];
    return r;
}

inline Float4 reverse4 (Float4 a) noexcept { return { { a.v[3], a.v[2], a.v[1], a.v[0] } }; }

inline void loadDeinterleaved (const float* p, Float4& even, Float4& odd) noexcept
{
    even = { { p[0], p[2], p[4], p[6] } };
    odd = { { p[1], p[3], p[5], p[7] } };
}

inline void storeInterleaved (float* p, Float4 re, Float4 im) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        p[2 * i] = re.v[i];
        p[2 * i + 1] = im.v[i];
    }
}

inline void loadPairs (const float* p, std::size_t stride, Float4& re, Float4& im) noexcept
{
    re = { { p[0], p[stride], p[2 * stride], p[3 * stride] } };
    im = { { p[1], p[stride + 1], p[2 * stride + 1], p[3 * stride + 1] } };
}

inline void storePairs (float* p, std::size_t stride, Float4 re, Float4 im) noexcept
{
    for (std::size_t i = 0; i < 4; ++i)
    {
        p[i * stride] = re.v[i];
        p[i * stride + 1] = im.v[i];
    }
}

inline void transpose4 (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    const Float4 r0 = a, r1 = b, r2 = c, r3 = d;
    a = { { r0.v[0], r1.v[0], r2.v[0], r3.v[0] } };
    b = { { r0.v[1], r1.v[1], r2.v[1], r3.v[1] } };
    c = { { r0.v[2], r1.v[2], r2.v[2], r3.v[2] } };
    d = { { r0.v[3], r1.v[3], r2.v[3], r3.v[3] } };
}

#endif

} // namespace velmora::detail
