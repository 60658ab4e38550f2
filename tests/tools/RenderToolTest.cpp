#include "RenderToolSupport.h"

#include <gtest/gtest.h>

using namespace rendertest;

// A click at input sample i comes out at output sample i, and the output is as long as the input.
TEST (RenderTool, CompensatesThePluginsLatency)
{
    Folder folder;
    juce::WavAudioFormat wav;
    constexpr int length = 48000;
    constexpr int click = 20000;
    auto input = tone (2, length, 330.0, 48000.0, 0.05f);
    input.setSample (0, click, 0.9f);
    input.setSample (1, click, 0.9f);
    ASSERT_TRUE (writeAudio (folder / "in.wav", wav, input, 48000.0, 32));

    for (const auto& mode : { juce::String ("--disabled"), juce::String ("--bypass"), juce::String() })
    {
        juce::StringArray args { "--block", "300" };

        if (mode.isNotEmpty())
            args.add (mode);

        args.addArray ({ (folder / "in.wav").getFullPathName(), (folder / "out.wav").getFullPathName() });
        const auto r = runRender (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("latency 2400 samples")) << r.output;

        const auto out = readAudio (folder / "out.wav");
        ASSERT_EQ (out.samples.getNumSamples(), length) << mode;
        ASSERT_EQ (out.samples.getNumChannels(), 2);
        // Passed through, the click stays where it was; retuned, its re-synthesised peak may fall
        // on the neighbouring sample, but never a block or a latency away.
        if (mode.isNotEmpty())
            EXPECT_EQ (loudestSample (out.samples), click) << mode;
        else
            EXPECT_NEAR (loudestSample (out.samples), click, 1);

        if (mode.isNotEmpty())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (out.samples.getSample (c, i), input.getSample (c, i)) << mode << " " << i;
        }
    }
}

// The output keeps the input's format, channel count, rate and bit depth; --float writes float WAV.
// As in two hosts at different buffer sizes: renders of the same drums and tones in blocks of 64,
// 512 and 4096 samples are identical to the bit.
TEST (RenderTool, RendersDoNotDependOnTheBlockSize)
{
    Folder folder;
    juce::WavAudioFormat wav;
    constexpr int length = 3 * 48000;
    auto input = tone (2, length, 110.0, 48000.0, 0.2f);
    juce::Random random (7);

    for (int hit = 3000; hit < length; hit += 12000)
        for (int i = 0; i < 2400 && hit + i < length; ++i)
            for (int c = 0; c < 2; ++c)
                input.addSample (c, hit + i, 0.5f * std::exp (-i / 300.0f) * (random.nextFloat() * 2.0f - 1.0f));

    ASSERT_TRUE (writeAudio (folder / "in.wav", wav, input, 48000.0, 32));
    std::vector<Audio> renders;

    for (const auto block : { "64", "512", "4096" })
    {
        const auto out = folder / (juce::String ("out-") + block + ".wav");
        const auto r = runRender ({ "--block", block, "--float", (folder / "in.wav").getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        renders.push_back (readAudio (out));
    }

    for (size_t k = 1; k < renders.size(); ++k)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (renders[k].samples.getSample (c, i), renders[0].samples.getSample (c, i)) << "render " << k << ", sample " << i;
}

// --ab flips the switch every so many seconds, starting on: the file alternates between the
// retuned and the original sound, and the flips do not click.
TEST (RenderTool, AbRenderAlternatesWithoutClicks)
{
    Folder folder;
    juce::WavAudioFormat wav;
    constexpr int length = 48000;
    ASSERT_TRUE (writeAudio (folder / "in.wav", wav, tone (1, length, 440.0, 48000.0, 0.5f), 48000.0, 32));

    const auto r = runRender ({ "--ab", "0.1", "--float", (folder / "in.wav").getFullPathName(), (folder / "ab.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto out = readAudio (folder / "ab.wav");
    ASSERT_EQ (out.samples.getNumSamples(), length);

    // The original stays at 440 Hz in the "off" tenths and moves to 443.99 Hz in the "on" ones:
    // from one sample to the next no more than the retuned tone does at the largest gain of the
    // output stage, 2 pi 443.99 / 48000 x 0.5 x 1.08 = 0.0314.
    const auto* y = out.samples.getReadPointer (0);
    const auto original = tone (1, length, 440.0, 48000.0, 0.5f);
    const auto* x = original.getReadPointer (0);
    float largestStep = 0.0f;

    for (int i = 1; i < length; ++i)
        largestStep = std::max (largestStep, std::abs (y[i] - y[i - 1]));

    EXPECT_LT (largestStep, 0.0314f * 1.02f);

    for (int tenth = 3; tenth < 9; ++tenth)
    {
        const auto middle = tenth * 4800 + 2400;
        double difference = 0.0;

        for (int i = middle - 1000; i < middle + 1000; ++i)
            difference = std::max (difference, (double) std::abs (y[i] - x[i]));

        if (tenth % 2 == 1)
            EXPECT_EQ (difference, 0.0) << "tenth " << tenth << " is the original";
        else
            EXPECT_GT (difference, 0.1) << "tenth " << tenth << " is retuned";
    }

    EXPECT_NE (runRender ({ "--ab", "0", (folder / "in.wav").getFullPathName(), (folder / "x.wav").getFullPathName() }).exitCode, 0);
    EXPECT_NE (runRender ({ "--ab", "0.1", "--disabled", (folder / "in.wav").getFullPathName(), (folder / "x.wav").getFullPathName() }).exitCode, 0);
}

#ifdef VELMORA_LV2_BUNDLE_PATH
// The renderer hosts the LV2 bundle as well: a 440 Hz tone comes out at 443.99 Hz, and switched
// off the output is the input, the latency compensated, to the bit.
TEST (RenderTool, RendersThroughTheLv2Bundle)
{
    Folder folder;
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (folder / "in.wav", wav, tone (2, 3 * 48000, 440.0, 48000.0, 0.5f), 48000.0, 32));
    const auto in = (folder / "in.wav").getFullPathName();

    auto r = runRender ({ "--plugin", VELMORA_LV2_BUNDLE_PATH, "--float", in, (folder / "on.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("latency 2400 samples")) << r.output;

    r = runRender ({ "--analyse", (folder / "on.wav").getFullPathName() });
    EXPECT_TRUE (r.output.contains ("dominant frequency 443.99")) << r.output;

    r = runRender ({ "--plugin", VELMORA_LV2_BUNDLE_PATH, "--disabled", "--float", in, (folder / "off.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto original = readAudio (folder / "in.wav");
    const auto off = readAudio (folder / "off.wav");
    ASSERT_EQ (off.samples.getNumSamples(), original.samples.getNumSamples());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < off.samples.getNumSamples(); ++i)
            ASSERT_EQ (off.samples.getSample (c, i), original.samples.getSample (c, i)) << i;
}
#endif

TEST (RenderTool, KeepsTheInputsFormat)
{
    Folder folder;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const auto audio = tone (1, 30000, 440.0, 44100.0, 0.5f);

    struct Case
    {
        juce::AudioFormat* format;
        const char* in;
        const char* out;
        int bits;
        bool asFloat;
        const char* expectedFormat;
        int expectedBits;
    };
    const Case cases[] = {
        { &aiff, "in.aiff", "out.aiff", 16, false, "AIFF file", 16 },
        { &flac, "in.flac", "out.flac", 24, false, "FLAC file", 24 },
        { &aiff, "in.aiff", "out.wav", 16, true, "WAV file", 32 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (writeAudio (folder / c.in, *c.format, audio, 44100.0, c.bits));
        juce::StringArray args;

        if (c.asFloat)
            args.add ("--float");

        args.addArray ({ (folder / c.in).getFullPathName(), (folder / c.out).getFullPathName() });
        const auto r = runRender (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;

        const auto out = readAudio (folder / c.out);
        EXPECT_EQ (out.format, c.expectedFormat);
        EXPECT_EQ (out.bits, c.expectedBits);
        EXPECT_EQ (out.sampleRate, 44100.0);
        EXPECT_EQ (out.samples.getNumChannels(), 1);
        EXPECT_EQ (out.samples.getNumSamples(), 30000);
    }
}

// Every bad input ends with a one-line message and a non-zero exit, and leaves an existing OUTPUT
// as it was and no temporary file behind.
TEST (RenderTool, BadInputIsRefusedAndNothingIsLost)
{
    Folder folder;
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (folder / "good.wav", wav, tone (2, 4800, 440.0, 48000.0, 0.5f), 48000.0, 16));
    ASSERT_TRUE (writeAudio (folder / "three.wav", wav, tone (3, 4800, 440.0, 48000.0, 0.5f), 48000.0, 16));
    (folder / "garbage.wav").replaceWithText ("RIFF this is not really a wave file at all");
    (folder / "notes.txt").replaceWithText ("just text");
    folder.dir.getChildFile ("sub").createDirectory();

    const auto good = (folder / "good.wav").getFullPathName();
    const auto existing = folder / "existing.wav";

    struct Case
    {
        const char* name;
        juce::StringArray args;
        const char* message;
    };
    const Case cases[] = {
        { "missing input", { (folder / "missing.wav").getFullPathName(), existing.getFullPathName() }, "no such file" },
        { "unreadable input", { (folder / "garbage.wav").getFullPathName(), existing.getFullPathName() }, "not a supported audio file" },
        { "unsupported input", { (folder / "notes.txt").getFullPathName(), existing.getFullPathName() }, "not a supported audio file" },
        { "three channels", { (folder / "three.wav").getFullPathName(), existing.getFullPathName() }, "3 channels" },
        { "output is input", { good, good }, "over the input" },
        { "output is input by another path", { good, (folder / "sub/../good.wav").getFullPathName() }, "over the input" },
        { "missing plug-in", { "--plugin", (folder / "none.vst3").getFullPathName(), good, existing.getFullPathName() }, "cannot load the plug-in" },
        { "folder of output missing", { good, (folder / "nowhere/out.wav").getFullPathName() }, "folder does not exist" },
        { "bad block size", { "--block", "0", good, existing.getFullPathName() }, "--block" },
        { "one argument", { good }, "expected INPUT and OUTPUT" },
    };

    for (const auto& c : cases)
    {
        existing.replaceWithText ("keep me");
        const auto goodBefore = (folder / "good.wav").loadFileAsString();
        const auto r = runRender (c.args);

        EXPECT_NE (r.exitCode, 0) << c.name;
        EXPECT_TRUE (r.output.startsWith ("velmora-render: ")) << c.name << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.name << ": " << r.output;
        EXPECT_EQ (existing.loadFileAsString(), "keep me") << c.name;
        EXPECT_EQ ((folder / "good.wav").loadFileAsString(), goodBefore) << c.name;
        EXPECT_EQ (folder.dir.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*velmora-render*").size()
                       + folder.dir.findChildFiles (juce::File::findFiles, true, ".*velmora-render*").size(),
                   0)
            << c.name;
    }
}

// A render killed half-way leaves its temporary file behind; the next render of the same output
// (a library run resuming) starts it afresh instead of adding to it.
TEST (RenderTool, ALeftoverTemporaryFileDoesNotSpoilTheNextRender)
{
    Folder folder;
    juce::WavAudioFormat wav;
    constexpr int length = 24000;
    ASSERT_TRUE (writeAudio (folder / "in.wav", wav, tone (2, length, 440.0, 48000.0, 0.3f), 48000.0, 16));
    const auto leftover = folder / ".out.wav.velmora-render.wav";
    ASSERT_TRUE (writeAudio (leftover, wav, tone (2, 3 * length, 220.0, 48000.0, 0.3f), 48000.0, 16));

    const auto r = runRender ({ (folder / "in.wav").getFullPathName(), (folder / "out.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (readAudio (folder / "out.wav").samples.getNumSamples(), length);
    EXPECT_EQ (juce::File (folder / "out.wav").getSize(), juce::File (folder / "in.wav").getSize());
    EXPECT_FALSE (leftover.exists());
}

TEST (RenderTool, AnalyseMeasuresASteadyToneToAHundredthOfAHertz)
{
    Folder folder;
    juce::WavAudioFormat wav;

    for (const auto frequency : { 55.123, 443.994, 1000.37, 12001.5 })
    {
        ASSERT_TRUE (writeAudio (folder / "tone.wav", wav, tone (1, 3 * 48000, frequency, 48000.0, 0.5f), 48000.0, 24));
        const auto r = runRender ({ "--analyse", (folder / "tone.wav").getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;

        const auto measured = r.output.fromFirstOccurrenceOf ("dominant frequency ", false, false).getDoubleValue();
        EXPECT_NEAR (measured, frequency, 0.01) << r.output;
        EXPECT_TRUE (r.output.contains ("RMS 0.35")) << r.output;
    }
}

// The usage lists every option the README documents; a usage error prints it after the message.
TEST (RenderTool, UsageListsTheOptions)
{
    const auto help = runRender ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);

    for (const auto* option : { "--output-dir DIR", "--jobs N", "--overwrite", "--format F", "--mp3-bitrate N", "--keep-tags",
                                "--plugin PATH", "--block N", "--float", "--disabled", "--bypass", "--ab SECONDS",
                                "--analyse FILE", "--describe", "--help" })
        EXPECT_TRUE (help.output.contains ("\n  " + juce::String (option) + " ")) << option << " is missing:\n"
                                                                                  << help.output;

    const auto wrong = runRender ({ "--no-such-option" });
    EXPECT_EQ (wrong.exitCode, 2);
    EXPECT_TRUE (wrong.output.startsWith ("velmora-render: unknown option --no-such-option\n\nusage: ")) << wrong.output;
}
