#pragma once

#include "processor/NewProjectAudioProcessor.h"
#include "support/EnabledSwitch.h"
#include "support/HostLayout.h"
#include "support/SampleChecks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace velmora::test
{

using Signal = std::vector<std::vector<float>>;

/** A processor laid out for numChannels in and out and prepared as a host would. */
inline std::unique_ptr<NewProjectAudioProcessor> makePreparedProcessor (int numChannels, double sampleRate, int blockSize)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    prepareAsHost (*p, numChannels, sampleRate, blockSize);
    return p;
}

// The generator is seeded afresh on each call, so equal arguments give equal samples. One sequence
// fills the channels in turn, so they differ from each other.
inline Signal noise (int numChannels, int length, float level, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-level, level);
    Signal s ((size_t) numChannels, std::vector<float> ((size_t) length));

    for (auto& channel : s)
        for (auto& x : channel)
            x = uniform (random);

    return s;
}

inline Signal sine (int numChannels, int length, double frequency, double sampleRate, float level)
{
    Signal s ((size_t) numChannels, std::vector<float> ((size_t) length));

    for (auto& channel : s)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = level * (float) std::sin (2.0 * 3.141592653589793 * frequency * (double) i / sampleRate);

    return s;
}

/** before, then after, channel by channel. */
inline Signal concatenate (const Signal& before, const Signal& after)
{
    auto s = before;
    for (std::size_t c = 0; c < s.size(); ++c)
        s[c].insert (s[c].end(), after[c].begin(), after[c].end());
    return s;
}

/** The root mean square of samples [begin, end) of a channel. */
inline double rms (const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    // The range must not be empty: with begin equal to end, zero is divided by zero.
    double sum = 0.0;
    for (auto i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (end - begin));
}

/** The gain the output stage gave every sample of a processor's output, told from outside: that
    output over the engine's own output for the same input (its non-finite samples as silence, as
    the processor hands them to the engine), at the processor's sample rate. NaN where the engine's
    output is under floor, too quiet to tell the gain by. Holds while the switch stays on. */
inline Signal outputStageGains (const Signal& input, const Signal& output, double sampleRate, float floor = 1.0e-3f)
{
    const auto channels = (int) input.size();
    const auto length = (int) input[0].size();
    auto cleaned = input;

    for (auto& channel : cleaned)
        for (auto& x : channel)
            x = std::isfinite (x) ? x : 0.0f;

    PitchShiftEngine engine;
    engine.configureDefault (channels, sampleRate);
    engine.setTransposeFactor (NewProjectAudioProcessor::transposeFactor);
    Signal retuned ((size_t) channels, std::vector<float> ((size_t) length));
    std::vector<const float*> in ((size_t) channels);
    std::vector<float*> out ((size_t) channels);

    for (int pos = 0; pos < length; pos += 512)
    {
        const auto n = std::min (512, length - pos);

        for (size_t c = 0; c < (size_t) channels; ++c)
        {
            in[c] = cleaned[c].data() + pos;
            out[c] = retuned[c].data() + pos;
        }

        engine.process (in.data(), n, out.data(), n);
    }

    Signal gains ((size_t) channels, std::vector<float> ((size_t) length, std::numeric_limits<float>::quiet_NaN()));

    for (size_t c = 0; c < (size_t) channels; ++c)
        for (size_t i = 0; i < (size_t) length; ++i)
            if (std::abs (retuned[c][i]) >= floor)
                gains[c][i] = output[c][i] / retuned[c][i];

    return gains;
}

/** Runs a signal through the processor in blocks of the given sizes (cycled) and returns the output.
    bypassed selects the host's bypass path. */
inline Signal processInBlocks (NewProjectAudioProcessor& p, const Signal& input, const std::vector<int>& blockSizes,
                               bool bypassed = false)
{
    const auto channels = (int) input.size();
    const auto length = (int) input[0].size();
    Signal output ((size_t) channels, std::vector<float> ((size_t) length));
    juce::MidiBuffer midi;
    size_t next = 0;

    for (int pos = 0; pos < length;)
    {
        // Sizes must be positive, or pos stops advancing. The last block is cut to what is left:
        // 48000 samples in blocks of 512 end with one of 384.
        const auto n = std::min (blockSizes[next++ % blockSizes.size()], length - pos);
        juce::AudioBuffer<float> block (channels, n);

        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input[(size_t) c].data() + pos, n);

        if (bypassed)
            p.processBlockBypassed (block, midi);
        else
            p.processBlock (block, midi);

        // Written back at the input's own position, so the output still carries the processor's
        // latency.
        for (int c = 0; c < channels; ++c)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, output[(size_t) c].data() + pos);

        pos += n;
    }

    return output;
}

} // namespace velmora::test
