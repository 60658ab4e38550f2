// The plug-in's window as a user meets it, measured:
//   - the time to build an editor (Google Benchmark, median over repetitions);
//   - the dearest paint while the animation runs through both sequences for the first time, each
//     paint showing a frame not shown before (as the 41 ms timer ticks do);
//   - resident memory with one editor open after both sequences have been shown, and with eight.
//
//   velmora_editor_bench [--benchmark_repetitions=5]
#include "editor/FrameStore.h"
#include "editor/NewProjectAudioProcessorEditor.h"
#include "processor/NewProjectAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace
{

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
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
std::vector<double> firstTimePaints (NewProjectAudioProcessor& processor, NewProjectAudioProcessorEditor& editor)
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

    return costs;
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    NewProjectAudioProcessor processor;
    const auto before = residentMegabytes();
    auto first = std::make_unique<NewProjectAudioProcessorEditor> (processor);
    auto costs = firstTimePaints (processor, *first);
    std::sort (costs.begin(), costs.end());
    const auto oneEditor = residentMegabytes();

    std::vector<std::unique_ptr<NewProjectAudioProcessorEditor>> more;
    for (int k = 0; k < 7; ++k)
    {
        more.push_back (std::make_unique<NewProjectAudioProcessorEditor> (processor));
        paint (*more.back());
    }

    const auto eightEditors = residentMegabytes();

    std::printf ("\npaints while both sequences are shown for the first time (%zu): median %.2f ms, 99th percentile %.2f ms, dearest %.2f ms\n",
                 costs.size(), costs[costs.size() / 2], costs[costs.size() * 99 / 100], costs.back());
    std::printf ("decoded frames: %d\n", velmora::FrameStore::shared()->decodedFrames());
    std::printf ("resident memory: %.1f MB before the first editor, %.1f MB with one editor (every frame shown), "
                 "%.1f MB with eight (+%.1f MB)\n",
                 before, oneEditor, eightEditors, eightEditors - oneEditor);
    return 0;
}
