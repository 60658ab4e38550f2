#include "NewProjectAudioProcessor.h"

#include "StateChunkGuard.h"
#include "editor/NewProjectAudioProcessorEditor.h"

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
const juce::String NewProjectAudioProcessor::getName() const  { return "Velmora"; }
double NewProjectAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool NewProjectAudioProcessor::acceptsMidi() const            { return false; }
bool NewProjectAudioProcessor::producesMidi() const           { return false; }
bool NewProjectAudioProcessor::isMidiEffect() const           { return false; }

juce::AudioProcessorEditor* NewProjectAudioProcessor::createEditor()
{
    return new NewProjectAudioProcessorEditor (*this);
}

bool NewProjectAudioProcessor::hasEditor() const { return true; }

// JUCE's VST3 layer lists a program whenever one is reported, and every listed program needs a name.
int NewProjectAudioProcessor::getNumPrograms()                             { return 1; }
int NewProjectAudioProcessor::getCurrentProgram()                          { return 0; }
void NewProjectAudioProcessor::setCurrentProgram (int)                     {}
const juce::String NewProjectAudioProcessor::getProgramName (int index)    { return index == 0 ? "Default" : ""; }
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
    if (newSampleRate > 0.0 && getTotalNumOutputChannels() > 0)
    {
        sampleRate = newSampleRate;
        numChannels = getTotalNumOutputChannels();
        preparedBlockSize = std::max (maximumExpectedSamplesPerBlock, 0);

        engine.configureDefault (numChannels, sampleRate);
        engine.setTransposeFactor (transposeFactor);

        engineInput.resize ((size_t) numChannels);
        engineOutput.resize ((size_t) numChannels);
        engineInputPointers.resize ((size_t) numChannels);
        engineOutputPointers.resize ((size_t) numChannels);
        growBuffers (preparedBlockSize);

        outputStage.prepare (numChannels, sampleRate);
        bypassDelay.prepare (numChannels, engine.inputLatency() + engine.outputLatency());
        prepared = true;
    }

    setLatencySamples (engine.inputLatency() + engine.outputLatency());
}

void NewProjectAudioProcessor::growBuffers (int n)
{
    for (size_t c = 0; c < engineInput.size(); ++c)
    {
        if ((int) engineInput[c].size() < n)
            engineInput[c].resize ((size_t) n, 0.0f);

        if ((int) engineOutput[c].size() < n)
            engineOutput[c].resize ((size_t) n, 0.0f);

        engineInputPointers[c] = engineInput[c].data();
        engineOutputPointers[c] = engineOutput[c].data();
    }

    preparedBlockSize = std::max (preparedBlockSize, n);
}

void NewProjectAudioProcessor::releaseResources()
{
    if (! prepared)
        return;

    engine.reset();
    outputStage.reset();
    bypassDelay.clear();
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
    return prepared && buffer.getNumChannels() == numChannels && buffer.getNumSamples() > 0;
}

float NewProjectAudioProcessor::runEngine (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (n > preparedBlockSize)
        growBuffers (n);

    // A NaN or an infinity would stay in the energies and in the engine's phase state for good:
    // the engine gets silence in its place, and the energy counts it as silence.
    float sumIn = 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* in = buffer.getReadPointer (c);
        auto* dest = engineInput[(size_t) c].data();

        for (int j = 0; j < n; ++j)
        {
            const auto x = std::isfinite (in[j]) ? in[j] : 0.0f;
            dest[j] = x;
            sumIn += x * x;
        }
    }

    engine.process (engineInputPointers.data(), n, engineOutputPointers.data(), n);
    return sumIn;
}

void NewProjectAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    clearSurplusOutputs (buffer);

    if (! canProcess (buffer))
        return;

    if (! isEnabled())
    {
        processDelayed (buffer);
        return;
    }

    const auto n = buffer.getNumSamples();
    const auto sumIn = runEngine (buffer, n);

    // The delay line stays current, so that switching off continues in time.
    auto* const* channels = buffer.getArrayOfWritePointers();
    bypassDelay.process (channels, channels, numChannels, n);

    outputStage.process (sumIn, engineOutputPointers.data(), channels, numChannels, n);
}

void NewProjectAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    clearSurplusOutputs (buffer);

    if (canProcess (buffer))
        processDelayed (buffer);
}

void NewProjectAudioProcessor::processDelayed (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    runEngine (buffer, n);

    auto* const* channels = buffer.getArrayOfWritePointers();
    bypassDelay.process (channels, channels, numChannels, n);
}

//==============================================================================
void NewProjectAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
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
