// RealFft against FFTW's single-precision real-to-complex and complex-to-real transforms, at the
// engine's common sizes, registered side by side so that both run in the same session. After the
// run a summary gives the median time of each and the ratio ours / FFTW.
//
//   velmora_fft_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

#include "engine/RealFft.h"

#include <benchmark/benchmark.h>

#if VELMORA_BENCH_WITH_FFTW
 #include <fftw3.h>
#endif

#if defined (__SSE__) || defined (_M_X64)
 #include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

const std::vector<std::uint64_t> fftSizes { 1280, 2048, 2560, 5120 };
const std::vector<std::string> directions { "forward", "inverse", "forward+inverse" };

std::vector<float> randomSignal (std::size_t count)
{
    std::mt19937 generator (42);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> values (count);
    for (auto& v : values)
        v = distribution (generator);
    return values;
}

void runRealFft (benchmark::State& state, std::uint64_t n, const std::string& direction)
{
    velmora::RealFft fft;
    fft.setSize (n);
    const auto time = randomSignal (n);
    std::vector<float> spectrum (n), output (n);
    fft.forward (time.data(), spectrum.data());

    for (auto _ : state)
    {
        if (direction != "inverse")
            fft.forward (time.data(), spectrum.data());
        if (direction != "forward")
            fft.inverse (spectrum.data(), output.data());
        benchmark::ClobberMemory();
    }
}

#if VELMORA_BENCH_WITH_FFTW

struct FftwFree
{
    void operator() (void* p) const noexcept { fftwf_free (p); }
};

template <typename T>
std::unique_ptr<T[], FftwFree> fftwArray (std::size_t count)
{
    return std::unique_ptr<T[], FftwFree> (static_cast<T*> (fftwf_malloc (count * sizeof (T))));
}

// FFTW's complex-to-real transform may overwrite its input (its default, and its fastest way);
// in the inverse-only case it is fed the same, scribbled-on buffer again. Denormals are flushed
// for the whole run, so the contents cannot slow it down.
void runFftw (benchmark::State& state, std::uint64_t n, const std::string& direction)
{
    const auto signal = randomSignal (n);
    auto time = fftwArray<float> (n);
    auto output = fftwArray<float> (n);
    auto spectrum = fftwArray<fftwf_complex> (n / 2 + 1);
    const int size = static_cast<int> (n);

    const auto forwardPlan = fftwf_plan_dft_r2c_1d (size, time.get(), spectrum.get(), FFTW_MEASURE);
    const auto inversePlan = fftwf_plan_dft_c2r_1d (size, spectrum.get(), output.get(), FFTW_MEASURE);
    std::copy (signal.begin(), signal.end(), time.get()); // planning with MEASURE overwrites the arrays
    fftwf_execute (forwardPlan);

    for (auto _ : state)
    {
        if (direction != "inverse")
            fftwf_execute (forwardPlan);
        if (direction != "forward")
            fftwf_execute (inversePlan);
        benchmark::ClobberMemory();
    }

    fftwf_destroy_plan (forwardPlan);
    fftwf_destroy_plan (inversePlan);
}

#endif

std::string benchmarkName (const std::string& library, const std::string& direction, std::uint64_t n)
{
    return library + "/" + direction + "/" + std::to_string (n);
}

/** Prints as the console reporter does and keeps the CPU time per iteration of every run. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            if (run.error_occurred)
                continue;

            const auto name = run.run_name.function_name;
            const auto nanoseconds = run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier (benchmark::kNanosecond)
                                     / benchmark::GetTimeUnitMultiplier (run.time_unit);

            if (run.run_type == Run::RT_Iteration)
                iterationTimes[name].push_back (nanoseconds);
            else if (run.aggregate_name == "median")
                reportedMedians[name] = nanoseconds;
        }

        ConsoleReporter::ReportRuns (runs);
    }

    /** The median CPU time of a benchmark in nanoseconds, or NaN if it did not run. */
    double median (const std::string& name) const
    {
        if (const auto found = reportedMedians.find (name); found != reportedMedians.end())
            return found->second;

        const auto found = iterationTimes.find (name);
        if (found == iterationTimes.end() || found->second.empty())
            return std::nan ("");

        auto times = found->second;
        std::sort (times.begin(), times.end());
        const auto middle = times.size() / 2;
        return times.size() % 2 == 1 ? times[middle] : 0.5 * (times[middle - 1] + times[middle]);
    }

private:
    std::map<std::string, std::vector<double>> iterationTimes;
    std::map<std::string, double> reportedMedians;
};

void printSummary (const SummaryReporter& reporter)
{
    std::printf ("\nMedian CPU time per transform (ns) and ratio RealFft / FFTW\n");
    std::printf ("%-16s %7s %10s %10s %7s\n", "direction", "size", "RealFft", "FFTW", "ratio");

    for (const auto& direction : directions)
    {
        for (const auto n : fftSizes)
        {
            const auto ours = reporter.median (benchmarkName ("RealFft", direction, n));
            const auto theirs = reporter.median (benchmarkName ("FFTW", direction, n));
            if (std::isnan (ours) && std::isnan (theirs))
                continue;

            std::printf ("%-16s %7llu %10.1f %10.1f %7.3f\n", direction.c_str(), static_cast<unsigned long long> (n),
                         ours, theirs, ours / theirs);
        }
    }
}

} // namespace

int main (int argc, char** argv)
{
#if defined (__SSE__) || defined (_M_X64)
    // Hosts run audio with denormals flushed (flush-to-zero and denormals-are-zero); do the same
    // for both libraries.
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif

#if ! VELMORA_BENCH_WITH_FFTW
    std::printf ("FFTW (fftw3f) was not found when this program was built: RealFft is measured alone.\n");
#endif

    for (const auto n : fftSizes)
    {
        for (const auto& direction : directions)
        {
            benchmark::RegisterBenchmark (benchmarkName ("RealFft", direction, n).c_str(),
                                          [n, direction] (benchmark::State& state) { runRealFft (state, n, direction); });
#if VELMORA_BENCH_WITH_FFTW
            benchmark::RegisterBenchmark (benchmarkName ("FFTW", direction, n).c_str(),
                                          [n, direction] (benchmark::State& state) { runFftw (state, n, direction); });
#endif
        }
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    printSummary (reporter);

#if ! VELMORA_BENCH_WITH_FFTW
    std::printf ("FFTW (fftw3f) was not found when this program was built: no ratios.\n");
#endif
    return 0;
}
