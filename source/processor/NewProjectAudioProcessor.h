#pragma once

#include "processor/RetuningChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/**
    The audio processor the host talks to: one per plug-in instance.

    While `enabled` is on it replaces every block by the engine's transposed signal, passed through
    the output stage. While it is off, and while the host bypasses the plug-in, the block leaves
    as the input delayed by the reported latency. The audio goes through a RetuningChain, which
    crossfades between the two time-aligned signals on a switch and processes a block longer than
    the prepared maximum in pieces of that size; the output does not depend on how the host cuts
    its blocks.

    Threads: construction, state and editor on the message thread; prepareToPlay and
    releaseResources while the host is not processing; processBlock on the audio thread, where it
    takes no lock and allocates nothing.
*/
class NewProjectAudioProcessor final : public juce::AudioProcessor
{
public:
    /** The frequency factor, 528 / 523.25 as the nearest float: about +15.65 cents. */
    static constexpr float transposeFactor = velmora::RetuningChain::transposeFactor;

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

    /** The most channels a piece of a block carries (the buses allow two). */
    static constexpr int maxPieceChannels = velmora::RetuningChain::maxChannels;

    /** The lowest sample rate the engine supports; a prepare below it changes nothing. */
    static constexpr double minimumSampleRate = 80.0;

private:
    /** The chain for a whole host block; the switch fades towards the retuned signal when
        wantRetuned, towards the dry one otherwise. */
    void render (juce::AudioBuffer<float>& buffer, bool wantRetuned) noexcept;

    /** Clears output channels that have no input channel. */
    void clearSurplusOutputs (juce::AudioBuffer<float>& buffer) noexcept;

    /** True when a block of this buffer can go through the engine and the delay line. */
    bool canProcess (const juce::AudioBuffer<float>& buffer) const noexcept;

    velmora::RetuningChain chain;

public:
    juce::AudioProcessorValueTreeState apvts;

private:
    std::atomic<float>* enabledValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};
