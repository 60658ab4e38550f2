#include "engine/SpectralTransposition.h"

#include <algorithm>

namespace velmora
{

// Placeholder until the transposition itself lands: every step copies input to output.

SpectralTransposition::SpectralTransposition()
    : randomGenerator (std::random_device {}())
{
}

void SpectralTransposition::configure (int numChannels, int numBins, std::uint64_t newFftSize, std::uint64_t newIntervalSamples)
{
    channels = numChannels;
    bins = numBins;
    fftSize = newFftSize;
    intervalSamples = newIntervalSamples;
    binStates.assign ((size_t) channels * (size_t) bins, BinState {});
    peaks.reserve ((size_t) bins / 2);
    energy.resize ((size_t) bins);
    smoothedEnergy.resize ((size_t) bins);
    frequencyMap.resize ((size_t) bins);
    predictions.resize ((size_t) channels * (size_t) bins);
}

void SpectralTransposition::clearBinStates() noexcept
{
    std::fill (binStates.begin(), binStates.end(), BinState {});
}

std::uint64_t SpectralTransposition::spectrumStepCount (const IntervalParameters& interval) const noexcept
{
    return (std::uint64_t) channels + 9
         + (interval.newSpectrum ? (std::uint64_t) channels + 1 : 0)
         + (interval.mapFrequencies ? 4 : 0);
}

void SpectralTransposition::processSpectrumStep (std::uint64_t step, const IntervalParameters&) noexcept
{
    if (step == 0)
        for (auto& s : binStates)
            s.output = s.input;
}

} // namespace velmora
