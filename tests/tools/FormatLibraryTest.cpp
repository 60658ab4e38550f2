// velmora-render on a library of every format a music library holds: AAC and ALAC in M4A, Opus,
// WMA, WavPack, AIFF-C, CAF, MP3, FLAC and Ogg Vorbis, tagged and with covers, made by Debian's
// encoders (ffmpeg, opusenc, lame, flac, oggenc). Every output is read back with FFmpeg's own
// programs (ffprobe for the container, codec, tags and cover; ffmpeg to decode), which share
// nothing with the renderer but FFmpeg's libraries: its length as ffmpeg counts it, its pitch,
// its tags and its cover's bytes. Then M4A and Opus files cut short and damaged.
#include "FormatLibrary.h"
#include "reference/ToneFrequency.h"

#include <gtest/gtest.h>

using namespace rendertest;
using velmora::reference::measureToneFrequency;

namespace
{
constexpr double retuned = 440.0 * 1.0090779;
const juce::String retunedText = "A=440 Hz tuning raised 15.65 cents to C=528 Hz by Velmora";

void expectRan (const Result& r, const juce::String& what)
{
    ASSERT_EQ (r.exitCode, 0) << what << ":\n"
                              << r.output;
}
}

// The main path for a listener: the whole library retuned, nothing skipped, every file in its
// own format and codec (WMA, which has no encoder, as AAC in M4A, named and counted), as long as
// the input to the sample, at its rate and channel count, with its tags and cover.
TEST (FormatLibrary, RetunesEveryFormatWithItsTagsAndCover)
{
    Folder folder;
    const FormatLibrary library (folder.dir);
    const auto out = folder / "Retuned";

    const auto r = runRender ({ library.top.getFullPathName(), "--output-dir", out.getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("11 retuned (1 written in another format or codec, named above under its file), "
                                    "0 already there, 0 not audio, 0 failed"))
        << r.output;
    EXPECT_TRUE (r.output.contains ("written as AAC in M4A at 128 kbps: there is no WMA encoder: Windows/05 WMA.m4a")) << r.output;

    for (const auto& file : library.files())
    {
        SCOPED_TRACE (file.name.toStdString());
        const auto output = out.getChildFile (file.outputName);
        ASSERT_TRUE (output.existsAsFile()) << r.output;

        const auto probe = Probe::of (output);
        EXPECT_TRUE (probe.container.contains (file.container)) << probe.container;
        EXPECT_EQ (probe.codec, file.codec);
        EXPECT_EQ (probe.sampleRate, file.sampleRate);
        EXPECT_EQ (probe.channels, 2);

        const auto decoded = decodeWithFfmpeg (output, folder / "decoded.wav");
        EXPECT_EQ (decoded.samples.getNumSamples(), file.length) << "as long as the input, to the sample, as ffmpeg counts it";
        const std::vector<float> left (decoded.samples.getReadPointer (0), decoded.samples.getReadPointer (0) + decoded.samples.getNumSamples());
        const auto from = (int) (0.25 * file.sampleRate), to = decoded.samples.getNumSamples() - (int) (0.1 * file.sampleRate);
        EXPECT_NEAR (measureToneFrequency (left, from, to, retuned, file.sampleRate), retuned, 0.03);

        if (file.kbps > 0)
        {
            const auto inputKbps = Probe::of (library.top.getChildFile (file.name)).kbps;
            EXPECT_NEAR (inputKbps, file.kbps, file.kbps * 0.3) << "as encoded";
            EXPECT_NEAR (probe.kbps, inputKbps, inputKbps * 0.15) << "at the input's bit rate";
        }

        if (file.hasTags)
        {
            EXPECT_EQ (probe.tag ("title"), file.title);
            EXPECT_EQ (probe.tag ("artist"), "Velmora Test Artist");
            EXPECT_EQ (probe.tag ("retuned"), retunedText);
        }

        if (file.hasCover)
            EXPECT_EQ (coverOf (output, folder / "cover-out.png"), library.cover) << "the cover, byte for byte";
    }

    // AAC: the iTunes gapless tag says the delay, the padding and the length.
    const auto smpb = Probe::of (out.getChildFile ("Store/01 AAC.m4a")).tag ("itunsmpb");
    const auto words = juce::StringArray::fromTokens (smpb.trim(), " ", "");
    ASSERT_EQ (words.size(), 12) << smpb;
    EXPECT_EQ (words[3].getHexValue64(), library.length44) << smpb;
    EXPECT_EQ ((words[1].getHexValue64() + library.length44) % 1024, 0) << "the delay and the audio fill whole frames: " << smpb;
    EXPECT_EQ (words[2].getHexValue64(), 0) << smpb;
}

// Switched off, lossless files come back with the input's samples (24-bit ALAC's all 24 bits):
// ALAC, WavPack, AIFF-C and CAF through FFmpeg's encoders as FLAC and WAV through their own.
TEST (FormatLibrary, LosslessFormatsPassTheSamplesThroughWhenDisabled)
{
    Folder folder;
    const juce::StringArray names { "Rips/02 ALAC.m4a", "Rips/03 ALAC 24-bit.m4a", "Rips/06 WavPack.wv", "Rips/07 AIFF-C.aifc", "Rips/08 CAF.caf" };
    const FormatLibrary library (folder.dir, names);

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        const auto input = library.top.getChildFile (name);
        const auto output = folder.dir.getChildFile ("disabled" + input.getFileExtension());
        expectRan (runRender ({ "--disabled", input.getFullPathName(), output.getFullPathName() }), name);
        EXPECT_TRUE (pcmOf (input, folder / "a.raw") == pcmOf (output, folder / "b.raw")) << "the same samples";
    }
}

// --format writes AAC, ALAC and Opus from any input; Opus only at its own rates.
TEST (FormatLibrary, ConvertsToTheNewFormats)
{
    Folder folder;
    const FormatLibrary library (folder.dir, { "Other/10 FLAC.flac", "Stream/04 Opus.opus" });
    const auto flac = library.top.getChildFile ("Other/10 FLAC.flac");
    const auto opus = library.top.getChildFile ("Stream/04 Opus.opus");

    const struct
    {
        juce::File input;
        const char* format;
        const char* output;
        const char* codec;
        int length;
    } cases[] = {
        { flac, "alac", "10 FLAC.m4a", "alac", library.length44 },
        { flac, "aac", "10 FLAC.m4a", "aac", library.length44 },
        { opus, "opus", "04 Opus.opus", "opus", library.length48 },
        { opus, "flac", "04 Opus.flac", "flac", library.length48 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        const auto out = folder / (juce::String ("out-") + c.format);
        expectRan (runRender ({ c.input.getFullPathName(), "--output-dir", out.getFullPathName(), "--format", c.format }), c.format);
        const auto output = out.getChildFile (c.output);
        EXPECT_EQ (Probe::of (output).codec, c.codec);
        EXPECT_EQ (Probe::of (output).tag ("title"), Probe::of (c.input).tag ("title"));
        EXPECT_EQ (decodeWithFfmpeg (output, folder / "decoded.wav").samples.getNumSamples(), c.length);
    }

    const auto r = runRender ({ flac.getFullPathName(), (folder / "x.opus").getFullPathName(), "--format", "opus" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("at 44100 Hz")) << r.output;
    EXPECT_FALSE ((folder / "x.opus").exists());
}

// An M4A file cut short (its sample table in front, as iTunes writes it) and an Opus file with a
// damaged page: the audio that is there, at its true length, with a warning naming the file; a
// damaged page's stretch silent in its place, so that what follows stays aligned.
TEST (FormatLibrary, RendersCutAndDamagedM4aAndOpusAsFarAsTheyHoldAudio)
{
    Folder folder;
    const FormatLibrary library (folder.dir, { "Store/01 AAC.m4a", "Stream/04 Opus.opus" });
    const auto m4a = library.top.getChildFile ("Store/01 AAC.m4a");
    const auto opus = library.top.getChildFile ("Stream/04 Opus.opus");

    const struct
    {
        juce::File input;
        juce::String warning;
        int length; ///< -1: what ffmpeg decodes of the input, which is less than the whole
        int whole;
    } cases[] = {
        { cutShort (m4a, m4a.getSize() * 6 / 10, folder / "cut.m4a"), "is cut short: its header announces 0:01.500 (66150 samples)", -1,
          library.length44 },
        { cutShort (opus, opus.getSize() * 7 / 10, folder / "cut.opus"), "is cut short: the file ends in the middle of its audio data", -1,
          library.length48 },
        { damagedOpusPage (opus, 0, folder / "damaged.opus"), "is damaged: the decoder hit errors at 1 place: 0:00.000 to ",
          library.length48, library.length48 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getFileName().toStdString());
        const auto output = folder.dir.getChildFile ("out-" + c.input.getFileName());
        const auto r = runRender ({ c.input.getFullPathName(), output.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("warning: '" + c.input.getFullPathName() + "' " + c.warning)) << r.output;

        const auto there = c.length >= 0 ? c.length : decodeWithFfmpeg (c.input, folder / "in.wav").samples.getNumSamples();
        EXPECT_TRUE (c.length >= 0 || (there > 0 && there < c.whole)) << there;
        const auto decoded = decodeWithFfmpeg (output, folder / "out.wav");
        EXPECT_EQ (decoded.samples.getNumSamples(), there);

        // After a lost page the tone goes on in its place, retuned.
        const std::vector<float> left (decoded.samples.getReadPointer (0), decoded.samples.getReadPointer (0) + decoded.samples.getNumSamples());
        const auto rate = Probe::of (output).sampleRate;
        const auto tail = decoded.samples.getNumSamples() - (int) (0.3 * rate);
        EXPECT_NEAR (measureToneFrequency (left, tail, tail + (int) (0.2 * rate), retuned, rate), retuned, 0.1);
    }
}
