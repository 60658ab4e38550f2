#pragma once

// Small helpers shared by the steps of the spectral transposition: positions between bins, linear
// interpolation, and four bins side by side for the vectorised loops. Internal to the engine.

#include "engine/SpectralRecords.h"
#include "engine/detail/Float4.h"

#include <cstdint>

namespace velmora::detail
{

inline constexpr float twoPi = 6.2831855f;
inline constexpr float divisionFloor = 1e-15f;
inline constexpr float drawScale = 1.0f / 16777216.0f; // 2^-24: a 24-bit draw becomes [0, 1)
inline constexpr int synthesisParts = 8;
inline constexpr std::uint64_t mappingSteps = 4;
inline constexpr int fractionSteps = 256;

/** A fractional bin position split into its floor and the fraction above it. Positions are
    first clamped to [-2, bins]: everything beyond that reads zeros either way, and the clamp
    keeps the integer conversion defined for any float, NaN included (NaN reads zeros too). */
struct BinPosition
{
    int index;
    float fraction;
};

inline BinPosition locate (float position, float upperClamp) noexcept
{
    const auto p = position > -2.0f ? (position < upperClamp ? position : upperClamp) : -2.0f;
    auto i = (int) p;
    i -= (float) i > p ? 1 : 0;
    return { i, p - (float) i };
}

inline float lerp (float a, float b, float t) noexcept                      { return a + (b - a) * t; }
inline ComplexFloat lerp (ComplexFloat a, ComplexFloat b, float t) noexcept { return { lerp (a.re, b.re, t), lerp (a.im, b.im, t) }; }

/** A channel's input at a located position, reading zero outside 0 .. bins - 1. */
inline ComplexFloat inputAt (const BinState* states, int bins, BinPosition at) noexcept
{
    const auto i = at.index;

    if ((unsigned) i < (unsigned) (bins - 1))
        return lerp (states[i].input, states[i + 1].input, at.fraction);

    const auto lower = (i >= 0 && i < bins) ? states[i].input : ComplexFloat {};
    const auto upper = (i + 1 >= 0 && i + 1 < bins) ? states[i + 1].input : ComplexFloat {};
    return lerp (lower, upper, at.fraction);
}

inline ComplexFloat divide (ComplexFloat a, float d) noexcept { return { a.re / d, a.im / d }; }

//==============================================================================
// Four bins side by side, for the prediction: lane-wise IEEE arithmetic in the same order as
// the scalar code, so that both give the same results bit for bit.

struct Complex4
{
    Float4 re, im;
};

inline Float4 divide4 (Float4 a, Float4 b) noexcept
{
   #if VELMORA_FLOAT4_SSE
    return { _mm_div_ps (a.v, b.v) };
   #else
    return { { a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3] } };
   #endif
}

/** Lane-wise a > b ? a : b, which is std::max (b, a) for any inputs, NaN included. */
inline Float4 max4 (Float4 a, Float4 b) noexcept
{
   #if VELMORA_FLOAT4_SSE
    return { _mm_max_ps (a.v, b.v) };
   #else
    Float4 r;
    for (int k = 0; k < 4; ++k)
        r.v[k] = a.v[k] > b.v[k] ? a.v[k] : b.v[k];
    return r;
   #endif
}

inline Float4 negate4 (Float4 a) noexcept
{
   #if VELMORA_FLOAT4_SSE
    return { _mm_xor_ps (a.v, _mm_set1_ps (-0.0f)) };
   #else
    return { { -a.v[0], -a.v[1], -a.v[2], -a.v[3] } };
   #endif
}

inline Float4 gather4 (const float* a, const float* b, const float* c, const float* d) noexcept
{
   #if VELMORA_FLOAT4_SSE
    return { _mm_setr_ps (*a, *b, *c, *d) };
   #else
    return { { *a, *b, *c, *d } };
   #endif
}

inline void scatter4 (float* a, float* b, float* c, float* d, Float4 x) noexcept
{
    float lanes[4];
    store4 (lanes, x);
    *a = lanes[0];
    *b = lanes[1];
    *c = lanes[2];
    *d = lanes[3];
}

inline Complex4 gather4 (const ComplexFloat& a, const ComplexFloat& b, const ComplexFloat& c, const ComplexFloat& d) noexcept
{
   #if VELMORA_FLOAT4_SSE
    const auto lo = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (&a)), reinterpret_cast<const __m64*> (&b));
    const auto hi = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (&c)), reinterpret_cast<const __m64*> (&d));
    return { { _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)) }, { _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)) } };
   #else
    return { { { a.re, b.re, c.re, d.re } }, { { a.im, b.im, c.im, d.im } } };
   #endif
}

inline void scatter4 (ComplexFloat& a, ComplexFloat& b, ComplexFloat& c, ComplexFloat& d, Complex4 x) noexcept
{
   #if VELMORA_FLOAT4_SSE
    const auto lo = _mm_unpacklo_ps (x.re.v, x.im.v);
    const auto hi = _mm_unpackhi_ps (x.re.v, x.im.v);
    _mm_storel_pi (reinterpret_cast<__m64*> (&a), lo);
    _mm_storeh_pi (reinterpret_cast<__m64*> (&b), lo);
    _mm_storel_pi (reinterpret_cast<__m64*> (&c), hi);
    _mm_storeh_pi (reinterpret_cast<__m64*> (&d), hi);
   #else
    a = { x.re.v[0], x.im.v[0] };
    b = { x.re.v[1], x.im.v[1] };
    c = { x.re.v[2], x.im.v[2] };
    d = { x.re.v[3], x.im.v[3] };
   #endif
}

inline Complex4 operator* (Complex4 a, Complex4 b) noexcept { return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re }; }
inline Complex4 conj (Complex4 a) noexcept                  { return { a.re, negate4 (a.im) }; }
inline Float4 lerp (Float4 a, Float4 b, Float4 t) noexcept   { return a + (b - a) * t; }
inline Complex4 lerp (Complex4 a, Complex4 b, Float4 t) noexcept { return { lerp (a.re, b.re, t), lerp (a.im, b.im, t) }; }
inline Complex4 divide (Complex4 a, Float4 d) noexcept       { return { divide4 (a.re, d), divide4 (a.im, d) }; }
inline Complex4 splat4 (ComplexFloat z) noexcept             { return { splat4 (z.re), splat4 (z.im) }; }

} // namespace velmora::detail
