#include "engine/Resampler.h"

#include "reference/ToneFrequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

    constexpr float engineFactor = 1.0090779f; // the engine tests' shift: about 15.6 cents up

    using MultiChannel = std::vector<std::vector<float>>;

    MultiChannel noise (int channels, std::size_t length, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
        MultiChannel x ((std::size_t) channels, std::vector<float> (length));

        for (auto& channel : x)
            for (auto& v : channel)
                v = distribution (random);

        return x;
    }

    std::vector<float> sine (std::size_t length, double cyclesPerSample, double phase)
    {
        std::vector<float> x (length);

        for (std::size_t n = 0; n < length; ++n)
            x[n] = (float) std::sin (2.0 * std::numbers::pi * cyclesPerSample * (double) n + phase);

        return x;
    }

    /** Resamples the whole input in calls of the given lengths, taken in turn (the last cut to
        what is left), checking each call's output count against maxOutputSamples. */
    MultiChannel resample (Resampler& resampler, const MultiChannel& input, const std::vector<int>& callLengths)
    {
        const auto channels = input.size();
        const auto length = input[0].size();
        MultiChannel output (channels);
        std::vector<const float*> in (channels);
        std::vector<float*> out (channels);
        MultiChannel scratch (channels, std::vector<float> ((std::size_t) resampler.maxOutputSamples (*std::max_element (callLengths.begin(), callLengths.end()))));

        for (std::size_t done = 0, call = 0; done < length; ++call)
        {
            const auto count = (int) std::min (length - done, (std::size_t) callLengths[call % callLengths.size()]);

            for (std::size_t c = 0; c < channels; ++c)
            {
                in[c] = input[c].data() + done;
                out[c] = scratch[c].data();
            }

            const auto produced = resampler.process (in.data(), count, out.data());
            EXPECT_LE (produced, resampler.maxOutputSamples (count)) << "call " << call;

            for (std::size_t c = 0; c < channels; ++c)
                output[c].insert (output[c].end(), scratch[c].begin(), scratch[c].begin() + produced);

            done += (std::size_t) count;
        }

        return output;
    }

    MultiChannel resample (float factor, const MultiChannel& input, const std::vector<int>& callLengths)
    {
        Resampler resampler;
        resampler.configure ((int) input.size(), *std::max_element (callLengths.begin(), callLengths.end()));
        resampler.setFactor (factor);
        return resample (resampler, input, callLengths);
    }

    //==============================================================================
    // Output sample m is the input's band-limited value at input position m × factor: for a
    // sine, the sine itself there. Over the band up to 16 kHz at 44.1 kHz, at factors that read
    // at every fraction of a sample, the largest difference stays 70 dB under the amplitude
    // (the kernel's ripple; about -70.4 dB at worst, near 14.5 kHz), which also puts the output
    // at the input's level, at the right frequency and without delay.
    class ResamplerPassband : public ::testing::TestWithParam<float>
    {};

    TEST_P (ResamplerPassband, ReadsTheSineAtEveryPosition)
    {
        const auto factor = GetParam();
        constexpr double rate = 44100.0;
        constexpr std::size_t length = 4000;
        const auto limit = std::pow (10.0, -70.0 / 20.0);

        for (auto hz = 50.0; hz <= 16000.0; hz += 190.0)
        {
            const auto phase = 0.1 * hz;
            const auto y = resample (factor, { sine (length, hz / rate, phase) }, { (int) length })[0];
            double largest = 0.0;

            // Away from the start, before which the input reads as silence, and the end.
            for (std::size_t m = 0; m < y.size(); ++m)
            {
                const auto position = (double) m * (double) factor;

                if (position >= 2.0 * Resampler::taps)
                    largest = std::max (largest, std::abs ((double) y[m] - std::sin (2.0 * std::numbers::pi * hz / rate * position + phase)));
            }

            EXPECT_LT (largest, limit) << hz << " Hz: " << 20.0 * std::log10 (largest) << " dB";
        }
    }

    INSTANTIATE_TEST_SUITE_P (Factors, ResamplerPassband, ::testing::Values (engineFactor, 1.0f / engineFactor, 0.75f, 1.3348398f, 1.9f));

    // The engine's factor moves a tone to factor times its frequency at its own level, as an
    // estimator that shares nothing with the resampler measures it.
    TEST (ResamplerTone, MovesByTheFactorAtTheSameLevel)
    {
        constexpr double rate = 48000.0;

        for (const auto factor : { engineFactor, 1.0f / engineFactor })
            for (const auto hz : { 110.0, 1000.0, 6000.0 })
            {
                const auto y = resample (factor, { sine (2 * 48000, hz / rate, 0.5) }, { 4096 })[0];
                const auto tone = reference::measureTone (y, 4800, y.size() - 100, hz * factor, rate);
                const auto cents = 1200.0 * std::log2 (tone.frequency / (hz * (double) factor));

                EXPECT_NEAR (cents, 0.0, 1e-3) << factor << " x " << hz << " Hz";
                EXPECT_NEAR (tone.amplitude, 1.0, 1e-3) << factor << " x " << hz << " Hz";
            }
    }

    //==============================================================================
    // Output sample m comes out with the call that brings input sample floor (m × factor) +
    // lookahead, and the input then reaches past the next output's position by what it holds
    // beyond m × factor; a factor of 1 copies every sample at once.
    TEST (ResamplerTiming, OutputWaitsForTheLookahead)
    {
        for (const auto factor : { engineFactor, 1.0f / engineFactor, 0.5f, 2.0f, 1.0f })
        {
            Resampler resampler;
            resampler.configure (1, 700);
            resampler.setFactor (factor);
            const auto lookahead = factor == 1.0f ? 0 : Resampler::lookahead;
            EXPECT_EQ (resampler.getLookahead(), lookahead);

            std::mt19937 random (7);
            std::vector<float> input (700, 0.25f), output ((std::size_t) resampler.maxOutputSamples (700));
            const float* in[] = { input.data() };
            float* out[] = { output.data() };
            std::int64_t received = 0, produced = 0, expected = 0;

            for (int call = 0; call < 300; ++call)
            {
                const auto count = std::uniform_int_distribution<int> (0, 700) (random);
                produced += resampler.process (in, count, out);
                received += count;

                // Outputs m with floor (m × factor) + lookahead <= received - 1, counted exactly.
                while ((std::int64_t) std::floor ((double) expected * (double) factor) + lookahead <= received - 1)
                    ++expected;

                ASSERT_EQ (produced, expected) << factor << ", call " << call;
                ASSERT_DOUBLE_EQ (resampler.getInputAhead(), factor == 1.0f ? 0.0 : (double) received - (double) produced * (double) factor)
                    << factor << ", call " << call;
            }
        }
    }

    TEST (ResamplerTiming, FactorOfOneCopies)
    {
        const auto x = noise (2, 5000, 8);
        EXPECT_EQ (resample (1.0f, x, { 1, 700, 33, 0, 4096 }), x);
    }

    //==============================================================================
    // However the input is cut into calls (single samples, empty calls, the longest calls
    // configured), the output is the same to the bit; every channel is resampled on its own.
    class ResamplerCalls : public ::testing::TestWithParam<float>
    {};

    TEST_P (ResamplerCalls, SameOutputHoweverTheInputIsCut)
    {
        const auto factor = GetParam();
        const auto x = noise (2, 20000, 9);
        const auto whole = resample (factor, x, { 20000 });

        EXPECT_EQ (resample (factor, x, { 1 }), whole);
        EXPECT_EQ (resample (factor, x, { 513, 0, 1, 2047, 4096, 7, 64 }), whole);
        EXPECT_EQ (resample (factor, { x[1] }, { 333, 1000 })[0], whole[1]);
    }

    INSTANTIATE_TEST_SUITE_P (Factors, ResamplerCalls, ::testing::Values (engineFactor, 1.0f / engineFactor, 0.5f, 2.0f));

    // A reset, a new factor and a new configuration each start the stream again: what follows
    // comes out as from a resampler that never heard what came before.
    TEST (ResamplerRestart, ResetFactorAndConfigureForgetTheInput)
    {
        const auto before = noise (2, 3000, 10);
        const auto after = noise (2, 5000, 11);
        const std::vector<int> calls { 256 };
        const auto fresh = resample (engineFactor, after, calls);

        Resampler resampler;
        resampler.configure (2, 256);
        resampler.setFactor (engineFactor);
        resample (resampler, before, calls);
        resampler.reset();
        EXPECT_EQ (resample (resampler, after, calls), fresh) << "reset";

        resampler.setFactor (0.5f);
        resample (resampler, before, calls);
        resampler.setFactor (engineFactor);
        EXPECT_EQ (resample (resampler, after, calls), fresh) << "setFactor";

        resample (resampler, before, calls);
        resampler.configure (1, 256);
        resampler.configure (2, 256);
        EXPECT_EQ (resample (resampler, after, calls), fresh) << "configure";
    }

} // namespace
} // namespace velmora
