/*
 * Passes arbitrary state bytes through two processors and then runs audio through the first. The
 * bytes go into the live processor, its save goes into the second, and the two are compared before
 * one block of noise is processed. Both processors and the noise generator persist between checks,
 * so each input meets whatever state the previous ones left.
 */
#include "StateRoundTrip.h"

#include "EnabledSwitch.h"
#include "HostLayout.h"
#include "SampleChecks.h"

#include <cmath>
#include <limits>

namespace velmora::test
{
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;

    juce::MemoryBlock save (NewProjectAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    std::string describe (const juce::MemoryBlock& block)
    {
        return juce::String::toHexString (block.getData(), (int) block.getSize()).toStdString();
    }
}

StateRoundTrip::StateRoundTrip()
    : buffer (2, blockSize)
{
    // Only the live processor is prepared, because the second one just restores and saves state
    // and never processes a block.
    prepareAsHost (live, 2, sampleRate, blockSize);
}

std::string StateRoundTrip::check (const void* data, std::size_t size)
{
    // setStateInformation takes an int, so a size that would not fit is skipped and reported as no
    // fault.
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return {};

    live.setStateInformation (data, (int) size);
    const auto first = save (live);

    setEnabled (second, ! live.isEnabled());
    second.setStateInformation (first.getData(), (int) first.getSize());
    const auto again = save (second);

    if (second.isEnabled() != live.isEnabled())
        return std::string ("the restored copy disagrees on enabled: live ")
               + (live.isEnabled() ? "on" : "off") + ", copy " + (second.isEnabled() ? "on" : "off")
               + "; chunk " + describe (first);

    if (again != first)
        return "the copy saves another chunk:\n  first " + describe (first) + "\n  again " + describe (again);

    return processOneBlock();
}

std::string StateRoundTrip::processOneBlock()
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // The unsigned arithmetic wraps at 32 bits by definition. The top 24 bits, 0 to
            // 16777215, fit a float exactly; divided by 8388608 and less 1 they span -1 up to just
            // below 1.
            noiseState = noiseState * 1664525u + 1013904223u;
            buffer.setSample (c, i, (float) (noiseState >> 8) / (float) (1u << 23) - 1.0f);
        }
    }

    live.processBlock (buffer, midi);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            if (const auto x = buffer.getSample (c, i); ! isSaneSample (x))
                return "the live processor produced " + std::to_string (x) + " after the restore";

    return {};
}

} // namespace velmora::test
