// Two instances that heard different sounds before the same music, with no silence between to
// start them afresh, put its hits in the same place: their outputs added come out as loud as one
// doubled. (What they agree on and what not is in the README.)

#include "ProcessorTestHelpers.h"
#include "support/NoiseHits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::test
{
namespace
{
    constexpr double rate = 48000.0;

    TEST (SoundingHistory, HitsAfterDifferentSoundsComeOutAlike)
    {
        const auto music = noiseHitsOverAFloor (3.0, rate);
        const auto heldNote = sine (2, 20000, 196.0, rate, 0.3f);
        const auto hiss = noise (2, 28000, 0.02f, 5);

        auto p = makePreparedProcessor (2, rate, 512);
        const auto latency = (std::size_t) p->getLatencySamples();
        const auto a = processInBlocks (*p, concatenate (heldNote, music), { 512 });
        auto q = makePreparedProcessor (2, rate, 256);
        const auto b = processInBlocks (*q, concatenate (hiss, music), { 256 });

        // From the second hit on (the first one's window holds the switch from what came before),
        // every 400 ms window of the music that the output holds.
        const auto window = (std::size_t) (0.4 * rate);

        for (auto start = (std::size_t) (0.6 * rate); start + window + latency <= music[0].size(); start += window)
        {
            double together = 0.0, doubled = 0.0;

            for (std::size_t c = 0; c < 2; ++c)
                for (auto i = start; i < start + window; ++i)
                {
                    const auto x = (double) a[c][heldNote[0].size() + latency + i];
                    const auto y = (double) b[c][hiss[0].size() + latency + i];
                    together += (x + y) * (x + y);
                    doubled += 4.0 * x * x;
                }

            EXPECT_NEAR (10.0 * std::log10 (together / doubled), 0.0, 0.3) << "window from " << (double) start / rate << " s";
        }
    }

} // namespace
} // namespace velmora::test
