#include "processor/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora
{
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** Drives the output stage with chosen input energies and engine-output blocks. */
    struct Stage
    {
        explicit Stage (int numChannels = 2)
            : channels (numChannels), output ((size_t) numChannels, std::vector<float> (blockSize))
        {
            stage.prepare (numChannels, sampleRate);
        }

        /** One block: every input sample at inputLevel, every engine-output sample from y. */
        void run (float inputLevel, const std::vector<std::vector<float>>& y)
        {
            const auto n = (int) y[0].size();
            const auto inputEnergy = (float) channels * (float) n * inputLevel * inputLevel;
            std::vector<const float*> in;
            std::vector<float*> out;

            for (int c = 0; c < channels; ++c)
            {
                output[(size_t) c].resize ((size_t) n);
                in.push_back (y[(size_t) c].data());
                out.push_back (output[(size_t) c].data());
            }

            stage.process (inputEnergy, in.data(), out.data(), channels, n);
        }

        std::vector<std::vector<float>> constant (float level, int n = blockSize) const
        {
            return std::vector<std::vector<float>> ((size_t) channels, std::vector<float> ((size_t) n, level));
        }

        int channels;
        OutputStage stage;
        std::vector<std::vector<float>> output;
    };
}

TEST (OutputStage, GainIsExactlyOneWhileTheEngineIsSilent)
{
    Stage s;

    for (int block = 0; block < 20; ++block)
    {
        s.run (0.3f, s.constant (0.0f));
        EXPECT_EQ (s.stage.getCurrentGain(), 1.0f);
        EXPECT_EQ (s.stage.getSmoothedOutputEnergy(), 0.0f);
    }
}

// Steady input and an engine output with a fixed share of its energy: the gain settles at the
// square root of the energy ratio, clamped at 1.08.
TEST (OutputStage, LoudnessGainSettlesAtTheEnergyRatio)
{
    struct Case { float energyShare; float expectedGain; };

    for (const auto& c : { Case { 0.9f, std::sqrt (1.0f / 0.9f) }, Case { 0.8f, 1.08f }, Case { 1.0f, 1.0f }, Case { 1.5f, 0.85f } })
    {
        Stage s;
        const auto inputLevel = 0.2f;

        for (int block = 0; block < 20 * 94; ++block) // 20 s
            s.run (inputLevel, s.constant (inputLevel * std::sqrt (c.energyShare)));

        EXPECT_NEAR (s.stage.getCurrentGain(), c.expectedGain, 1.0e-4f) << "energy share " << c.energyShare;
        EXPECT_FLOAT_EQ (s.output[0][10], inputLevel * std::sqrt (c.energyShare) * s.stage.getCurrentGain());
    }
}

// Samples 0.95, 0.95 between zeros: the Catmull-Rom midpoint is 0.5 * (-0.2375 + 2.375) = 1.06875,
// above the ceiling although every sample is below it.
TEST (OutputStage, CeilingActsOnInterSamplePeaksAndFallsAtOnce)
{
    Stage s (1);
    auto y = s.constant (0.0f);
    y[0][100] = 0.95f;
    y[0][101] = 0.95f;

    const auto quiet = (float) std::sqrt (2.0 * 0.95 * 0.95 / blockSize); // same energy as y
    s.run (quiet, y);

    EXPECT_NEAR (s.stage.interSamplePeak (std::vector<const float*> { y[0].data() }.data(), 1, blockSize, 1.0f), 1.06875f, 1.0e-6f);
    EXPECT_NEAR (s.stage.getCurrentGain(), 0.966051f / 1.06875f, 1.0e-6f);
    EXPECT_NEAR (s.output[0][100], 0.95f * 0.966051f / 1.06875f, 1.0e-6f);
}

TEST (OutputStage, CeilingForAPeakOfOnePointTwoIsClampedAtTheMinimumGain)
{
    for (const auto peak : { 1.1f, 1.2f })
    {
        Stage s (1);
        auto y = s.constant (0.0f);
        y[0][200] = peak; // a lone spike: the interpolation between it and zeros stays below it
        s.run (std::sqrt (peak * peak / (float) blockSize), y);

        const auto expected = std::max (0.85f, 0.966051f / peak);
        EXPECT_NEAR (s.stage.getCurrentGain(), expected, 1.0e-6f) << "peak " << peak;
    }
}

// After the ceiling has pulled the gain down, a rising target is approached with a 0.25 s time
// constant: per 512-sample block at 48 kHz the coefficient is exp(-512 / 12000), about 0.958.
TEST (OutputStage, GainRisesWithAQuarterSecondTimeConstant)
{
    Stage s (1);
    auto spike = s.constant (0.01f);
    spike[0][300] = 1.1f;
    const auto level = 0.01f;

    for (int block = 0; block < 200; ++block)
        s.run (level, s.constant (level));

    ASSERT_NEAR (s.stage.getCurrentGain(), 1.0f, 1.0e-5f);

    // The spike block's input carries the same energy, so the loudness target stays at 1.
    s.run (std::sqrt ((511.0f * level * level + 1.1f * 1.1f) / 512.0f), spike);
    auto expected = s.stage.getCurrentGain();
    ASSERT_LT (expected, 0.9f);

    const auto b = std::exp (-512.0f / 12000.0f);
    EXPECT_NEAR (b, 0.958f, 1.0e-3f);

    for (int block = 0; block < 100; ++block)
    {
        s.run (level, s.constant (level));
        const auto target = s.stage.loudnessGain();
        expected = b * expected + (1.0f - b) * target;
        EXPECT_NEAR (s.stage.getCurrentGain(), expected, 2.0e-5f) << "block " << block;
    }

    EXPECT_GT (s.stage.getCurrentGain(), 0.99f);
}

// The first neighbour of a block is the previous block's written sample, taken without the new gain.
TEST (OutputStage, PeakEstimateStartsFromThePreviousBlocksLastWrittenSample)
{
    Stage s (1);
    auto first = s.constant (0.0f);
    first[0].back() = -0.9f;
    s.run (0.0f, first);
    ASSERT_EQ (s.output[0].back(), -0.9f);

    auto second = s.constant (0.0f);
    second[0][0] = 0.9f;
    second[0][1] = 0.9f;
    const std::vector<const float*> y { second[0].data() };

    // Between 0.9 and 0.9 with neighbours -0.9 and 0, the midpoint is 0.5 * (-0.675 + 2.7 + 0.1125);
    // with a zero before the block it would be 1.0125.
    EXPECT_NEAR (s.stage.interSamplePeak (y.data(), 1, blockSize, 1.0f), 1.06875f, 1.0e-6f);
}

} // namespace velmora
