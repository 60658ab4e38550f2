#include "engine/SpectralTransposition.h"
#include "engine/detail/SpectralMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora
{

using namespace detail;

namespace
{
    inline float mapFrequency (float f, const IntervalParameters& interval) noexcept
    {
        return f <= interval.tonalityLimit ? f * interval.transposeFactor
                                           : f + (interval.transposeFactor - 1.0f) * interval.tonalityLimit;
    }

    /** The bin index range helpers of the frequency map: clamped into [0, bins]; NaN gives 0. */
    inline int ceilToBin (float x, int bins) noexcept
    {
        const auto c = std::ceil (x);
        return c > 0.0f ? (c < (float) bins ? (int) c : bins) : 0;
    }

    inline int truncateToBin (float x, int bins) noexcept
    {
        return x > 0.0f ? (x < (float) bins ? (int) x : bins) : 0;
    }

    /** The centre of a spectral peak, in bins, from the energies of a run of bins above their
        smoothed level. The run's loudest bin and its two neighbours are fitted by a parabola in
        log energy; the main lobe of the analysis window is close to a Gaussian there, so the
        vertex finds the centre of a steady tone to about a hundredth of a bin wherever it lies
        between bins. (The energy centroid of the run would be pulled towards the bins that
        happen to lie above the smoothed level, by up to a tenth of a bin: a pitch error of up to
        a cent for bass notes.) Where the loudest bin is not a strict maximum over its
        neighbours, or a neighbour is silent or outside the range, the run's centroid is used. */
    inline float peakCentre (const float* e, int runBegin, int runEnd, int bins, float centroid) noexcept
    {
        auto top = runBegin;

        for (int k = runBegin + 1; k < runEnd; ++k)
            if (e[k] > e[top])
                top = k;

        if (top == 0 || top == bins - 1)
            return centroid;

        const auto below = e[top - 1] / e[top];
        const auto above = e[top + 1] / e[top];

        if (! (below > std::numeric_limits<float>::min() && above > std::numeric_limits<float>::min()
               && below <= 1.0f && above <= 1.0f && below * above < 1.0f))
            return centroid;

        const auto logBelow = std::log (below);
        const auto logAbove = std::log (above);
        return (float) top + 0.5f * (logBelow - logAbove) / (logBelow + logAbove);
    }
}

void SpectralTransposition::findPeaks (const IntervalParameters& interval) noexcept
{
    peaks.clear();

    const auto n = (float) fftSize;
    const auto* e = energy.data();
    const auto* smoothed = smoothedEnergy.data();
    int b = 0;

    while (b < bins)
    {
        if (! (e[b] > smoothed[b]))
        {
            ++b;
            continue;
        }

        auto sum = 0.0f;
        auto weighted = 0.0f;
        int k = b;

        for (; k < bins && e[k] > smoothed[k]; ++k)
        {
            sum += e[k];
            weighted += (float) k * e[k];
        }

        const auto inputPosition = peakCentre (e, b, k, bins, weighted / sum);
        const auto outputPosition = n * mapFrequency ((inputPosition + 0.5f) / n, interval) - 0.5f;

        if (peaks.size() < peaks.capacity())
            peaks.push_back ({ inputPosition, outputPosition });

        b = k + 1;
    }
}

void SpectralTransposition::buildFrequencyMap (const IntervalParameters& interval) noexcept
{
    auto* map = frequencyMap.data();

    if (! interval.mapFrequencies)
    {
        for (auto& s : binStates)
            s.inputEnergy = norm (s.input);
    }

    if (! interval.mapFrequencies || peaks.empty())
    {
        for (int b = 0; b < bins; ++b)
            map[b] = { (float) b, 1.0f };

        return locateSources (interval);
    }

    // Each peak moves as a whole by the offset that takes its centre to its mapped position;
    // between two peaks the offset follows a cubic with zero slope at both ends.
    const auto offsetOf = [] (const Peak& p) { return p.inputPosition - p.outputPosition; };

    const auto& first = peaks.front();
    const auto firstOffset = offsetOf (first);

    for (int b = 0, end = ceilToBin (first.outputPosition, bins); b < end; ++b)
        map[b] = { (float) b + firstOffset, 1.0f };

    for (size_t j = 1; j < peaks.size(); ++j)
    {
        const auto& lower = peaks[j - 1];
        const auto& upper = peaks[j];
        const auto lowerOffset = offsetOf (lower);
        const auto span = upper.outputPosition - lower.outputPosition;
        const auto rise = offsetOf (upper) - lowerOffset;
        const auto slope = rise / span;

        for (int b = ceilToBin (lower.outputPosition, bins), end = ceilToBin (upper.outputPosition, bins); b < end; ++b)
        {
            const auto t = ((float) b - lower.outputPosition) / span;
            map[b] = { (float) b + lowerOffset + rise * (t * t) * (3.0f - 2.0f * t),
                       1.0f + slope * (6.0f * t) * (1.0f - t) };
        }
    }

    // Above the last peak the offset stays constant. The range starts at the truncated position,
    // so a bin just below a fractional peak position is rewritten here with the constant offset.
    const auto& last = peaks.back();
    const auto lastOffset = offsetOf (last);

    for (int b = truncateToBin (last.outputPosition, bins); b < bins; ++b)
        map[b] = { (float) b + lastOffset, 1.0f };

    locateSources (interval);
}

void SpectralTransposition::locateSources (const IntervalParameters& interval) noexcept
{
    // Every channel's prediction reads at the same source positions, and with fixed offsets the
    // neighbour predictions of the synthesis do too, so they are located once here.
    const auto* map = frequencyMap.data();
    const auto upperClamp = (float) bins;

    for (int b = 0; b < bins; ++b)
    {
        const auto at = locate (map[b].sourceBin, upperClamp);
        sourceIndex[(size_t) b] = at.index;
        sourceFraction[(size_t) b] = at.fraction;

        // The previous input has been turned by each bin's own centre phase, so neighbouring bins
        // differ by one step turn. Interpolating the turned values directly would follow the
        // chord between the two turns instead of the arc and misjudge the phase between bin
        // centres by up to a tenth of a radian, enough to put a steady tone cents away from its
        // transposed frequency. So the prediction turns the upper neighbour back by one step,
        // interpolates the pair under the lower bin's turn, and turns the result on by the
        // fraction of a step the position lies above that bin (from a table, fine enough that its
        // linear interpolation is exact to a few parts in a million).
        const auto x = at.fraction * (float) fractionSteps;
        const auto j = std::min ((int) x, fractionSteps - 1);
        sourceTurn[(size_t) b] = lerp (fractionTurn[(size_t) j], fractionTurn[(size_t) j + 1], x - (float) j);
    }

    const auto timeScale = std::max (0.5f, interval.timeFactor);

    if (! (timeScale <= 2.0f))
        return;

    const auto farOffset = (float) longStep * timeScale;

    for (int b = 0; b < bins; ++b)
    {
        const auto nearAt = locate (map[b].sourceBin - timeScale, upperClamp);
        const auto farAt = locate (map[b].sourceBin - farOffset, upperClamp);
        nearIndex[(size_t) b] = nearAt.index;
        nearFraction[(size_t) b] = nearAt.fraction;
        farIndex[(size_t) b] = farAt.index;
        farFraction[(size_t) b] = farAt.fraction;
    }
}

} // namespace velmora
