#include "engine/transposition/SpectralTransposition.h"
#include "engine/transposition/detail/SpectralMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace velmora
{

using namespace detail;

namespace
{
    inline ComplexFloat unit (ComplexFloat z) noexcept
    {
        const auto length = std::sqrt (norm (z));
        return length > 0.0f ? z * (1.0f / length) : ComplexFloat { 1.0f, 0.0f };
    }
}

void SpectralTransposition::findAnchors() noexcept
{
    // Every local maximum of the detection energy above a fraction of its smoothed level.
    // Steady, that is the energy of the last two analyses together: two partials whose main
    // lobes overlap add up in the bins between them as their phases say, and that changes from
    // one analysis to the next (for partials 40 Hz apart it turns by half a cycle). In one
    // analysis alone the quieter one's peak comes and goes, or moves to a bin between the two,
    // and with it the rotation it carries; in two the phases' part averages out. Around an onset
    // it is the latest analysis alone, whose peaks are the new sound's: from an onset that
    // started regions again for as long as it stays inside the frames.
    anchors.clear();

    const auto* e = detectionEnergy.data();
    const auto* smoothed = smoothedEnergy.data();

    for (int b = 0; b < bins; ++b)
    {
        const auto below = b > 0 ? e[b - 1] : 0.0f;
        const auto above = b + 1 < bins ? e[b + 1] : 0.0f;

        if (! (e[b] > below && e[b] >= above && e[b] > anchorLevel * smoothed[b]))
            continue;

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

float SpectralTransposition::previousEnergy (int bin) const noexcept
{
    float sum = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        const auto* y = previousInputs.data() + (std::size_t) c * 2 * (std::size_t) bins + 2 * (std::size_t) bin;
        sum += y[0] * y[0] + y[1] * y[1];
    }

    return sum;
}

float SpectralTransposition::energyAt (const Anchor& anchor, int bin) const noexcept
{
    return anchor.peakEnergy * lobeEnergy (std::abs ((float) bin - anchor.centre));
}

float SpectralTransposition::lobeEnergy (float distance) const noexcept
{
    // The table's last entry stands for everything further out.
    const auto x = std::min (distance * (float) lobeSteps, (float) (lobe.size() - 1));
    const auto i = std::min ((std::size_t) x, lobe.size() - 2);
    return lobe[i] + (lobe[i + 1] - lobe[i]) * (x - (float) i);
}

void SpectralTransposition::rotateAnchors (const IntervalParameters& interval) noexcept
{
    intervalsSinceRestart = (std::uint8_t) std::min (255, intervalsSinceRestart + 1);

    if (anchors.empty())
        return;

    loudestAnchor = 0.0f;

    for (const auto& anchor : anchors)
        loudestAnchor = std::max (loudestAnchor, anchor.energy);

    // Each peak's energy at its centre: its bin's energy raised by what the lobe loses between
    // the centre and that bin.
    for (auto& anchor : anchors)
        anchor.peakEnergy = anchor.energy / lobeEnergy (std::abs ((float) anchor.bin - anchor.centre));

    // Between two neighbouring peaks, the bins below the point where the upper peak's lobe, on
    // its own, becomes the stronger one belong to the lower peak's region, the others to the
    // upper one's.
    anchors.front().regionBegin = 0;

    for (std::size_t j = 0; j + 1 < anchors.size(); ++j)
    {
        auto& lower = anchors[j];
        auto& upper = anchors[j + 1];
        auto end = lower.bin + 1;

        while (end < upper.bin && energyAt (lower, end) >= energyAt (upper, end))
            ++end;

        lower.regionEnd = end;
        upper.regionBegin = end;
    }

    anchors.back().regionEnd = bins;

    // In one interval the output moves on by intervalSamples, the input's frames by
    // previousAdvance. A partial at bin p plus a deviation dev (radians per advance) gains
    // w (advance) + dev in the input and must gain (w + dev / advance) intervalSamples in the
    // output, so its rotation turns by the difference. An onset starts a region again instead.
    constexpr double pi = 3.14159265358979323846;
    constexpr float onsetRise = 4.0f; // a region whose energy grew more than this starts again at an onset
    const auto hop = (double) intervalSamples;
    const auto advance = (double) interval.previousAdvance;
    const auto* rotation = reinterpret_cast<const ComplexFloat*> (rotations.data());

    for (auto& anchor : anchors)
    {
        const auto p = anchor.bin;
        anchor.restarts = interval.onset && anchor.energy > onsetRise * previousEnergy (p);

        if (anchor.restarts)
        {
            // (A restart far below the loudest peak, in the noise floor, changes nothing heard.)
            if (anchor.energy >= pairSearchFloor * loudestAnchor)
                intervalsSinceRestart = 0;

            continue;
        }

        const auto w = 2.0 * pi * ((double) p + 0.5) / (double) fftSize;
        double turn = 0.0;

        if (! interval.newSpectrum)
        {
            turn = w * hop; // the input did not move: the output still goes on
        }
        else if (advance > 0.0 && advance != hop)
        {
            // The channels' cross spectrum between the two analyses: its angle is the phase the
            // peak gained, weighted towards the louder channels.
            ComplexFloat cross;

            for (int c = 0; c < channels; ++c)
            {
                const auto* x = channelData (inputs, c) + 2 * p;
                const auto* y = channelData (previousInputs, c) + 2 * p;
                cross = cross + ComplexFloat { x[0], x[1] } * conj (ComplexFloat { y[0], y[1] });
            }

            if (norm (cross) > divisionFloor)
            {
                const auto deviation = std::remainder (std::atan2 ((double) cross.im, (double) cross.re) - w * advance, 2.0 * pi);
                turn = w * (hop - advance) + deviation * (hop / advance - 1.0);
                anchor.step = unit (cross);
            }
        }

        anchor.rotation = unit (rotation[p] * ComplexFloat { (float) std::cos (turn), (float) std::sin (turn) });
    }
}

void SpectralTransposition::rotateRegions (const IntervalParameters& interval) noexcept
{
    // The tones that share bins are found before the bins' rotations are set, while each bin
    // still holds the rotation it left the last interval with.
    rotateAnchors (interval);
    findTonePairs (interval);
    findNeighbourSplits (interval);
    rotateBins (interval);
}

void SpectralTransposition::rotateBins (const IntervalParameters& interval) noexcept
{
    // Every bin: an onset's region time-aligned bin by bin, and so is a bin while an onset stays
    // inside the frames; the others turn with their peak, blended towards the neighbouring peak
    // on their side in proportion to the two lobes' energies there (the turn with the least
    // error in a bin that holds both partials).
    const auto hop = (double) intervalSamples;
    const auto drift = interval.newSpectrum ? hop - (double) interval.previousAdvance : hop;

    for (std::size_t j = 0; j < anchors.size(); ++j)
    {
        const auto& anchor = anchors[j];

        if (anchor.restarts)
        {
            turnByDelay (anchor.regionBegin, anchor.regionEnd, interval.onsetLag, false);
            std::fill (transientFrames.begin() + anchor.regionBegin, transientFrames.begin() + anchor.regionEnd, framesPerBlock);
            continue;
        }

        for (int b = anchor.regionBegin; b < anchor.regionEnd; ++b)
        {
            if (transientFrames[(std::size_t) b] > 0)
            {
                const auto first = b;
                while (b < anchor.regionEnd && transientFrames[(std::size_t) b] > 0)
                    --transientFrames[(std::size_t) b++];

                turnByDelay (first, b--, drift, true);
                continue;
            }

            const auto* neighbour = b < anchor.bin ? (j > 0 ? &anchors[j - 1] : nullptr)
                                                   : (b > anchor.bin && j + 1 < anchors.size() ? &anchors[j + 1] : nullptr);
            auto& r = reinterpret_cast<ComplexFloat*> (rotations.data())[b];
            r = anchor.rotation;

            if (neighbour == nullptr || neighbour->restarts || (neighbour->rotation.re == r.re && neighbour->rotation.im == r.im))
                continue;

            const auto share = energyAt (*neighbour, b) / energyAt (anchor, b);

            if (share > 1e-6f)
                r = unit (r + neighbour->rotation * share);
        }
    }

    keepTonePairRotations();
}

void SpectralTransposition::turnByDelay (int begin, int end, double samples, bool accumulate) noexcept
{
    // The turn of bin b is 2 pi (b + 0.5) samples / fftSize: a shift by that many samples,
    // generated by a recurrence across the bins.
    constexpr double pi = 3.14159265358979323846;
    const auto step = 2.0 * pi * samples / (double) fftSize;
    auto* rotation = reinterpret_cast<ComplexFloat*> (rotations.data());
    std::complex<double> turn = std::polar (1.0, step * ((double) begin + 0.5));
    const auto next = std::polar (1.0, step);

    for (int b = begin; b < end; ++b, turn *= next)
    {
        const ComplexFloat t { (float) turn.real(), (float) turn.imag() };
        rotation[b] = accumulate ? rotation[b] * t : t;
    }
}

} // namespace velmora
