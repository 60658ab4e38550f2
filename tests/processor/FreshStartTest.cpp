// Sound after a long silence starts the retuning afresh at its first sample: what comes out from
// there on depends on the input since the silence alone, to the bit, whatever came before it (how
// long the silence was, what sounded before it), how the host cut its blocks, and which instance
// played it.

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace velmora::test
{
namespace
{
    constexpr double rate = 48000.0;

    // Silence that starts the engine afresh: two 50 ms blocks.
    constexpr int restartSilence = 2 * 2400;

    /** Two seconds of stereo music: a bass line of two notes (six partials, seeded phases, the
        channels a little apart), a plucked chord over it and a drum hit. */
    Signal music()
    {
        const auto length = (std::size_t) (2.0 * rate);
        Signal s (2, std::vector<float> (length));
        std::mt19937 random (26);
        std::uniform_real_distribution<double> phase (0.0, 2.0 * 3.141592653589793);
        const auto twoPi = 2.0 * 3.141592653589793;

        for (const auto& [start, fundamental] : { std::pair { 0.0, 55.0 }, std::pair { 1.0, 73.42 } })
            for (int h = 1; h <= 6; ++h)
            {
                const auto p = phase (random);
                for (std::size_t i = (std::size_t) (start * rate); i < (std::size_t) ((start + 1.0) * rate) && i < length; ++i)
                {
                    const auto t = (double) i / rate - start;
                    const auto v = 0.15 / h * std::min (1.0, t / 0.005) * std::sin (twoPi * h * fundamental * t + p);
                    s[0][i] += (float) v;
                    s[1][i] += (float) (0.8 * v);
                }
            }

        for (const auto f : { 261.6, 329.6, 392.0 })
            for (std::size_t i = (std::size_t) (0.5 * rate); i < length; ++i)
            {
                const auto t = (double) i / rate - 0.5;
                const auto v = 0.1 * std::exp (-t / 0.4) * std::sin (twoPi * f * t);
                s[0][i] += (float) (0.7 * v);
                s[1][i] += (float) v;
            }

        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (std::size_t i = (std::size_t) (1.5 * rate); i < (std::size_t) (1.6 * rate); ++i)
        {
            const auto t = (float) ((double) i / rate - 1.5);
            const auto v = 0.3f * std::exp (-t / 0.02f) * noise (random);
            s[0][i] += v;
            s[1][i] += v;
        }

        return s;
    }

    Signal silence (int length) { return Signal (2, std::vector<float> ((std::size_t) length)); }

    /** One second of other sound: a tone and noise. */
    Signal otherSound()
    {
        auto s = sine (2, (int) rate, 196.0, rate, 0.3f);
        const auto n = noise (2, (int) rate, 0.05f, 9);
        for (std::size_t c = 0; c < s.size(); ++c)
            for (std::size_t i = 0; i < s[c].size(); ++i)
                s[c][i] += n[c][i];
        return s;
    }

    Signal render (const Signal& input, const std::vector<int>& blocks)
    {
        auto p = makePreparedProcessor (2, rate, 512);
        return processInBlocks (*p, input, blocks);
    }

    struct History
    {
        std::string name;
        Signal before;
        std::vector<int> blocks;
    };

    // The music after each history comes out as it does from a processor that was just prepared.
    TEST (FreshStart, MusicAfterASilenceComesOutTheSameToTheBitWhateverCameBefore)
    {
        const auto tune = music();
        const auto reference = render (tune, { 512 });
        const auto stop = concatenate (otherSound(), silence (restartSilence + 777));

        const std::vector<History> histories {
            { "1 sample of silence", silence (1), { 512 } },
            { "31 samples of silence", silence (31), { 128 } },
            { "600 samples of silence", silence (600), { 97, 1024 } },
            { "2401 samples of silence", silence (2401), { 4096 } },
            { "sound, then the transport stopped", stop, { 256 } },
            { "sound, then the transport stopped, in odd blocks", stop, { 7, 333, 64 } },
        };

        for (const auto& history : histories)
        {
            const auto output = render (concatenate (history.before, tune), history.blocks);
            const auto offset = history.before[0].size();
            std::size_t differing = 0;
            float largest = 0.0f;

            for (std::size_t c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < tune[0].size(); ++i)
                {
                    const auto d = std::abs (output[c][offset + i] - reference[c][i]);
                    differing += d != 0.0f;
                    largest = std::max (largest, d);
                }

            EXPECT_EQ (differing, 0u) << history.name << ": largest difference " << largest;
            EXPECT_GT (rms (output[0], offset, output[0].size()), 0.05) << history.name;
        }
    }

    // What sounded before the silence is played out whole before the music starts afresh: the
    // output up to the music's first sample is that of the sound and the silence alone, and
    // nothing of that sound is left to come by then (so that starting afresh cuts nothing off).
    TEST (FreshStart, TheSoundBeforeTheSilenceIsPlayedOutWhole)
    {
        const auto before = concatenate (otherSound(), silence (restartSilence));
        const auto alone = render (concatenate (before, silence ((int) rate)), { 512 });
        const auto output = render (concatenate (before, music()), { 512 });
        const auto start = before[0].size();

        for (std::size_t c = 0; c < 2; ++c)
        {
            for (std::size_t i = 0; i < start; ++i)
                ASSERT_EQ (output[c][i], alone[c][i]) << "channel " << c << ", sample " << i;

            float left = 0.0f;
            for (std::size_t i = start; i < alone[c].size(); ++i)
                left = std::max (left, std::abs (alone[c][i]));

            EXPECT_LT (left, 1e-6f) << "channel " << c;
        }

        // The sound itself was retuned and played (the test is not of silence).
        EXPECT_GT (rms (output[0], 4800, 40000), 0.1);
    }
}
} // namespace velmora::test
