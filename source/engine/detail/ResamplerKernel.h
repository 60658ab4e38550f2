#pragma once

#include <cstddef>
#include <cstdint>

// The resampler's inner loop, one function per instruction set (see SimdPath): Resampler.cpp
// holds the baseline one and chooses; ResamplerAvx2.cpp, compiled with -mavx2 -mfma, holds the
// AVX2 one and exports nothing else.

namespace velmora::detail
{

/** Taps of the interpolation kernel; the first reads this many minus one samples before the one
    a position falls on. */
constexpr int resamplerTaps = 32;

/** Fractional positions of the kernel table: the top 8 bits of the 32-bit fraction. */
constexpr int resamplerPhases = 256;

/** Computes output samples from position on (32.32 fixed point, relative to the start of the
    history), stepping by step, while the history holds every tap (index + taps / 2 < filled):
    the j-th goes to outputs[c][j] for every channel. Channel c's history starts at
    history + c x channelStride. kernel and kernelSlope hold the table rows and their differences
    to the next row. Returns how many samples it wrote and leaves position at the next one. */
using ResamplerInterpolate = int (const float* history, std::size_t channelStride, int channels, int filled,
                                  std::uint64_t& position, std::uint64_t step,
                                  const float* kernel, const float* kernelSlope, float* const* outputs) noexcept;

/** The AVX2 + FMA loop; it exists in builds that define VELMORA_AVX2_KERNELS and may run only
    where resolveSimdPath gives SimdPath::avx2. */
int interpolateAvx2 (const float* history, std::size_t channelStride, int channels, int filled,
                     std::uint64_t& position, std::uint64_t step,
                     const float* kernel, const float* kernelSlope, float* const* outputs) noexcept;

} // namespace velmora::detail
