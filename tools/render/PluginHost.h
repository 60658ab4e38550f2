#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velmora::render
{

/**
    Loads a VST3 plug-in (or, on Linux, an LV2 bundle) the way a host does and runs it over a
    signal in host blocks, with its latency compensated: the caller pushes input blocks and gets
    output samples aligned with them. Message thread only.
*/
class PluginHost
{
public:
    /** Loads the first class of the bundle (a .vst3 bundle, or a .lv2 bundle where LV2 hosting is
        built in) and lays its buses out for numChannels in and out. Returns an error text, empty
        on success. */
    juce::String load (const juce::File& bundle, int numChannels, double sampleRate, int blockSize);

    /** Turns the plug-in's "Enabled" parameter on or off. Returns false if it has none. */
    bool setEnabled (bool enabled);

    /** Engages the host's bypass switch. Returns false if the plug-in offers none. */
    bool setBypassed (bool bypassed);

    /** Prepares for processing; the latency is known afterwards. */
    void prepare();

    int getLatencySamples() const noexcept { return latency; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }

    /** Processes one block of at most blockSize samples in place. */
    void processBlock (juce::AudioBuffer<float>& block);

    void release();

private:
    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer midi;
    double rate = 0.0;
    int maxBlock = 0;
    int latency = 0;
};

} // namespace velmora::render
