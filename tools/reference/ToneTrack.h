#pragma once

// How a component's frequency follows a known track over time (a vibrato, a glide), sharing
// nothing with the engine's own spectra: the signal is demodulated by the track's phase in short
// Hann-weighted blocks, and the turn of the demodulated value from one block to the next is the
// component's distance from the track over that hop.

#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <numbers>
#include <vector>

namespace velmora::reference
{

/**
    The component of x[begin, end) that follows phase (n), in radians at sample n, with frequency
    (n) in Hz: its deviation from that frequency in cents over every hop of hopSeconds, measured in
    blocks of blockSeconds (which keep components more than 2 / blockSeconds Hz away out).
*/
inline std::vector<double> trackDeviationCents (const std::vector<float>& x, std::size_t begin, std::size_t end,
                                                const std::function<double (double)>& phase,
                                                const std::function<double (double)>& frequency, double sampleRate,
                                                double blockSeconds = 0.04, double hopSeconds = 0.01)
{
    constexpr double pi = std::numbers::pi;
    const auto blockLength = (std::size_t) std::lround (blockSeconds * sampleRate);
    const auto hop = (std::size_t) std::lround (hopSeconds * sampleRate);
    std::vector<std::complex<double>> blocks;
    std::vector<double> centres;

    for (auto start = begin; start + blockLength <= end; start += hop)
    {
        std::complex<double> sum;

        for (std::size_t j = 0; j < blockLength; ++j)
        {
            const auto n = (double) (start + j);
            const auto weight = 0.5 - 0.5 * std::cos (2.0 * pi * ((double) j + 0.5) / (double) blockLength);
            sum += weight * (double) x[start + j] * std::polar (1.0, -phase (n));
        }

        blocks.push_back (sum);
        centres.push_back ((double) start + 0.5 * (double) blockLength);
    }

    std::vector<double> cents;

    for (std::size_t k = 1; k < blocks.size(); ++k)
    {
        const auto turn = std::arg (blocks[k] * std::conj (blocks[k - 1]));
        const auto hz = turn / (2.0 * pi * (double) hop / sampleRate);
        const auto reference = frequency (0.5 * (centres[k] + centres[k - 1]));
        cents.push_back (1200.0 * std::log2 ((reference + hz) / reference));
    }

    return cents;
}

} // namespace velmora::reference
