// Files as a music library holds them after an interrupted copy or a bad disk: cut short, or with
// damaged frames. The renderer renders the audio that is there, as long as it is, and warns,
// naming the file, both lengths or where decoding failed; it never fills in silence and calls
// that success. The damaged files are made with the reference coders (flac, lame) and cut or
// damaged here; what is there is what the reference decoders (flac, mpg123) find in them.
#include "ReferenceFiles.h"

#include <gtest/gtest.h>

using namespace rendertest;

namespace
{
constexpr double rate = 44100.0;
constexpr int length = 3 * 44100;

/** Left: a 440 Hz tone over an offset, so no stretch of it is silent; right: noise. */
juce::AudioBuffer<float> music()
{
    auto audio = tone (2, length, 440.0, rate, 0.4f);
    juce::Random random (11);

    for (int i = 0; i < length; ++i)
    {
        audio.addSample (0, i, 0.1f);
        audio.setSample (1, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    }

    return audio;
}

/** One damaged input, what the reference decoder finds in it, and what the warning must say. */
struct DamagedInput
{
    juce::String name;
    juce::File file;
    juce::int64 holds = 0; ///< samples there, by the reference decoder
    juce::StringArray warning; ///< what the warning must contain, besides the file's path
    bool lossless = true; ///< a --disabled render gives back the reference decoder's samples
};

/** The stretches, as "samples A to B", where the reference decoder's output is silent in both
    channels for at least a frame (4096 samples) while the undamaged file is not. */
juce::StringArray silentStretches (const juce::MemoryBlock& decoded)
{
    const auto* s = static_cast<const juce::int16*> (decoded.getData());
    const auto frames = (int) stereo16Frames (decoded);
    juce::StringArray stretches;

    for (int i = 0; i < frames;)
    {
        auto j = i;

        while (j < frames && s[2 * j] == 0 && s[2 * j + 1] == 0)
            ++j;

        if (j - i >= 4096)
            stretches.add ("samples " + juce::String (i) + " to " + juce::String (j));

        i = j + 1;
    }

    return stretches;
}

/** Makes the damaged inputs in a folder: a WAV, an AIFF, a FLAC and an MP3 cut short, a FLAC with
    damaged frames in two places, and a complete WAV. */
std::vector<DamagedInput> makeInputs (const juce::File& dir, const juce::File& scratch)
{
    const auto source = scratch.getChildFile ("source.wav");
    juce::WavAudioFormat wav;
    EXPECT_TRUE (writeAudio (source, wav, music(), rate, 16));

    const auto fullFlac = scratch.getChildFile ("full.flac"), fullAiff = scratch.getChildFile ("full.aiff");
    const auto fullMp3 = scratch.getChildFile ("full.mp3");
    runTool ({ "flac", "-s", "-f", "-o", fullFlac.getFullPathName(), source.getFullPathName() });
    runTool ({ "flac", "-d", "-s", "-f", "--force-aiff-format", "-o", fullAiff.getFullPathName(), fullFlac.getFullPathName() });
    runTool ({ "lame", "--quiet", "-b", "192", source.getFullPathName(), fullMp3.getFullPathName() });

    std::vector<DamagedInput> inputs;
    const auto decoded = scratch.getChildFile ("decoded.wav");
    const auto header = juce::String ("its header announces 0:03.000 (132300 samples), the file holds ");

    // WAV and AIFF cut 0.6 s into their audio, and 3 bytes into the next frame.
    for (const auto& [name, full] : { std::pair { juce::String ("cut.wav"), source }, std::pair { juce::String ("cut.aiff"), fullAiff } })
    {
        const auto data = findAudioData (full);
        EXPECT_GT (data.offset, 0) << name;
        const auto file = cutShort (full, data.offset + 26460 * 4 + 3, dir.getChildFile (name));
        inputs.push_back ({ name, file, 26460, { "is cut short", header + "0:00.600 (26460 samples)" } });
    }

    {
        const auto file = cutShort (fullFlac, fullFlac.getSize() / 2, dir.getChildFile ("cut.flac"));
        const auto holds = stereo16Frames (audioDataBytes (referenceDecode (file, decoded)));
        EXPECT_GT (holds, 10000);
        EXPECT_LT (holds, length);
        inputs.push_back ({ "cut.flac", file, holds, { "is cut short", header, "(" + juce::String (holds) + " samples)" } });
    }

    {
        const auto file = damaged (fullFlac, { { 0.30, 0.32 }, { 0.70, 0.72 } }, 100, dir.getChildFile ("damaged.flac"));
        auto warning = silentStretches (audioDataBytes (referenceDecode (file, decoded)));
        EXPECT_EQ (warning.size(), 2) << "the reference decoder finds two damaged stretches";
        warning.addArray ({ "is damaged: the decoder hit errors at 2 places", "is silent in the output" });
        inputs.push_back ({ "damaged.flac", file, length, warning });
    }

    {
        const auto file = cutShort (fullMp3, fullMp3.getSize() * 2 / 5, dir.getChildFile ("cut.mp3"));
        const auto holds = (juce::int64) readAudio (referenceDecode (file, decoded)).samples.getNumSamples();
        EXPECT_GT (holds, 10000);
        inputs.push_back ({ "cut.mp3", file, holds, { "is cut short", header, "(" + juce::String (holds) + " samples)" }, false });
    }

    return inputs;
}

/** The length of a rendered file, as its format's reference decoder finds it. */
juce::int64 renderedLength (const juce::File& file, const juce::File& scratch)
{
    const auto decoded = referenceDecode (file, scratch.getChildFile ("rendered.wav"));
    return file.getFileExtension() == ".mp3" ? readAudio (decoded).samples.getNumSamples() : stereo16Frames (audioDataBytes (decoded));
}

/** The lag (b against a, in samples) at which the noise channels of two decodes agree best. */
int noiseLag (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto best = 0;
    auto bestScore = -1.0;

    for (int lag = -2000; lag <= 2000; ++lag)
    {
        auto score = 0.0;

        for (int i = 4000; i < 12000; ++i)
            score += a.getSample (1, i) * b.getSample (1, i + lag);

        if (score > bestScore)
            std::tie (best, bestScore) = std::tie (lag, score);
    }

    return best;
}

void expectWarning (const juce::String& output, const DamagedInput& input)
{
    const auto line = output.fromFirstOccurrenceOf ("'" + input.file.getFullPathName() + "'", false, false).upToFirstOccurrenceOf ("\n", false, false);
    ASSERT_TRUE (line.isNotEmpty()) << "no warning names the file:\n"
                                    << output;

    for (const auto& part : input.warning)
        EXPECT_TRUE (line.contains (part)) << "the warning lacks '" << part << "':\n"
                                           << line;
}
}

// One file at a time: exit 0, the warning on the error output, the output as long as what is
// there; switched off, the output is exactly the samples the reference decoder finds.
TEST (DamagedInput, ASingleRenderRendersWhatIsThereAndWarns)
{
    Folder folder;
    const auto inputs = makeInputs (folder.dir, folder.dir);

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.name.toStdString());
        const auto out = folder / ("out-" + input.name);
        const auto r = runRender ({ input.file.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("velmora-render: warning: '" + input.file.getFullPathName() + "'")) << r.output;
        expectWarning (r.output, input);
        EXPECT_EQ (renderedLength (out, folder.dir), input.holds);

        const auto off = folder / ("off-" + input.name);
        ASSERT_EQ (runRender ({ "--disabled", input.file.getFullPathName(), off.getFullPathName() }).exitCode, 0);

        if (! input.lossless)
        {
            // Coded again, the samples differ a little, but they stay where the decoder puts them.
            const auto there = readAudio (referenceDecode (input.file, folder / "expected.wav")).samples;
            const auto got = readAudio (referenceDecode (off, folder / "got.wav")).samples;
            EXPECT_EQ (noiseLag (there, got), 0) << "aligned with what the reference decoder gives";
            continue;
        }
        // Whole frames: a cut may end inside one.
        const auto there = audioDataBytes (referenceDecode (input.file, folder / "expected.wav"));
        const juce::MemoryBlock expected (there.getData(), (size_t) input.holds * 4);
        EXPECT_EQ (audioDataBytes (referenceDecode (off, folder / "got.wav")), expected) << "the samples that are there, and no others";
    }
}

// A header with no audio after it is no file to render: refused, exit 1, nothing written.
TEST (DamagedInput, AFileCutBeforeItsAudioIsRefused)
{
    Folder folder;
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (folder / "full.wav", wav, music(), rate, 16));
    const auto cut = cutShort (folder / "full.wav", findAudioData (folder / "full.wav").offset, folder / "header.wav");

    const auto r = runRender ({ cut.getFullPathName(), (folder / "out.wav").getFullPathName() });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("is cut short before its first sample")) << r.output;
    EXPECT_FALSE ((folder / "out.wav").exists());
}

// A library run: every file retuned, those with warnings shown as such with their warnings under
// them and counted in the summary; the exit status stays 0.
TEST (DamagedInput, ALibraryRunCountsTheFilesRetunedWithWarnings)
{
    Folder folder;
    const auto music = folder / "Music";
    music.createDirectory();
    const auto inputs = makeInputs (music, folder.dir);
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (music.getChildFile ("whole.wav"), wav, tone (2, 44100, 440.0, rate, 0.3f), rate, 16));

    const auto out = folder / "Retuned";
    const auto r = runRender ({ music.getFullPathName(), "--output-dir", out.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("] retuned whole.wav")) << r.output;
    EXPECT_TRUE (r.output.contains ("6 retuned (5 with warnings, shown above under their files; warnings do not change the exit status), "
                                    "0 already there, 0 not audio, 0 failed"))
        << r.output;

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.name.toStdString());
        const auto shown = r.output.fromFirstOccurrenceOf ("] retuned with warnings " + input.name, false, false);
        ASSERT_TRUE (shown.isNotEmpty()) << r.output;
        EXPECT_TRUE (shown.fromFirstOccurrenceOf ("\n", false, false).startsWith ("    warning: '" + input.file.getFullPathName() + "'"))
            << "the warning follows its file:\n"
            << r.output;
        expectWarning (r.output, input);
        EXPECT_EQ (renderedLength (out.getChildFile (input.name), folder.dir), input.holds);
    }
}
