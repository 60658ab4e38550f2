// The plug-in's window as a user meets it, measured:
//   - the time to build an editor (Google Benchmark, median over repetitions);
//   - every paint while the animation runs through both sequences twice, each paint showing the
//     next frame (as the 41 ms timer ticks do): the first time round, when every frame is shown
//     for the first time, and the second, when each has been shown before;
//   - resident memory before the first editor, once every frame has been shown, and with eight
//     editors open; split into the anonymous memory the program allocated and the pages of files
//     it mapped (the embedded pictures among them, which the system can drop and read again).
//
//   velmora_editor_bench [--benchmark_repetitions=5]
#include "editor/FrameStore.h"
#include "editor/NewProjectAudioProcessorEditor.h"
#include "processor/NewProjectAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

/** Resident memory in MB: all of it, the anonymous part and the part mapped from files. */
struct Resident
{
    double total = 0.0, anonymous = 0.0, files = 0.0;
};

Resident resident()
{
    std::ifstream status ("/proc/self/status");
    Resident r;
    std::string key;

    while (status >> key)
    {
        if (key == "VmRSS:")
            status >> r.total;
        else if (key == "RssAnon:")
            status >> r.anonymous;
        else if (key == "RssFile:")
            status >> r.files;
    }

    // The status file gives kilobytes.
    for (auto* field : { &r.total, &r.anonymous, &r.files })
        *field /= 1024.0;

    return r;
}

void print (const char* when, const Resident& r)
{
    std::printf ("resident memory %s: %.1f MB (anonymous %.1f MB, mapped files %.1f MB)\n", when, r.total, r.anonymous, r.files);
}

/** Paints the editor into an image, as its window would be painted. A window paints into the
    backing image it keeps; the timed paints reuse one canvas likewise. */
void paint (juce::Component& editor, juce::Image& canvas)
{
    juce::Graphics g (canvas);
    editor.paintEntireComponent (g, true);
}

void paint (juce::Component& editor)
{
    juce::Image canvas (juce::Image::RGB, editor.getWidth(), editor.getHeight(), false);
    paint (editor, canvas);
}

void construction (benchmark::State& state)
{
    NewProjectAudioProcessor processor;

    for (auto _ : state)
    {
        NewProjectAudioProcessorEditor editor (processor);
        benchmark::DoNotOptimize (&editor);
    }
}

BENCHMARK (construction)->Unit (benchmark::kMillisecond);

/** Runs through both sequences once, each paint a frame later than the one before; returns the
    cost of every paint in milliseconds. */
std::vector<double> paintsThroughBothSequences (NewProjectAudioProcessor& processor, NewProjectAudioProcessorEditor& editor)
{
    std::vector<double> costs;
    juce::Image canvas (juce::Image::RGB, editor.getWidth(), editor.getHeight(), false);

    for (const auto on : { false, true })
    {
        processor.apvts.getParameter ("enabled")->setValueNotifyingHost (on ? 1.0f : 0.0f);
        const auto frames = velmora::FrameStore::shared()->frameCount (on);

        for (int k = 0; k < frames; ++k)
        {
            // Wait for the clock to reach the next frame, as the timer's ticks do.
            const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
            const auto next = (std::floor (now * 24.0) + 1.0) / 24.0;
            std::this_thread::sleep_for (std::chrono::duration<double> (next - now + 0.001));

            const auto started = std::chrono::steady_clock::now();
            paint (editor, canvas);
            costs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count());
        }
    }

    std::sort (costs.begin(), costs.end());
    return costs;
}

void print (const char* which, const std::vector<double>& costs)
{
    std::printf ("paints %s (%zu): median %.2f ms, 99th percentile %.2f ms, dearest %.2f ms\n", which, costs.size(),
                 costs[costs.size() / 2], costs[costs.size() * 99 / 100], costs.back());
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    NewProjectAudioProcessor processor;
    const auto before = resident();
    auto first = std::make_unique<NewProjectAudioProcessorEditor> (processor);
    const auto firstTime = paintsThroughBothSequences (processor, *first);
    const auto oneEditor = resident();
    const auto secondTime = paintsThroughBothSequences (processor, *first);

    std::vector<std::unique_ptr<NewProjectAudioProcessorEditor>> more;
    for (int k = 0; k < 7; ++k)
    {
        more.push_back (std::make_unique<NewProjectAudioProcessorEditor> (processor));
        paint (*more.back());
    }

    const auto eightEditors = resident();

    std::printf ("\n");
    print ("while both sequences are shown for the first time", firstTime);
    print ("while both sequences are shown again", secondTime);
    print ("before the first editor", before);
    print ("with one editor, every frame shown", oneEditor);
    print ("with eight editors", eightEditors);
    std::printf ("the editors' frames: %.1f MB with one editor (anonymous %.1f MB), %.1f MB more with eight\n",
                 oneEditor.total - before.total, oneEditor.anonymous - before.anonymous, eightEditors.total - oneEditor.total);
    return 0;
}
