// The LV2 bundle as Linux hosts see it: listed and described by lilv's own tools (lv2ls,
// lv2info), its Turtle checked by lv2_validate, and the plug-in loaded and driven through JUCE's
// LV2 hosting, side by side with the VST3 bundle in the same process.
#include "reference/ToneFrequency.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
const juce::String uri { "https://corvane.example/plugins/velmora" };

juce::File bundle() { return juce::File (VELMORA_TEST_LV2_BUNDLE); }

/** Runs a command with LV2_PATH set to the folder the bundle is in; returns its output. */
juce::String runLv2Tool (const juce::String& command)
{
    juce::ChildProcess process;
    const auto line = "env LV2_PATH='" + bundle().getParentDirectory().getFullPathName() + "' " + command + " 2>&1";

    if (! process.start (juce::StringArray { "/bin/sh", "-c", line }))
        return "(could not start: " + command + ")";

    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return output;
}

struct Loaded
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** The bundle loaded as an LV2 host loads it: by URI, after scanning its folder. */
Loaded loadLv2 (double rate, int blockSize)
{
    Loaded l;
    l.format = std::make_unique<juce::LV2PluginFormat>();
    l.format->searchPathsForPlugins (juce::FileSearchPath (bundle().getParentDirectory().getFullPathName()), false, false);
    juce::OwnedArray<juce::PluginDescription> types;
    l.format->findAllTypesForFile (types, uri);

    if (types.size() == 1)
    {
        juce::String error;
        l.instance = l.format->createInstanceFromDescription (*types[0], rate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
    }

    return l;
}

Loaded loadVst3 (double rate, int blockSize)
{
    Loaded l;
    l.format = std::make_unique<juce::VST3PluginFormat>();
    juce::OwnedArray<juce::PluginDescription> types;
    l.format->findAllTypesForFile (types, juce::File (VELMORA_TEST_BUNDLE).getFullPathName());

    if (types.size() == 1)
    {
        juce::String error;
        l.instance = l.format->createInstanceFromDescription (*types[0], rate, blockSize, error);
    }

    return l;
}

/** The plug-in's own switch: the parameter named Enabled that is not the host's bypass. */
juce::AudioProcessorParameter* enabledSwitch (juce::AudioPluginInstance& p)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (64) == "Enabled" && parameter != p.getBypassParameter())
            return parameter;

    return nullptr;
}

/** Prepares as a host does; an LV2 plug-in reports its latency once it has run a block. */
void prepare (juce::AudioPluginInstance& p, double rate, int blockSize)
{
    p.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    p.processBlock (silence, midi);
    p.releaseResources();
    p.prepareToPlay (rate, blockSize);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

std::vector<std::vector<float>> run (juce::AudioPluginInstance& p, const std::vector<std::vector<float>>& input, int blockSize)
{
    auto output = input;
    juce::MidiBuffer midi;
    const auto length = (int) input[0].size();

    for (int pos = 0; pos < length; pos += blockSize)
    {
        const auto n = std::min (blockSize, length - pos);
        juce::AudioBuffer<float> block (2, n);

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input[(size_t) c].data() + pos, n);

        p.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, output[(size_t) c].data() + pos);
    }

    return output;
}

std::vector<std::vector<float>> tone (double hz, double rate, int length)
{
    std::vector<std::vector<float>> s (2, std::vector<float> ((size_t) length));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            s[(size_t) c][(size_t) i] = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * hz * i / rate);
    return s;
}
}

// lilv's tools list the bundle under its URI, not a path, and read its name and ports: audio in
// and out, the latency port, the host's enable (bypass) port; the Enabled switch is one of the
// plug-in's parameters.
TEST (Lv2Plugin, LilvToolsReadTheUriNameAndPorts)
{
    ASSERT_TRUE (bundle().getChildFile ("manifest.ttl").existsAsFile());
    EXPECT_EQ (runLv2Tool ("lv2ls").trim(), uri);

    const auto info = runLv2Tool ("lv2info " + uri);
    EXPECT_TRUE (info.contains ("Name:              Velmora")) << info;

    for (const auto* port : { "Symbol:      audio_in_1", "Symbol:      audio_in_2", "Symbol:      audio_out_1",
                              "Symbol:      audio_out_2", "Designation: http://lv2plug.in/ns/lv2core#latency",
                              "Designation: http://lv2plug.in/ns/lv2core#enabled" })
        EXPECT_TRUE (info.contains (port)) << port << "\n"
                                           << info;

    const auto dsp = bundle().getChildFile ("dsp.ttl").loadFileAsString();
    EXPECT_TRUE (dsp.contains ("rdfs:label \"Enabled\"")) << dsp;
}

// lv2_validate finds nothing in the bundle's Turtle but what JUCE 7.0.5's LV2 client writes the
// same way for every plug-in: doap properties on the plug-in, the UI's extension data and
// features, port properties on a parameter, and the property of its preset for our one program.
TEST (Lv2Plugin, TheValidatorFindsOnlyJucesOwnFaults)
{
    const auto report = runLv2Tool ("lv2_validate '" + bundle().getFullPathName() + "'/*.ttl");
    ASSERT_TRUE (report.contains ("Found")) << report;

    const juce::StringArray known {
        "Subject not in domain <http://usefulinc.com/ns/doap#Project>",
        "Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>",
        "Object not in range <http://lv2plug.in/ns/lv2core#Feature>",
        "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>",
        "Use of undefined property",
        "Property <https://corvane.example/plugins/velmora:Program> has no label",
    };

    for (const auto& line : juce::StringArray::fromLines (report))
    {
        if (! line.startsWith ("error:"))
            continue;

        const auto message = line.fromFirstOccurrenceOf ("error: ", false, false).trim();
        EXPECT_TRUE (known.contains (message)) << "a fault of our own: " << line << "\n"
                                               << report;
    }
}

// Through JUCE's LV2 hosting: the latency of 50 ms, a tone retuned, and switched off the input
// delayed by exactly the latency.
TEST (Lv2Plugin, RetunesAndPassesThroughLikeTheVst3)
{
    constexpr double rate = 48000.0;
    auto lv2 = loadLv2 (rate, 512);
    ASSERT_NE (lv2.instance, nullptr);
    prepare (*lv2.instance, rate, 512);
    EXPECT_EQ (lv2.instance->getLatencySamples(), 2400);

    const auto input = tone (440.0, rate, (int) (3 * rate));
    const auto retuned = run (*lv2.instance, input, 512);
    EXPECT_NEAR (velmora::reference::measureToneFrequency (retuned[0], (size_t) rate, retuned[0].size(), 443.994, rate), 443.994, 0.01);

    auto* enabled = enabledSwitch (*lv2.instance);
    ASSERT_NE (enabled, nullptr);
    enabled->setValueNotifyingHost (0.0f);
    lv2.instance->releaseResources();
    lv2.instance->prepareToPlay (rate, 512);
    const auto off = run (*lv2.instance, input, 512);

    for (size_t i = 2400; i < off[0].size(); ++i)
        ASSERT_EQ (off[0][i], input[0][i - 2400]) << i;
}

// The saved state goes through LV2's state interface: saved switched off, restored into a fresh
// instance, that instance is off. Parameter changes travel to and from an LV2 plug-in as
// messages while it runs, so each side runs a block after its change.
TEST (Lv2Plugin, StateRoundTripsThroughTheStateInterface)
{
    const auto silence = std::vector<std::vector<float>> (2, std::vector<float> (512, 0.0f));

    auto first = loadLv2 (48000.0, 512);
    ASSERT_NE (first.instance, nullptr);
    prepare (*first.instance, 48000.0, 512);
    enabledSwitch (*first.instance)->setValueNotifyingHost (0.0f);
    run (*first.instance, silence, 512);
    juce::MemoryBlock state;
    first.instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadLv2 (48000.0, 512);
    ASSERT_NE (second.instance, nullptr);
    prepare (*second.instance, 48000.0, 512);
    ASSERT_EQ (enabledSwitch (*second.instance)->getValue(), 1.0f);
    second.instance->setStateInformation (state.getData(), (int) state.getSize());
    run (*second.instance, silence, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (enabledSwitch (*second.instance)->getValue(), 0.0f);

    // And the restored instance passes its input through, as switched off.
    const auto input = tone (440.0, 48000.0, 48000);
    const auto output = run (*second.instance, input, 512);
    EXPECT_EQ (output[0][30000], input[0][30000 - 2400]);
}

// Both bundles in one process at once, each with its own copy of the plug-in: neither clashes
// with the other, and both give the same output, to the bit.
TEST (Lv2Plugin, LoadsBesideTheVst3InOneProcess)
{
    constexpr double rate = 44100.0;
    auto lv2 = loadLv2 (rate, 256);
    auto vst3 = loadVst3 (rate, 256);
    ASSERT_NE (lv2.instance, nullptr);
    ASSERT_NE (vst3.instance, nullptr);
    prepare (*lv2.instance, rate, 256);
    prepare (*vst3.instance, rate, 256);

    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<std::vector<float>> input (2, std::vector<float> (44100));
    for (auto& channel : input)
        for (auto& x : channel)
            x = uniform (random);

    EXPECT_EQ (run (*lv2.instance, input, 256), run (*vst3.instance, input, 256));
}
