#pragma once

#include "engine/PitchShiftEngine.h"
#include "processor/LatencyDelay.h"
#include "processor/OutputStage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/**
    The audio processor the host talks to: one per plug-in instance.

    While `enabled` is on it replaces every block by the engine's transposed signal, passed through
    the output stage. While it is off, and while the host bypasses the plug-in, the block leaves
    as the input delayed by the reported latency, and the engine keeps consuming the input so that
    switching either way cuts between two continuous, time-aligned signals.

    Threads: construction, state and editor on the message thread; prepareToPlay and
    releaseResources while the host is not processing; processBlock on the audio thread, where it
    takes no lock and allocates only for a block longer than any seen before.
*/
class NewProjectAudioProcessor final : public juce::AudioProcessor
{
public:
    /** The frequency factor, 528 / 523.25 as the nearest float: about +15.65 cents. */
    static constexpr float transposeFactor = 1.0090779f;

    NewProjectAudioProcessor();
    ~NewProjectAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The one parameter, the switch "enabled", on by default. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** True when the raw value of `enabled` is above 0.5. */
    bool isEnabled() const noexcept;

    /** The output stage, for inspection by tests. */
    const velmora::OutputStage& getOutputStage() const noexcept { return outputStage; }

    /** Current length of the per-channel engine buffers. */
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }

private:
    /** Copies the block into the engine input, with 0 for every non-finite sample, runs the engine
        and returns the sum of squares of what the engine was given. */
    float runEngine (const juce::AudioBuffer<float>& buffer, int n) noexcept;

    /** The path while off or bypassed: the input delayed by the latency, the engine still fed. */
    void processDelayed (juce::AudioBuffer<float>& buffer) noexcept;

    /** Clears output channels that have no input channel. */
    void clearSurplusOutputs (juce::AudioBuffer<float>& buffer) noexcept;

    /** True when a block of this buffer can go through the engine and the delay line. */
    bool canProcess (const juce::AudioBuffer<float>& buffer) const noexcept;

    void growBuffers (int n);

    velmora::PitchShiftEngine engine;
    std::vector<std::vector<float>> engineInput;
    std::vector<std::vector<float>> engineOutput;
    std::vector<const float*> engineInputPointers;
    std::vector<float*> engineOutputPointers;
    int numChannels = 0;
    double sampleRate = 0.0;
    int preparedBlockSize = 0;
    bool prepared = false;
    velmora::OutputStage outputStage;
    velmora::LatencyDelay bypassDelay;

public:
    juce::AudioProcessorValueTreeState apvts;

private:
    std::atomic<float>* enabledValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};
