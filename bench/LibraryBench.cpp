// A library run, measured: 20 MP3 files of 30 s (192 kbps, stereo, 44.1 kHz, made with lame from
// a chord with a bass line and noise bursts) retuned by velmora-render into MP3, with one worker
// and with two. Reports files per minute; every run renders every file again (--overwrite).
//
//   velmora_library_bench [--benchmark_repetitions=3]
#include "tools/RenderToolSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace
{

constexpr int fileCount = 20;
constexpr double seconds = 30.0;
constexpr double rate = 44100.0;

/** A few seconds of music-like sound, different for every file. */
juce::AudioBuffer<float> music (int index)
{
    const auto length = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (2, length);
    // Seeding with the index gives a file the same noise bursts on every run.
    juce::Random random (index);
    // One semitone higher per file: index 0 has its root at 55 Hz, index 12 at 110 Hz.
    const double root = 55.0 * std::pow (2.0, index / 12.0);

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        auto x = 0.0;

        for (int h = 1; h <= 8; ++h)
            x += 0.08 / h * std::sin (2.0 * std::numbers::pi * root * h * t);

        // The chord is a major triad (4:5:6) two octaves above the root; for index 0 that is 220,
        // 275 and 330 Hz.
        for (const auto ratio : { 4.0, 5.0, 6.0 })
            x += 0.05 * std::sin (2.0 * std::numbers::pi * root * ratio * t);

        // Noise fills the first 20 ms of each half second. Harmonics (at most about 0.22), chord
        // (0.15) and burst (0.3) add up to less than 0.7, so the 16-bit source does not clip.
        const auto burst = std::fmod (t, 0.5) < 0.02 ? 0.3 * (random.nextFloat() * 2.0f - 1.0f) : 0.0;
        audio.setSample (0, i, (float) (x + burst));
        audio.setSample (1, i, (float) (0.9 * x + burst));
    }

    return audio;
}

/** The library, made once per process. */
const juce::File& library()
{
    // The static initialiser runs on the first call only, which libraryRun makes before its timed
    // loop, so encoding is not measured.
    static const juce::File folder = [] {
        const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-library-bench");
        const auto music_ = dir.getChildFile ("Music");
        music_.createDirectory();
        juce::WavAudioFormat wav;

        for (int i = 0; i < fileCount; ++i)
        {
            const auto mp3 = music_.getChildFile ("Album " + juce::String (i / 10)).getChildFile (juce::String (i) + ".mp3");

            // MP3s from an earlier process are kept, so a change to music(), the file count or the
            // encoder settings takes effect only after this folder is deleted.
            if (mp3.existsAsFile())
                continue;

            mp3.getParentDirectory().createDirectory();
            // The scratch WAV sits beside Music, not in it, so it is not part of the folder handed
            // to the renderer.
            const auto source = dir.getChildFile ("source.wav");

            if (! rendertest::writeAudio (source, wav, music (i), rate, 16))
                std::fprintf (stderr, "cannot write %s\n", source.getFullPathName().toRawUTF8());

            if (const auto r = rendertest::run ({ "lame", "--quiet", "-b", "192", source.getFullPathName(), mp3.getFullPathName() }); r.exitCode != 0)
                std::fprintf (stderr, "lame failed: %s\n", r.output.toRawUTF8());
        }

        return dir;
    }();

    return folder;
}

void libraryRun (benchmark::State& state)
{
    const auto jobs = (int) state.range (0);
    const auto out = library().getChildFile ("Retuned-" + juce::String (jobs));
    double elapsed = 0.0;

    for (auto _ : state)
    {
        // The rendering happens in a child process, so wall time is taken here and reported as
        // manual time.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto r = rendertest::run ({ VELMORA_RENDER_PROGRAM, library().getChildFile ("Music").getFullPathName(), "--output-dir",
                                          out.getFullPathName(), "--overwrite", "--jobs", juce::String (jobs) },
                                        3600 * 1000);

        if (r.exitCode != 0)
        {
            // Leaving the loop here keeps elapsed at zero, and the counter below then reports 0
            // instead of dividing by it.
            state.SkipWithError (r.output.toRawUTF8());
            break;
        }

        elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        state.SetIterationTime (elapsed);
    }

    // A run of 40 s gives 20 * 60 / 40 = 30 files per minute.
    state.counters["files_per_minute"] = elapsed > 0.0 ? fileCount * 60.0 / elapsed : 0.0;
}

BENCHMARK (libraryRun)->Arg (1)->Arg (2)->ArgName ("jobs")->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
