// The resampler's inner loop on eight lanes with fused multiply-add (AVX2 + FMA): the kernel
// interpolated between its table rows (one fused step per tap) and one dot product per channel,
// four registers of eight taps summed into one, whose halves and then lanes are added pairwise.
// Compiled with -mavx2 -mfma: interpolateAvx2 is its only symbol with external linkage.

#include "engine/detail/Avx2Lanes.h"
#include "engine/detail/ResamplerKernel.h"

namespace velmora::detail
{
namespace
{
    constexpr int taps = resamplerTaps;
    constexpr int lookahead = taps / 2;
    constexpr int tapsBefore = lookahead - 1;
    constexpr int registers = taps / 8;

    static_assert (taps % 8 == 0 && resamplerPhases == 256);

    float dotProduct (const float* x, const __m256 (&coefficients)[registers]) noexcept
    {
        auto sum = _mm256_mul_ps (_mm256_loadu_ps (x), coefficients[0]);

        for (int r = 1; r < registers; ++r)
            sum = _mm256_fmadd_ps (_mm256_loadu_ps (x + 8 * r), coefficients[r], sum);

        const auto four = _mm_add_ps (_mm256_castps256_ps128 (sum), _mm256_extractf128_ps (sum, 1));
        const auto two = _mm_add_ps (four, _mm_movehl_ps (four, four)); // lanes 0 + 2, 1 + 3
        return _mm_cvtss_f32 (_mm_add_ss (two, _mm_movehdup_ps (two)));
    }
}

int interpolateAvx2 (const float* history, std::size_t channelStride, int channels, int filled,
                     std::uint64_t& position, std::uint64_t step,
                     const float* kernel, const float* kernelSlope, float* const* outputs) noexcept
{
    int produced = 0;

    for (;;)
    {
        const auto index = (int) (position >> 32);

        if (index + lookahead >= filled)
            break;

        // The kernel for this fraction, between two rows of the table.
        const auto fraction = (std::uint32_t) position;
        const auto row = (std::size_t) (fraction >> 24) * taps;
        const auto t = _mm256_set1_ps ((float) (fraction & 0xFFFFFFu) * (1.0f / 16777216.0f));
        __m256 coefficients[registers];

        for (int r = 0; r < registers; ++r)
            coefficients[r] = _mm256_fmadd_ps (t, _mm256_loadu_ps (kernelSlope + row + 8 * r), _mm256_loadu_ps (kernel + row + 8 * r));

        for (int c = 0; c < channels; ++c)
            outputs[c][produced] = dotProduct (history + (std::size_t) c * channelStride + (std::size_t) (index - tapsBefore), coefficients);

        ++produced;
        position += step;
    }

    return produced;
}

} // namespace velmora::detail
