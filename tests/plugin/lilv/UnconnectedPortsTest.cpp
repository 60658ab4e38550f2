// The LV2 bundle in a host that leaves ports unconnected, as PipeWire 0.3's filter-chain leaves
// the message (atom) ports: the plug-in must neither read nor write through a port it was not
// given, and must still retune. Driven by a small host of our own on lilv (JUCE's LV2 hosting
// connects every port, so it cannot show this).
#include "LilvHost.h"
#include "reference/ToneFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace
{
using velmora::test::LilvHost;
using velmora::test::PortConnections;

const std::string uri { "https://corvane.example/plugins/velmora" };
constexpr double retunedHz = 440.0 * 1.0090779;

std::vector<std::vector<float>> tone (double hz, double rate, double seconds, int channels)
{
    std::vector<std::vector<float>> s ((size_t) channels, std::vector<float> ((size_t) (seconds * rate)));

    for (auto& channel : s)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.5f * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / rate);

    return s;
}

bool allFinite (const std::vector<float>& x)
{
    for (auto v : x)
        if (! std::isfinite (v))
            return false;

    return true;
}

struct Case
{
    const char* name;
    PortConnections connections;
    double rate;
    int block;
};

std::ostream& operator<< (std::ostream& os, const Case& c) { return os << c.name; }

class UnconnectedPorts : public testing::TestWithParam<Case>
{
};
} // namespace

// Each way of leaving ports out: the tone comes out retuned on every connected channel, and the
// latency port, where connected, reports the 50 ms.
TEST_P (UnconnectedPorts, RetunesWithoutTouchingThem)
{
    const auto& c = GetParam();
    LilvHost host (VELMORA_TEST_LV2_BUNDLE, uri, c.rate, c.block);
    ASSERT_TRUE (host.isLoaded());
    ASSERT_EQ (host.numAudioInputs(), 2);
    host.activate (c.connections);

    const auto output = host.run (tone (440.0, c.rate, 3.0, 2), c.block);
    const auto start = (size_t) c.rate;

    for (size_t channel = 0; channel < output.size(); ++channel)
    {
        if (! c.connections.audioChannels.empty() && ! c.connections.audioChannels[channel])
            continue;

        ASSERT_TRUE (allFinite (output[channel])) << channel;
        const auto measured = velmora::reference::measureTone (output[channel], start, output[channel].size(), 442.0, c.rate);
        EXPECT_NEAR (measured.frequency, retunedHz, 0.01) << channel;
        EXPECT_GT (measured.amplitude, 0.3) << channel;
    }

    if (c.connections.controls)
        EXPECT_EQ (host.control ("latency"), (float) (int) (0.05 * c.rate));
}

INSTANTIATE_TEST_SUITE_P (
    Lv2Host, UnconnectedPorts,
    testing::Values (
        Case { "EveryPortConnected", { true, true, {} }, 48000.0, 1024 },
        Case { "MessagePortsUnconnectedAsPipeWire03", { false, true, {} }, 48000.0, 1024 },
        Case { "MessagePortsUnconnectedAt44100", { false, true, {} }, 44100.0, 512 },
        Case { "OnlyAudioConnected", { false, false, {} }, 48000.0, 256 },
        Case { "SecondChannelUnconnected", { true, true, { true, false } }, 48000.0, 1024 },
        Case { "SecondChannelAndMessagePortsUnconnected", { false, true, { true, false } }, 48000.0, 1024 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Switched off through the host's enabled port while the message ports stay unconnected: the
// input comes out exactly, delayed by the latency.
TEST (UnconnectedPortsBypass, TheEnabledPortStillSwitches)
{
    constexpr double rate = 48000.0;
    LilvHost host (VELMORA_TEST_LV2_BUNDLE, uri, rate, 1024);
    ASSERT_TRUE (host.isLoaded());
    ASSERT_TRUE (host.setControl ("enabled", 0.0f));
    host.activate ({ false, true, {} });

    const auto input = tone (440.0, rate, 1.0, 2);
    const auto output = host.run (input, 1024);

    for (size_t i = 2400; i < output[0].size(); ++i)
        ASSERT_EQ (output[0][i], input[0][i - 2400]) << i;
}
