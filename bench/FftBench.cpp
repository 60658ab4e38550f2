// RealFft, on each path of its kernels (SimdPath: RealFft-baseline, RealFft-avx2), against FFTW's
// single-precision real-to-complex and complex-to-real transforms, at the transform sizes the
// engine uses at 44.1 and 48 kHz, registered side by side so that all run in the same session.
// After the run a summary gives the median time of each, the ratio of each path to FFTW, and a
// paired ratio: short bursts of each alternating many times, the median of the burst-by-burst
// ratios, which a shared, busy machine disturbs far less than two medians taken at different
// moments. Where AVX2 is missing, its benchmarks are left out and the summary says so.
//
//   velmora_fft_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

#include "engine/PitchShiftEngine.h"
#include "engine/fft/RealFft.h"

#include <benchmark/benchmark.h>

#if VELMORA_BENCH_WITH_FFTW
 #include <fftw3.h>
#endif

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

#include <algorithm>
#include <chrono>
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

using velmora::SimdPath;

/** The transform sizes of the engine's frames at the common sample rates (one size, 2560, serves
    both 44.1 and 48 kHz), as its configuration chooses them. */
std::vector<std::uint64_t> engineFftSizes()
{
    std::vector<std::uint64_t> sizes;

    for (const auto sampleRate : { 44100.0, 48000.0 })
    {
        velmora::PitchShiftEngine engine;
        engine.configureDefault (1, sampleRate);
        const auto size = engine.getConfig().fftSize;

        if (std::find (sizes.begin(), sizes.end(), size) == sizes.end())
            sizes.push_back (size);
    }

    return sizes;
}

const std::vector<std::uint64_t> fftSizes = engineFftSizes();
const std::vector<std::string> directions { "forward", "inverse", "forward+inverse" };
const std::vector<SimdPath> paths { SimdPath::baseline, SimdPath::avx2 };

bool isAvailable (SimdPath path) noexcept { return velmora::resolveSimdPath (path) == path; }

std::string ourName (SimdPath path) { return std::string ("RealFft-") + velmora::simdPathName (path); }

std::vector<float> randomSignal (std::size_t count)
{
    std::mt19937 generator (42);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> values (count);
    for (auto& v : values)
        v = distribution (generator);
    return values;
}

/** Our transform of one size on one path with its buffers; run performs one forward, inverse or
    both. */
class OurTransform
{
public:
    OurTransform (std::uint64_t n, SimdPath path) : time (randomSignal (n)),
                                                    spectrum (n),
                                                    output (n)
    {
        fft.setSize (n, path);
        fft.forward (time.data(), spectrum.data());
    }

    void run (const std::string& direction) noexcept
    {
        if (direction != "inverse")
            fft.forward (time.data(), spectrum.data());
        if (direction != "forward")
            fft.inverse (spectrum.data(), output.data());
    }

private:
    velmora::RealFft fft;
    std::vector<float> time, spectrum, output;
};

#if VELMORA_BENCH_WITH_FFTW

struct FftwFree
{
    void operator() (void* p) const noexcept { fftwf_free (p); }
};

/** FFTW's r2c and c2r plans of one size (FFTW_MEASURE) with their aligned buffers. The c2r
    transform may overwrite its input (FFTW's default and fastest choice); in the inverse-only case
    it is fed the same, scribbled-on buffer again, which cannot slow it down with denormals
    flushed. */
class FftwTransform
{
public:
    explicit FftwTransform (std::uint64_t n)
        : time (static_cast<float*> (fftwf_malloc (n * sizeof (float)))),
          output (static_cast<float*> (fftwf_malloc (n * sizeof (float)))),
          spectrum (static_cast<fftwf_complex*> (fftwf_malloc ((n / 2 + 1) * sizeof (fftwf_complex))))
    {
        const int size = static_cast<int> (n);
        forwardPlan = fftwf_plan_dft_r2c_1d (size, time.get(), spectrum.get(), FFTW_MEASURE);
        inversePlan = fftwf_plan_dft_c2r_1d (size, spectrum.get(), output.get(), FFTW_MEASURE);
        const auto signal = randomSignal (n); // planning with FFTW_MEASURE overwrites the arrays
        std::copy (signal.begin(), signal.end(), time.get());
        fftwf_execute (forwardPlan);
    }

    ~FftwTransform()
    {
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
    }

    FftwTransform (const FftwTransform&) = delete;
    FftwTransform& operator= (const FftwTransform&) = delete;

    void run (const std::string& direction) noexcept
    {
        if (direction != "inverse")
            fftwf_execute (forwardPlan);
        if (direction != "forward")
            fftwf_execute (inversePlan);
    }

private:
    std::unique_ptr<float[], FftwFree> time, output;
    std::unique_ptr<fftwf_complex[], FftwFree> spectrum;
    fftwf_plan forwardPlan = nullptr, inversePlan = nullptr;
};

#endif

template <typename Transform>
void runBenchmark (benchmark::State& state, Transform& transform, const std::string& direction)
{
    for (auto _ : state)
    {
        transform.run (direction);
        benchmark::ClobberMemory();
    }
}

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

#if VELMORA_BENCH_WITH_FFTW

/** Median over many rounds of (time of a burst of ours) / (time of a burst of FFTW's), the two
    bursts of a round run back to back, in alternating order. */
double pairedRatio (std::uint64_t n, SimdPath path, const std::string& direction)
{
    constexpr int rounds = 41;
    constexpr int callsPerBurst = 50;
    OurTransform ours (n, path);
    FftwTransform theirs (n);

    const auto burst = [&direction] (auto& transform) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < callsPerBurst; ++i)
        {
            transform.run (direction);
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    burst (ours);
    burst (theirs);
    std::vector<double> ratios;

    for (int round = 0; round < rounds; ++round)
    {
        const bool oursFirst = round % 2 == 0;
        const double first = oursFirst ? burst (ours) : burst (theirs);
        const double second = oursFirst ? burst (theirs) : burst (ours);
        ratios.push_back (oursFirst ? first / second : second / first);
    }

    std::sort (ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

#endif

void printSummary (const SummaryReporter& reporter)
{
    std::printf ("\nMedian CPU time per transform (ns) on each path and FFTW's; per path, the ratio to FFTW and the paired ratio\n");
    std::printf ("%-16s %6s %10s %10s %10s %15s %15s\n", "direction", "size", "baseline", "avx2", "FFTW",
                 "baseline/FFTW", "avx2/FFTW");

    for (const auto& direction : directions)
    {
        for (const auto n : fftSizes)
        {
            const auto theirs = reporter.median (benchmarkName ("FFTW", direction, n));
            double ours[2], ratio[2], paired[2];

            for (std::size_t p = 0; p < paths.size(); ++p)
            {
                ours[p] = reporter.median (benchmarkName (ourName (paths[p]), direction, n));
                ratio[p] = ours[p] / theirs;
#if VELMORA_BENCH_WITH_FFTW
                paired[p] = std::isnan (ours[p]) || std::isnan (theirs) ? std::nan ("") : pairedRatio (n, paths[p], direction);
#else
                paired[p] = std::nan ("");
#endif
            }

            if (std::isnan (ours[0]) && std::isnan (ours[1]) && std::isnan (theirs))
                continue;

            std::printf ("%-16s %6llu %10.1f %10.1f %10.1f %7.3f %7.3f %7.3f %7.3f\n", direction.c_str(),
                         static_cast<unsigned long long> (n), ours[0], ours[1], theirs, ratio[0], paired[0], ratio[1], paired[1]);
        }
    }

    if (! isAvailable (SimdPath::avx2))
        std::printf ("The AVX2 path is not available on this processor or in this build: not measured.\n");
}

} // namespace

int main (int argc, char** argv)
{
#if defined(__SSE__) || defined(_M_X64)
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
            for (const auto path : paths)
            {
                if (isAvailable (path))
                    benchmark::RegisterBenchmark (benchmarkName (ourName (path), direction, n).c_str(),
                                                  [n, path, direction] (benchmark::State& state) {
                                                      OurTransform transform (n, path);
                                                      runBenchmark (state, transform, direction);
                                                  });
            }
#if VELMORA_BENCH_WITH_FFTW
            benchmark::RegisterBenchmark (benchmarkName ("FFTW", direction, n).c_str(),
                                          [n, direction] (benchmark::State& state) {
                                              FftwTransform transform (n);
                                              runBenchmark (state, transform, direction);
                                          });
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
