#include "engine/PitchShiftEngine.h"

#include "EngineProbe.h"
#include "EngineTestSignals.h"
#include "support/AllocationCounter.h"
#include "support/SimdPathCases.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

    using namespace velmora::test;

    // Once the whole history is silent, intervals skip their spectral work and the transposition's
    // state is cleared; the output stays what processing would give (the input one block later,
    // here, with the spectra copied), and when sound returns the framing carries on as if nothing
    // had been skipped. Where the silence begins and ends does not depend on how the input was cut.
    TEST (EngineSilence, SilentHistorySkipsTheSpectralWorkWithoutChangingTheOutput)
    {
        const auto rate = 44100.0;
        const auto block = (std::size_t) (rate * 0.05);
        auto input = noise (2, 30000, 17, 0.5f);

        for (auto& channel : input)
            std::fill (channel.begin() + 5000, channel.begin() + 20000, 0.0f);

        std::vector<MultiChannel> outputs;

        for (const auto& calls : { std::vector<int> { 512 }, std::vector<int> { 37, 1, 4096 } })
        {
            PitchShiftEngine engine;
            configureForFraming (engine, 2, rate);
            std::vector<bool> silentAt;
            MultiChannel output (2, std::vector<float> (input[0].size()));

            for (std::size_t done = 0, call = 0; done < input[0].size(); ++call)
            {
                const auto length = std::min<std::size_t> ((std::size_t) calls[call % calls.size()], input[0].size() - done);
                processCall (engine, input, done, (int) length, output, done, (int) length);
                done += length;

                if (done > 12000 && done < 19000)
                    EXPECT_TRUE (EngineProbe::isSilent (engine)) << done;
            }

            EXPECT_FALSE (EngineProbe::isSilent (engine));

            for (std::size_t c = 0; c < 2; ++c)
                for (auto p = block; p < output[0].size(); ++p)
                    ASSERT_NEAR (output[c][p], input[c][p - block], 2e-6f) << "channel " << c << ", output " << p;

            outputs.push_back (output);
        }

        EXPECT_EQ (outputs[0], outputs[1]);
    }

    // A silent stretch clears the transposition's state once.
    TEST (EngineSilence, SilenceClearsTheTransposition)
    {
        PitchShiftEngine engine;
        engine.configureDefault (2, 48000.0);
        engine.setTransposeFactor (shiftFactor);

        const auto loud = noise (2, 6000, 19, 0.5f);
        const MultiChannel silence (2, std::vector<float> (12000, 0.0f));
        MultiChannel output (2, std::vector<float> (12000));

        processCall (engine, loud, 0, 6000, output, 0, 6000);
        processCall (engine, silence, 0, 12000, output, 0, 12000);

        EXPECT_TRUE (EngineProbe::isSilent (engine));
        expectClearedTransposition (engine);

        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t p = 6000; p < 12000; ++p)
                ASSERT_EQ (output[c][p], 0.0f) << p;
    }

    //==============================================================================
    // Once configured, process allocates nothing: normal processing, the first interval, silence,
    // bypass, unequal counts, empty calls, with the transposition's own steps and with the spectra
    // passed through (a factor of 1), on every path.
    class EngineRealTime : public OnSimdPath<SimdPath>
    {
    };

    TEST_P (EngineRealTime, ProcessDoesNotAllocate)
    {
        for (const auto factor : { shiftFactor, 1.0f })
        {
            PitchShiftEngine engine;
            engine.configureDefault (2, 48000.0, path());
            engine.setTransposeFactor (factor);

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

            EXPECT_EQ (counter.count(), 0u) << "factor " << factor;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Paths, EngineRealTime, ::testing::ValuesIn (simdPaths),
                              [] (const auto& info) { return pathTestName (info.param); });

} // namespace
} // namespace velmora
