#include "NewProjectAudioProcessor.h"

#include "StateChunkGuard.h"
#include "editor/NewProjectAudioProcessorEditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace
{
const juce::String enabledId { "enabled" };

/** Whether an element of the tree carries one attribute name twice. Such text is no
    well-formed XML, and the tree would keep both values while a save writes only the last. */
bool repeatsAPropertyName (const juce::ValueTree& tree)
{
    std::set<const void*> names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i).getCharPointer().getAddress()).second)
            return true;

    for (const auto& child : tree)
        if (repeatsAPropertyName (child))
            return true;

    return false;
}

/** The shortest text that reads back as the same number: "1" and "0" for the switch's values. */
juce::String numberText (double value)
{
    char text[32];
    const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
    return juce::String (text, (size_t) (end - text));
}
}

NewProjectAudioProcessor::NewProjectAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      enabledValue (apvts.getRawParameterValue (enabledId))
{
}

NewProjectAudioProcessor::~NewProjectAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout NewProjectAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { enabledId, 0 }, "Enabled", true));
    return layout;
}

bool NewProjectAudioProcessor::isEnabled() const noexcept
{
    return enabledValue->load (std::memory_order_relaxed) > 0.5f;
}

//==============================================================================
const juce::String NewProjectAudioProcessor::getName() const { return "Velmora"; }
double NewProjectAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool NewProjectAudioProcessor::acceptsMidi() const { return false; }
bool NewProjectAudioProcessor::producesMidi() const { return false; }
bool NewProjectAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* NewProjectAudioProcessor::createEditor()
{
    return new NewProjectAudioProcessorEditor (*this);
}

bool NewProjectAudioProcessor::hasEditor() const { return true; }

// One program, as the framework asks of every processor. VST3 hosts see no list for it (the build
// patches JUCE's VST3 client so that only more than one program makes a list); JUCE's LV2 client
// lists it as the bundle's one preset, which needs a name.
int NewProjectAudioProcessor::getNumPrograms() { return 1; }
int NewProjectAudioProcessor::getCurrentProgram() { return 0; }
void NewProjectAudioProcessor::setCurrentProgram (int) {}
const juce::String NewProjectAudioProcessor::getProgramName (int index) { return index == 0 ? "Default" : ""; }
void NewProjectAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
bool NewProjectAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void NewProjectAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // Below the lowest rate the engine supports (non-positive rates and NaN included) nothing
    // changes: the processor keeps its previous preparation, if any.
    if (newSampleRate >= minimumSampleRate && getTotalNumOutputChannels() > 0)
        chain.prepare (getTotalNumOutputChannels(), newSampleRate, maximumExpectedSamplesPerBlock);

    setLatencySamples (chain.latencySamples());
}

void NewProjectAudioProcessor::releaseResources()
{
    chain.reset();
}

//==============================================================================
void NewProjectAudioProcessor::clearSurplusOutputs (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();

    for (auto c = getTotalNumInputChannels(); c < getTotalNumOutputChannels() && c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);
}

bool NewProjectAudioProcessor::canProcess (const juce::AudioBuffer<float>& buffer) const noexcept
{
    return chain.isPrepared() && buffer.getNumChannels() == chain.getNumChannels() && buffer.getNumSamples() > 0;
}

void NewProjectAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, isEnabled());
}

void NewProjectAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, false);
}

void NewProjectAudioProcessor::render (juce::AudioBuffer<float>& buffer, bool wantRetuned) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    clearSurplusOutputs (buffer);

    if (! canProcess (buffer))
        return;

    chain.process (buffer.getArrayOfWritePointers(), buffer.getNumSamples(), wantRetuned);
}

//==============================================================================
void NewProjectAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = apvts.copyState().createXml();

    if (xml == nullptr)
        return;

    // The tree holds a parameter's value as a floating-point number, which the XML writer gives
    // with a decimal point ("1.0"). The chunk states it as the shortest number that reads back the
    // same ("1" on, "0" off). Children that name no parameter keep the text they were restored with.
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        const auto namesAParameter = std::any_of (getParameters().begin(), getParameters().end(), [&] (auto* parameter) {
            auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            return withId != nullptr && withId->paramID == id;
        });

        if (namesAParameter && child->hasAttribute ("value"))
            child->setAttribute ("value", numberText (child->getDoubleAttribute ("value")));
    }

    copyXmlToBinary (*xml, destData);
}

void NewProjectAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! velmora::isSafeToParse (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (repeatsAPropertyName (restored))
        return;

    // A parameter that the chunk does not mention keeps its value. Without its own child the
    // parameter tree would hand it its default while reconnecting, so give it one.
    //
    // The tree connects a parameter to every child that names it, in order, so the last one
    // decides. Each such child is given the value that the parameter will take from it: its own
    // snapped into the parameter's range, or the default where it has none or one that is no
    // finite number. So the next save states the parameter's value even when restoring did not
    // change it (the tree is written back only on changes), and the host is never handed a NaN.
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (withId == nullptr)
            continue;

        auto named = false;

        for (auto child : restored)
        {
            if (child.getProperty ("id").toString() != withId->paramID)
                continue;

            named = true;
            const auto stated = (float) child.getProperty ("value", std::numeric_limits<float>::quiet_NaN());
            const auto normalised = std::isfinite (stated) ? withId->convertTo0to1 (stated) : withId->getDefaultValue();
            child.setProperty ("value", withId->convertFrom0to1 (normalised), nullptr);
        }

        if (! named)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", withId->paramID, nullptr);
            child.setProperty ("value", apvts.getRawParameterValue (withId->paramID)->load(), nullptr);
            restored.appendChild (child, nullptr);
        }
    }

    apvts.replaceState (restored);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NewProjectAudioProcessor();
}
