#include "engine/PitchShiftEngine.h"

#include "EngineTestSignals.h"
#include "support/NoiseHits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

    using namespace velmora::test;

    constexpr double rate = 48000.0;

    /** A held note of eight harmonics of 196 Hz, or noise at -34 dB: what an instance heard before. */
    MultiChannel heldNote (std::size_t length)
    {
        MultiChannel x (2, std::vector<float> (length));

        for (std::size_t n = 0; n < length; ++n)
        {
            double v = 0.0;

            for (int h = 1; h <= 8; ++h)
                v += 0.2 / h * std::sin (2.0 * std::numbers::pi * 196.0 * h * (double) n / rate + h);

            x[0][n] = (float) v;
            x[1][n] = (float) (0.8 * v);
        }

        return x;
    }

    MultiChannel faintNoise (std::size_t length)
    {
        std::mt19937 random (5);
        std::normal_distribution<double> normal (0.0, 0.02);
        MultiChannel x (2, std::vector<float> (length));

        for (auto& channel : x)
            for (auto& v : channel)
                v = (float) normal (random);

        return x;
    }

    /** The engine's output for music after history, from the music's first sample on. */
    MultiChannel retuned (const MultiChannel& history, const MultiChannel& music, int block)
    {
        auto input = history;

        for (std::size_t c = 0; c < input.size(); ++c)
        {
            input[c].insert (input[c].end(), music[c].begin(), music[c].end());
            input[c].resize (input[c].size() + 4800);
        }

        PitchShiftEngine engine;
        engine.configureDefault (2, rate);
        engine.setTransposeFactor (shiftFactor);
        auto output = processInCalls (engine, input, { block });
        const auto delay = (long) history[0].size() + engine.inputLatency() + engine.outputLatency();

        for (auto& channel : output)
        {
            channel.erase (channel.begin(), channel.begin() + delay);
            channel.resize (music[0].size());
        }

        return output;
    }

    struct HistoryCase
    {
        const char* name;
        MultiChannel (*first)();
        MultiChannel (*second)();
    };

    class EngineHistory : public ::testing::TestWithParam<HistoryCase>
    {};

    // Two instances that heard different sounds before the same hits (so that their interval
    // grids fall differently on them) put every hit in the same place: the two outputs added come
    // out as loud as one doubled, window by window. Inside a hit the onset detector may find the
    // level rising again in the next interval's samples, wherever the grid puts them; were that
    // taken for the hit's start, one instance would place the hit's top octave a sample or two
    // later than the other and the two would cancel there (3.4 to 4.2 dB lost per window).
    TEST_P (EngineHistory, HitsLandAlikeWhateverCameBefore)
    {
        const auto music = noiseHitsOverAFloor (4.0, rate);
        const auto a = retuned (GetParam().first(), music, 512);
        const auto b = retuned (GetParam().second(), music, 256);
        const auto window = (std::size_t) (0.4 * rate);

        for (std::size_t start = 0; start + window <= music[0].size(); start += window)
        {
            double together = 0.0, doubled = 0.0;

            for (std::size_t c = 0; c < 2; ++c)
                for (auto n = start; n < start + window; ++n)
                {
                    together += std::pow ((double) a[c][n] + (double) b[c][n], 2.0);
                    doubled += 4.0 * std::pow ((double) a[c][n], 2.0);
                }

            EXPECT_GT (10.0 * std::log10 (together / doubled), -0.3) << "window from " << (double) start / rate << " s";
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Histories, EngineHistory,
        ::testing::Values (HistoryCase { "HeldNoteOrNoise", [] { return heldNote (48123); }, [] { return faintNoise (31000); } },
                           HistoryCase { "NoiseOfTwoLengths", [] { return faintNoise (20000); }, [] { return faintNoise (28000); } }),
        [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace velmora
