#pragma once

#include "engine/fft/detail/FftKernels.h"

#include <cstddef>

// The step that joins the row transforms of a mixed-radix FFT: for one column s of a block of
// `rows` rows of `inner` elements (element (r, s) at r x inner + s), the rotation of row r >= 1
// by its row twiddle and the DFT of size `rows` across the column. T is a lane type of
// FftKernels.h: float (one column), Float4 (four adjacent columns) or an AVX2 kernel's.

namespace velmora::detail
{

/** Reads column s of every row. */
template <std::size_t rows, typename T>
inline void loadColumn (const float* re, const float* im, std::size_t s, std::size_t inner, T (&xr)[rows], T (&xi)[rows]) noexcept
{
    for (std::size_t r = 0; r < rows; ++r)
    {
        loadLanes (re + r * inner + s, xr[r]);
        loadLanes (im + r * inner + s, xi[r]);
    }
}

/** Writes column s of every row. */
template <std::size_t rows, typename T>
inline void storeColumn (float* re, float* im, std::size_t s, std::size_t inner, const T (&xr)[rows], const T (&xi)[rows]) noexcept
{
    for (std::size_t r = 0; r < rows; ++r)
    {
        storeLanes (re + r * inner + s, xr[r]);
        storeLanes (im + r * inner + s, xi[r]);
    }
}

/** Rotates row r >= 1 of column s by the row twiddle at (r - 1) x inner + s (conjugated for
    the inverse). */
template <std::size_t rows, bool isInverse, typename T>
inline void rotateColumn (T (&xr)[rows], T (&xi)[rows], const float* twRe, const float* twIm,
                          std::size_t s, std::size_t inner) noexcept
{
    for (std::size_t r = 1; r < rows; ++r)
    {
        T wr, wi;
        loadLanes (twRe + (r - 1) * inner + s, wr);
        loadLanes (twIm + (r - 1) * inner + s, wi);
        rotate<isInverse> (xr[r], xi[r], wr, wi);
    }
}

/** Replaces the column by its DFT of size rows (3 or 5). */
template <std::size_t rows, bool isInverse, typename T>
inline void butterflyColumn (T (&re)[rows], T (&im)[rows]) noexcept
{
    static_assert (rows == 3 || rows == 5);

    if constexpr (rows == 3)
        butterfly3<isInverse> (re[0], im[0], re[1], im[1], re[2], im[2]);
    else
        butterfly5<isInverse> (re[0], im[0], re[1], im[1], re[2], im[2], re[3], im[3], re[4], im[4]);
}

/** Column s (as many columns as T has lanes) of a transform whose rows are already transformed:
    rotates row r >= 1 by its row twiddle, then replaces the column by its DFT, in place. */
template <std::size_t rows, bool isInverse, typename T>
inline void rotateAndCombineColumn (float* re, float* im, const float* twRe, const float* twIm,
                                    std::size_t s, std::size_t inner) noexcept
{
    T xr[rows], xi[rows];
    loadColumn (re, im, s, inner, xr, xi);
    rotateColumn<rows, isInverse> (xr, xi, twRe, twIm, s, inner);
    butterflyColumn<rows, isInverse> (xr, xi);
    storeColumn (re, im, s, inner, xr, xi);
}

/** Column s of an inverse transform taken the other way round: the DFT of the column of the
    natural-order input (elements s + r inner), then result k >= 1 rotated by its row twiddle
    (conjugated), written to row k of the output. */
template <std::size_t rows, typename T>
inline void combineAndRotateColumn (const float* inRe, const float* inIm, float* outRe, float* outIm,
                                    const float* twRe, const float* twIm, std::size_t s, std::size_t inner) noexcept
{
    T xr[rows], xi[rows];
    loadColumn (inRe, inIm, s, inner, xr, xi);
    butterflyColumn<rows, true> (xr, xi);
    rotateColumn<rows, true> (xr, xi, twRe, twIm, s, inner);
    storeColumn (outRe, outIm, s, inner, xr, xi);
}

} // namespace velmora::detail
