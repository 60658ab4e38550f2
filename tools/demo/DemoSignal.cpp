// velmora-demo-signal FOLDER: writes the demo's test signals, a 440 Hz tone and a C major chord,
// as 4-second stereo 24-bit WAV files at 44100 Hz.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <numbers>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double seconds = 4.0;
constexpr double fadeSeconds = 0.02;

// Sums equally loud sines and writes them to both channels. The list of frequencies must not be
// empty, because the sum is divided by its size; that division keeps the peak within level however
// many notes there are.
bool writeWav (const juce::File& file, const std::vector<double>& frequencies, double level)
{
    const auto length = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> audio (2, length);

    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / sampleRate;
        // The smallest of three ramps gives fade-in, plateau and fade-out in one expression:
        // sample 441 lies at 0.01 s, so its gain is 0.5, and from 0.02 s on the 1.0 wins until the
        // end comes near.
        const auto fade = std::min ({ 1.0, t / fadeSeconds, (seconds - t) / fadeSeconds });
        double x = 0.0;

        for (auto f : frequencies)
            x += std::sin (2.0 * std::numbers::pi * f * t);

        const auto sample = (float) (level * fade * x / (double) frequencies.size());
        audio.setSample (0, i, sample);
        audio.setSample (1, i, sample);
    }

    // FileOutputStream opens an existing file at its end, so a file left by an earlier run has to
    // go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer owns the stream once it exists, so the unique_ptr lets go only after the null
    // check; before that it still closes the stream on failure.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, length);
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: velmora-demo-signal FOLDER\n";
        return 2;
    }

    // Resolving against the working directory accepts a relative argument, and an absolute one is
    // taken as it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "velmora-demo-signal: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // A4, and C4-E4-G4 in twelve-tone equal temperament from A4 = 440 Hz.
    const auto ok = writeWav (folder.getChildFile ("tone-440.wav"), { 440.0 }, 0.5)
                    && writeWav (folder.getChildFile ("chord.wav"), { 261.6256, 329.6276, 391.9954 }, 0.6);

    if (! ok)
    {
        std::cerr << "velmora-demo-signal: cannot write into " << folder.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote tone-440.wav and chord.wav into " << folder.getFullPathName() << std::endl;
    return 0;
}
