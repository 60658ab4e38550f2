#include "engine/PitchShiftEngine.h"

#include "HalfBinDft.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace velmora
{
namespace
{

constexpr float shiftFactor = 1.0090779f;
constexpr auto noInterval = ~std::uint64_t { 0 };

using MultiChannel = std::vector<std::vector<float>>;

MultiChannel noise (int channels, std::size_t length, unsigned seed, float amplitude)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    MultiChannel signal ((std::size_t) channels, std::vector<float> (length));

    for (auto& channel : signal)
        for (auto& x : channel)
            x = distribution (generator);

    return signal;
}

/** Runs one call with the given counts on the samples from inputStart and outputStart on.
    Allocates nothing itself, so that it can run inside an allocation count. */
void processCall (PitchShiftEngine& engine, const MultiChannel& input, std::size_t inputStart, int inputSamples,
                  MultiChannel& output, std::size_t outputStart, int outputSamples)
{
    constexpr std::size_t maxChannels = 8;
    const float* inputs[maxChannels] = {};
    float* outputs[maxChannels] = {};

    for (std::size_t c = 0; c < input.size() && c < maxChannels; ++c)
    {
        inputs[c] = input[c].data() + inputStart;
        outputs[c] = output[c].data() + outputStart;
    }

    engine.process (inputs, inputSamples, outputs, outputSamples);
}

/** Feeds the whole input through the engine in calls of equal counts, with the call lengths
    taken in turn from the list (the last call is cut to what is left). */
MultiChannel processInCalls (PitchShiftEngine& engine, const MultiChannel& input, const std::vector<int>& callLengths)
{
    MultiChannel output (input.size(), std::vector<float> (input[0].size(), -99.0f));
    std::size_t done = 0;

    for (std::size_t call = 0; done < input[0].size(); ++call)
    {
        const auto length = (int) std::min<std::size_t> ((std::size_t) callLengths[call % callLengths.size()],
                                                         input[0].size() - done);
        processCall (engine, input, done, length, output, done, length);
        done += (std::size_t) length;
    }

    return output;
}

void configureForFraming (PitchShiftEngine& engine, int channels, double sampleRate)
{
    engine.configureDefault (channels, sampleRate);
    engine.setTransposeFactor (shiftFactor);
    engine.setSpectralCopyForTesting (true);
}

//==============================================================================
struct FramingCase
{
    std::string name;
    int channels;
    double sampleRate;
    std::vector<int> callLengths;
};

void PrintTo (const FramingCase& c, std::ostream* os) { *os << c.name; }

class EngineFraming : public ::testing::TestWithParam<FramingCase> {};

// With the spectra copied in place of the transposition, the engine is a pure delay of
// blockSamples: the history starts silent, so the first blockSamples outputs are zero, and output
// p is input p - blockSamples from then on, whatever the lengths of the calls.
TEST_P (EngineFraming, CopiedSpectraGiveTheInputDelayedByOneBlock)
{
    const auto& param = GetParam();

    PitchShiftEngine engine;
    configureForFraming (engine, param.channels, param.sampleRate);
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

INSTANTIATE_TEST_SUITE_P (CallLengths, EngineFraming, ::testing::Values (
    FramingCase { "Stereo44100Calls1", 2, 44100.0, { 1 } },
    FramingCase { "Stereo44100Calls64", 2, 44100.0, { 64 } },
    FramingCase { "Stereo44100Calls511", 2, 44100.0, { 511 } },
    FramingCase { "Stereo44100Calls512", 2, 44100.0, { 512 } },
    FramingCase { "Stereo44100Calls4096", 2, 44100.0, { 4096 } },
    FramingCase { "Stereo44100RandomMix", 2, 44100.0, randomCallLengths() },
    FramingCase { "Mono48000Calls512", 1, 48000.0, { 512 } },
    FramingCase { "Stereo48000RandomMix", 2, 48000.0, randomCallLengths() }),
    [] (const auto& info) { return info.param.name; });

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
        EXPECT_EQ (engine.getIntervalSamplePos(), samplesSoFar - lastStart) << "call " << call;
        EXPECT_EQ (engine.getAnalysisInputPos(), (int) lastStart - (int) samplesSoFar) << "call " << call;
        EXPECT_EQ (engine.getStepsDone(), engine.getStepsTotal()) << "call " << call;
        EXPECT_EQ (engine.getStft().getInputWritePos(), (2205 + samplesSoFar) % 2757) << "call " << call;

        const auto& interval = engine.getIntervalParameters();
        EXPECT_TRUE (interval.newSpectrum);
        EXPECT_TRUE (interval.mapFrequencies);
        EXPECT_EQ (engine.getSpectrumStepCount(), 18u);

        if (call == 1)
        {
            // The first interval: the input advanced by one sample since the reset, so the
            // blocks one interval back are analysed too.
            EXPECT_TRUE (interval.reanalysePrevious);
            EXPECT_EQ (interval.timeFactor, 551.0f);
            EXPECT_EQ (engine.getStepsTotal(), 6u + 18u + 3u);
        }
        else
        {
            EXPECT_FALSE (interval.reanalysePrevious) << "call " << call;
            EXPECT_EQ (interval.timeFactor, 1.0f) << "call " << call;
            EXPECT_EQ (engine.getStepsTotal(), 3u + 18u + 3u) << "call " << call;
        }
    }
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
        const bool started = engine.getIntervalSamplePos() == 1;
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
    const auto& window = engine.getStft().getAnalysisWindow();

    constexpr int calls = 12, inSamples = 300, outSamples = 600;
    const auto input = noise (2, (std::size_t) (calls * inSamples), 9, 0.5f);
    MultiChannel output (2, std::vector<float> ((std::size_t) (calls * outSamples)));

    // The input block of channel c ending just before input index end, zeros before the start.
    const auto blockEndingAt = [&] (int c, std::int64_t end)
    {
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
        EXPECT_EQ (engine.getAnalysisInputPos(), target - inSamples) << "call " << call;
        EXPECT_TRUE (engine.getIntervalParameters().reanalysePrevious) << "call " << call;

        if (call % 4 != 3)
            continue;

        const auto end = (std::int64_t) (call * inSamples + target);
        const auto* states = engine.getTransposition().getBinStates();

        for (int c = 0; c < 2; ++c)
        {
            const auto latest = blockEndingAt (c, end);
            const auto earlier = blockEndingAt (c, end - hop);
            std::vector<float> inputSpectrum, previousSpectrum;

            for (std::uint64_t b = 0; b < config.bins; ++b)
            {
                const auto& state = states[(std::size_t) c * config.bins + b];
                inputSpectrum.insert (inputSpectrum.end(), { state.input.re, state.input.im });
                previousSpectrum.insert (previousSpectrum.end(), { state.previousInput.re, state.previousInput.im });
            }

            const auto referenceLatest = test::referenceFrameSpectrum (window.data(), latest.data(), config.blockSamples,
                                                                       config.analysisOrigin, config.fftSize);
            const auto referenceEarlier = test::referenceFrameSpectrum (window.data(), earlier.data(), config.blockSamples,
                                                                        config.analysisOrigin, config.fftSize);

            EXPECT_LT (test::maxSpectrumError (inputSpectrum.data(), referenceLatest), 1e-3) << "call " << call;
            EXPECT_LT (test::maxSpectrumError (previousSpectrum.data(), referenceEarlier), 1e-3) << "call " << call;
        }
    }
}

// A call that produces no output still writes its input into the history and moves the
// analysis position back by the input count.
TEST (EngineScheduling, InputOnlyCallFeedsTheHistory)
{
    PitchShiftEngine engine;
    configureForFraming (engine, 2, 44100.0);
    const auto config = engine.getConfig();
    const auto input = noise (2, 300, 13, 0.5f);
    MultiChannel output (2, std::vector<float> (1));

    processCall (engine, input, 0, 300, output, 0, 0);

    EXPECT_EQ (engine.getAnalysisInputPos(), -301);
    EXPECT_EQ (engine.getIntervalSamplePos(), noInterval);
    EXPECT_EQ (engine.getStft().getInputWritePos(), config.blockSamples + 300);

    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t j = 0; j < 300; ++j)
            ASSERT_EQ (engine.getStft().getInputRing()[c * config.inputRingLength + config.blockSamples + j], input[c][j]);
}

// Reset returns the signal state to what configure leaves: silent rings, the window sums
// preloaded with a tenth of the past frames, a new interval at the next sample, cleared bin
// states; the factor stays.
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
    EXPECT_EQ (fresh.getStft().getWindowSumRing(), reference.getWindowSumRing());

    const auto input = noise (2, 5000, 31, 0.5f);
    auto output = input;
    processCall (used, input, 0, 5000, output, 0, 5000);
    used.reset();

    EXPECT_EQ (used.getStft().getWindowSumRing(), fresh.getStft().getWindowSumRing());
    EXPECT_EQ (used.getStft().getOutputRing(), fresh.getStft().getOutputRing());
    EXPECT_EQ (used.getStft().getInputRing(), fresh.getStft().getInputRing());
    EXPECT_EQ (used.getStft().getInputWritePos(), config.blockSamples);
    EXPECT_EQ (used.getStft().getOutputPos(), config.intervalSamples);
    EXPECT_EQ (used.getAnalysisInputPos(), -1);
    EXPECT_EQ (used.getSilentSamples(), 0u);
    EXPECT_EQ (used.getIntervalSamplePos(), noInterval);
    EXPECT_EQ (used.getStepsTotal(), 0u);
    EXPECT_FALSE (used.getIntervalParameters().newSpectrum);
    EXPECT_EQ (used.getIntervalParameters().timeFactor, 0.0f);
    EXPECT_EQ (used.getTransposeFactor(), shiftFactor);

    const auto* states = used.getTransposition().getBinStates();

    for (std::size_t k = 0; k < 2 * config.bins; ++k)
        ASSERT_TRUE (states[k].input.re == 0.0f && states[k].previousInput.re == 0.0f && states[k].output.im == 0.0f) << k;

    // After the reset the output is again the input delayed by one block.
    const auto again = noise (2, 3000, 37, 0.5f);
    auto againOutput = again;
    processCall (used, again, 0, 3000, againOutput, 0, 3000);

    for (std::size_t p = config.blockSamples; p < 3000; ++p)
        ASSERT_NEAR (againOutput[1][p], again[1][p - config.blockSamples], 2e-6f) << p;
}

//==============================================================================
// 512-sample calls at 44100 Hz: the silent calls 1 to 9 are processed (their count reaches
// 4608 >= 2 x 2205), the 10th passes through unchanged and clears the transposition state, and
// the first call with sound starts a fresh interval at its first sample.
TEST (EngineSilence, LongSilencePassesThroughAndProcessingResumesFresh)
{
    PitchShiftEngine engine;
    configureForFraming (engine, 2, 44100.0);
    const auto bins = (std::size_t) engine.getConfig().bins;

    // Quiet enough to count as silence (energy below 1e-15), loud enough to be seen.
    const auto quiet = noise (2, 512 * 11, 17, 1e-10f);
    auto output = quiet;

    for (int call = 1; call <= 9; ++call)
    {
        processCall (engine, quiet, (std::size_t) (call - 1) * 512, 512, output, (std::size_t) (call - 1) * 512, 512);
        EXPECT_TRUE (engine.isActive()) << "call " << call;
        EXPECT_EQ (engine.getSilentSamples(), (std::uint64_t) call * 512) << "call " << call;
    }

    // Processed: the output is the input one block later, so the first 2205 outputs are silent.
    EXPECT_EQ (output[0][100], 0.0f);

    const auto analysisPosBefore = engine.getAnalysisInputPos();
    const auto outputRingBefore = engine.getStft().getOutputRing();
    const auto sumsBefore = engine.getStft().getWindowSumRing();

    for (int call = 10; call <= 11; ++call)
    {
        const auto start = (std::size_t) (call - 1) * 512;
        processCall (engine, quiet, start, 512, output, start, 512);

        EXPECT_FALSE (engine.isActive());
        EXPECT_EQ (engine.getIntervalSamplePos(), noInterval);
        EXPECT_EQ (engine.getStepsTotal(), 0u);
        EXPECT_EQ (engine.getAnalysisInputPos(), analysisPosBefore);

        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t j = 0; j < 512; ++j)
                ASSERT_EQ (output[c][start + j], quiet[c][start + j]) << "call " << call << ", sample " << j;
    }

    const auto* states = engine.getTransposition().getBinStates();

    for (std::size_t k = 0; k < 2 * bins; ++k)
    {
        ASSERT_EQ (states[k].input.re, 0.0f);
        ASSERT_EQ (states[k].previousInput.im, 0.0f);
        ASSERT_EQ (states[k].output.re, 0.0f);
        ASSERT_EQ (states[k].output.im, 0.0f);
    }

    // The bypass leaves the accumulator alone.
    EXPECT_EQ (engine.getStft().getOutputRing(), outputRingBefore);
    EXPECT_EQ (engine.getStft().getWindowSumRing(), sumsBefore);

    const auto loud = noise (2, 512, 19, 0.5f);
    MultiChannel loudOutput (2, std::vector<float> (512));
    processCall (engine, loud, 0, 512, loudOutput, 0, 512);

    EXPECT_TRUE (engine.isActive());
    EXPECT_EQ (engine.getSilentSamples(), 0u);
    EXPECT_EQ (engine.getIntervalSamplePos(), 512u);
    EXPECT_NE (loudOutput[0], loud[0]);

    // The input advanced by the samples since the last analysis before the bypass.
    const auto& interval = engine.getIntervalParameters();
    EXPECT_TRUE (interval.newSpectrum);
    EXPECT_EQ (interval.timeFactor, 551.0f / (float) -analysisPosBefore);
}

// In bypass, a call without input writes zeros, and with unequal counts output i copies input
// i mod inputSamples.
TEST (EngineSilence, BypassWithoutInputWritesZerosAndRepeatsShortInput)
{
    PitchShiftEngine engine;
    configureForFraming (engine, 2, 44100.0);

    const auto quiet = noise (2, 300, 23, 1e-10f);
    MultiChannel output (2, std::vector<float> (600, 1.0f));

    while (engine.isActive())
        processCall (engine, quiet, 0, 300, output, 0, 600);

    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 600; ++i)
            ASSERT_EQ (output[c][i], quiet[c][i % 300]) << i;

    MultiChannel noOutput (2, std::vector<float> (64, 1.0f));
    processCall (engine, quiet, 0, 0, noOutput, 0, 64);

    for (const auto& channel : noOutput)
        for (float x : channel)
            ASSERT_EQ (x, 0.0f);
}

//==============================================================================
// Once configured, process allocates nothing: normal processing, the first interval, silence,
// bypass, unequal counts, empty calls, and with the transposition's own steps as well as the copy.
TEST (EngineRealTime, ProcessDoesNotAllocate)
{
    for (bool copy : { false, true })
    {
        PitchShiftEngine engine;
        engine.configureDefault (2, 48000.0);
        engine.setTransposeFactor (shiftFactor);
        engine.setSpectralCopyForTesting (copy);

        const auto loud = noise (2, 8192, 29, 0.5f);
        const MultiChannel silence (2, std::vector<float> (8192, 0.0f));
        MultiChannel output (2, std::vector<float> (8192));

        test::AllocationCounter counter;

        processCall (engine, loud, 0, 1, output, 0, 1);
        processCall (engine, loud, 0, 4096, output, 0, 4096);
        processCall (engine, loud, 0, 300, output, 0, 600);
        processCall (engine, loud, 0, 600, output, 0, 300);
        processCall (engine, loud, 0, 0, output, 0, 0);

        for (int call = 0; call < 4; ++call)
            processCall (engine, silence, 0, 2048, output, 0, 2048);

        processCall (engine, silence, 0, 0, output, 0, 64);
        processCall (engine, loud, 0, 8192, output, 0, 8192);
        engine.reset();
        processCall (engine, loud, 0, 512, output, 0, 512);

        EXPECT_EQ (counter.count(), 0u) << (copy ? "with the copy" : "with the transposition");
    }
}

} // namespace
} // namespace velmora
