// The built bundle loaded through JUCE's VST3 hosting and driven as a host drives it.
#include "render/PendingMessages.h"
#include "support/RandomHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <random>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadVelmora (double sampleRate = 44100.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (VELMORA_TEST_BUNDLE).getFullPathName());

    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

/** Prepares as a host does; the latency arrives through the message thread. */
void prepare (juce::AudioPluginInstance& p, double sampleRate, int blockSize)
{
    p.prepareToPlay (sampleRate, blockSize);
    velmora::render::deliverPendingMessages();
}

juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (64) == name)
            return parameter;

    return nullptr;
}

/** Runs noise through the instance in host blocks and returns input and output of channel 0. */
std::pair<std::vector<float>, std::vector<std::vector<float>>> runNoise (juce::AudioPluginInstance& p, int channels, int length, int blockSize)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-0.7f, 0.7f);
    std::vector<std::vector<float>> input ((size_t) channels, std::vector<float> ((size_t) length));
    auto output = input;

    for (auto& c : input)
        for (auto& x : c)
            x = uniform (random);

    juce::MidiBuffer midi;

    for (int pos = 0; pos < length; pos += blockSize)
    {
        const auto n = std::min (blockSize, length - pos);
        juce::AudioBuffer<float> block (channels, n);

        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input[(size_t) c].data() + pos, n);

        p.processBlock (block, midi);

        for (int c = 0; c < channels; ++c)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, output[(size_t) c].data() + pos);
    }

    std::vector<float> flat;

    for (auto& c : input)
        flat.insert (flat.end(), c.begin(), c.end());

    return { flat, output };
}
}

TEST (HostedPlugin, ScansAsOneEffectFromCorvane)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (VELMORA_TEST_BUNDLE).getFullPathName());

    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Velmora");
    EXPECT_EQ (types[0]->manufacturerName, "Corvane");
    EXPECT_EQ (types[0]->version, "1.0.0");
    EXPECT_EQ (types[0]->category, "Fx");
    EXPECT_FALSE (types[0]->isInstrument);
}

TEST (HostedPlugin, ReportsItsLatencyAndOffersEnabledAndBypass)
{
    for (const auto [rate, latency] : { std::pair { 44100.0, 2205 }, std::pair { 48000.0, 2400 } })
    {
        auto p = loadVelmora (rate);
        ASSERT_NE (p, nullptr);
        prepare (*p, rate, 512);
        EXPECT_EQ (p->getLatencySamples(), latency);

        auto* enabled = parameterNamed (*p, "Enabled");
        ASSERT_NE (enabled, nullptr);
        EXPECT_EQ (enabled->getValue(), 1.0f);
        EXPECT_TRUE (enabled->isAutomatable());

        auto* bypass = p->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        EXPECT_EQ (bypass->getName (64), "Bypass");
        EXPECT_EQ (bypass->getValue(), 0.0f);

        // Enabled and Bypass only: no program-change parameter.
        EXPECT_EQ (p->getParameters().size(), 2);
        p->releaseResources();
    }
}

TEST (HostedPlugin, AcceptsMonoAndStereoOnly)
{
    auto p = loadVelmora();
    ASSERT_NE (p, nullptr);
    using Set = juce::AudioChannelSet;

    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST (HostedPlugin, StateRoundTripsThroughTheHost)
{
    juce::MemoryBlock saved;

    {
        auto p = loadVelmora();
        ASSERT_NE (p, nullptr);
        parameterNamed (*p, "Enabled")->setValueNotifyingHost (0.0f);
        p->getStateInformation (saved);
    }

    auto restored = loadVelmora();
    ASSERT_NE (restored, nullptr);
    ASSERT_EQ (parameterNamed (*restored, "Enabled")->getValue(), 1.0f);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (parameterNamed (*restored, "Enabled")->getValue(), 0.0f);
}

// Off, or bypassed by the host, the audio comes back bit-exact, delayed by the reported latency.
TEST (HostedPlugin, OffAndBypassDeliverTheInputDelayedByTheLatency)
{
    for (const auto useBypass : { false, true })
    {
        for (const auto channels : { 1, 2 })
        {
            auto p = loadVelmora (48000.0, 256);
            ASSERT_NE (p, nullptr);
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            ASSERT_TRUE (p->setBusesLayout (layout (set, set)));

            if (useBypass)
                p->getBypassParameter()->setValueNotifyingHost (1.0f);
            else
                parameterNamed (*p, "Enabled")->setValueNotifyingHost (0.0f);

            prepare (*p, 48000.0, 256);
            const auto latency = p->getLatencySamples();
            ASSERT_EQ (latency, 2400);

            const auto length = 12000;
            const auto [input, output] = runNoise (*p, channels, length, 256);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (output[(size_t) c][(size_t) i], i < latency ? 0.0f : input[(size_t) (c * length + i - latency)])
                        << (useBypass ? "bypass" : "off") << ", channel " << c << ", sample " << i;

            p->releaseResources();
        }
    }
}

// A random host through the VST3 interfaces: rates from 8 to 192 kHz, blocks from 0 samples up to
// the announced maximum, mono and stereo, prepare, release, transport reset, state saved and
// restored, the parameter moved and the host's bypass switched between blocks. Outputs stay finite
// and bounded; off and bypassed, the input comes out bit-exact, delayed by the reported latency.
TEST (HostedPlugin, SurvivesARandomHost)
{
    auto p = loadVelmora();
    ASSERT_NE (p, nullptr);
    auto* enabled = parameterNamed (*p, "Enabled");
    ASSERT_NE (enabled, nullptr);
    auto& plugin = *p;

    const velmora::test::RandomHostTarget target {
        plugin,
        [enabled] (bool on) {
            enabled->beginChangeGesture();
            enabled->setValueNotifyingHost (on ? 1.0f : 0.0f);
            enabled->endChangeGesture();
        },
        [&plugin] (int channels, double rate, int maxBlock) {
            // Hosts change the layout of a deactivated plug-in; the latency follows through the
            // message thread.
            plugin.releaseResources();
            velmora::test::layOut (plugin, channels);
            prepare (plugin, rate, maxBlock);
        },
        true // blocks within the announced maximum, none after a release, a reset restarts the delay
    };

    EXPECT_EQ (velmora::test::runRandomHost (target, 77, 1200), "");
    p->releaseResources();
}
