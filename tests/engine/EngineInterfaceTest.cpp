#include "engine/PitchShiftEngine.h"

#include <gtest/gtest.h>

namespace velmora
{

// The latency the host is told is 50 ms, truncated to whole samples, whatever the factor.
TEST (EngineInterface, LatencyIsFiftyMillisecondsTruncated)
{
    struct Case
    {
        double sampleRate;
        int latency;
    };

    for (const auto& c : { Case { 44100.0, 2205 }, Case { 48000.0, 2400 }, Case { 96000.0, 4800 }, Case { 22050.0, 1102 } })
    {
        for (int channels : { 1, 2 })
        {
            PitchShiftEngine engine;
            engine.configureDefault (channels, c.sampleRate);
            EXPECT_EQ (engine.inputLatency() + engine.outputLatency(), c.latency) << c.sampleRate;

            engine.setTransposeFactor (1.0090779f);
            EXPECT_EQ (engine.inputLatency() + engine.outputLatency(), c.latency) << c.sampleRate;
        }
    }
}

} // namespace velmora
