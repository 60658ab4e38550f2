// ComplexFft's step across the rows on eight lanes with fused multiply-add (AVX2 + FMA): the
// column functions of RowCombine.h on eight adjacent columns at a time, then one at a time.
// Compiled with -mavx2 -mfma: everything but avx2ColumnKernels has internal linkage (Avx2Lanes.h).

#include "engine/detail/Avx2Lanes.h"
#include "engine/fft/detail/FftKernelTables.h"
#include "engine/fft/detail/RowCombine.h"

namespace velmora::detail
{
namespace
{

    // flatten: every column function inlined into the loops, so that a column's lanes stay in
    // registers (on its own GCC would call them, through memory).
    template <std::size_t rows, bool isInverse>
    [[gnu::flatten]] void rotateAndCombineAll (float* re, float* im, const float* twRe, const float* twIm, std::size_t inner) noexcept
    {
        std::size_t s = 0;

        for (; s + 8 <= inner; s += 8)
            rotateAndCombineColumn<rows, isInverse, Float8> (re, im, twRe, twIm, s, inner);
        for (; s < inner; ++s)
            rotateAndCombineColumn<rows, isInverse, Float1> (re, im, twRe, twIm, s, inner);
    }

    template <std::size_t rows>
    [[gnu::flatten]] void combineAndRotateAll (const float* inRe, const float* inIm, float* outRe, float* outIm,
                                               const float* twRe, const float* twIm, std::size_t inner) noexcept
    {
        std::size_t s = 0;

        for (; s + 8 <= inner; s += 8)
            combineAndRotateColumn<rows, Float8> (inRe, inIm, outRe, outIm, twRe, twIm, s, inner);
        for (; s < inner; ++s)
            combineAndRotateColumn<rows, Float1> (inRe, inIm, outRe, outIm, twRe, twIm, s, inner);
    }

    template <bool isInverse>
    void rotateAndCombineColumns (float* re, float* im, const float* twRe, const float* twIm,
                                  std::size_t inner, std::size_t outer) noexcept
    {
        if (outer == 3)
            rotateAndCombineAll<3, isInverse> (re, im, twRe, twIm, inner);
        else
            rotateAndCombineAll<5, isInverse> (re, im, twRe, twIm, inner);
    }

    void combineAndRotateColumns (const float* inRe, const float* inIm, float* outRe, float* outIm,
                                  const float* twRe, const float* twIm, std::size_t inner, std::size_t outer) noexcept
    {
        if (outer == 3)
            combineAndRotateAll<3> (inRe, inIm, outRe, outIm, twRe, twIm, inner);
        else
            combineAndRotateAll<5> (inRe, inIm, outRe, outIm, twRe, twIm, inner);
    }

    constexpr ColumnKernels kernels { { &rotateAndCombineColumns<false>, &rotateAndCombineColumns<true> },
                                      &combineAndRotateColumns };

} // namespace

const ColumnKernels& avx2ColumnKernels() noexcept
{
    return kernels;
}

} // namespace velmora::detail
