#include "PluginHost.h"

#include "BundleLayout.h"
#include "PendingMessages.h"

namespace velmora::render
{

juce::String PluginHost::load (const juce::File& bundle, int numChannels, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        return "no such plug-in: " + bundle.getFullPathName();

    juce::OwnedArray<juce::PluginDescription> types;

#if JUCE_PLUGINHOST_LV2
    if (bundle.hasFileExtension ("lv2"))
    {
        // An LV2 host knows plug-ins by URI: load the bundle's folder, take the plug-in found there.
        format = std::make_unique<juce::LV2PluginFormat>();
        const auto found = format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();

        for (const auto& uri : found)
            if (manifest.contains ("<" + uri + ">"))
                format->findAllTypesForFile (types, uri);
    }
    else
#endif
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile (types, hostablePath (bundle).getFullPathName());
    }

    if (types.isEmpty())
        return "not a loadable " + format->getName() + " plug-in: " + bundle.getFullPathName();

    description = *types[0];
    rate = sampleRate;
    maxBlock = blockSize;

    juce::String error;
    instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        return "cannot create the plug-in: " + (error.isEmpty() ? juce::String ("unknown reason") : error);

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! instance->setBusesLayout (layout))
        return "the plug-in does not accept " + juce::String (numChannels == 1 ? "mono" : "stereo") + " audio";

    return {};
}

juce::AudioProcessorParameter* PluginHost::findParameter (const juce::String& name) const
{
    // An LV2 plug-in's bypass port may carry the same name.
    for (auto* p : instance->getParameters())
        if (p->getName (64) == name && p != instance->getBypassParameter())
            return p;

    return nullptr;
}

bool PluginHost::setEnabled (bool enabled)
{
    if (auto* p = findParameter ("Enabled"))
    {
        p->setValueNotifyingHost (enabled ? 1.0f : 0.0f);
        return true;
    }

    return false;
}

bool PluginHost::setBypassed (bool bypassed)
{
    if (auto* p = instance->getBypassParameter())
    {
        p->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        return true;
    }

    return false;
}

void PluginHost::prepare()
{
    instance->setNonRealtime (true);
    instance->prepareToPlay (rate, maxBlock);

    // A plug-in that learns its latency while being prepared announces it through the message
    // thread, as it would in any host: let that message arrive before reading it.
    deliverPendingMessages();
    latency = instance->getLatencySamples();

    // An LV2 plug-in reports its latency through an output port, written while it runs: one
    // block of silence, then the plug-in starts afresh.
    if (description.pluginFormatName == "LV2")
    {
        juce::AudioBuffer<float> silence (std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), maxBlock);
        silence.clear();
        processBlock (silence);
        latency = instance->getLatencySamples();
        instance->releaseResources();
        instance->prepareToPlay (rate, maxBlock);
    }
}

void PluginHost::processBlock (juce::AudioBuffer<float>& block)
{
    midi.clear();
    instance->processBlock (block, midi);
}

void PluginHost::release()
{
    if (instance != nullptr)
        instance->releaseResources();
}

} // namespace velmora::render
