// The path from the host's block to the host's output as users hear it: the same input gives the
// same output however the host cuts it into blocks and in whichever instance, switching never
// clicks, and no sample rate a host can pass hangs or breaks the plug-in.

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace velmora::test
{
namespace
{

    constexpr double rate = 48000.0;
    constexpr double pi = 3.141592653589793;

    /** Seeded stereo material: notes and chords, drum-like noise hits and stretches of digital
        silence, and, when hot, full-scale bursts whose peaks need more than the gain's floor. */
    Signal material (int length, bool hot)
    {
        Signal s (2, std::vector<float> ((size_t) length, 0.0f));
        std::mt19937 random (5);
        std::normal_distribution<float> normal (0.0f, 1.0f);

        for (size_t i = 0; i < (size_t) length; ++i)
        {
            const auto t = (double) i / rate;
            const auto section = (int) (t / 0.5);

            if (section % 5 == 3)
                continue; // silence

            for (size_t c = 0; c < 2; ++c)
            {
                double x = 0.0;
                for (int h = 1; h <= 6; ++h)
                    x += 0.12 / h * std::sin (2.0 * pi * (110.0 + 55.0 * (double) (section % 3)) * h * t + (double) c);

                const auto sinceHit = std::fmod (t, 0.25);
                x += 0.15 * std::exp (-sinceHit / 0.02) * normal (random);

                if (hot && section % 7 == 5)
                    x = std::clamp (8.0 * x, -1.0, 1.0); // hot enough for the ceiling

                s[c][i] = (float) x;
            }
        }

        return s;
    }

    /** Block lengths cut so that a block boundary falls on every given sample index. */
    std::vector<int> blocksAround (std::vector<int> lengths, int total, const std::vector<int>& boundaries)
    {
        std::vector<int> cut;
        int position = 0;

        for (size_t k = 0; position < total; ++k)
        {
            auto n = std::min (lengths[k % lengths.size()], total - position);

            for (const auto b : boundaries)
                if (b > position && b < position + n)
                    n = b - position;

            cut.push_back (n);
            position += n;
        }

        return cut;
    }

    /** Runs the material through a fresh processor in the given blocks; the switch goes off at
        `off`, the host bypasses from `bypassFrom` to `bypassTo`, and the switch goes on again at `on`. */
    Signal run (const Signal& input, const std::vector<int>& blocks, int off, int bypassFrom, int bypassTo, int on)
    {
        auto p = makePreparedProcessor (2, rate, 512);
        Signal output (2, std::vector<float> (input[0].size()));
        juce::MidiBuffer midi;
        int position = 0;

        for (const auto n : blocks)
        {
            if (position == off)
                setEnabled (*p, false);
            if (position == on)
                setEnabled (*p, true);

            juce::AudioBuffer<float> block (2, n);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input[(size_t) c].data() + position, n);

            if (position >= bypassFrom && position < bypassTo)
                p->processBlockBypassed (block, midi);
            else
                p->processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
                std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, output[(size_t) c].data() + position);

            position += n;
        }

        return output;
    }

    /** The largest sample-to-sample step of any channel in [begin, end). */
    float largestStep (const Signal& s, size_t begin, size_t end)
    {
        float step = 0.0f;
        for (const auto& channel : s)
            for (auto i = std::max<size_t> (begin, 1); i < end; ++i)
                step = std::max (step, std::abs (channel[i] - channel[i - 1]));
        return step;
    }

} // namespace

// However the host cuts the material into blocks, the output is the same to the bit: silences,
// loud hits, the ceiling at work, a switch off and on and a host bypass included. So is the
// output of a second instance.
TEST (OutputPath, OutputDoesNotDependOnTheHostsBlocks)
{
    const auto length = (int) (6.0 * rate);
    const auto input = material (length, true);
    const int off = 100000, bypassFrom = 140000, bypassTo = 170000, on = 200000;
    const std::vector<int> switches { off, bypassFrom, bypassTo, on };

    std::mt19937 random (3);
    std::uniform_int_distribution<int> any (1, 3000);
    std::vector<int> randomLengths (200);
    for (auto& n : randomLengths)
        n = any (random);

    const auto reference = run (input, blocksAround ({ 512 }, length, switches), off, bypassFrom, bypassTo, on);
    EXPECT_GT (rms (reference[0], 0, reference[0].size()), 0.05);

    for (const auto& lengths : { std::vector<int> { 1 }, std::vector<int> { 37 }, std::vector<int> { 64 },
                                 std::vector<int> { 4096 }, randomLengths })
    {
        const auto blocks = blocksAround (lengths, length, switches);
        const auto output = run (input, blocks, off, bypassFrom, bypassTo, on);
        EXPECT_EQ (output, reference) << "blocks of " << lengths[0] << (lengths.size() > 1 ? " and others" : "");
    }

    EXPECT_EQ (run (input, blocksAround ({ 512 }, length, switches), off, bypassFrom, bypassTo, on), reference) << "a second instance";
}

// Flipping the switch every 100 ms, or every 3 ms (faster than the crossfade), never clicks: the
// output's largest step from one sample to the next is no larger than the larger of the two
// signals' own largest steps (within 5 %), and no sample passes the ceiling.
TEST (OutputPath, SwitchingNeverClicks)
{
    const auto length = (int) (3.0 * rate);
    Signal sines (2, std::vector<float> ((size_t) length));
    for (size_t i = 0; i < (size_t) length; ++i)
        for (size_t c = 0; c < 2; ++c)
            sines[c][i] = (float) (0.45 * std::sin (2.0 * pi * (110.0 + 220.0 * (double) c) * (double) i / rate)
                                   + 0.3 * std::sin (2.0 * pi * 2637.0 * (double) i / rate));

    const auto music = material (length, false);

    for (const Signal* input : std::initializer_list<const Signal*> { &sines, &music })
    {
        for (const auto every : { (int) (0.1 * rate), (int) (0.003 * rate) })
        {
            auto retunedOnly = makePreparedProcessor (2, rate, 512);
            auto dryOnly = makePreparedProcessor (2, rate, 512);
            setEnabled (*dryOnly, false);
            const auto retuned = processInBlocks (*retunedOnly, *input, { every });
            const auto dry = processInBlocks (*dryOnly, *input, { every });

            auto p = makePreparedProcessor (2, rate, 512);
            Signal output (2, std::vector<float> ((size_t) length));
            juce::MidiBuffer midi;

            for (int position = 0, k = 0; position < length; position += every, ++k)
            {
                const auto n = std::min (every, length - position);
                setEnabled (*p, k % 2 == 0);
                juce::AudioBuffer<float> block (2, n);
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, (*input)[(size_t) c].data() + position, n);

                p->processBlock (block, midi);

                for (int c = 0; c < 2; ++c)
                    std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, output[(size_t) c].data() + position);
            }

            const auto begin = (size_t) p->getLatencySamples();
            const auto allowed = std::max (largestStep (retuned, begin, (size_t) length), largestStep (dry, begin, (size_t) length));
            const auto step = largestStep (output, begin, (size_t) length);
            EXPECT_LE (step, allowed * 1.05f) << "switching every " << every << " samples";

            for (const auto& channel : output)
                for (const auto x : channel)
                    ASSERT_LE (std::abs (x), OutputStage::ceiling);
        }
    }
}

// Prepares below the lowest rate the engine supports (the window series of such a rate would
// never end, or divide by zero) change nothing and return at once; 80 Hz is supported. Processing
// afterwards is safe either way.
TEST (OutputPath, LowSampleRatesNeverHangOrBreak)
{
    for (const auto low : { 1.0, 20.0, 50.0, 79.0, 80.0 })
    {
        NewProjectAudioProcessor p;
        p.prepareToPlay (low, 64);
        EXPECT_EQ (p.getLatencySamples(), low >= 80.0 ? 4 : 0) << low;

        auto prepared = makePreparedProcessor (2, 48000.0, 512);
        prepared->prepareToPlay (low, 64);
        EXPECT_EQ (prepared->getLatencySamples(), low >= 80.0 ? 4 : 2400) << low;

        const auto output = processInBlocks (*prepared, noise (2, 4000, 0.5f), { 64, 1000 });
        for (const auto& channel : output)
            for (const auto x : channel)
                ASSERT_TRUE (isSaneSample (x)) << low;
    }
}

} // namespace velmora::test
