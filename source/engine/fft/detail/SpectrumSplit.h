#pragma once

#include "engine/fft/detail/FftKernels.h"

// The two halves of RealFft's step between the half-size complex spectrum and the bins, for any
// lane type of FftKernels.h, so that every instruction set and every tail computes the same
// expressions.

namespace velmora::detail
{

// With Z the half-size spectrum of the packed samples (even samples as real parts, odd samples as
// imaginary parts, pre-rotated by exp (-2 pi i m / N)), A = (Z[k] + conj Z[M-1-k]) / 2 is the
// spectrum of the even samples and B = (Z[k] - conj Z[M-1-k]) / 2 is i times that of the odd
// samples, both on the shifted grid; W = exp (-i (2 pi (k + 0.5) / N + pi / 2)) undoes the i and
// delays the odd samples by one. Then X[k] = A + W B and X[M-1-k] = conj (A - W B).
template <typename T>
inline void splitPair (T zr, T zi, T mirrorRe, T mirrorIm, T wr, T wi, T& xr, T& xi, T& yr, T& yi) noexcept
{
    const T half = constant<T> (0.5f);
    const T ar = (zr + mirrorRe) * half, ai = (zi - mirrorIm) * half;
    T br = (zr - mirrorRe) * half, bi = (zi + mirrorIm) * half;
    rotate<false> (br, bi, wr, wi);
    xr = ar + br;
    xi = ai + bi;
    yr = ar - br;
    yi = bi - ai;
}

// The inverse of splitPair, without the factor 0.5: from V = X[k] + conj X[M-1-k] and
// U = X[k] - conj X[M-1-k], Y[k] = V + conj (W) U and Y[M-1-k] = conj (V - conj (W) U) form twice
// the half-size spectrum.
template <typename T>
inline void mergePair (T xr, T xi, T mirrorRe, T mirrorIm, T wr, T wi, T& yr, T& yi, T& zr, T& zi) noexcept
{
    const T vr = xr + mirrorRe, vi = xi - mirrorIm;
    T ur = xr - mirrorRe, ui = xi + mirrorIm;
    rotate<true> (ur, ui, wr, wi);
    yr = vr + ur;
    yi = vi + ui;
    zr = vr - ur;
    zi = ui - vi;
}

} // namespace velmora::detail
