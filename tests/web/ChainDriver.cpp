// The retuning chain natively, for the browser build's tests and benchmark: reads interleaved
// 32-bit float samples from standard input, runs them through a RetuningChain in blocks, and
// writes the chain's output in the same layout to standard output. With --time it processes the
// input repeatedly instead and prints the median CPU time per second of audio.
//
//   velmora_chain_driver --rate R --channels C [--block N] [--path best|baseline] [--time RUNS]

#include "processor/RetuningChain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{

struct Options
{
    double rate = 48000.0;
    int channels = 2;
    int block = 128;
    velmora::SimdPath path = velmora::SimdPath::best;
    int timedRuns = 0;
};

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const char* value = argv[i + 1];

        if (name == "--rate")
            options.rate = std::atof (value);
        else if (name == "--channels")
            options.channels = std::atoi (value);
        else if (name == "--block")
            options.block = std::atoi (value);
        else if (name == "--time")
            options.timedRuns = std::atoi (value);
        else if (name == "--path" && std::strcmp (value, "baseline") == 0)
            options.path = velmora::SimdPath::baseline;
        else if (name != "--path" || std::strcmp (value, "best") != 0)
            return false;
    }

    return argc % 2 == 1 && options.rate >= 80.0 && options.channels >= 1
           && options.channels <= velmora::RetuningChain::maxChannels && options.block >= 1;
}

std::vector<float> readAll()
{
    std::vector<float> samples;
    float chunk[4096];

    for (size_t got; (got = std::fread (chunk, sizeof (float), 4096, stdin)) > 0;)
        samples.insert (samples.end(), chunk, chunk + got);

    return samples;
}

/** Runs the interleaved samples through a freshly prepared chain, in place. */
void run (const Options& options, std::vector<float>& interleaved)
{
    velmora::RetuningChain chain;
    chain.prepare (options.channels, options.rate, options.block, options.path);

    const auto channels = (size_t) options.channels;
    const auto frames = interleaved.size() / channels;
    std::vector<std::vector<float>> planar (channels, std::vector<float> ((size_t) options.block));
    std::vector<float*> pointers;

    for (auto& channel : planar)
        pointers.push_back (channel.data());

    for (size_t start = 0; start < frames; start += (size_t) options.block)
    {
        const auto n = std::min ((size_t) options.block, frames - start);

        for (size_t c = 0; c < channels; ++c)
            for (size_t k = 0; k < n; ++k)
                planar[c][k] = interleaved[(start + k) * channels + c];

        chain.process (pointers.data(), (int) n, true);

        for (size_t c = 0; c < channels; ++c)
            for (size_t k = 0; k < n; ++k)
                interleaved[(start + k) * channels + c] = planar[c][k];
    }
}

double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: velmora_chain_driver --rate R --channels C [--block N] [--path best|baseline] [--time RUNS]\n");
        return 2;
    }

    const auto input = readAll();
    const auto audioSeconds = (double) (input.size() / (size_t) options.channels) / options.rate;

    if (options.timedRuns <= 0)
    {
        auto output = input;
        run (options, output);
        return std::fwrite (output.data(), sizeof (float), output.size(), stdout) == output.size() ? 0 : 1;
    }

    std::vector<double> perSecond;

    for (int r = 0; r < options.timedRuns; ++r)
    {
        auto samples = input;
        const auto start = cpuSeconds();
        run (options, samples);
        perSecond.push_back ((cpuSeconds() - start) / audioSeconds);
    }

    std::sort (perSecond.begin(), perSecond.end());
    std::printf ("{\"path\":\"%s\",\"cpuSecondsPerAudioSecond\":%.6f}\n",
                 velmora::simdPathName (velmora::resolveSimdPath (options.path)), perSecond[perSecond.size() / 2]);
    return 0;
}
