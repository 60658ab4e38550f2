#pragma once

// A seeded random host for abuse tests of the plug-in, directly or through a VST3 host.

#include "HostLayout.h"
#include "SampleChecks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::test
{

inline constexpr double hostSampleRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

/** The plug-in under test and how to reach what a host reaches differently from a direct caller. */
struct RandomHostTarget
{
    juce::AudioProcessor& plugin;
    std::function<void (bool)> setEnabled; ///< moves the "enabled" parameter as a host would
    std::function<void (int channels, double rate, int maxBlock)> prepare; ///< lays out and prepares as a host would

    /** A direct caller may send blocks of up to twice the announced maximum, and blocks between a
        release and the next prepare. A plug-in reached through a VST3 host sees neither: VST3
        forbids blocks longer than the announced maximum (JUCE 7.0.5's VST3 layer copies every
        block into scratch buffers of exactly that size), a deactivated plug-in is not called, and
        JUCE's host resets a plug-in by deactivating and activating it, which restarts its delay
        from silence. */
    bool throughVst3 = false;
};

/**
    One plug-in instance driven by a seeded random host: prepares at random rates and block sizes,
    releases, resets the transport, saves and restores state, switches on and off, bypasses, and
    processes blocks of any length from 0 to (by default) twice the announced maximum. It keeps what came in
    since the last prepare or release, to know what the switched-off output must be. Returns a
    description of the first fault, or nothing. The switched-off output is checked once the 20 ms
    crossfade of a switch is over.
*/
inline std::string runRandomHost (const RandomHostTarget& target, unsigned seed, int operations)
{
    auto& p = target.plugin;
    std::mt19937 random (seed);
    const auto chance = [&] (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; };
    const auto between = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    int channels = 2, maxBlock = 512, latency = 0;
    double rate = 48000.0;
    bool bypassed = false, enabled = true;
    std::vector<std::vector<float>> history; // the last `latency` input samples per channel
    juce::MidiBuffer midi;
    std::ostringstream fault;
    long processedSamples = 0, passedThroughSamples = 0, preparations = 0;

    // A switch crossfades for 20 ms; the first block after a prepare or a release starts without
    // a fade. Samples since the pass-through last began or ended (or "long ago").
    constexpr long settledLongAgo = 1L << 40;
    long sinceSwitch = settledLongAgo;
    const auto switchTo = [&] (bool wasPassing, bool nowPassing) {
        if (wasPassing != nowPassing)
            sinceSwitch = 0;
    };

    const auto forget = [&] {
        history.assign ((size_t) channels, std::vector<float> ((size_t) latency, 0.0f));
    };

    const auto prepare = [&] {
        channels = between (1, 2);
        rate = hostSampleRates[between (0, (int) std::size (hostSampleRates) - 1)];
        maxBlock = (int) std::lround (std::exp (std::uniform_real_distribution<double> (0.0, std::log (8192.0)) (random)));
        target.prepare (channels, rate, maxBlock);
        latency = p.getLatencySamples();
        forget();
        sinceSwitch = settledLongAgo;
        ++preparations;

        if (latency != (int) (0.05 * rate))
            fault << "latency " << latency << " at " << rate << " Hz; ";
    };

    prepare();
    juce::MemoryBlock savedOff;
    target.setEnabled (false);
    p.getStateInformation (savedOff);
    target.setEnabled (true);

    for (int op = 0; op < operations && fault.str().empty(); ++op)
    {
        if (chance (0.04))
        {
            prepare();
            continue;
        }
        if (chance (0.03))
        {
            p.releaseResources();
            forget();
            sinceSwitch = settledLongAgo;

            if (target.throughVst3)
                prepare();

            continue;
        }
        if (chance (0.03))
        {
            p.reset();

            if (target.throughVst3)
                forget();

            continue;
        }
        if (chance (0.08))
        {
            switchTo (bypassed || ! enabled, bypassed || enabled);
            enabled = ! enabled;
            target.setEnabled (enabled);
            continue;
        }
        if (chance (0.08))
        {
            switchTo (bypassed || ! enabled, ! bypassed || ! enabled);
            bypassed = ! bypassed;
            continue;
        }

        if (chance (0.05))
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            const auto restoreOff = chance (0.5);
            const auto& restore = restoreOff ? savedOff : state;
            p.setStateInformation (restore.getData(), (int) restore.getSize());
            switchTo (bypassed || ! enabled, bypassed || ! (enabled && ! restoreOff));
            enabled = enabled && ! restoreOff;
            continue;
        }

        // A block of sound, noise, silence or a full-scale square, all within [-1, 1].
        const auto n = between (0, (target.throughVst3 ? 1 : 2) * maxBlock);
        juce::AudioBuffer<float> block (channels, n);
        const auto kind = between (0, 3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < n; ++j)
                block.setSample (c, j, kind == 0 ? 0.0f : kind == 1 ? noise (random)
                                                      : kind == 2   ? ((j / 37) % 2 == 0 ? 1.0f : -1.0f)
                                                                    : 0.5f * std::sin (0.05f * (float) j + (float) c));

        const auto input = block;
        const auto passesThrough = bypassed || ! enabled;
        const auto fadeSamples = std::lround (0.02 * rate);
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

                if (! isSaneSample (y))
                {
                    fault << "output " << y << " at op " << op << ", channel " << c << ", sample " << j;
                    break;
                }

                // Sample j of the block left the delay line `latency` samples after it came in.
                const auto back = j - latency;
                const auto expected = back >= 0 ? input.getSample (c, back) : past[(size_t) (j + (int) past.size() - latency)];

                if (passesThrough && sinceSwitch + j >= fadeSamples && y != expected)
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

        sinceSwitch = std::min (sinceSwitch + n, settledLongAgo);
    }

    // A run that never got round to the paths it is meant to exercise proves nothing.
    if (fault.str().empty() && (preparations < 20 || passedThroughSamples < 200000 || processedSamples - passedThroughSamples < 200000))
        fault << "too little exercised: " << preparations << " preparations, " << processedSamples << " samples, "
              << passedThroughSamples << " passed through";

    return fault.str();
}

} // namespace velmora::test
