// Whatever order a host calls things in, at whatever rate and block size: the output stays finite
// and bounded, the switched-off and bypassed paths stay bit-exact and in time, and the latency the
// plug-in reports is the delay a click really takes.

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <thread>

namespace velmora::test
{
namespace
{

const double sampleRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

void layOut (NewProjectAudioProcessor& p, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p.setBusesLayout (layout);
}

/**
    One plug-in instance driven by a seeded random host: prepares at random rates and block sizes,
    releases, resets the transport, saves and restores state, switches on and off, bypasses, and
    processes blocks of any length from 0 to twice the announced maximum. It keeps what came in
    since the last prepare or release, to know what the switched-off output must be. Returns a
    description of the first fault, or nothing.
*/
std::string runRandomHost (unsigned seed, int operations)
{
    std::mt19937 random (seed);
    const auto chance = [&] (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; };
    const auto between = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    NewProjectAudioProcessor p;
    int channels = 2, maxBlock = 512, latency = 0;
    double rate = 48000.0;
    bool bypassed = false;
    std::vector<std::vector<float>> history; // the last `latency` input samples per channel
    juce::MidiBuffer midi;
    std::ostringstream fault;
    long processedSamples = 0, passedThroughSamples = 0, preparations = 0;

    const auto forget = [&]
    {
        history.assign ((size_t) channels, std::vector<float> ((size_t) latency, 0.0f));
    };

    const auto prepare = [&]
    {
        channels = between (1, 2);
        rate = sampleRates[between (0, (int) std::size (sampleRates) - 1)];
        maxBlock = (int) std::lround (std::exp (std::uniform_real_distribution<double> (0.0, std::log (8192.0)) (random)));
        layOut (p, channels);
        p.setRateAndBufferSizeDetails (rate, maxBlock);
        p.prepareToPlay (rate, maxBlock);
        latency = p.getLatencySamples();
        forget();
        ++preparations;

        if (latency != (int) (0.05 * rate))
            fault << "latency " << latency << " at " << rate << " Hz; ";
    };

    prepare();
    juce::MemoryBlock savedOff;
    setEnabled (p, false);
    p.getStateInformation (savedOff);
    setEnabled (p, true);

    for (int op = 0; op < operations && fault.str().empty(); ++op)
    {
        if (chance (0.04)) { prepare(); continue; }
        if (chance (0.03)) { p.releaseResources(); forget(); continue; }
        if (chance (0.03)) { p.reset(); continue; }
        if (chance (0.08)) { setEnabled (p, ! p.isEnabled()); continue; }
        if (chance (0.08)) { bypassed = ! bypassed; continue; }

        if (chance (0.05))
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            const auto& restore = chance (0.5) ? state : savedOff;
            p.setStateInformation (restore.getData(), (int) restore.getSize());
            continue;
        }

        // A block of sound, noise, silence or a full-scale square, all within [-1, 1].
        const auto n = between (0, 2 * maxBlock);
        juce::AudioBuffer<float> block (channels, n);
        const auto kind = between (0, 3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < n; ++j)
                block.setSample (c, j, kind == 0 ? 0.0f
                                     : kind == 1 ? noise (random)
                                     : kind == 2 ? ((j / 37) % 2 == 0 ? 1.0f : -1.0f)
                                                 : 0.5f * std::sin (0.05f * (float) j + (float) c));

        const auto input = block;
        const auto passesThrough = bypassed || ! p.isEnabled();
        processedSamples += n * channels;
        passedThroughSamples += passesThrough ? n * channels : 0;

        if (bypassed)
            p.processBlockBypassed (block, midi);
        else
            p.processBlock (block, midi);

        for (int c = 0; c < channels && fault.str().empty(); ++c)
        {
            auto& past = history[(size_t) c];

            for (int j = 0; j < n; ++j)
            {
                const auto y = block.getSample (c, j);

                if (! std::isfinite (y) || std::abs (y) > 4.0f)
                {
                    fault << "output " << y << " at op " << op << ", channel " << c << ", sample " << j;
                    break;
                }

                // Sample j of the block left the delay line `latency` samples after it came in.
                const auto back = j - latency;
                const auto expected = back >= 0 ? input.getSample (c, back) : past[(size_t) (j + (int) past.size() - latency)];

                if (passesThrough && y != expected)
                {
                    fault << "switched-off output " << y << " instead of " << expected << " at op " << op << ", channel " << c
                          << ", sample " << j << " (" << rate << " Hz, latency " << latency << ")";
                    break;
                }
            }

            // Keep the last `latency` samples of what came in.
            past.insert (past.end(), input.getReadPointer (c), input.getReadPointer (c) + n);
            past.erase (past.begin(), past.end() - latency);
        }
    }

    // A run that never got round to the paths it is meant to exercise proves nothing.
    if (fault.str().empty() && (preparations < 20 || passedThroughSamples < 200000 || processedSamples - passedThroughSamples < 200000))
        fault << "too little exercised: " << preparations << " preparations, " << processedSamples << " samples, "
              << passedThroughSamples << " passed through";

    return fault.str();
}

} // namespace

// Three instances at once, each on its own thread and with its own random host.
TEST (HostAbuse, RandomHostsOnSeveralInstancesAtOnce)
{
    std::string faults[3];
    std::vector<std::thread> threads;

    for (unsigned k = 0; k < 3; ++k)
        threads.emplace_back ([k, &faults] { faults[k] = runRandomHost (1000 + k, 2500); });

    for (auto& t : threads)
        t.join();

    for (const auto& fault : faults)
        EXPECT_EQ (fault, "");
}

// At every rate a host may run, a click comes out exactly the reported latency later.
TEST (HostAbuse, ReportedLatencyIsTheDelayOfAClickAtEveryRate)
{
    for (const auto rate : sampleRates)
    {
        auto p = makePreparedProcessor (2, rate, 256);
        const auto latency = p->getLatencySamples();
        EXPECT_EQ (latency, (int) (0.05 * rate));

        Signal input (2, std::vector<float> ((size_t) (rate * 1.5)));
        const auto at = (size_t) (rate * 0.7) + 11;
        input[0][at] = input[1][at] = 0.9f;

        const auto output = processInBlocks (*p, input, { 256, 99, 1 });
        const auto peak = std::max_element (output[0].begin(), output[0].end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_NEAR ((long) (peak - output[0].begin()), (long) at + latency, 1) << rate;
        EXPECT_GT (std::abs (*peak), 0.3f) << rate;
    }
}

} // namespace velmora::test
