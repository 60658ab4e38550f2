#include "NewProjectAudioProcessorEditor.h"

#include "processor/NewProjectAudioProcessor.h"

NewProjectAudioProcessorEditor::NewProjectAudioProcessorEditor (NewProjectAudioProcessor& p)
    : AudioProcessorEditor (p), pluginProcessor (p)
{
    setSize (300, 465);
    setOpaque (true);
}

NewProjectAudioProcessorEditor::~NewProjectAudioProcessorEditor() = default;

void NewProjectAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawFittedText (pluginProcessor.isEnabled() ? "Velmora (Active)" : "440Hz (Inactive)",
                      getLocalBounds(), juce::Justification::centred, 2);
}
