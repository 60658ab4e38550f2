#pragma once

#include "engine/fft/detail/FftKernels.h"

#include <cstddef>
#include <type_traits>

// The step that joins the row transforms of a mixed-radix FFT: for one column s of a block of
// `rows` rows of `inner` elements (element (r, s) at r x inner + s), the rotation of row r >= 1
// by its row twiddle and the DFT of size `rows` across the column. T is float (one column) or
// Float4 (four adjacent columns).

namespace velmora::detail
{

template <typename T>
inline T loadLanes (const float* p) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return *p;
    else
        return load4 (p);
}

template <typename T>
inline void storeLanes (float* p, T x) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        *p = x;
    else
        store4 (p, x);
}

/** Reads column s of every row. */
template <std::size_t rows, typename T>
inline void loadColumn (const float* re, const float* im, std::size_t s, std::size_t inner, T (&xr)[rows], T (&xi)[rows]) noexcept
{
    for (std::size_t r = 0; r < rows; ++r)
    {
        xr[r] = loadLanes<T> (re + r * inner + s);
        xi[r] = loadLanes<T> (im + r * inner + s);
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
        rotate<isInverse> (xr[r], xi[r], loadLanes<T> (twRe + (r - 1) * inner + s), loadLanes<T> (twIm + (r - 1) * inner + s));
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

} // namespace velmora::detail
