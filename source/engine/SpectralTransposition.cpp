#include "engine/SpectralTransposition.h"
#include "engine/detail/SpectralMath.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

using namespace detail;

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
    // Runs of peak bins are separated by at least one other bin, so half the bins (rounded up) is
    // the most the peak search can ever find.
    peaks.clear();
    peaks.reserve (((size_t) bins + 1) / 2);
    energy.resize ((size_t) bins);
    smoothedEnergy.resize ((size_t) bins);
    frequencyMap.resize ((size_t) bins);
    predictions.resize ((size_t) channels * (size_t) bins);

    const auto n = (float) fftSize;
    const auto h = (float) intervalSamples;
    smoothingWidth = n / h;
    longStep = (int) std::round (n / h);

    // The phase a sinusoid at the centre of bin k gains in one interval is 2 pi (k + 0.5) H / N.
    // The turns come from a complex recurrence in single precision, one multiplication per bin;
    // they depend only on N and H, so they are generated once here rather than every interval.
    const auto start = (0.5f / n) * h * twoPi;
    const auto step = (1.5f / n - 0.5f / n) * h * twoPi;
    const ComplexFloat stepTurn { std::cos (step), std::sin (step) };
    ComplexFloat turn { std::cos (start), std::sin (start) };

    binRotation.resize ((size_t) bins);

    for (auto& r : binRotation)
    {
        r = turn;
        turn = turn * stepTurn;
    }

    for (auto* v : { &sourceIndex, &nearIndex, &farIndex })
        v->resize ((size_t) bins);
    for (auto* v : { &sourceFraction, &nearFraction, &farFraction })
        v->resize ((size_t) bins);
    sourceTurn.resize ((size_t) bins);

    // The turn of a position j / fractionSteps of a bin above a bin centre, for the prediction.
    stepTurnBack = conj (stepTurn);
    fractionTurn.resize (fractionSteps + 1);

    for (int j = 0; j <= fractionSteps; ++j)
    {
        const auto angle = (double) step * j / fractionSteps;
        fractionTurn[(size_t) j] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
}

void SpectralTransposition::clearBinStates() noexcept
{
    std::fill (binStates.begin(), binStates.end(), BinState {});
}

std::uint64_t SpectralTransposition::spectrumStepCount (const IntervalParameters& interval) const noexcept
{
    return (std::uint64_t) channels + 9
         + (interval.newSpectrum ? (std::uint64_t) channels + 1 : 0)
         + (interval.mapFrequencies ? mappingSteps : 0);
}

void SpectralTransposition::processSpectrumStep (std::uint64_t step, const IntervalParameters& interval) noexcept
{
    const auto numChannels = (std::uint64_t) channels;

    if (interval.newSpectrum)
    {
        if (step < numChannels)
            return rotateChannel ((int) step);

        step -= numChannels;
    }

    if (interval.mapFrequencies)
    {
        switch (step)
        {
            case 0:  return sumEnergies();
            case 1:  return smoothEnergies();
            case 2:  return smoothEnergies();
            case 3:  return findPeaks (interval);
            default: break;
        }

        step -= mappingSteps;
    }

    if (step == 0)
        return buildFrequencyMap (interval);

    step -= 1;

    if (step < numChannels)
        return predictChannel ((int) step);

    step -= numChannels;

    if (step < (std::uint64_t) synthesisParts)
        return synthesiseRange ((int) step, interval);

    step -= (std::uint64_t) synthesisParts;

    if (interval.newSpectrum && step == 0)
        shiftInputs();
}

//==============================================================================
void SpectralTransposition::rotateChannel (int channel) noexcept
{
    auto* states = binStates.data() + (size_t) channel * (size_t) bins;
    const auto* rotation = binRotation.data();

    for (int b = 0; b < bins; ++b)
    {
        states[b].output = states[b].output * rotation[b];
        states[b].previousInput = states[b].previousInput * rotation[b];
    }
}

void SpectralTransposition::sumEnergies() noexcept
{
    std::fill (energy.begin(), energy.end(), 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        auto* states = binStates.data() + (size_t) c * (size_t) bins;

        for (int b = 0; b < bins; ++b)
        {
            states[b].inputEnergy = norm (states[b].input);
            energy[(size_t) b] += states[b].inputEnergy;
        }
    }

    std::copy (energy.begin(), energy.end(), smoothedEnergy.begin());
    smoothingCarry = 0.0f;
}

void SpectralTransposition::smoothEnergies() noexcept
{
    // A one-pole smoother run down and then up the bins; its last value carries into the next pass.
    const auto alpha = 1.0f / (smoothingWidth * 0.5f + 1.0f);
    auto* e = smoothedEnergy.data();
    auto v = smoothingCarry;

    for (int b = bins - 1; b >= 0; --b)
        e[b] = v = v + (e[b] - v) * alpha;

    for (int b = 0; b < bins; ++b)
        e[b] = v = v + (e[b] - v) * alpha;

    smoothingCarry = v;
}

void SpectralTransposition::shiftInputs() noexcept
{
    for (auto& s : binStates)
        s.previousInput = s.input;
}

} // namespace velmora
