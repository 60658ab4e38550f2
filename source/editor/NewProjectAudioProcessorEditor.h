#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class NewProjectAudioProcessor;

/** The plug-in's window, 300 by 465 pixels. */
class NewProjectAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit NewProjectAudioProcessorEditor (NewProjectAudioProcessor&);
    ~NewProjectAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    NewProjectAudioProcessor& pluginProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessorEditor)
};
