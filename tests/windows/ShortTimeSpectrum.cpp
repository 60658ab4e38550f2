/*
 * Turns a signal into windowed magnitude spectra and reduces two such sets to one relative error,
 * so renders can be compared without regard to phase.
 */
#include "ShortTimeSpectrum.h"

#include "reference/ReferenceFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velmora::test
{

std::vector<std::vector<double>> shortTimeMagnitudes (const std::vector<float>& signal, int order, int hop)
{
    const auto size = std::size_t (1) << order;
    // Dividing by size, not size - 1, makes the window periodic: it is 0 at i = 0 and peaks at 1
    // at i = size / 2.
    std::vector<double> window (size);

    for (std::size_t i = 0; i < size; ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) i / (double) size);

    std::vector<std::vector<double>> spectra;
    std::vector<std::complex<double>> frame (size);

    // Adding size to start avoids unsigned underflow: a signal shorter than one frame yields no
    // spectra. hop must be positive, since 0 would never advance. With order 13 and hop 2048,
    // 176400 samples give 83 frames.
    for (std::size_t start = 0; start + size <= signal.size(); start += (std::size_t) hop)
    {
        for (std::size_t i = 0; i < size; ++i)
            frame[i] = window[i] * (double) signal[start + i];

        reference::referenceFft (frame);

        // The input is real, so the bins above size / 2 only mirror those below.
        std::vector<double> magnitudes (size / 2 + 1);

        for (std::size_t k = 0; k < magnitudes.size(); ++k)
            magnitudes[k] = std::abs (frame[k]);

        spectra.push_back (std::move (magnitudes));
    }

    return spectra;
}

double relativeSpectralDistance (const std::vector<std::vector<double>>& spectra,
                                 const std::vector<std::vector<double>>& reference, int firstFrame)
{
    double difference = 0.0, total = 0.0;
    const auto frames = std::min (spectra.size(), reference.size());

    for (auto f = (std::size_t) std::max (0, firstFrame); f < frames; ++f)
        for (std::size_t k = 0; k < std::min (spectra[f].size(), reference[f].size()); ++k)
        {
            difference += std::abs (spectra[f][k] - reference[f][k]);
            // Only the reference is summed here, so swapping the arguments changes the result.
            total += reference[f][k];
        }

    // With no shared frames from firstFrame on, or an all-zero reference, the total is 0 and so is
    // the result.
    return total > 0.0 ? difference / total : 0.0;
}

} // namespace velmora::test
