#include "engine/PitchShiftEngine.h"

#include "EngineProbe.h"

#include "EngineTestSignals.h"
#include "HalfBinDft.h"
#include "support/SimdPathCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace velmora
{
using test::EngineProbe;
namespace
{

    using namespace velmora::test;

    //==============================================================================
    struct FramingCase
    {
        std::string name;
        int channels;
        double sampleRate;
        std::vector<int> callLengths;
    };

    void PrintTo (const FramingCase& c, std::ostream* os) { *os << c.name; }

    class EngineFraming : public OnSimdPath<std::tuple<FramingCase, SimdPath>>
    {};

    // With the spectra copied in place of the transposition, the engine is a pure delay of
    // blockSamples: the history starts silent, so the first blockSamples outputs are zero, and output
    // p is input p - blockSamples from then on, whatever the lengths of the calls, on every path.
    TEST_P (EngineFraming, CopiedSpectraGiveTheInputDelayedByOneBlock)
    {
        const auto& param = std::get<0> (GetParam());

        PitchShiftEngine engine;
        configureForFraming (engine, param.channels, param.sampleRate, path());
        const auto block = (std::size_t) engine.getConfig().blockSamples;
        ASSERT_EQ ((std::size_t) (engine.inputLatency() + engine.outputLatency()), block);

        const auto input = noise (param.channels, 4 * block + 3000, 7, 0.5f);
        const auto output = processInCalls (engine, input, param.callLengths);

        for (int c = 0; c < param.channels; ++c)
        {
            for (std::size_t p = 0; p < block; ++p)
                ASSERT_NEAR (output[(std::size_t) c][p], 0.0f, 1e-6f) << "channel " << c << ", output " << p;

            for (std::size_t p = block; p < output[0].size(); ++p)
                ASSERT_NEAR (output[(std::size_t) c][p], input[(std::size_t) c][p - block], 2e-6f)
                    << "channel " << c << ", output " << p;
        }
    }

    std::vector<int> randomCallLengths()
    {
        std::mt19937 generator (2024);
        std::uniform_int_distribution<int> distribution (0, 3000);
        std::vector<int> lengths (64);

        for (auto& length : lengths)
            length = distribution (generator);

        lengths[3] = 0;
        lengths[5] = 1;
        return lengths;
    }

    INSTANTIATE_TEST_SUITE_P (CallLengths, EngineFraming, ::testing::Combine (::testing::Values (FramingCase { "Stereo44100Calls1", 2, 44100.0, { 1 } }, FramingCase { "Stereo44100Calls64", 2, 44100.0, { 64 } }, FramingCase { "Stereo44100Calls511", 2, 44100.0, { 511 } }, FramingCase { "Stereo44100Calls512", 2, 44100.0, { 512 } }, FramingCase { "Stereo44100Calls4096", 2, 44100.0, { 4096 } }, FramingCase { "Stereo44100RandomMix", 2, 44100.0, randomCallLengths() }, FramingCase { "Mono48000Calls512", 1, 48000.0, { 512 } }, FramingCase { "Stereo48000RandomMix", 2, 48000.0, randomCallLengths() }), ::testing::ValuesIn (simdPaths)),
                              [] (const auto& info) { return std::get<0> (info.param).name + "_" + pathTestName (std::get<1> (info.param)); });

    //==============================================================================
    // Intervals start every intervalSamples output samples counted across calls, the first at the
    // first sample; the history is fed up to each interval start.
    TEST (EngineScheduling, IntervalsStartEveryIntervalAcrossCalls)
    {
        PitchShiftEngine engine;
        configureForFraming (engine, 2, 44100.0);
        const auto input = noise (2, 512 * 12, 3, 0.5f);
        auto output = input;

        for (int call = 1; call <= 12; ++call)
        {
            processCall (engine, input, (std::size_t) (call - 1) * 512, 512, output, (std::size_t) (call - 1) * 512, 512);

            const auto samplesSoFar = (std::uint64_t) call * 512;
            const auto lastStart = 551 * ((samplesSoFar - 1) / 551);
            EXPECT_EQ (EngineProbe::intervalSamplePos (engine), samplesSoFar - lastStart) << "call " << call;
            EXPECT_EQ (EngineProbe::stepsDone (engine), EngineProbe::stepsTotal (engine)) << "call " << call;
            EXPECT_EQ (EngineProbe::stft (engine).getInputWritePos(), (2205 + samplesSoFar) % 2757) << "call " << call;

            const auto& interval = EngineProbe::intervalParameters (engine);
            EXPECT_TRUE (interval.newSpectrum);
            EXPECT_EQ (EngineProbe::spectrumStepCount (engine), 14u);

            if (call == 1)
            {
                // The first interval: the input advanced by one sample since the reset, so the
                // blocks one interval back are analysed too.
                EXPECT_TRUE (interval.reanalysePrevious);
                EXPECT_EQ (interval.previousAdvance, 551.0f);
                EXPECT_EQ (EngineProbe::stepsTotal (engine), 6u + 14u + 3u);
            }
            else
            {
                EXPECT_FALSE (interval.reanalysePrevious) << "call " << call;
                EXPECT_EQ (interval.previousAdvance, 551.0f) << "call " << call;
                EXPECT_EQ (EngineProbe::stepsTotal (engine), 3u + 14u + 3u) << "call " << call;
            }
        }
    }

    // Retuning upwards, the resampled input reaches the analysis a little slower than the output is
    // read: between two analyses it moves on by intervalSamples / factor, rounded one way or the
    // other, and the phase differences are measured over that distance without a re-analysis.
    TEST (EngineScheduling, RetuningAnalysesTheResampledInputAFactorSlower)
    {
        PitchShiftEngine engine;
        engine.configureDefault (2, 48000.0);
        engine.setTransposeFactor (shiftFactor);
        const auto input = noise (2, 600 * 40, 5, 0.5f);
        auto output = input;
        double advanced = 0.0;

        for (int interval = 0; interval < 40; ++interval)
        {
            processCall (engine, input, (std::size_t) interval * 600, 600, output, (std::size_t) interval * 600, 600);
            const auto& parameters = EngineProbe::intervalParameters (engine);

            // The first analysis also re-analyses; the second still misses the resampler's look-ahead.
            if (interval < 2)
                continue;

            EXPECT_FALSE (parameters.reanalysePrevious) << interval;
            EXPECT_GE (parameters.previousAdvance, std::floor (600.0f / shiftFactor)) << interval;
            EXPECT_LE (parameters.previousAdvance, std::ceil (600.0f / shiftFactor)) << interval;
            advanced += parameters.previousAdvance;
        }

        EXPECT_NEAR (advanced / 38.0, 600.0 / shiftFactor, 0.05);
    }

    // Sample by sample: an interval starts exactly at output samples 0, 551, 1102, ...
    TEST (EngineScheduling, IntervalStartsSampleBySample)
    {
        PitchShiftEngine engine;
        configureForFraming (engine, 1, 44100.0);
        const auto input = noise (1, 3000, 4, 0.5f);
        auto output = input;

        for (std::size_t p = 0; p < 3000; ++p)
        {
            processCall (engine, input, p, 1, output, p, 1);
            const bool started = EngineProbe::intervalSamplePos (engine) == 1;
            ASSERT_EQ (started, p % 551 == 0) << "output " << p;
        }
    }

    // With unequal counts the interval at output index i analyses the input up to
    // roundf (i x inputSamples / outputSamples) - 1; the blocks are checked against a direct DFT of
    // the expected stretch of input, and so are the blocks one interval back that such an interval
    // re-analyses.
    TEST (EngineScheduling, UnequalCountsSpreadTheAnalysesOverTheInput)
    {
        PitchShiftEngine engine;
        configureForFraming (engine, 2, 44100.0);
        const auto config = engine.getConfig();
        const auto block = (std::int64_t) config.blockSamples;
        const auto hop = (std::int64_t) config.intervalSamples;
        const auto& window = EngineProbe::stft (engine).getAnalysisWindow();

        constexpr int calls = 12, inSamples = 300, outSamples = 600;
        const auto input = noise (2, (std::size_t) (calls * inSamples), 9, 0.5f);
        MultiChannel output (2, std::vector<float> ((std::size_t) (calls * outSamples)));

        // The input block of channel c ending just before input index end, zeros before the start.
        const auto blockEndingAt = [&] (int c, std::int64_t end) {
            std::vector<float> samples ((std::size_t) block, 0.0f);

            for (std::int64_t j = 0; j < block; ++j)
                if (end - block + j >= 0)
                    samples[(std::size_t) j] = input[(std::size_t) c][(std::size_t) (end - block + j)];

            return samples;
        };

        for (int call = 0; call < calls; ++call)
        {
            processCall (engine, input, (std::size_t) (call * inSamples), inSamples,
                         output, (std::size_t) (call * outSamples), outSamples);

            const std::int64_t lastCallOutput = (std::int64_t) (call * outSamples + outSamples - 1);
            const auto localStart = 551 * (lastCallOutput / 551) - call * outSamples;
            ASSERT_GE (localStart, 0);

            const auto target = (int) std::roundf ((float) localStart * inSamples / outSamples);
            EXPECT_TRUE (EngineProbe::intervalParameters (engine).reanalysePrevious) << "call " << call;

            if (call % 4 != 3)
                continue;

            const auto end = (std::int64_t) (call * inSamples + target);
            auto& transposition = const_cast<SpectralTransposition&> (EngineProbe::transposition (engine));

            for (int c = 0; c < 2; ++c)
            {
                const auto latest = blockEndingAt (c, end);
                const auto earlier = blockEndingAt (c, end - hop);
                const auto* inputSpectrum = transposition.getInput (c);
                const auto* previousSpectrum = transposition.getPreviousInput (c);

                const auto referenceLatest = test::referenceFrameSpectrum (window.data(), latest.data(), config.blockSamples,
                                                                           config.analysisOrigin, config.fftSize);
                const auto referenceEarlier = test::referenceFrameSpectrum (window.data(), earlier.data(), config.blockSamples,
                                                                            config.analysisOrigin, config.fftSize);

                EXPECT_LT (test::maxSpectrumError (inputSpectrum, referenceLatest), 1e-3) << "call " << call;
                EXPECT_LT (test::maxSpectrumError (previousSpectrum, referenceEarlier), 1e-3) << "call " << call;
            }
        }
    }

    // A call that produces no output still writes its input into the history.
    TEST (EngineScheduling, InputOnlyCallFeedsTheHistory)
    {
        PitchShiftEngine engine;
        configureForFraming (engine, 2, 44100.0);
        const auto config = engine.getConfig();
        const auto input = noise (2, 300, 13, 0.5f);
        MultiChannel output (2, std::vector<float> (1));

        processCall (engine, input, 0, 300, output, 0, 0);

        EXPECT_EQ (EngineProbe::intervalSamplePos (engine), noInterval);
        EXPECT_EQ (EngineProbe::stft (engine).getInputWritePos(), config.blockSamples + 300);

        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t j = 0; j < 300; ++j)
                ASSERT_EQ (EngineProbe::stft (engine).getInputRing()[c * config.inputRingLength + config.blockSamples + j], input[c][j]);
    }

    // Reset returns the signal state to what configure leaves: silent rings, the window sums
    // preloaded with a tenth of the past frames, a new interval at the next sample, cleared spectra
    // and rotations; the factor stays.
    TEST (EngineScheduling, ResetStartsFromTheConfiguredState)
    {
        PitchShiftEngine fresh, used;
        configureForFraming (fresh, 2, 44100.0);
        configureForFraming (used, 2, 44100.0);

        Stft reference;
        const auto config = fresh.getConfig();
        reference.configure (2, config.blockSamples, config.intervalSamples);
        reference.setWindows (config.intervalSamples);
        reference.reset (0.1f);
        EXPECT_EQ (EngineProbe::windowSumRing (EngineProbe::stft (fresh)), EngineProbe::windowSumRing (reference));

        const auto input = noise (2, 5000, 31, 0.5f);
        auto output = input;
        processCall (used, input, 0, 5000, output, 0, 5000);
        used.reset();

        EXPECT_EQ (EngineProbe::windowSumRing (EngineProbe::stft (used)), EngineProbe::windowSumRing (EngineProbe::stft (fresh)));
        EXPECT_EQ (EngineProbe::outputRing (EngineProbe::stft (used)), EngineProbe::outputRing (EngineProbe::stft (fresh)));
        EXPECT_EQ (EngineProbe::stft (used).getInputRing(), EngineProbe::stft (fresh).getInputRing());
        EXPECT_EQ (EngineProbe::stft (used).getInputWritePos(), config.blockSamples);
        EXPECT_EQ (EngineProbe::outputPos (EngineProbe::stft (used)), config.intervalSamples);
        EXPECT_FALSE (EngineProbe::isSilent (used));
        EXPECT_EQ (EngineProbe::intervalSamplePos (used), noInterval);
        EXPECT_EQ (EngineProbe::stepsTotal (used), 0u);
        EXPECT_FALSE (EngineProbe::intervalParameters (used).newSpectrum);
        EXPECT_EQ (used.getTransposeFactor(), 1.0f);
        expectClearedTransposition (used);

        // After the reset the output is again the input delayed by one block.
        const auto again = noise (2, 3000, 37, 0.5f);
        auto againOutput = again;
        processCall (used, again, 0, 3000, againOutput, 0, 3000);

        for (std::size_t p = config.blockSamples; p < 3000; ++p)
            ASSERT_NEAR (againOutput[1][p], again[1][p - config.blockSamples], 2e-6f) << p;
    }

    // Full-scale white noise comes out as noise, no louder at its peaks than the peaks noise of that
    // level has: a fit of the tones that splits one lobe into two huge ones of opposite sign,
    // which then turn apart, would stand far out (the engine before the tone model peaks at 2.87
    // over a minute of this noise; fits left unchecked reached 3.82 within 14 s).
    TEST (EngineNoise, FullScaleNoisePeaksNoHigherThanNoise)
    {
        PitchShiftEngine engine;
        engine.configureDefault (2, 48000.0);
        engine.setTransposeFactor (1.0090779f);
        constexpr int block = 64;
        std::uint32_t state = 0;
        std::vector<float> left (block), right (block), outLeft (block), outRight (block);
        float largest = 0.0f;

        for (int done = 0; done < 20 * 48000; done += block)
        {
            for (auto* channel : { &left, &right })
                for (auto& x : *channel)
                {
                    state = state * 1664525u + 1013904223u;
                    x = (float) (state >> 8) / (float) (1u << 23) - 1.0f;
                }

            const float* in[] = { left.data(), right.data() };
            float* out[] = { outLeft.data(), outRight.data() };
            engine.process (in, block, out, block);

            for (int i = 0; i < block; ++i)
                largest = std::max ({ largest, std::abs (outLeft[(std::size_t) i]), std::abs (outRight[(std::size_t) i]) });
        }

        EXPECT_LT (largest, 3.2f);
        EXPECT_GT (largest, 1.5f);
    }

} // namespace
} // namespace velmora
