#pragma once

// Buses and preparation as a host sets them up before the first block.

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora::test
{

/** Lays the processor's buses out for numChannels (1 or 2) in and out. */
inline void layOut (juce::AudioProcessor& p, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p.setBusesLayout (layout);
}

/** Lays out, tells the processor the rate and block size and prepares it, as a host would. */
inline void prepareAsHost (juce::AudioProcessor& p, int numChannels, double sampleRate, int blockSize)
{
    layOut (p, numChannels);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
}

} // namespace velmora::test
