// velmora-render.exe driving the Windows module under Wine, against the Linux build on the same
// files: the module's description, the retuned sound (short-time magnitude spectra and measured
// pitch; the two compilers' arithmetic differs in the last bits, which the phases carry on) and
// the bit-exact pass-through of the disabled plug-in; and library runs, one over a library of
// every format.
#include "FormatLibrary.h"
#include "ShortTimeSpectrum.h"
#include "WindowsBuild.h"
#include "WineProcess.h"
#include "reference/DominantFrequency.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <numbers>

namespace
{
namespace build = velmora::test::windowsBuild;
namespace wine = velmora::test::wine;

constexpr float transposeFactor = 1.0090779f;

wine::Result runNative (const juce::StringArray& args)
{
    juce::StringArray command { build::nativeRender().getFullPathName() };
    command.addArray (args);
    juce::ChildProcess process;
    wine::Result r;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;

    r.output = process.readAllProcessOutput();
    r.finished = process.waitForProcessToFinish (300000);
    r.exitCode = (int) process.getExitCode();
    return r;
}

/** A scratch folder in the build tree, removed at the end. */
struct Folder
{
    Folder() : dir (build::folder().getChildFile ("wine-test-files").getNonexistentChildFile ("render", {}))
    {
        dir.createDirectory();
    }

    ~Folder() { dir.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }

    juce::File dir;
};

/** Two steady chords, one per channel, as 32-bit float WAV: the A at 440 Hz with two partials
    on the left, the C at 523.25 Hz with one on the right. */
juce::AudioBuffer<float> testSignal (double rate, int length)
{
    struct Partial
    {
        int channel;
        double frequency;
        float level;
    };
    const Partial partials[] = { { 0, 440.0, 0.3f }, { 0, 660.0, 0.12f }, { 0, 1320.0, 0.05f }, { 1, 523.25, 0.3f }, { 1, 784.0, 0.1f } };

    juce::AudioBuffer<float> b (2, length);
    b.clear();

    for (const auto& p : partials)
        for (int i = 0; i < length; ++i)
            b.addSample (p.channel, i, p.level * (float) std::sin (2.0 * std::numbers::pi * p.frequency * i / rate));

    return b;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> b;

    if (reader != nullptr)
    {
        b.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    }

    return b;
}

std::vector<float> channel (const juce::AudioBuffer<float>& b, int c)
{
    return { b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples() };
}

/** The same input rendered on both platforms, with the same options. */
struct Outputs
{
    juce::AudioBuffer<float> onLinux, onWindows;
};

/** Writes the input, renders it with the Linux program and with the Windows one under Wine, and
    reads both outputs back. A failed run, another latency than 50 ms or an output of another
    shape than the input fails the test (wrap the call in ASSERT_NO_FATAL_FAILURE). */
void renderOnBoth (const juce::AudioBuffer<float>& input, double rate, const juce::StringArray& options, Outputs& outputs)
{
    Folder folder;
    ASSERT_TRUE (writeFloatWav (folder / "in.wav", input, rate));

    auto linuxArgs = options;
    linuxArgs.addArray ({ "--plugin", build::nativeBundle().getFullPathName(), (folder / "in.wav").getFullPathName(),
                          (folder / "linux.wav").getFullPathName() });

    auto windowsArgs = options;
    windowsArgs.addArray ({ "--plugin", wine::windowsPath (build::bundle()), wine::windowsPath (folder / "in.wav"),
                            wine::windowsPath (folder / "windows.wav") });

    for (const auto& run : { runNative (linuxArgs), wine::run (build::render(), windowsArgs) })
    {
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("latency " + juce::String ((int) (rate * 0.05)) + " samples")) << run.output;
    }

    outputs = { readAudio (folder / "linux.wav"), readAudio (folder / "windows.wav") };

    for (const auto* output : { &outputs.onLinux, &outputs.onWindows })
    {
        ASSERT_EQ (output->getNumChannels(), 2);
        ASSERT_EQ (output->getNumSamples(), input.getNumSamples());
    }
}

const double rates[] = { 44100.0, 48000.0 };
}

TEST (WindowsRender, DescribesTheModuleAsTheLinuxBuildDoes)
{
    // The class IDs as the modules hand them over: COM-compatible byte order on Windows.
    struct Case
    {
        const char* platform;
        wine::Result result;
        const char* componentId;
        const char* controllerId;
    };
    const Case cases[] = {
        { "Windows", wine::run (build::render(), { "--describe", "--plugin", wine::windowsPath (build::bundle()) }),
          "01EFCDAB8291EBFA4D616E7548637439", "01EFCDAB3412CDAB4D616E7548637439" },
        { "Linux", runNative ({ "--describe", "--plugin", build::nativeBundle().getFullPathName() }),
          "ABCDEF019182FAEB4D616E7548637439", "ABCDEF011234ABCD4D616E7548637439" },
    };

    for (const auto& c : cases)
    {
        ASSERT_EQ (c.result.exitCode, 0) << c.platform << ": " << c.result.output;

        juce::StringArray lines;
        lines.addLines (c.result.output.trim());

        for (auto& line : lines)
            line = line.trim();

        lines.removeEmptyStrings();

        const juce::StringArray expected {
            "Velmora by Corvane, version 1.0.0, category Fx, VST3 effect",
            juce::String ("class 0: Audio Module Class, \"Velmora\" by Corvane, version 1.0.0, sub-categories Fx, class ID ")
                + c.componentId,
            juce::String ("class 1: Component Controller Class, \"Velmora\" by Corvane, version 1.0.0, sub-categories Fx, class ID ")
                + c.controllerId,
        };

        EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n")) << c.platform;
    }
}

// The same file retuned on both platforms: the short-time magnitude spectra agree closely, and the
// measured pitch of each channel is the same and is the input's raised by the factor. The
// spectral distance of the Linux render from the unretuned input shows the measure would notice
// a missing or different shift.
TEST (WindowsRender, RetunesAsTheLinuxBuildDoes)
{
    // Measured here: distances of 3e-6 to 4e-6 between the platforms, 0.83 to 0.96 from the input.
    constexpr double spectralTolerance = 1.0e-3;
    constexpr double pitchTolerance = 0.005;
    const double inputPitch[] = { 440.0, 523.25 };

    for (const auto rate : rates)
    {
        const auto input = testSignal (rate, (int) (4.0 * rate));
        Outputs out;
        ASSERT_NO_FATAL_FAILURE (renderOnBoth (input, rate, {}, out));

        // Frames of 8192 samples every 2048, from a quarter of a second on.
        const auto firstFrame = (int) std::ceil (0.25 * rate / 2048.0);

        for (int c = 0; c < 2; ++c)
        {
            const auto linuxSpectra = velmora::test::shortTimeMagnitudes (channel (out.onLinux, c), 13, 2048);
            const auto windowsSpectra = velmora::test::shortTimeMagnitudes (channel (out.onWindows, c), 13, 2048);
            const auto inputSpectra = velmora::test::shortTimeMagnitudes (channel (input, c), 13, 2048);

            const auto distance = velmora::test::relativeSpectralDistance (windowsSpectra, linuxSpectra, firstFrame);
            const auto unretuned = velmora::test::relativeSpectralDistance (inputSpectra, linuxSpectra, firstFrame);

            const auto linuxPitch = velmora::reference::dominantFrequency (channel (out.onLinux, c), rate);
            const auto windowsPitch = velmora::reference::dominantFrequency (channel (out.onWindows, c), rate);

            std::cout << std::setprecision (8) << "[ measured ] " << rate << " Hz, channel " << c << ": spectral distance Windows-Linux "
                      << distance << ", input-Linux " << unretuned << "; pitch Linux " << linuxPitch
                      << " Hz, Windows " << windowsPitch << " Hz" << std::endl;

            EXPECT_LT (distance, spectralTolerance) << rate << " Hz, channel " << c;
            EXPECT_GT (unretuned, 0.2) << rate << " Hz, channel " << c;
            EXPECT_NEAR (windowsPitch, linuxPitch, pitchTolerance) << rate << " Hz, channel " << c;
            EXPECT_NEAR (windowsPitch, inputPitch[c] * (double) transposeFactor, 0.05) << rate << " Hz, channel " << c;
        }
    }
}

// Switched off, the Windows module passes the file through bit-exactly: with its latency
// compensated by the renderer, the output is the input, as on Linux.
TEST (WindowsRender, DisabledPassesTheInputBitExactly)
{
    for (const auto rate : rates)
    {
        const auto input = testSignal (rate, (int) (1.5 * rate));
        Outputs out;
        ASSERT_NO_FATAL_FAILURE (renderOnBoth (input, rate, { "--disabled" }, out));

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                ASSERT_EQ (out.onWindows.getSample (c, i), input.getSample (c, i)) << rate << " Hz, channel " << c << ", sample " << i;
                ASSERT_EQ (out.onWindows.getSample (c, i), out.onLinux.getSample (c, i)) << rate << " Hz, channel " << c << ", sample " << i;
            }
    }
}

// A library run under Windows: a folder tree in, the same tree out, retuned by worker processes
// of the Windows program; what is not audio is listed.
TEST (WindowsRender, RendersALibraryFolder)
{
    Folder folder;
    constexpr double rate = 48000.0;
    const auto input = testSignal (rate, (int) (1.5 * rate));
    ASSERT_TRUE ((folder / "Music/Album").createDirectory());
    ASSERT_TRUE (writeFloatWav (folder / "Music/Album/a.wav", input, rate));
    ASSERT_TRUE (writeFloatWav (folder / "Music/b.wav", input, rate));
    (folder / "Music/Album/notes.txt").replaceWithText ("liner notes");

    const auto r = wine::run (build::render(), { wine::windowsPath (folder / "Music"), "--output-dir", wine::windowsPath (folder / "Out"),
                                                 "--plugin", wine::windowsPath (build::bundle()) });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("2 retuned, 0 already there, 1 not audio, 0 failed")) << r.output;

    for (const auto* name : { "Out/Album/a.wav", "Out/b.wav" })
    {
        const auto output = readAudio (folder / name);
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples()) << name;
        EXPECT_NEAR (velmora::reference::dominantFrequency (channel (output, 0), rate), 440.0 * (double) transposeFactor, 0.05) << name;
    }

    EXPECT_FALSE ((folder / "Out/Album/notes.txt").exists());
}

// The library of every format (tests/tools/FormatLibrary.h) through both renderers: the same
// outputs with the same codecs, tags and covers, and the same sound. Lossless outputs are
// compared sample by sample, within what the engine's instruction-set paths and compilers may
// differ by (58 dB under the signal), and by their short-time spectra and pitch as above. A lossy
// encoder turns any difference of its input into a different encoding (AAC outputs of one input
// and of that input 1e-6 louder lie 40 dB apart, on Linux alone): lossy outputs are held to being
// as faithful to the uncompressed render on Windows as on Linux, and to the same pitch.
TEST (WindowsRender, RendersTheFormatLibraryAsTheLinuxBuildDoes)
{
    Folder folder;
    const rendertest::FormatLibrary library (folder.dir);
    const auto onLinux = folder / "Linux", onWindows = folder / "Windows";

    const auto linuxRun = runNative ({ library.top.getFullPathName(), "--output-dir", onLinux.getFullPathName(), "--plugin",
                                       build::nativeBundle().getFullPathName() });
    const auto windowsRun = wine::run (build::render(), { wine::windowsPath (library.top), "--output-dir", wine::windowsPath (onWindows),
                                                          "--plugin", wine::windowsPath (build::bundle()) });
    ASSERT_EQ (linuxRun.exitCode, 0) << linuxRun.output;
    ASSERT_EQ (windowsRun.exitCode, 0) << windowsRun.output;
    EXPECT_TRUE (windowsRun.output.contains ("11 retuned (1 written in another format or codec, named above under its file), "
                                             "0 already there, 0 not audio, 0 failed"))
        << windowsRun.output;

    const auto listing = [] (const juce::File& dir) {
        juce::StringArray names;

        for (const auto& f : dir.findChildFiles (juce::File::findFiles, true))
            names.add (f.getRelativePathFrom (dir));

        names.sort (false);
        return names;
    };
    EXPECT_EQ (listing (onWindows), listing (onLinux));

    const auto left = [] (const rendertest::Audio& x) {
        return std::vector<float> (x.samples.getReadPointer (0), x.samples.getReadPointer (0) + x.samples.getNumSamples());
    };
    // How far under a signal the difference to another lies, in dB.
    const auto under = [] (const rendertest::Audio& signal, const rendertest::Audio& other) {
        auto energy = 0.0, difference = 0.0;

        for (int c = 0; c < signal.samples.getNumChannels(); ++c)
            for (int i = 0; i < signal.samples.getNumSamples(); ++i)
            {
                energy += std::pow (signal.samples.getSample (c, i), 2.0);
                difference += std::pow (signal.samples.getSample (c, i) - other.samples.getSample (c, i), 2.0);
            }

        return 10.0 * std::log10 (energy / std::max (difference, 1e-30));
    };

    for (const auto& file : library.files())
    {
        SCOPED_TRACE (file.outputName.toStdString());
        const auto linuxFile = onLinux.getChildFile (file.outputName), windowsFile = onWindows.getChildFile (file.outputName);
        const auto linuxProbe = rendertest::Probe::of (linuxFile), windowsProbe = rendertest::Probe::of (windowsFile);
        EXPECT_EQ (windowsProbe.codec, linuxProbe.codec);
        EXPECT_EQ (windowsProbe.sampleRate, linuxProbe.sampleRate);
        EXPECT_EQ (windowsProbe.tags.getDescription(), linuxProbe.tags.getDescription()) << "the same tags";
        EXPECT_EQ (rendertest::coverOf (windowsFile, folder / "w.png"), rendertest::coverOf (linuxFile, folder / "l.png"));

        const auto a = rendertest::decodeWithFfmpeg (linuxFile, folder / "l.wav");
        const auto b = rendertest::decodeWithFfmpeg (windowsFile, folder / "w.wav");
        ASSERT_EQ (b.samples.getNumSamples(), a.samples.getNumSamples());
        EXPECT_NEAR (velmora::reference::dominantFrequency (left (b), file.sampleRate),
                     velmora::reference::dominantFrequency (left (a), file.sampleRate), 0.005);

        if (file.kbps <= 0.0)
        {
            const auto distance = velmora::test::relativeSpectralDistance (velmora::test::shortTimeMagnitudes (left (b), 13, 2048),
                                                                           velmora::test::shortTimeMagnitudes (left (a), 13, 2048), 4);
            std::cout << "[ measured ] " << file.outputName << ": spectral distance Windows-Linux " << distance << ", difference "
                      << under (a, b) << " dB under the signal" << std::endl;
            EXPECT_LT (distance, 1.0e-3);
            EXPECT_GT (under (a, b), 58.0);
            continue;
        }

        // The retuned input before any encoder: the Linux build's render of it to float WAV.
        const auto uncompressed = folder / "uncompressed.wav";
        ASSERT_EQ (runNative ({ "--float", "--plugin", build::nativeBundle().getFullPathName(),
                                library.top.getChildFile (file.name).getFullPathName(), uncompressed.getFullPathName() })
                       .exitCode,
                   0);
        const auto reference = readAudio (uncompressed);
        ASSERT_EQ (reference.getNumSamples(), a.samples.getNumSamples());
        const rendertest::Audio truth { reference, file.sampleRate, 32, {} };
        const auto linuxSnr = under (truth, a), windowsSnr = under (truth, b);
        std::cout << "[ measured ] " << file.outputName << ": Windows-Linux " << under (a, b) << " dB under the signal; coding noise "
                  << linuxSnr << " dB under it on Linux, " << windowsSnr << " dB on Windows" << std::endl;
        EXPECT_GT (windowsSnr, linuxSnr - 1.0) << "as faithful as on Linux";
    }
}
