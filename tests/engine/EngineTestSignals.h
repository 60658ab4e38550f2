#pragma once

#include "engine/PitchShiftEngine.h"

#include "EngineProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace velmora::test
{

constexpr float shiftFactor = 1.0090779f;
constexpr auto noInterval = ~std::uint64_t { 0 };

using MultiChannel = std::vector<std::vector<float>>;

inline MultiChannel noise (int channels, std::size_t length, unsigned seed, float amplitude)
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
inline void processCall (PitchShiftEngine& engine, const MultiChannel& input, std::size_t inputStart, int inputSamples,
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
inline MultiChannel processInCalls (PitchShiftEngine& engine, const MultiChannel& input, const std::vector<int>& callLengths)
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

/** The plug-in's configuration at a factor of 1: no resampling, the spectra passed through, the
    framing alone. */
inline void configureForFraming (PitchShiftEngine& engine, int channels, double sampleRate, SimdPath path = SimdPath::best)
{
    engine.configureDefault (channels, sampleRate, path);
    engine.setTransposeFactor (1.0f);
}

/** Every spectrum of the transposition zero and every bin's rotation none, as after a reset. */
inline void expectClearedTransposition (const PitchShiftEngine& engine)
{
    auto& transposition = const_cast<SpectralTransposition&> (EngineProbe::transposition (engine));
    const auto bins = (int) engine.getConfig().bins;

    for (int c = 0; c < engine.getNumChannels(); ++c)
        for (int k = 0; k < 2 * bins; ++k)
            ASSERT_TRUE (transposition.getInput (c)[k] == 0.0f && transposition.getPreviousInput (c)[k] == 0.0f
                         && transposition.getOutput (c)[k] == 0.0f)
                << "channel " << c << ", value " << k;

    const auto& rotations = EngineProbe::binRotations (transposition);

    for (std::size_t k = 0; k < rotations.size(); k += 2)
        ASSERT_TRUE (rotations[k] == 1.0f && rotations[k + 1] == 0.0f) << k;
}

} // namespace velmora::test
