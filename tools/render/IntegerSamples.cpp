/*
 * Scales, clamps and rounds each float at the target bit depth, then shifts it to the top of 32
 * bits.
 */
#include "IntegerSamples.h"

#include <cmath>
#include <cstdint>

namespace velmora::render
{

void toIntegerSamples (const float* source, int* destination, int numSamples, int bitsPerSample) noexcept
{
    const auto bits = bitsPerSample < 1 || bitsPerSample > 32 ? 32 : bitsPerSample;
    const auto fullScale = std::ldexp (1.0, bits - 1);
    const auto step = (std::int64_t) 1 << (32 - bits);

    for (int i = 0; i < numSamples; ++i)
    {
        // For 16 bits, 0.5 becomes 16384, times the step 65536. Clamping comes before the
        // conversion to an integer, so infinities stay in range too.
        const auto scaled = (double) source[i] * fullScale;
        const auto k = std::isnan (scaled)         ? 0.0
                       : scaled <= -fullScale      ? -fullScale
                       : scaled >= fullScale - 1.0 ? fullScale - 1.0
                                                   : std::round (scaled);
        destination[i] = (int) ((std::int64_t) k * step);
    }
}

} // namespace velmora::render
