#include "engine/PitchShiftEngine.h"

#include "EngineProbe.h"

#include <gtest/gtest.h>

namespace velmora
{
using test::EngineProbe;
namespace
{

    struct ConfigurationCase
    {
        double sampleRate;
        std::uint64_t blockSamples, intervalSamples, fftSize, inputRingLength, origin;
    };

    void PrintTo (const ConfigurationCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

    class EngineConfiguration : public ::testing::TestWithParam<ConfigurationCase>
    {};

    // 50 ms blocks and 12.5 ms intervals truncated to whole samples; the transform size is
    // 4 x 2^k x m with m in {1, 2, 3, 4, 5, 6, 8} (m = 7 becomes 8, as at 8000 and 16000 Hz);
    // the origin is the index of the window's largest sample.
    TEST_P (EngineConfiguration, SizesOriginsAndLatencyFollowTheSampleRate)
    {
        const auto& expected = GetParam();

        for (int channels : { 1, 2 })
        {
            PitchShiftEngine engine;
            engine.configureDefault (channels, expected.sampleRate);
            const auto config = engine.getConfig();

            EXPECT_EQ (config.channels, channels);
            EXPECT_EQ (config.blockSamples, expected.blockSamples);
            EXPECT_EQ (config.intervalSamples, expected.intervalSamples);
            EXPECT_EQ (config.fftSize, expected.fftSize);
            EXPECT_EQ (config.bins, expected.fftSize / 2);
            EXPECT_EQ (config.inputRingLength, expected.inputRingLength);
            EXPECT_EQ (config.analysisOrigin, expected.origin);
            EXPECT_EQ (config.synthesisOrigin, expected.origin);

            EXPECT_EQ (engine.inputLatency(), (int) (expected.blockSamples - expected.origin));
            EXPECT_EQ (engine.outputLatency(), (int) expected.origin);
            EXPECT_EQ (engine.inputLatency() + engine.outputLatency(), (int) expected.blockSamples);

            EXPECT_EQ (config.fftSize % 4, 0u);
            EXPECT_GE (config.fftSize, config.blockSamples);
        }
    }

    INSTANTIATE_TEST_SUITE_P (SampleRates, EngineConfiguration, ::testing::Values (ConfigurationCase { 8000.0, 400, 100, 512, 501, 200 }, ConfigurationCase { 11025.0, 551, 137, 640, 689, 275 }, ConfigurationCase { 16000.0, 800, 200, 1024, 1001, 400 }, ConfigurationCase { 22050.0, 1102, 275, 1280, 1378, 552 }, ConfigurationCase { 32000.0, 1600, 400, 2048, 2001, 800 }, ConfigurationCase { 44100.0, 2205, 551, 2560, 2757, 1101 }, ConfigurationCase { 48000.0, 2400, 600, 2560, 3001, 1200 }, ConfigurationCase { 88200.0, 4410, 1102, 5120, 5513, 2206 }, ConfigurationCase { 96000.0, 4800, 1200, 5120, 6001, 2400 }, ConfigurationCase { 192000.0, 9600, 2400, 10240, 12001, 4800 }));

    // The transform size rule on a quarter of the block q: f the smallest power of two >= q but at most
    // 16, doubled while 8 f < q; m = q / f rounded up, 7 replaced by 8; fftSize = 4 f m.
    TEST (EngineConfiguration, FftSizeRule)
    {
        struct Case
        {
            std::uint64_t block, fftSize;
        };

        for (const auto& c : { Case { 1, 4 }, Case { 16, 16 }, Case { 17, 32 }, Case { 64, 64 }, Case { 65, 128 },
                               Case { 100, 128 }, Case { 160, 192 }, Case { 400, 512 }, Case { 449, 512 }, Case { 512, 512 },
                               Case { 513, 640 }, Case { 2205, 2560 }, Case { 2561, 3072 } })
            EXPECT_EQ (Stft::chooseFftSize (c.block), c.fftSize) << c.block;
    }

    // A second configuration replaces every size and starts from silence.
    TEST (EngineConfiguration, ReconfigurationReplacesSizesAndClearsTheSignal)
    {
        PitchShiftEngine engine;
        engine.configureDefault (2, 44100.0);
        engine.setTransposeFactor (1.0090779f);

        std::vector<float> left (4096, 0.5f), right (4096, -0.25f), outLeft (4096), outRight (4096);
        const float* inputs[] = { left.data(), right.data() };
        float* outputs[] = { outLeft.data(), outRight.data() };
        engine.process (inputs, 4096, outputs, 4096);

        engine.configureDefault (1, 48000.0);
        const auto config = engine.getConfig();
        EXPECT_EQ (config.channels, 1);
        EXPECT_EQ (config.blockSamples, 2400u);
        EXPECT_EQ (config.inputRingLength, 3001u);
        EXPECT_EQ (engine.inputLatency() + engine.outputLatency(), 2400);
        EXPECT_FLOAT_EQ (engine.getTransposeFactor(), 1.0090779f);
        EXPECT_EQ (EngineProbe::intervalSamplePos (engine), ~std::uint64_t { 0 });

        for (float x : EngineProbe::stft (engine).getInputRing())
            ASSERT_EQ (x, 0.0f);

        for (float x : EngineProbe::outputRing (EngineProbe::stft (engine)))
            ASSERT_EQ (x, 0.0f);
    }

} // namespace
} // namespace velmora
