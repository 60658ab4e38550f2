#include "engine/Stft.h"

#include "EngineProbe.h"

#include "HalfBinDft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace velmora
{
using test::EngineProbe;
namespace
{

    struct RateCase
    {
        double sampleRate;
    };

    void PrintTo (const RateCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

    // The engine's configuration sequence for a 50 ms block and a 12.5 ms interval.
    void configure (Stft& stft, int channels, double sampleRate)
    {
        const auto block = (std::uint64_t) (sampleRate * 0.05);
        const auto hop = (std::uint64_t) (sampleRate * 0.0125);

        stft.configure (channels, block, hop);
        stft.setWindows (hop);
        stft.reset (0.1f);
    }

    std::vector<float> noise (std::size_t length, unsigned seed, float amplitude = 1.0f)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
        std::vector<float> samples (length);

        for (auto& x : samples)
            x = distribution (generator);

        return samples;
    }

    /** Fills each channel's whole input history with noise of its own (seeds seed, seed + 1, ...)
        and returns the samples written. */
    std::vector<std::vector<float>> fillHistoryWithNoise (Stft& stft, unsigned seed)
    {
        const auto config = stft.getConfig();
        std::vector<std::vector<float>> signals;

        for (int c = 0; c < config.channels; ++c)
        {
            signals.push_back (noise (config.inputRingLength, seed + (unsigned) c));
            stft.writeInput (c, signals.back().data(), config.inputRingLength);
        }

        stft.advanceInput (config.inputRingLength);
        return signals;
    }

    class StftWindows : public ::testing::TestWithParam<RateCase>
    {};

    // Both windows are the same samples, and within every residue class modulo the interval the
    // squares sum to 1, which is what makes the overlap-add of the two windows flat.
    TEST_P (StftWindows, IdenticalAndPowerNormalised)
    {
        Stft stft;
        configure (stft, 1, GetParam().sampleRate);
        const auto config = stft.getConfig();
        const auto& analysis = stft.getAnalysisWindow();
        const auto& synthesis = EngineProbe::synthesisWindow (stft);

        ASSERT_EQ (analysis.size(), config.blockSamples);
        ASSERT_EQ (synthesis.size(), config.blockSamples);
        EXPECT_EQ (std::memcmp (analysis.data(), synthesis.data(), analysis.size() * sizeof (float)), 0);

        for (std::uint64_t q = 0; q < config.intervalSamples; ++q)
        {
            double sum = 0.0;

            for (auto i = q; i < config.blockSamples; i += config.intervalSamples)
                sum += (double) synthesis[i] * (double) synthesis[i];

            ASSERT_NEAR (sum, 1.0, 1e-6) << "residue " << q;
        }

        for (float w : synthesis)
            ASSERT_GT (w, 0.0f);
    }

    // In steady state every slot about to be read has collected the products of all frames that
    // cover it: fftSize at every slot, to about one part in a million.
    TEST_P (StftWindows, SteadyStateWindowSumIsFftSize)
    {
        Stft stft;
        configure (stft, 2, GetParam().sampleRate);
        const auto config = stft.getConfig();
        const auto framesToFill = config.blockSamples / config.intervalSamples + 2;
        const auto expected = (double) config.fftSize;

        for (std::uint64_t frame = 0; frame < framesToFill + 3; ++frame)
        {
            stft.addWindowProduct();

            if (frame >= framesToFill)
            {
                for (std::uint64_t j = 0; j < config.intervalSamples; ++j)
                {
                    const auto slot = (EngineProbe::outputPos (stft) + j) % config.blockSamples;
                    ASSERT_NEAR (EngineProbe::windowSumRing (stft)[slot], expected, 1e-6 * expected) << "slot " << slot;
                }
            }

            stft.advance (config.intervalSamples);
        }
    }

    // Reset clears the rings and preloads the window sums with a tenth of what the frames before
    // the first one would leave there; the first interval's slots are already passed.
    TEST_P (StftWindows, ResetPreloadsATenthOfThePastFrames)
    {
        Stft stft;
        configure (stft, 2, GetParam().sampleRate);
        const auto config = stft.getConfig();
        const auto block = config.blockSamples;
        const auto hop = config.intervalSamples;

        // Dirty every ring first.
        const auto signal = noise (config.inputRingLength, 5);
        stft.writeInput (0, signal.data(), signal.size());
        stft.writeInput (1, signal.data(), signal.size());
        stft.advanceInput (signal.size());
        stft.analyseChannel (0, 0);
        stft.analyseChannel (1, 0);
        stft.synthesiseChannel (0);
        stft.synthesiseChannel (1);

        stft.reset (0.1f);

        EXPECT_EQ (EngineProbe::outputPos (stft), hop);
        EXPECT_EQ (stft.getInputWritePos(), block);

        for (float x : stft.getInputRing())
            ASSERT_EQ (x, 0.0f);

        for (float x : EngineProbe::outputRing (stft))
            ASSERT_EQ (x, 0.0f);

        for (int c = 0; c < 2; ++c)
            for (std::uint64_t k = 0; k < 2 * config.bins; ++k)
                ASSERT_EQ (stft.getSpectrum (c)[k], 0.0f);

        const auto& w = EngineProbe::synthesisWindow (stft);
        const auto& sums = EngineProbe::windowSumRing (stft);

        for (std::uint64_t i = 0; i < block; ++i)
        {
            if (i < hop)
            {
                ASSERT_EQ (sums[i], 1e-30f) << i;
                continue;
            }

            double past = 0.0;

            for (auto k = i; k < block; k += hop)
                past += (double) w[k] * (double) w[k] * (double) config.fftSize;

            ASSERT_NEAR (sums[i], 0.1 * past + 1e-30, 1e-6 * (0.1 * past) + 1e-30) << i;
        }
    }

    INSTANTIATE_TEST_SUITE_P (SampleRates, StftWindows,
                              ::testing::Values (RateCase { 8000.0 }, RateCase { 11025.0 }, RateCase { 22050.0 },
                                                 RateCase { 44100.0 }, RateCase { 48000.0 }, RateCase { 96000.0 }));

    // The window has the Kaiser shape: within one residue class (one normalising factor) the ratio of
    // two samples is the ratio of I0 (beta sqrt (1 - t^2)) at their positions.
    TEST (StftWindowShape, KaiserProfileWithinEachResidueClass)
    {
        struct Case
        {
            double sampleRate, beta;
        };

        for (const auto& c : { Case { 44100.0, 5.73868 }, Case { 48000.0, 5.73561 } })
        {
            Stft stft;
            configure (stft, 1, c.sampleRate);
            const auto n = stft.getConfig().blockSamples;
            const auto h = stft.getConfig().intervalSamples;
            const auto& w = EngineProbe::synthesisWindow (stft);

            const auto profile = [&] (std::uint64_t i) {
                const auto t = (double) (2 * i + n % 2) / (double) n - 1.0;
                return std::cyl_bessel_i (0.0, c.beta * std::sqrt (1.0 - t * t));
            };

            for (std::uint64_t i = 0; i + h < n; i += 7)
                ASSERT_NEAR ((double) w[i] / (double) w[i + h], profile (i) / profile (i + h),
                             5e-4 * profile (i) / profile (i + h))
                    << c.sampleRate << " Hz, sample " << i;
        }
    }

    // Sample values of the windows built with the truncated I0 series (terms stop at 1e-4), computed
    // separately; a full-precision I0 moves the samples near the edges by 1e-5 to 5e-5 (relative).
    TEST (StftWindowShape, TruncatedSeriesSampleValues)
    {
        struct Case
        {
            double sampleRate;
            std::uint64_t index;
            double value;
        };

        for (const auto& c : { Case { 44100.0, 0, 0.015509570017457008 }, Case { 44100.0, 137, 0.06275646388530731 },
                               Case { 44100.0, 551, 0.40848854184150696 }, Case { 44100.0, 1101, 0.8160544633865356 },
                               Case { 44100.0, 1102, 0.815961480140686 }, Case { 44100.0, 2000, 0.09846886247396469 },
                               Case { 48000.0, 0, 0.015441184863448143 }, Case { 48000.0, 150, 0.06301063299179077 },
                               Case { 48000.0, 1200, 0.816129207611084 }, Case { 48000.0, 2399, 0.015652701258659363 } })
        {
            Stft stft;
            configure (stft, 1, c.sampleRate);
            EXPECT_NEAR (EngineProbe::synthesisWindow (stft)[c.index], c.value, 2e-7 * c.value) << c.sampleRate << " Hz, sample " << c.index;
        }
    }

    // The analysis of the latest block and of the block one interval earlier equals a direct
    // half-bin DFT of the windowed block with time measured from the window's origin.
    TEST (StftAnalysis, MatchesDirectDftFromTheOrigin)
    {
        for (double sampleRate : { 44100.0, 48000.0 })
        {
            Stft stft;
            configure (stft, 2, sampleRate);
            const auto config = stft.getConfig();
            const auto block = config.blockSamples;
            const auto length = config.inputRingLength;
            const auto signals = fillHistoryWithNoise (stft, 11);

            // The history ends with the last sample written; the earlier block ends one interval before.
            struct Frame
            {
                std::uint64_t offset, firstSample;
            };

            for (const auto& frame : { Frame { 0, length - block }, Frame { config.intervalSamples, 1 } })
            {
                for (int c = 0; c < 2; ++c)
                {
                    stft.analyseChannel (c, frame.offset);

                    const auto* samples = signals[c].data() + frame.firstSample;
                    const auto reference = test::referenceFrameSpectrum (stft.getAnalysisWindow().data(), samples, block,
                                                                         config.analysisOrigin, config.fftSize);
                    double scale = 0.0;

                    for (std::uint64_t j = 0; j < block; ++j)
                        scale += std::abs ((double) stft.getAnalysisWindow()[j] * samples[j]);

                    EXPECT_LT (test::maxSpectrumError (stft.getSpectrum (c), reference), 2e-6 * scale)
                        << sampleRate << " Hz, channel " << c << ", offset " << frame.offset;
                }
            }
        }
    }

    // Synthesis undoes the rotation of the analysis: a frame analysed and resynthesised lands in the
    // accumulator as fftSize w^2 x from the read position on, and the window sums receive fftSize w^2
    // once for all channels.
    TEST (StftSynthesis, RoundTripAddsTheTwiceWindowedFrame)
    {
        Stft stft;
        configure (stft, 2, 44100.0);
        const auto config = stft.getConfig();
        const auto block = config.blockSamples;
        const auto length = config.inputRingLength;
        const auto signals = fillHistoryWithNoise (stft, 21);

        const auto sumsBefore = EngineProbe::windowSumRing (stft);
        const auto readPos = EngineProbe::outputPos (stft);

        for (int c = 0; c < 2; ++c)
            stft.analyseChannel (c, 0);

        for (int c = 0; c < 2; ++c)
            stft.synthesiseChannel (c);

        const auto& w = EngineProbe::synthesisWindow (stft);
        const auto gain = (double) config.fftSize;

        for (int c = 0; c < 2; ++c)
        {
            const auto* samples = signals[c].data() + (length - block);

            for (std::uint64_t j = 0; j < block; ++j)
            {
                const auto slot = (readPos + j) % block;
                const auto expected = gain * (double) w[j] * (double) w[j] * samples[j];
                ASSERT_NEAR (EngineProbe::outputRing (stft)[(std::size_t) c * block + slot], expected, 2e-6 * gain)
                    << "channel " << c << ", sample " << j;
            }
        }

        for (std::uint64_t j = 0; j < block; ++j)
        {
            const auto slot = (readPos + j) % block;
            const auto added = (double) EngineProbe::windowSumRing (stft)[slot] - (double) sumsBefore[slot];
            ASSERT_NEAR (added, gain * (double) w[j] * (double) w[j], 1e-6 * gain) << j;
        }
    }

} // namespace
} // namespace velmora
