#include "SwitchFade.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void SwitchFade::prepare (double sampleRate)
{
    constexpr double halfPi = 1.57079632679489661923;
    length = std::max (1, (int) std::lround (fadeSeconds * sampleRate));
    retunedGain.resize ((std::size_t) length + 1);
    dryGain.resize ((std::size_t) length + 1);

    for (int p = 0; p <= length; ++p)
    {
        retunedGain[(std::size_t) p] = (float) std::sin (halfPi * p / length);
        dryGain[(std::size_t) p] = (float) std::cos (halfPi * p / length);
    }

    // The ends exactly: one signal alone.
    retunedGain.front() = dryGain.back() = 0.0f;
    retunedGain.back() = dryGain.front() = 1.0f;

    settle (true);
}

void SwitchFade::settle (bool retuned) noexcept
{
    position = retuned ? length : 0;
}

void SwitchFade::process (const float* const* retuned, const float* const* dry, float* const* out,
                          int numChannels, int n, bool wantRetuned) noexcept
{
    const auto target = wantRetuned ? length : 0;
    int k = 0;

    while (k < n)
    {
        // Settled on the wanted signal: the rest of the block is a copy of it.
        if (position == target)
        {
            const auto* const* source = wantRetuned ? retuned : dry;

            for (int c = 0; c < numChannels; ++c)
                if (out[c] != source[c])
                    std::copy (source[c] + k, source[c] + n, out[c] + k);

            return;
        }

        position += position < target ? 1 : -1;
        const auto a = retunedGain[(std::size_t) position];
        const auto b = dryGain[(std::size_t) position];

        for (int c = 0; c < numChannels; ++c)
            out[c][k] = retuned[c][k] * a + dry[c][k] * b;

        ++k;
    }
}

} // namespace velmora
