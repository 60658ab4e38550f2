/*
 * Delays each channel by swapping every incoming sample with the one its ring slot took in delay
 * samples earlier. The channels share one write position, and until prepare has sized the ring,
 * process writes nothing.
 */
#include "LatencyDelay.h"

#include <algorithm>

namespace velmora
{

void LatencyDelay::prepare (int numChannels, int delaySamples)
{
    channels = std::max (numChannels, 0);
    delay = std::max (delaySamples, 0);
    ring.assign ((size_t) channels * (size_t) delay, 0.0f);
    writePos = 0;
}

void LatencyDelay::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writePos = 0;
}

void LatencyDelay::process (const float* const* in, float* const* out, int numChannels, int n) noexcept
{
    const auto count = std::min (numChannels, channels);

    // The ring is empty here, and the modulo below would divide by zero.
    if (delay == 0)
    {
        for (int c = 0; c < count; ++c)
            if (in[c] != out[c])
                std::copy (in[c], in[c] + n, out[c]);

        return;
    }

    // Swap chunk by chunk: each chunk ends at the ring's end or the block's end, so the same
    // arrays may serve as input and output.
    int done = 0;
    auto pos = writePos;

    while (done < n)
    {
        // With delay 5, pos 3 and n 4, the chunks are 2 and 2, and pos goes from 3 to 0 to 2.
        const auto chunk = std::min (n - done, delay - pos);

        for (int c = 0; c < count; ++c)
        {
            auto* slot = ring.data() + (size_t) c * (size_t) delay + (size_t) pos;
            const auto* src = in[c] + done;
            auto* dst = out[c] + done;

            for (int i = 0; i < chunk; ++i)
            {
                // The old sample is saved before its slot is overwritten, and src is read before
                // dst is written, which in-place use needs.
                const auto leaving = slot[i];
                slot[i] = src[i];
                dst[i] = leaving;
            }
        }

        done += chunk;
        pos = (pos + chunk) % delay;
    }

    writePos = pos;
}

} // namespace velmora
