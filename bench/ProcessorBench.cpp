// The cost of the plug-in's processBlock (stereo, 48 kHz, 512-sample blocks) by what comes in:
// noise, a block of denormal numbers, silence. Denormals must not cost more than noise: the
// processor flushes them to zero on the audio thread. Each iteration is one host block; the
// blocks run back to back through one processor, so the figures include the blocks that carry an
// interval's whole work. The last line prints the median ratio denormals / noise.
//
//   velmora_processor_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include "processor/NewProjectAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace
{

enum class Input
{
    noise,
    denormals,
    silence
};

void processBlocks (benchmark::State& state, Input kind)
{
    NewProjectAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    juce::AudioBuffer<float> source (2, 512);

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 512; ++j)
            source.setSample (c, j, kind == Input::noise ? uniform (random) : kind == Input::denormals ? ((j + c) % 2 == 0 ? 1e-41f : -3e-40f)
                                                                                                       : 0.0f);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        block.makeCopyOf (source, true);
        p.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * 512);
}

/** Keeps the median time per block of each benchmark, to print the ratio at the end. */
class Collector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }

    std::map<std::string, double> medians;
};

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::RegisterBenchmark ("Noise", [] (benchmark::State& s) { processBlocks (s, Input::noise); })->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Denormals", [] (benchmark::State& s) { processBlocks (s, Input::denormals); })->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Silence", [] (benchmark::State& s) { processBlocks (s, Input::silence); })->Unit (benchmark::kMicrosecond);

    benchmark::Initialize (&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks (&collector);
    benchmark::Shutdown();

    if (collector.medians.count ("Noise") != 0 && collector.medians.count ("Denormals") != 0)
        std::printf ("denormals / noise, median CPU time per block: %.3f\n", collector.medians["Denormals"] / collector.medians["Noise"]);

    return 0;
}
