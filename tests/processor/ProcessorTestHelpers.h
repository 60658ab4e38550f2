#pragma once

#include "processor/NewProjectAudioProcessor.h"
#include "support/EnabledSwitch.h"
#include "support/HostLayout.h"
#include "support/SampleChecks.h"

#include <cmath>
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
    double sum = 0.0;
    for (auto i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (end - begin));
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
        const auto n = std::min (blockSizes[next++ % blockSizes.size()], length - pos);
        juce::AudioBuffer<float> block (channels, n);

        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input[(size_t) c].data() + pos, n);

        if (bypassed)
            p.processBlockBypassed (block, midi);
        else
            p.processBlock (block, midi);

        for (int c = 0; c < channels; ++c)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, output[(size_t) c].data() + pos);

        pos += n;
    }

    return output;
}

} // namespace velmora::test
