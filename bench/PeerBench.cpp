// Velmora's engine against the pitch shifters users would otherwise pick, on the same material in
// one run: Rubber Band's faster (R2) and finer (R3) engines in real-time mode, and SoundTouch, all
// set to raise pitch by the factor 1.0090779 without changing duration.
//
// The material is generated here, so that its exactly retuned version is known: 30 s of stereo
// 48 kHz music (notes and chords of harmonics with envelopes), 20 s of drums over a bass line, a
// set of steady sines and harmonic tones. Every processor is fed host-sized blocks of 512
// samples. Printed for each processor:
//   - CPU time per second of audio on the music (median over repetitions) and its ratio to ours,
//     and the thread CPU time of the most expensive block, overall and after the first second (the
//     first blocks carry start-up work), and its wall time, each the median over repetitions;
//   - the pitch error in cents on each sine, measured by complex demodulation of the output;
//   - the log-spectral distance between the latency-aligned output and the retuned music, over
//     the STFT frames whose reference level is within 40 dB of the loudest frame;
//   - on each sine, the energy further than 3 bins from the tone (a Slepian-tapered Welch
//     estimate), relative to the tone;
//   - on harmonic tones of 10 partials (amplitude 1 / h, seeded random phases), the worst and the
//     mean pitch error over the partials and the worst level error, each partial measured on its
//     own in 0.4 s blocks;
//   - on low notes with uneven partial levels (two fixed ones and a seeded sweep of levels drawn
//     between 0 and -40 dB), the worst pitch and level errors over every partial;
//   - on pairs of tones 30 Hz apart (one peak for a 50 ms window), the worst pitch error of the
//     two tones and the error of their difference (the beat) in hertz, which is 0.27 Hz too slow
//     where the pair moves together by one shift in hertz;
//   - on the drums, the log-spectral distance to the retuned drums and the energy arriving in the
//     10 ms before each hit relative to the 10 ms after it (pre-echo), also as the mean over nine
//     placements of the drums within an interval (where the frames fall on the hits moves it);
//   - whether the output depends on the material alone: the music and the drums after two different
//     sounds before them, the two outputs added against one doubled per 400 ms window; and the
//     drums split as two microphones would give them (below and above 300 Hz; direct and 3 ms
//     later), the two parts retuned apart and added against the two added and retuned, per
//     third-octave band and 400 ms window, over every band and over those of the bass line.
//
//   velmora_peer_bench [--benchmark_repetitions=3] [--benchmark_enable_random_interleaving=true] [--peers=Velmora]

#include "peers/PeerConvergence.h"
#include "peers/PeerMeasures.h"
#include "peers/PeerProcessors.h"
#include "peers/PeerSignals.h"

#include <benchmark/benchmark.h>

#if defined(__SSE__) || defined(_M_X64)
 #include <pmmintrin.h>
 #include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace velmora::bench;

namespace
{

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

//==============================================================================
// Timing through Google Benchmark, with the medians collected for the summary.

struct Timing
{
    double cpuPerAudioSecond = 0.0, maxBlockCpuMs = 0.0, maxSettledBlockCpuMs = 0.0, maxBlockWallMs = 0.0;
};

class Collector final : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, Timing> medians;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (! median && ! single)
                continue;

            auto& t = medians[run.run_name.function_name];
            t.cpuPerAudioSecond = run.counters.at ("cpu_s_per_audio_s");
            t.maxBlockCpuMs = run.counters.at ("max_block_cpu_ms");
            t.maxSettledBlockCpuMs = run.counters.at ("max_settled_block_cpu_ms");
            t.maxBlockWallMs = run.counters.at ("max_block_wall_ms");
        }

        ConsoleReporter::ReportRuns (runs);
    }
};

void timeOnMusic (benchmark::State& state, const Peer& peer, const StereoAudio& music)
{
    double cpu = 0.0;
    BlockCosts costs;

    for (auto _ : state)
    {
        auto shifter = peer.make();
        const auto before = processCpuSeconds();
        benchmark::DoNotOptimize (run (*shifter, music, &costs));
        cpu = processCpuSeconds() - before;
    }

    state.counters["cpu_s_per_audio_s"] = cpu / ((double) music.size() / sampleRate);
    state.counters["max_block_cpu_ms"] = 1e3 * costs.maxCpuSeconds;
    state.counters["max_settled_block_cpu_ms"] = 1e3 * costs.maxSettledCpuSeconds;
    state.counters["max_block_wall_ms"] = 1e3 * costs.maxWallSeconds;
}

//==============================================================================
// Quality, once per processor: the summary on the music, then one table per kind of material,
// each led by the measure's figures on the exactly retuned material, its own floor.

/** CPU time, the dearest block, the worst pitch error over the sines and the log-spectral distance
    on the music; fills centsByPeer with each sine's pitch error and delayByPeer with the delay found
    on the music, where onsets are plenty and irregular. */
void printSummary (const std::vector<Peer>& list, Collector& collector, const StereoAudio& music, const StereoAudio& retuned,
                   std::map<std::string, std::vector<double>>& centsByPeer, std::map<std::string, std::size_t>& delayByPeer)
{
    std::printf ("\n%-14s %12s %8s %13s %11s %11s %10s %8s %9s\n", "processor", "cpu s/audio s", "/ ours",
                 "max block ms", "after 1 s", "(wall ms)", "max |cents|", "LSD dB", "delay");
    const auto ours = collector.medians["Velmora"].cpuPerAudioSecond;

    for (const auto& peer : list)
    {
        auto shifter = peer.make();
        const auto out = run (*shifter, music);
        const auto delay = findDelay (retuned, out);
        const auto distance = logSpectralDistance (retuned, out, delay);
        delayByPeer[peer.name] = delay;

        double worst = 0.0;
        for (const auto frequency : sineFrequenciesHz)
        {
            auto sineShifter = peer.make();
            const auto cents = sinePitchErrorCents (run (*sineShifter, renderSine (frequency)), frequency * (double) retuneFactor);
            centsByPeer[peer.name].push_back (cents);
            worst = std::max (worst, std::abs (cents));
        }

        const auto& t = collector.medians[peer.name];
        std::printf ("%-14s %12.4f %8.2f %13.3f %11.3f %11.3f %10.3f %8.2f %9zu\n", peer.name.c_str(), t.cpuPerAudioSecond,
                     ours > 0.0 ? t.cpuPerAudioSecond / ours : 0.0, t.maxBlockCpuMs, t.maxSettledBlockCpuMs, t.maxBlockWallMs,
                     worst, distance, delay);
    }
}

void printSinePitch (const std::vector<Peer>& list, std::map<std::string, std::vector<double>>& centsByPeer)
{
    std::printf ("\npitch error in cents per sine (output against %.7f x input frequency):\n%-14s", (double) retuneFactor, "Hz");
    for (const auto frequency : sineFrequenciesHz)
        std::printf (" %8.0f", frequency);
    std::printf ("\n");

    // The estimator itself, on the exactly retuned sines.
    std::printf ("%-14s", "(exact)");
    for (const auto frequency : sineFrequenciesHz)
    {
        const auto expected = frequency * (double) retuneFactor;
        std::printf (" %8.3f", sinePitchErrorCents (renderSine (expected), expected));
    }
    std::printf ("\n");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        for (const auto cents : centsByPeer[peer.name])
            std::printf (" %8.3f", cents);
        std::printf ("\n");
    }
}

/** Spurious energy on the sines: everything further than 3 bins from the tone. */
void printSpuriousEnergy (const std::vector<Peer>& list)
{
    std::printf ("\nspurious energy in dB re the tone per sine (Slepian-tapered Welch, outside +-3 bins):\n%-14s", "Hz");
    for (const auto frequency : sineFrequenciesHz)
        std::printf (" %8.0f", frequency);
    std::printf ("\n%-14s", "(exact)");
    for (const auto frequency : sineFrequenciesHz)
        std::printf (" %8.1f", sineSpuriousEnergyDb (renderSine (frequency * (double) retuneFactor), frequency * (double) retuneFactor));
    std::printf ("\n");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        for (const auto frequency : sineFrequenciesHz)
        {
            auto shifter = peer.make();
            std::printf (" %8.1f", sineSpuriousEnergyDb (run (*shifter, renderSine (frequency)), frequency * (double) retuneFactor));
        }
        std::printf ("\n");
    }
}

/** Harmonic tones, partial by partial. */
void printHarmonicTones (const std::vector<Peer>& list)
{
    std::printf ("\nharmonic tones (%d partials, 1 / h): worst / mean |cents| over the partials, worst |level error| dB\n%-14s",
                 harmonicPartials, "fundamental");
    for (const auto fundamental : harmonicFundamentalsHz)
        std::printf (" %21.1f", fundamental);
    std::printf ("\n");

    const auto print = [] (const HarmonicErrors& e) { std::printf (" %6.3f / %5.3f / %5.2f", e.worstCents, e.meanCents, e.worstLevelDb); };

    std::printf ("%-14s", "(exact)");
    for (const auto fundamental : harmonicFundamentalsHz)
        print (measureHarmonic (renderHarmonic (fundamental, fallingAmplitudes(), (double) retuneFactor), fundamental));
    std::printf ("\n");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        for (const auto fundamental : harmonicFundamentalsHz)
        {
            auto shifter = peer.make();
            print (measureHarmonic (run (*shifter, renderHarmonic (fundamental, fallingAmplitudes(), 1.0)), fundamental));
        }
        std::printf ("\n");
    }
}

/** Uneven partial levels: two fixed low notes, then a seeded sweep of random levels. */
void printUnevenTones (const std::vector<Peer>& list)
{
    const auto drawnTones = drawUnevenTones();
    const auto print = [] (const UnevenErrors& e) { std::printf ("   %8.3f / %5.2f", e.worstCents, e.worstLevelDb); };

    std::printf ("\nuneven partial levels: worst |cents| / worst |level error| dB over the partials\n%-14s", "tone");
    for (const auto& tone : unevenTones)
        std::printf ("   %8.1f Hz     ", tone.fundamental);
    std::printf ("   %d random-level tones\n", randomLevelTones);

    const UnevenOutput exactly = [] (const UnevenTone& tone, const std::vector<double>& amplitudes) {
        return renderHarmonic (tone.fundamental, amplitudes, (double) retuneFactor);
    };
    std::printf ("%-14s", "(exact)");
    for (const auto& tone : unevenTones)
        print (measureUneven ({ tone }, exactly));
    print (measureUneven (drawnTones, exactly));
    std::printf ("\n");

    for (const auto& peer : list)
    {
        const UnevenOutput through = [&] (const UnevenTone& tone, const std::vector<double>& amplitudes) {
            auto shifter = peer.make();
            return run (*shifter, renderHarmonic (tone.fundamental, amplitudes, 1.0));
        };
        std::printf ("%-14s", peer.name.c_str());
        for (const auto& tone : unevenTones)
            print (measureUneven ({ tone }, through));
        print (measureUneven (drawnTones, through));
        std::printf ("\n");
    }
}

/** Close pairs, tone by tone, and their beat. */
void printClosePairs (const std::vector<Peer>& list)
{
    std::printf ("\nclose pairs: worst |cents| of the two tones / beat error in Hz\n%-14s", "Hz");
    for (const auto& pair : closePairsHz)
        std::printf ("      %6.0f + %-6.0f", pair.first, pair.second);
    std::printf ("\n");

    const auto print = [] (const PairErrors& e) { std::printf ("  %8.3f / %+7.3f", e.worstCents, e.beatErrorHz); };

    std::printf ("%-14s", "(exact)");
    for (const auto& pair : closePairsHz)
        print (measurePair (renderPair (pair, (double) retuneFactor), pair));
    std::printf ("\n");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        for (const auto& pair : closePairsHz)
        {
            auto shifter = peer.make();
            print (measurePair (run (*shifter, renderPair (pair, 1.0)), pair));
        }
        std::printf ("\n");
    }
}

/** The pre-echo with the drums placed at gridPlacements points of an interval's length (12.5 ms):
    after one sample of -120 dB (sound, so that nothing starts afresh at the drums) and as many
    samples of silence, so that a processor's frames fall elsewhere on the hits each time. The mean
    over the placements. */
constexpr int gridPlacements = 9;

double placedPreEcho (const Peer& peer, const StereoAudio& drums, std::size_t delay, const std::vector<double>& hitStarts)
{
    double sum = 0.0;

    for (int k = 0; k < gridPlacements; ++k)
    {
        const auto lead = 1 + (std::size_t) k * (std::size_t) (sampleRate / 80.0) / gridPlacements;
        StereoAudio placed;
        placed.left.assign (lead, 0.0f);
        placed.left[0] = 1e-6f;
        placed.right = placed.left;
        placed.left.insert (placed.left.end(), drums.left.begin(), drums.left.end());
        placed.right.insert (placed.right.end(), drums.right.begin(), drums.right.end());
        auto shifter = peer.make();
        sum += preEcho (run (*shifter, placed), delay + lead, hitStarts);
    }

    return sum / gridPlacements;
}

/** Drums over a bass line, at the delay found on the music. */
void printDrums (const std::vector<Peer>& list, std::map<std::string, std::size_t>& delayByPeer)
{
    std::vector<double> hitStarts;
    const auto drums = renderDrums (1.0);
    const auto retunedDrums = renderDrums ((double) retuneFactor, &hitStarts);
    std::printf ("\ndrums, at the delay found on the music: log-spectral distance dB, pre-echo dB (10 ms before each hit\n"
                 "re 10 ms after), and its mean over %d placements of the drums within 12.5 ms, delay\n",
                 gridPlacements);
    const auto exact = preEcho (retunedDrums, 0, hitStarts);
    std::printf ("%-14s %8.2f %9.1f %9.2f %9d\n", "(exact)", 0.0, exact, exact, 0);

    for (const auto& peer : list)
    {
        auto shifter = peer.make();
        const auto out = run (*shifter, drums);
        const auto delay = delayByPeer[peer.name];
        std::printf ("%-14s %8.2f %9.1f %9.2f %9zu\n", peer.name.c_str(), logSpectralDistance (retunedDrums, out, delay),
                     preEcho (out, delay, hitStarts), placedPreEcho (peer, drums, delay, hitStarts), delay);
    }
}

/** Whether the output depends on the material alone (see PeerConvergence.h). */
void printConvergence (const std::vector<Peer>& list, std::map<std::string, std::size_t>& delayByPeer, const StereoAudio& music)
{
    const auto drums = renderDrums (1.0);
    const auto bands = splitByBand (drums, 300.0);
    const auto microphones = splitByDelay (drums, (std::size_t) (0.003 * sampleRate));
    const auto print = [] (const AgreementFigures& f) { std::printf ("   %+7.2f / %+6.2f", f.worstDb, f.meanDb); };

    std::printf ("\nthe same material after a held note and after noise: the two outputs added against one doubled,\n"
                 "per 400 ms window, worst / mean dB (0: the same output)\n%-14s %19s %19s\n",
                 "processor", "music", "drums");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        print (historyAgreement (peer, music, delayByPeer[peer.name]));
        print (historyAgreement (peer, drums, delayByPeer[peer.name]));
        std::printf ("\n");
    }

    std::printf ("\nthe drums as two microphones: the parts retuned apart and added against the parts added and retuned,\n"
                 "per third-octave band and 400 ms window, worst / mean |dB|, over every band and over those of the bass\n"
                 "line (below 300 Hz)\n%-14s %19s %19s %19s %19s\n",
                 "processor", "< 300 Hz + above", "(bass line)", "direct + 3 ms", "(bass line)");

    for (const auto& peer : list)
    {
        std::printf ("%-14s", peer.name.c_str());
        const auto byBand = splitAgreement (peer, bands.first, bands.second, delayByPeer[peer.name], 300.0);
        const auto byDelay = splitAgreement (peer, microphones.first, microphones.second, delayByPeer[peer.name], 300.0);
        print (byBand.first);
        print (byBand.second);
        print (byDelay.first);
        print (byDelay.second);
        std::printf ("\n");
    }
}

} // namespace

int main (int argc, char** argv)
{
#if defined(__SSE__) || defined(_M_X64)
    // As in a host's audio callback: denormals flushed to zero.
    _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);
#endif

    // --peers=<text> limits both the timing and the quality runs to the processors whose name
    // contains the text (for profiling one of them); every other flag goes to Google Benchmark.
    std::string filter;
    std::vector<char*> args { argv[0] };
    std::string repetitions = "--benchmark_repetitions=3", interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back (repetitions.data());
    args.push_back (interleave.data());
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]).rfind ("--peers=", 0) == 0)
            filter = std::string (argv[i]).substr (8);
        else
            args.push_back (argv[i]);
    }

    int count = (int) args.size();
    benchmark::Initialize (&count, args.data());

#if ! VELMORA_BENCH_WITH_RUBBERBAND
    std::printf ("Rubber Band (>= 3) was not found at build time: measured without it.\n");
#endif
#if ! VELMORA_BENCH_WITH_SOUNDTOUCH
    std::printf ("SoundTouch was not found at build time: measured without it.\n");
#endif

    const auto notes = composeNotes();
    const auto music = renderMusic (notes, 1.0);
    const auto retuned = renderMusic (notes, (double) retuneFactor);
    const auto list = peers (filter);

    for (const auto& peer : list)
        benchmark::RegisterBenchmark (peer.name.c_str(), [&] (benchmark::State& s) { timeOnMusic (s, peer, music); })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond)
            ->MeasureProcessCPUTime();

    Collector collector;
    benchmark::RunSpecifiedBenchmarks (&collector);
    benchmark::Shutdown();

    std::map<std::string, std::vector<double>> centsByPeer;
    std::map<std::string, std::size_t> delayByPeer;
    printSummary (list, collector, music, retuned, centsByPeer, delayByPeer);
    printSinePitch (list, centsByPeer);
    printSpuriousEnergy (list);
    printHarmonicTones (list);
    printUnevenTones (list);
    printClosePairs (list);
    printDrums (list, delayByPeer);
    printConvergence (list, delayByPeer, music);

    return 0;
}
