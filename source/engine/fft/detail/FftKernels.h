#pragma once

#include "engine/detail/Float4.h"

#include <cmath>
#include <complex>

// Small building blocks shared by the FFT kernels. Each works on any lane type T with +, - and *
// (float, Float4, or the eight-lane and one-lane types of the AVX2 kernels), so that the vector
// kernels and their scalar tails compute exactly the same expressions. Every lane type also has
//   loadLanes (const float* p, T& x), storeLanes (float* p, T x), splatLanes (float value, T& x)
// (float's and Float4's here, the others' beside their definitions), which the templates find
// by argument-dependent lookup.

namespace velmora::detail
{

inline void loadLanes (const float* p, float& x) noexcept { x = *p; }
inline void storeLanes (float* p, float x) noexcept { *p = x; }
inline void splatLanes (float value, float& x) noexcept { x = value; }

inline void loadLanes (const float* p, Float4& x) noexcept { x = load4 (p); }
inline void storeLanes (float* p, Float4 x) noexcept { store4 (p, x); }
inline void splatLanes (float value, Float4& x) noexcept { x = splat4 (value); }

/** exp (i angle) for a table: the angle is taken in double precision, rounded to single precision,
    and passed to the single-precision cosine and sine. */
inline std::complex<float> tableRoot (double angle) noexcept
{
    const auto a = static_cast<float> (angle);
    return { std::cos (a), std::sin (a) };
}

/** x times w (forward) or times conj (w) (inverse), in place. */
template <bool inverse, typename T>
inline void rotate (T& xr, T& xi, T wr, T wi) noexcept
{
    const T r = xr;
    if constexpr (inverse)
    {
        xr = r * wr + xi * wi;
        xi = xi * wr - r * wi;
    }
    else
    {
        xr = r * wr - xi * wi;
        xi = r * wi + xi * wr;
    }
}

/** The two outputs of a butterfly that differ in the sign of i b: a - i b and a + i b in the
    forward direction, a + i b and a - i b in the inverse one. */
template <bool inverse, typename T>
inline void conjugateOutputs (T ar, T ai, T br, T bi, T& firstR, T& firstI, T& secondR, T& secondI) noexcept
{
    if constexpr (inverse)
    {
        firstR = ar - bi;
        firstI = ai + br;
        secondR = ar + bi;
        secondI = ai - br;
    }
    else
    {
        firstR = ar + bi;
        firstI = ai - br;
        secondR = ar - bi;
        secondI = ai + br;
    }
}

/** Four-point DFT in place; the forward direction uses exp (-2 pi i k n / 4). */
template <bool inverse, typename T>
inline void butterfly4 (T& r0, T& i0, T& r1, T& i1, T& r2, T& i2, T& r3, T& i3) noexcept
{
    const T t0r = r0 + r2, t0i = i0 + i2, t1r = r0 - r2, t1i = i0 - i2;
    const T t2r = r1 + r3, t2i = i1 + i3, t3r = r1 - r3, t3i = i1 - i3;
    r0 = t0r + t2r;
    i0 = t0i + t2i;
    r2 = t0r - t2r;
    i2 = t0i - t2i;

    // result 1 = t1 -+ i t3, result 3 = t1 +- i t3
    conjugateOutputs<inverse> (t1r, t1i, t3r, t3i, r1, i1, r3, i3);
}

/** The value of a constant in every lane of T. */
template <typename T>
inline T constant (float value) noexcept
{
    T x;
    splatLanes (value, x);
    return x;
}

/** Three-point DFT in place. */
template <bool inverse, typename T>
inline void butterfly3 (T& r0, T& i0, T& r1, T& i1, T& r2, T& i2) noexcept
{
    const T half = constant<T> (0.5f);
    const T sin60 = constant<T> (0.8660254f);

    const T sr = r1 + r2, si = i1 + i2;
    const T dr = (r1 - r2) * sin60, di = (i1 - i2) * sin60;
    const T ar = r0 - sr * half, ai = i0 - si * half;
    r0 = r0 + sr;
    i0 = i0 + si;

    // result 1 = a -+ i d, result 2 = a +- i d
    conjugateOutputs<inverse> (ar, ai, dr, di, r1, i1, r2, i2);
}

/** Five-point DFT in place, with the cosines and sines of 72 and 144 degrees. */
template <bool inverse, typename T>
inline void butterfly5 (T& r0, T& i0, T& r1, T& i1, T& r2, T& i2, T& r3, T& i3, T& r4, T& i4) noexcept
{
    const T cos72 = constant<T> (0.309017f);
    const T cos144 = constant<T> (0.809017f); // magnitude; cos 144 degrees is negative
    const T sin72 = constant<T> (0.95105654f);
    const T sin144 = constant<T> (0.58778524f);

    const T s14r = r1 + r4, s14i = i1 + i4, d14r = r1 - r4, d14i = i1 - i4;
    const T s23r = r2 + r3, s23i = i2 + i3, d23r = r2 - r3, d23i = i2 - i3;

    const T a1r = r0 + s14r * cos72 - s23r * cos144;
    const T a1i = i0 + s14i * cos72 - s23i * cos144;
    const T a2r = r0 + s23r * cos72 - s14r * cos144;
    const T a2i = i0 + s23i * cos72 - s14i * cos144;
    const T b1r = d14r * sin72 + d23r * sin144;
    const T b1i = d14i * sin72 + d23i * sin144;
    const T b2r = d14r * sin144 - d23r * sin72;
    const T b2i = d14i * sin144 - d23i * sin72;

    r0 = r0 + s14r + s23r;
    i0 = i0 + s14i + s23i;

    // result 1 = a1 -+ i b1, result 4 = a1 +- i b1, result 2 = a2 -+ i b2, result 3 = a2 +- i b2
    conjugateOutputs<inverse> (a1r, a1i, b1r, b1i, r1, i1, r4, i4);
    conjugateOutputs<inverse> (a2r, a2i, b2r, b2i, r2, i2, r3, i3);
}

} // namespace velmora::detail
