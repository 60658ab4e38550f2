// The pitch-shift engine's cost on stereo audio, as the plug-in runs it (factor 1.0090779, equal
// input and output counts, denormals flushed):
//
// - RealTime: one second of audio in 512-sample host blocks per iteration; the counter
//   "xRealTime" is seconds of audio processed per second of CPU time (the real-time multiple).
//   The "copy" variant runs at a factor of 1, where the engine passes every bin through in place
//   of the transposition (and the resampler copies), which leaves the cost of the framing and the
//   transforms alone.
// - IntervalBlock: the host block that contains an interval start, where the interval's whole
//   work runs (analysis, transposition, synthesis of both channels); the blocks in between are
//   processed untimed. With 2048-sample blocks every block contains three or four starts. The
//   block is timed with the thread's CPU clock, so that other processes on a shared machine do
//   not inflate it; the real-time budget of a block is its length in seconds.
//
// Both run on each path of the engine's FFT and resampler kernels (the argument "path": 0 baseline,
// 1 AVX2; see SimdPath), side by side in one run; AVX2 reports an error where it is missing.
//
//   velmora_engine_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
//   velmora_engine_bench --benchmark_filter=RealTime --benchmark_repetitions=5

#include "engine/PitchShiftEngine.h"

#include <benchmark/benchmark.h>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace
{

using velmora::PitchShiftEngine;
using velmora::SimdPath;

constexpr float shiftFactor = 1.0090779f;
constexpr int channels = 2;
constexpr double signalSeconds = 4.0;

void flushDenormals()
{
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush to zero, denormals are zero
#endif
}

/** A music-like test signal: a few partials of two notes on a quiet noise floor, different per
    channel, so that the transposition finds peaks as it would on real material. */
std::vector<std::vector<float>> testSignal (double sampleRate)
{
    const auto length = (std::size_t) (sampleRate * signalSeconds);
    std::vector<std::vector<float>> signal (channels, std::vector<float> (length));
    std::mt19937 generator (1234);
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
    const double twoPi = 6.283185307179586;

    for (int c = 0; c < channels; ++c)
    {
        for (std::size_t n = 0; n < length; ++n)
        {
            const auto t = (double) n / sampleRate;
            double x = 0.0;

            for (int partial = 1; partial <= 6; ++partial)
            {
                x += 0.08 / partial * std::sin (twoPi * 220.0 * partial * t + c);
                x += 0.06 / partial * std::sin (twoPi * 329.63 * partial * t + 2 * c);
            }

            signal[(std::size_t) c][n] = (float) x + noise (generator);
        }
    }

    return signal;
}

/** The path of a benchmark argument: 0 baseline, 1 AVX2. */
SimdPath pathArgument (std::int64_t argument) noexcept
{
    return argument == 0 ? SimdPath::baseline : SimdPath::avx2;
}

/** Whether the benchmark's path runs here; if not, the benchmark reports so and is skipped. */
bool takePath (benchmark::State& state, SimdPath path)
{
    if (velmora::resolveSimdPath (path) == path)
        return true;

    state.SkipWithError ("this path is not available on this processor or in this build");
    return false;
}

struct EngineRig
{
    EngineRig (double sampleRate, bool copySpectra, SimdPath path)
        : input (testSignal (sampleRate)),
          output (channels, std::vector<float> (input[0].size()))
    {
        // At a factor of 1 the engine passes the spectra through: the framing alone.
        engine.configureDefault (channels, sampleRate, path);
        engine.setTransposeFactor (copySpectra ? 1.0f : shiftFactor);
    }

    /** Processes the next host block of the looping test signal. */
    void processBlock (int blockSamples) noexcept
    {
        if (position + (std::size_t) blockSamples > input[0].size())
            position = 0;

        const float* inputs[channels] = { input[0].data() + position, input[1].data() + position };
        float* outputs[channels] = { output[0].data() + position, output[1].data() + position };
        engine.process (inputs, blockSamples, outputs, blockSamples);
        position += (std::size_t) blockSamples;
    }

    /** Whether an interval starts within the next host block of this length. */
    bool nextBlockStartsAnInterval (int blockSamples) const noexcept
    {
        return engine.samplesToNextInterval() < blockSamples;
    }

    PitchShiftEngine engine;
    std::vector<std::vector<float>> input, output;
    std::size_t position = 0;
};

/** CPU time consumed by this thread, in seconds. */
double threadSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

void RealTime (benchmark::State& state)
{
    flushDenormals();
    const auto sampleRate = (double) state.range (0);
    const auto path = pathArgument (state.range (2));

    if (! takePath (state, path))
        return;

    EngineRig rig (sampleRate, state.range (1) != 0, path);
    constexpr int hostBlock = 512;
    const auto blocksPerSecond = (int) (sampleRate / hostBlock);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
            rig.processBlock (hostBlock);

        benchmark::ClobberMemory();
    }

    // Audio seconds per iteration (whole blocks only), as a rate: the real-time multiple.
    const auto audioSeconds = blocksPerSecond * hostBlock / sampleRate;
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel (std::string (state.range (1) != 0 ? "copy, " : "transposition, ") + velmora::simdPathName (path));
}

void IntervalBlock (benchmark::State& state)
{
    flushDenormals();
    const auto sampleRate = (double) state.range (0);
    const auto hostBlock = (int) state.range (1);
    const auto path = pathArgument (state.range (2));

    if (! takePath (state, path))
        return;

    EngineRig rig (sampleRate, false, path);

    // Reach steady state first: a few hundred milliseconds of audio.
    for (int b = 0; b < (int) (0.3 * sampleRate) / hostBlock + 1; ++b)
        rig.processBlock (hostBlock);

    double timedSeconds = 0.0;

    for (auto _ : state)
    {
        while (! rig.nextBlockStartsAnInterval (hostBlock))
            rig.processBlock (hostBlock);

        const auto start = threadSeconds();
        rig.processBlock (hostBlock);
        const auto seconds = threadSeconds() - start;

        state.SetIterationTime (seconds);
        timedSeconds += seconds;
    }

    // The block's cost as a share of its own duration, the time the host allows for it.
    const auto blockSeconds = hostBlock / sampleRate;
    state.counters["ofBudget"] = timedSeconds / (double) state.iterations() / blockSeconds;
    state.SetLabel (velmora::simdPathName (path));
}

} // namespace

BENCHMARK (RealTime)
    ->ArgNames ({ "rate", "copy", "path" })
    ->ArgsProduct ({ { 44100, 48000 }, { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (IntervalBlock)
    ->ArgNames ({ "rate", "block", "path" })
    ->ArgsProduct ({ { 44100, 48000 }, { 32, 128, 512, 2048 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
