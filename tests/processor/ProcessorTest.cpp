#include "ProcessorTestHelpers.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::test
{

TEST (Processor, ReportsFiftyMillisecondsOfLatency)
{
    for (const auto [rate, latency] : { std::pair { 44100.0, 2205 }, std::pair { 48000.0, 2400 } })
    {
        auto p = makePreparedProcessor (2, rate, 512);
        EXPECT_EQ (p->getLatencySamples(), latency);

        setEnabled (*p, false);
        EXPECT_EQ (p->getLatencySamples(), latency);
    }
}

// Switched off or bypassed by the host, the plug-in delivers its input bit-exactly, delayed by the
// latency it reports, for any split of the signal into blocks.
TEST (Processor, OffAndHostBypassDelayTheInputByTheReportedLatency)
{
    for (const auto bypassed : { false, true })
    {
        for (const auto channels : { 1, 2 })
        {
            for (const auto rate : { 44100.0, 48000.0 })
            {
                auto p = makePreparedProcessor (channels, rate, 512);

                if (! bypassed)
                    setEnabled (*p, false);

                const auto input = noise (channels, 20000, 0.8f);
                const auto output = processInBlocks (*p, input, { 512, 1, 100, 333, 512, 7 }, bypassed);
                const auto latency = p->getLatencySamples();
                ASSERT_GT (latency, 0);

                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < 20000; ++i)
                        ASSERT_EQ (output[(size_t) c][(size_t) i], i < latency ? 0.0f : input[(size_t) c][(size_t) (i - latency)])
                            << "bypassed " << bypassed << ", channel " << c << ", sample " << i << ", rate " << rate;
            }
        }
    }
}

// Both paths stay in time: after switching off, once the 20 ms crossfade is over, the output
// continues with the input of the last 50 ms; after switching on again, nothing from before the
// switch-off comes back.
TEST (Processor, SwitchingCutsBetweenTimeAlignedSignalsAndReplaysNothingOld)
{
    constexpr double rate = 48000.0;
    auto p = makePreparedProcessor (2, rate, 512);
    const auto latency = p->getLatencySamples();
    const auto fade = (int) (0.02 * rate);

    const auto loud = noise (2, 48000, 0.5f);
    processInBlocks (*p, loud, { 512 });

    setEnabled (*p, false);
    const auto silence = Signal (2, std::vector<float> (9600, 0.0f));
    const auto whileOff = processInBlocks (*p, silence, { 512 });

    for (int i = fade; i < latency; ++i)
        ASSERT_EQ (whileOff[0][(size_t) i], loud[0][(size_t) (48000 - latency + i)]) << i;

    setEnabled (*p, true);
    const auto afterOn = processInBlocks (*p, silence, { 512 });
    float largest = 0.0f;

    for (const auto& channel : afterOn)
        for (auto x : channel)
            largest = std::max (largest, std::abs (x));

    EXPECT_LT (largest, 1.0e-4f);
}

TEST (Processor, BlockWithAnotherChannelCountPassesUnchanged)
{
    auto p = makePreparedProcessor (2, 44100.0, 512);
    juce::AudioBuffer<float> mono (1, 256);
    const auto input = noise (1, 256, 0.5f);
    mono.copyFrom (0, 0, input[0].data(), 256);
    juce::MidiBuffer midi;
    p->processBlock (mono, midi);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (mono.getSample (0, i), input[0][(size_t) i]);
}

// Energies start from zero, so while the engine's output is still silent the gain does not move:
// its first sample that is not zero comes out at a gain of 1.
TEST (Processor, FirstSoundComesOutAtAGainOfOne)
{
    constexpr double rate = 48000.0;
    auto p = makePreparedProcessor (2, rate, 512);
    const auto input = noise (2, 8 * 512, 0.5f);
    const auto output = processInBlocks (*p, input, { 512 });
    const auto gains = outputStageGains (input, output, rate, std::numeric_limits<float>::min());

    for (const auto& channel : gains)
    {
        const auto first = std::find_if (channel.begin(), channel.end(), [] (float g) { return ! std::isnan (g); });
        ASSERT_NE (first, channel.end()) << "the engine's output starts";
        EXPECT_NEAR (*first, 1.0f, 1.0e-4f) << "at sample " << (first - channel.begin());
    }
}

// The loudness match at work: beside a tone, one so close to the Nyquist frequency that retuned it
// would lie above it; the engine's output lacks it, and the gain the processor applies settles at
// the square root of the ratio of the input's energy to the engine's output's.
TEST (Processor, GainSettlesAtTheRootOfTheEnergyRatioOfInputAndEngine)
{
    constexpr double rate = 48000.0;
    auto p = makePreparedProcessor (2, rate, 512);
    auto input = sine (2, (int) (4 * rate), 440.0, rate, 0.3f);
    const auto high = sine (2, (int) (4 * rate), 23950.0, rate, 0.15f);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            input[c][i] += high[c][i];

    const auto output = processInBlocks (*p, input, { 512 });
    const auto gains = outputStageGains (input, output, rate);

    // The energies of the last two seconds, by when the smoothed ones have forgotten the start:
    // the input's, and the engine's own output's (the output over the gain).
    const auto from = (size_t) (2 * rate), to = input[0].size();
    double inputEnergy = 0.0, engineEnergy = 0.0;

    for (size_t c = 0; c < 2; ++c)
        for (auto i = from; i < to; ++i)
        {
            inputEnergy += (double) input[c][i] * input[c][i];
            engineEnergy += ! std::isnan (gains[c][i]) ? std::pow ((double) output[c][i] / gains[c][i], 2.0) : 0.0;
        }

    const auto expected = std::sqrt (inputEnergy / engineEnergy);
    ASSERT_GT (expected, 1.02) << "the input is louder than the engine's output of it: " << expected;
    ASSERT_LT (expected, 1.08) << "within the clamps";

    for (size_t c = 0; c < 2; ++c)
        for (auto i = from + from / 2; i < to; ++i)
            ASSERT_TRUE (std::isnan (gains[c][i]) || std::abs (gains[c][i] - expected) < 0.003 * expected) << gains[c][i] << " at " << i << ", expected " << expected;
}

// A block longer than prepared is processed in pieces of the prepared size: nothing grows, even
// for the first such block, and the output is the same, to the bit, as with blocks of the prepared
// size.
TEST (Processor, ABlockLongerThanPreparedIsProcessedInPieces)
{
    constexpr int length = 4096;
    const auto input = sine (2, length * 3, 440.0, 44100.0, 0.5f);
    auto longBlocks = makePreparedProcessor (2, 44100.0, 512);
    auto shortBlocks = makePreparedProcessor (2, 44100.0, 512);

    juce::AudioBuffer<float> block (2, length);
    juce::MidiBuffer midi;
    Signal output (2);

    for (size_t pos = 0; pos < input[0].size(); pos += length)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input[(size_t) c].data() + pos, length);

        AllocationCounter watch;
        longBlocks->processBlock (block, midi);
        EXPECT_EQ (watch.count(), 0u) << "the block at " << pos;

        for (int c = 0; c < 2; ++c)
            output[(size_t) c].insert (output[(size_t) c].end(), block.getReadPointer (c), block.getReadPointer (c) + length);
    }

    EXPECT_EQ (output, processInBlocks (*shortBlocks, input, { 512 }));

    // The output carries the tone at about the input's level once the latency has passed.
    EXPECT_NEAR (rms (output[0], 6000, output[0].size()), 0.5 / std::sqrt (2.0), 0.1);
}

TEST (Processor, ReleaseBeforePrepareDoesNothing)
{
    NewProjectAudioProcessor p;
    p.releaseResources();

    juce::AudioBuffer<float> block (2, 128);
    const auto input = noise (2, 128, 0.5f);

    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, input[(size_t) c].data(), 128);

    juce::MidiBuffer midi;
    p.processBlock (block, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (block.getSample (c, i), input[(size_t) c][(size_t) i]);
}

TEST (Processor, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in;
        Set out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    NewProjectAudioProcessor p;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// A NaN or an infinity in the input must not poison the energies or the engine for good: the
// processor goes on as if those samples had been silence.
TEST (Processor, NonFiniteInputSamplesCountAsSilence)
{
    auto dirty = makePreparedProcessor (2, 48000.0, 512);
    auto clean = makePreparedProcessor (2, 48000.0, 512);

    auto input = sine (2, 48000, 440.0, 48000.0, 0.4f);
    auto cleaned = input;

    for (const auto i : { 3000, 3001, 3500, 4100 })
    {
        input[0][(size_t) i] = std::numeric_limits<float>::quiet_NaN();
        input[1][(size_t) i] = i % 2 == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        cleaned[0][(size_t) i] = cleaned[1][(size_t) i] = 0.0f;
    }

    const auto output = processInBlocks (*dirty, input, { 512 });

    for (const auto& channel : output)
        for (size_t i = 0; i < channel.size(); ++i)
            ASSERT_TRUE (std::isfinite (channel[i])) << i;

    // Energies, gain and engine state as with silence in their place: the same output, to the bit.
    EXPECT_EQ (output, processInBlocks (*clean, cleaned, { 512 }));
}

// Off, the samples pass exactly as they came, non-finite ones included.
TEST (Processor, OffPassesNonFiniteSamplesAsTheyCame)
{
    auto p = makePreparedProcessor (1, 44100.0, 512);
    setEnabled (*p, false);
    auto input = noise (1, 8000, 0.5f);
    input[0][10] = std::numeric_limits<float>::infinity();
    input[0][11] = std::numeric_limits<float>::quiet_NaN();

    const auto output = processInBlocks (*p, input, { 512 });
    const auto latency = p->getLatencySamples();
    EXPECT_TRUE (std::isinf (output[0][(size_t) (10 + latency)]));
    EXPECT_TRUE (std::isnan (output[0][(size_t) (11 + latency)]));
}

TEST (Processor, FixedAnswers)
{
    NewProjectAudioProcessor p;
    EXPECT_EQ (p.getName(), "Velmora");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_TRUE (p.isEnabled());
}

} // namespace velmora::test
