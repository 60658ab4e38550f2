#include "engine/transposition/SpectralTransposition.h"
#include "engine/transposition/detail/SpectralMath.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

using namespace detail;

void SpectralTransposition::findAnchors() noexcept
{
    anchors.clear();
    findLoudPeaks();
}

void SpectralTransposition::findLoudPeaks() noexcept
{
    // Every local maximum of the detection energy above a fraction of its smoothed level. Their
    // bins are listed first without a branch per bin (in noise a third of the bins are local
    // maxima, in no order a branch could be predicted by), then each peak's centre is found.
    const auto* e = detectionEnergy.data();
    const auto* smoothed = smoothedEnergy.data();
    auto* found = peakBins.data();
    int peaks = 0;

    for (int b = 0; b < bins; ++b)
    {
        const auto below = b > 0 ? e[b - 1] : 0.0f;
        const auto above = b + 1 < bins ? e[b + 1] : 0.0f;
        found[peaks] = b;
        peaks += (int) ((e[b] > below) & (e[b] >= above) & (e[b] > anchorLevel * smoothed[b]));
    }

    // Peaks far under the loudest (what the window's sidelobes and rounding leave) anchor nothing
    // that could be heard: their bins join the regions of the peaks beside them.
    float loudest = 0.0f;

    for (int k = 0; k < peaks; ++k)
        loudest = std::max (loudest, e[found[k]]);

    const auto least = anchorFloor * loudest;

    for (int k = 0; k < peaks; ++k)
    {
        const auto b = found[k];

        if (e[b] < least)
            continue;

        const auto below = b > 0 ? e[b - 1] : 0.0f;
        const auto above = b + 1 < bins ? e[b + 1] : 0.0f;

        // The vertex of a parabola through the log energies of the peak and its neighbours: the
        // main lobe is close to a Gaussian, so this finds the centre of a steady tone between
        // bins. A strict maximum puts it within half a bin of the peak's bin.
        auto centre = (float) b;

        if (below > 0.0f && above > 0.0f)
        {
            const auto logBelow = std::log (below / e[b]);
            const auto logAbove = std::log (above / e[b]);
            const auto curvature = logBelow + logAbove;

            if (curvature < 0.0f)
                centre += std::clamp (0.5f * (logBelow - logAbove) / curvature, -0.5f, 0.5f);
        }

        anchors.push_back ({ b, centre, energy[(std::size_t) b] });
    }
}

void SpectralTransposition::findQuietTones (double advance, float floor) noexcept
{
    // A partial well below its neighbours falls under the smoothed level, or makes no local
    // maximum at all on the skirt of a louder lobe, and has no anchor. Every run of bins holding far
    // more than the loud peaks' lobes may put there (sidelobes included, so that no sidelobe passes)
    // is looked at: each local maximum of what is left over in the run, above the floor, is a tone
    // where its phase moved as that of a tone near its bin would have. It becomes a seed of the
    // tone model.
    const auto* e = detectionEnergy.data();
    auto* left = lobeSum.data();

    // What the loud peaks' lobes may put into each bin above the floor (only their own main lobe
    // and sidelobes reach it: a tenth of the floor), and what is left over there.
    for (std::size_t j = 0; j < anchors.size(); ++j)
        detectionPeaks[j] = e[anchors[j].bin] / lobeEnergy (std::abs ((float) anchors[j].bin - anchors[j].centre));

    std::size_t firstNear = 0;

    for (int b = 0; b < bins; ++b)
    {
        left[b] = 0.0f;

        if (! (energy[(std::size_t) b] > floor))
            continue;

        while (firstNear < anchors.size() && anchors[firstNear].bin < b - lobeReach)
            ++firstNear;

        float lobes = 0.0f;

        for (auto j = firstNear; j < anchors.size() && anchors[j].bin <= b + lobeReach; ++j)
            if (detectionPeaks[j] >= 0.1f * floor)
                lobes += detectionPeaks[j] * lobeEnvelope (std::abs ((float) b - anchors[j].centre));

        const auto rest = e[b] - lobes;
        left[b] = rest > standOutRatio * lobes ? rest : 0.0f;
    }

    std::size_t nextPeak = 0;

    for (int b = 0; b < bins; ++b)
    {
        if (! (left[b] > 0.0f && left[b] >= (b > 0 ? left[b - 1] : 0.0f) && left[b] > (b + 1 < bins ? left[b + 1] : 0.0f)))
            continue;

        // Bins next to a loud peak belong to it.
        while (nextPeak < anchors.size() && anchors[nextPeak].bin < b - 1)
            ++nextPeak;

        if (nextPeak < anchors.size() && anchors[nextPeak].bin <= b + 1)
            continue;

        ComplexFloat cross;

        for (int c = 0; c < channels; ++c)
        {
            const auto* x = channelData (inputs, c) + 2 * b;
            const auto* y = channelData (previousInputs, c) + 2 * b;
            cross = cross + ComplexFloat { x[0], x[1] } * conj (ComplexFloat { y[0], y[1] });
        }

        const auto position = positionFromTurn (angleOf ((double) cross.im, (double) cross.re), advance, (double) b, fftSize);

        if (norm (cross) > divisionFloor && std::abs (position - (double) b) <= maxQuietToneOffset)
            tones.push_back ({ position, -1 });
    }
}

} // namespace velmora
