/*
 * Crossfades between two signals by walking one shared position along two gain tables. prepare
 * fills the tables and must run before process, which only reads them; the position outlives the
 * block, so a fade can span several calls.
 */
#include "SwitchFade.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void SwitchFade::prepare (double sampleRate)
{
    constexpr double pi = 3.14159265358979323846;
    // At 48000 Hz this gives 960 steps and 961 entries; at least 1 keeps the division by length
    // below valid.
    length = std::max (1, (int) std::lround (fadeSeconds * sampleRate));
    retunedGain.resize ((std::size_t) length + 1);
    dryGain.resize ((std::size_t) length + 1);

    for (int p = 0; p <= length; ++p)
    {
        const auto share = 0.5 - 0.5 * std::cos (pi * p / length);
        retunedGain[(std::size_t) p] = (float) share;
        dryGain[(std::size_t) p] = (float) (1.0 - share);
    }

    // The ends exactly: one signal alone.
    retunedGain.front() = dryGain.back() = 0.0f;
    retunedGain.back() = dryGain.front() = 1.0f;

    // The old position may lie beyond a table that has just shrunk.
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

            // A channel already in place is skipped, as std::copy must not start writing inside
            // its source range.
            for (int c = 0; c < numChannels; ++c)
                if (out[c] != source[c])
                    std::copy (source[c] + k, source[c] + n, out[c] + k);

            return;
        }

        // Stepping before the lookup makes a fade's last sample land exactly on the target's
        // gains.
        position += position < target ? 1 : -1;
        const auto a = retunedGain[(std::size_t) position];
        const auto b = dryGain[(std::size_t) position];

        for (int c = 0; c < numChannels; ++c)
            out[c][k] = retuned[c][k] * a + dry[c][k] * b;

        ++k;
    }
}

} // namespace velmora
