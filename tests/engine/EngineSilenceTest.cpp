#include "engine/PitchShiftEngine.h"

#include "EngineTestSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

using namespace velmora::test;

// 512-sample calls at 44100 Hz: the silent calls 1 to 9 are processed (their count reaches
// 4608 >= 2 x 2205), the 10th passes through unchanged and clears the transposition state, and
// the first call with sound starts a fresh interval at its first sample.
TEST (EngineSilence, LongSilencePassesThroughAndProcessingResumesFresh)
{
    PitchShiftEngine engine;
    configureForFraming (engine, 2, 44100.0);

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

    const auto outputRingBefore = engine.getStft().getOutputRing();
    const auto sumsBefore = engine.getStft().getWindowSumRing();

    for (int call = 10; call <= 11; ++call)
    {
        const auto start = (std::size_t) (call - 1) * 512;
        processCall (engine, quiet, start, 512, output, start, 512);

        EXPECT_FALSE (engine.isActive());
        EXPECT_EQ (engine.getIntervalSamplePos(), noInterval);
        EXPECT_EQ (engine.getStepsTotal(), 0u);

        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t j = 0; j < 512; ++j)
                ASSERT_EQ (output[c][start + j], quiet[c][start + j]) << "call " << call << ", sample " << j;
    }

    expectClearedTransposition (engine);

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

    // The input moved on by far more than an interval since the last analysis before the bypass,
    // so the phase differences are measured against the block one interval back.
    const auto& interval = engine.getIntervalParameters();
    EXPECT_TRUE (interval.newSpectrum);
    EXPECT_TRUE (interval.reanalysePrevious);
    EXPECT_EQ (interval.previousAdvance, 551.0f);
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
