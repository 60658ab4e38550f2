#pragma once

#include <cstddef>

// The vector loops of the FFT classes, one table per class and instruction set (see SimdPath).
// A class picks its table when it is sized and calls through it; everything else (plans,
// twiddle tables, the order of the steps, sizes no table handles) stays in the class. The
// baseline tables live beside their classes. The AVX2 tables live in Pow2FftAvx2.cpp,
// ComplexFftAvx2.cpp and RealFftAvx2.cpp, compiled with -mavx2 -mfma; those export nothing but
// the functions below that return them, so that no code of theirs can stand in for baseline code.
//
// The arguments mean what they mean in the classes: see Pow2Fft.cpp, ComplexFft.cpp and
// RealFft.cpp for the layouts. Every entry is real-time safe and writes only its outputs.

namespace velmora::detail
{

/** Pow2Fft's levels, each over `rows` blocks of the transform size one after the other. */
struct Pow2Kernels
{
    /** out[j] = in[j] + in[b + j], out[b + j] = in[j] - in[b + j], j < b. */
    using Radix2Level = void (const float* inRe, const float* inIm, float* outRe, float* outIm,
                              std::size_t b, std::size_t rows) noexcept;

    /** A radix-4 level of size a and stride b with twiddles read every tableStep entries. */
    using Radix4Level = void (const float* inRe, const float* inIm, float* outRe, float* outIm,
                              std::size_t a, std::size_t b, std::size_t rows,
                              const float* twRe, const float* twIm, std::size_t tableStep) noexcept;

    /** The last radix-4 level (size a >= 16, stride 1) with the twiddles laid out per q. */
    using LastRadix4Level = void (const float* inRe, const float* inIm, float* outRe, float* outIm,
                                  std::size_t a, std::size_t rows, const float* twRe, const float* twIm) noexcept;

    Radix2Level* radix2Level;
    Radix4Level* radix4Level[2]; ///< forward, inverse
    LastRadix4Level* lastRadix4Level[2]; ///< forward, inverse
};

/** ComplexFft's step across the rows for outer sizes 3 and 5 (others are summed directly). */
struct ColumnKernels
{
    /** Rotates rows r >= 1 by their row twiddles, then transforms every column, in place. */
    using RotateAndCombine = void (float* re, float* im, const float* twRe, const float* twIm,
                                   std::size_t inner, std::size_t outer) noexcept;

    /** The inverse the other way round: every column of the natural-order input transformed,
        then results k >= 1 rotated back, into the row layout. */
    using CombineAndRotate = void (const float* inRe, const float* inIm, float* outRe, float* outIm,
                                   const float* twRe, const float* twIm, std::size_t inner, std::size_t outer) noexcept;

    RotateAndCombine* rotateAndCombine[2]; ///< forward, inverse
    CombineAndRotate* combineAndRotate;
};

/** RealFft's steps around the complex transform. */
struct RealFftKernels
{
    /** Sample pairs into the complex transform's rows, rotated by the pack twiddles. */
    using Pack = void (const float* time, float* packedRe, float* packedIm, const float* twRe, const float* twIm,
                       std::size_t inner, std::size_t outer) noexcept;

    /** The reverse of Pack. */
    using Unpack = void (const float* packedRe, const float* packedIm, float* time, const float* twRe, const float* twIm,
                         std::size_t inner, std::size_t outer) noexcept;

    /** The half-size spectrum (split-complex) into the bins (interleaved). */
    using Split = void (const float* zRe, const float* zIm, float* spectrum, const float* twRe, const float* twIm,
                        std::size_t bins) noexcept;

    /** The bins into twice the half-size spectrum. */
    using Merge = void (const float* spectrum, float* zRe, float* zIm, const float* twRe, const float* twIm,
                        std::size_t bins) noexcept;

    Pack* pack;
    Unpack* unpack;
    Split* split;
    Merge* merge;
};

/** The AVX2 + FMA tables; they exist in builds that define VELMORA_AVX2_KERNELS and may run
    only where resolveSimdPath gives SimdPath::avx2. */
const Pow2Kernels& avx2Pow2Kernels() noexcept;
const ColumnKernels& avx2ColumnKernels() noexcept;
const RealFftKernels& avx2RealFftKernels() noexcept;

} // namespace velmora::detail
