#pragma once

// Running velmora-render as a user does, and the files it reads and writes, for the tool's tests.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace rendertest
{
struct Result
{
    // Stays -1 when the program could not be started, so a check for 0 fails then too.
    int exitCode = -1;
    juce::String output;
};

/** Runs a program to its end (two minutes at most, unless said otherwise) and returns its status
    and everything it printed. */
inline Result run (const juce::StringArray& command, int timeoutMs = 120000)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    Result r;
    // Read before the wait: a child blocked on a full output pipe would not finish.
    r.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    r.exitCode = (int) process.getExitCode();
    return r;
}

inline Result runRender (const juce::StringArray& args)
{
    juce::StringArray command { VELMORA_RENDER_PROGRAM };
    command.addArray (args);
    return run (command);
}

/** A scratch folder, removed with everything in it at the end of the test. Made by mkdtemp, which
    no other process can be given too (tests run side by side, and the files of two of them in one
    folder would spoil both). */
struct Folder
{
    Folder() : dir (makeUnique()) {}

    static juce::File makeUnique()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-render-test-XXXXXX").getFullPathName().toStdString();
        const auto* made = mkdtemp (pattern.data());
        EXPECT_NE (made, nullptr) << "no scratch folder";
        return juce::File (juce::String (pattern));
    }

    ~Folder() { dir.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }

    juce::File dir;
};

inline bool writeAudio (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                        double sampleRate, int bits)
{
    // A FileOutputStream appends to a file that exists, so the old one goes first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                             (unsigned) audio.getNumChannels(), bits, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer owns the stream by now, so the unique_ptr must let go or it would be freed twice.
    // Destroying the writer on return completes the file.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    juce::String format;
};

inline Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Audio a;

    if (reader == nullptr)
        return a;

    a.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&a.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    a.sampleRate = reader->sampleRate;
    a.bits = (int) reader->bitsPerSample;
    a.format = reader->getFormatName();
    return a;
}

inline juce::AudioBuffer<float> tone (int channels, int length, double frequency, double sampleRate, float level)
{
    juce::AudioBuffer<float> b (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, level * (float) std::sin (2.0 * std::numbers::pi * frequency * i / sampleRate));

    return b;
}

// Looks at channel 0 alone; of equal peaks the first wins, and an empty buffer gives 0.
inline int loudestSample (const juce::AudioBuffer<float>& b)
{
    int best = 0;

    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, best)))
            best = i;

    return best;
}
}
