#include "engine/transposition/SpectralTransposition.h"
#include "engine/transposition/detail/SpectralMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora
{

using namespace detail;

void SpectralTransposition::configure (int numChannels, int numBins, std::uint64_t newFftSize, std::uint64_t newIntervalSamples,
                                       const std::vector<float>& window, SimdPath path)
{
    channels = numChannels;
    bins = numBins;
    fftSize = newFftSize;
    intervalSamples = newIntervalSamples;

    const auto complexValues = 2 * (std::size_t) channels * (std::size_t) bins;
    inputs.resize (complexValues);
    previousInputs.resize (complexValues);
    olderInputs.resize (complexValues);
    outputs.resize (complexValues);
    rotations.resize (2 * (std::size_t) bins);
    energy.assign ((std::size_t) bins, 0.0f);
    detectionEnergy.assign ((std::size_t) bins, 0.0f);
    smoothedEnergy.assign ((std::size_t) bins, 0.0f);
    lobeSum.assign ((std::size_t) bins, 0.0f);
    for (auto* v : { &blend.peakRe, &blend.peakIm, &blend.neighbourRe, &blend.neighbourIm, &blend.neighbourEnergy })
        v->assign ((std::size_t) bins, 0.0f);
    blend.peakEnergy.assign ((std::size_t) bins, 1.0f);

    // Anchors are local maxima or bins at least two from one, so no two are neighbours: at most
    // half the bins, rounded up.
    const auto maxAnchors = (std::size_t) bins / 2 + 1;
    anchors.clear();
    anchors.reserve (maxAnchors);
    detectionPeaks.resize (maxAnchors);
    peakBins.resize ((std::size_t) bins);
    tonePairs.clear();
    tonePairs.reserve (maxAnchors);

    transientFrames.resize ((std::size_t) bins);
    restartPosition.resize ((std::size_t) bins);
    restartStrength.resize ((std::size_t) bins);
    sameHitSamples = 0.5 * (double) window.size();
    fitPausedUntil.resize ((std::size_t) bins);
    framesPerBlock = (std::uint8_t) std::min<std::uint64_t> (255, (window.size() + intervalSamples - 1) / intervalSamples);
    smoothingWidth = (float) fftSize / (float) intervalSamples;

    lobeFit.configure (window, fftSize, channels, maxClusterTones, path);
    seeds.clear();
    seeds.reserve (2 * maxAnchors + (std::size_t) bins);
    tones.clear();
    tones.reserve (6 * maxAnchors); // the seeds and at most four buried tones per cluster of two or more
    clusters.clear();
    clusters.reserve (maxAnchors);
    clusterPositions.assign ((std::size_t) maxClusterTones, 0.0);
    amplitudes.assign (tones.capacity() * (std::size_t) channels, {});
    keptTones.resize (2 * (std::size_t) bins);
    toneBinLevels.resize ((std::size_t) bins);
    toneBinIntervals.resize ((std::size_t) bins);
    measuredPositions.resize ((std::size_t) bins);
    measuredIntervals.resize ((std::size_t) bins);
    measuredRuns.resize ((std::size_t) bins);
    lobe.resize ((std::size_t) (lobeSteps * lobeReach + 1));
    sidelobes.resize (lobe.size());

    setAnalysisOrigin ((std::uint64_t) (std::max_element (window.begin(), window.end()) - window.begin()));

    // The signal state (the spectra, the rotations, every kept tone) starts cleared.
    clearBinStates();
}

void SpectralTransposition::setAnalysisOrigin (std::uint64_t origin) noexcept
{
    lobeFit.setOrigin (origin);

    // The energies are the same about any origin.
    for (std::size_t k = 0; k < lobe.size(); ++k)
    {
        const auto energyThere = lobeFit.energy ((double) k / lobeSteps);
        lobe[k] = k > 0 ? std::min (energyThere, lobe[k - 1]) : energyThere;
        sidelobes[k] = energyThere;
    }

    for (auto k = sidelobes.size() - 1; k-- > 0;)
        sidelobes[k] = std::max (sidelobes[k], sidelobes[k + 1]);
}

void SpectralTransposition::clearBinStates() noexcept
{
    std::fill (inputs.begin(), inputs.end(), 0.0f);
    std::fill (previousInputs.begin(), previousInputs.end(), 0.0f);
    std::fill (olderInputs.begin(), olderInputs.end(), 0.0f);
    std::fill (outputs.begin(), outputs.end(), 0.0f);
    olderAdvance = 0.0f;
    analysesHeld = 0;
    intervalsSinceRestart = 255;
    tonePairs.clear();
    tones.clear();
    clusters.clear();

    for (std::size_t b = 0; b < rotations.size(); b += 2)
    {
        rotations[b] = 1.0f;
        rotations[b + 1] = 0.0f;
    }

    std::fill (transientFrames.begin(), transientFrames.end(), 0);
    std::fill (restartPosition.begin(), restartPosition.end(), std::numeric_limits<double>::lowest());
    std::fill (restartStrength.begin(), restartStrength.end(), 0.0f);
    std::fill (fitPausedUntil.begin(), fitPausedUntil.end(), 0);
    intervalsSinceOnset = 255;

    // Everything the tone model kept, and the count of intervals and the drift it is measured by,
    // start again as after configure: what follows depends on the input from here on alone.
    anchors.clear();
    seeds.clear();
    std::fill (keptTones.begin(), keptTones.end(), KeptTone {});
    std::fill (toneBinLevels.begin(), toneBinLevels.end(), 0.0f);
    std::fill (toneBinIntervals.begin(), toneBinIntervals.end(), 0);
    std::fill (measuredPositions.begin(), measuredPositions.end(), 0.0);
    std::fill (measuredIntervals.begin(), measuredIntervals.end(), 0);
    std::fill (measuredRuns.begin(), measuredRuns.end(), 0);
    smoothingCarry = 0.0f;
    loudestAnchor = 0.0f;
    toneFloor = 0.0f;
    totalDrift = 0.0;
    intervalCount = 1;
    keptValidFrom = 1;
}

std::uint64_t SpectralTransposition::spectrumStepCount (const IntervalParameters& interval) const noexcept
{
    return anchorSteps + (std::uint64_t) synthesisParts + (interval.newSpectrum ? 1 : 0);
}

void SpectralTransposition::processSpectrumStep (std::uint64_t step, const IntervalParameters& interval) noexcept
{
    // The stages of the class comment, in order.
    switch (step)
    {
        case 0:
            return sumEnergies();
        case 1:
        case 2:
            return smoothEnergies();
        case 3:
            return findAnchors();
        case 4:
            return rotateRegions (interval);
        default:
            break;
    }

    step -= anchorSteps;

    if (step < (std::uint64_t) synthesisParts)
        return synthesiseRange ((int) step);

    step -= (std::uint64_t) synthesisParts;

    if (interval.newSpectrum && step == 0)
        shiftInputs (interval);
}

//==============================================================================
void SpectralTransposition::sumEnergies() noexcept
{
    // The latest analysis's energy; and the energy the peaks are found in: while steady, that of the
    // last two analyses together, else the latest's, whose peaks are the new sound's.
    const auto twoAnalyses = steady();
    std::fill (energy.begin(), energy.end(), 0.0f);
    std::fill (detectionEnergy.begin(), detectionEnergy.end(), 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        const auto* x = channelData (inputs, c);

        for (int b = 0; b < bins; ++b)
            energy[(size_t) b] += x[2 * b] * x[2 * b] + x[2 * b + 1] * x[2 * b + 1];

        if (! twoAnalyses)
            continue;

        const auto* y = channelData (previousInputs, c);

        for (int b = 0; b < bins; ++b)
            detectionEnergy[(size_t) b] += y[2 * b] * y[2 * b] + y[2 * b + 1] * y[2 * b + 1];
    }

    for (int b = 0; b < bins; ++b)
        detectionEnergy[(size_t) b] += energy[(size_t) b];

    std::copy (detectionEnergy.begin(), detectionEnergy.end(), smoothedEnergy.begin());
    smoothingCarry = 0.0f;
}

namespace
{
    /** One pass of the one-pole smoother v = v + (e - v) alpha over n values, from e[first] on in
        steps of stride (1 or -1), each value replaced by the smoothed one; v carries in and out.
        Written as v = decay v + alpha e, four values at a time, each from the value before the
        four: the chain of dependent operations is one multiply and one add per four bins instead of
        three operations per bin (the same values, up to rounding). */
    void smoothRun (float* e, int first, int n, int stride, float alpha, float& carry) noexcept
    {
        const auto d1 = 1.0f - alpha, d2 = d1 * d1, d3 = d2 * d1, d4 = d3 * d1;
        auto v = carry;
        auto b = first;
        int k = 0;

        for (; k + 4 <= n; k += 4, b += 4 * stride)
        {
            const auto p0 = alpha * e[b];
            const auto p1 = d1 * p0 + alpha * e[b + stride];
            const auto p2 = d1 * p1 + alpha * e[b + 2 * stride];
            const auto p3 = d1 * p2 + alpha * e[b + 3 * stride];
            e[b] = d1 * v + p0;
            e[b + stride] = d2 * v + p1;
            e[b + 2 * stride] = d3 * v + p2;
            e[b + 3 * stride] = v = d4 * v + p3;
        }

        for (; k < n; ++k, b += stride)
            e[b] = v = d1 * v + alpha * e[b];

        carry = v;
    }
}

void SpectralTransposition::smoothEnergies() noexcept
{
    // A one-pole smoother run down and then up the bins; its last value carries into the next pass.
    const auto alpha = 1.0f / (smoothingWidth * 0.5f + 1.0f);
    smoothRun (smoothedEnergy.data(), bins - 1, bins, -1, alpha, smoothingCarry);
    smoothRun (smoothedEnergy.data(), 0, bins, 1, alpha, smoothingCarry);
}

bool SpectralTransposition::threeAnalysesInARow (const IntervalParameters& interval) const noexcept
{
    // Three analyses in a row, each a steady distance from the last: what telling two tones
    // apart by how bins moved needs.
    return interval.newSpectrum && ! interval.reanalysePrevious && analysesHeld >= 2 && interval.previousAdvance > 0.0f;
}

bool SpectralTransposition::followOnset (int begin, int end) const noexcept
{
    return std::any_of (transientFrames.begin() + begin, transientFrames.begin() + end, [] (auto frames) { return frames > 0; });
}

void SpectralTransposition::shiftInputs (const IntervalParameters& interval) noexcept
{
    // A re-analysed previous input lies an interval before this one, so the two still follow on.
    std::swap (olderInputs, previousInputs);
    std::copy (inputs.begin(), inputs.end(), previousInputs.begin());
    olderAdvance = interval.previousAdvance;
    analysesHeld = interval.reanalysePrevious ? 2 : std::min (analysesHeld + 1, 2);
}

} // namespace velmora
