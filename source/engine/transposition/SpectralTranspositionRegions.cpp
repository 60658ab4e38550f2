#include "engine/detail/Float4.h"
#include "engine/transposition/SpectralTransposition.h"
#include "engine/transposition/detail/SpectralMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace velmora
{

using namespace detail;

void SpectralTransposition::rotateRegions (const IntervalParameters& interval) noexcept
{
    // Step 4 of the class comment. The tones are fitted before the bins' rotations are set, while
    // each bin still holds the rotation it left the last interval with.
    rotateAnchors (interval);
    findTonePairs (interval);
    fitTones (interval);
    rotateBins (interval);
    keepToneRotations();
}

void SpectralTransposition::rotateAnchors (const IntervalParameters& interval) noexcept
{
    ++intervalCount;
    totalDrift += (double) intervalSamples - (interval.newSpectrum ? (double) interval.previousAdvance : 0.0);
    intervalsSinceRestart = (std::uint8_t) std::min (255, intervalsSinceRestart + 1);
    intervalsSinceOnset = interval.onset ? 0 : (std::uint8_t) std::min (255, intervalsSinceOnset + 1);

    if (anchors.empty())
        return;

    loudestAnchor = 0.0f;

    for (const auto& anchor : anchors)
        loudestAnchor = std::max (loudestAnchor, anchor.energy);

    // Each peak's energy at its centre: its bin's energy raised by what the lobe loses between
    // the centre and that bin.
    for (auto& anchor : anchors)
        anchor.peakEnergy = anchor.energy / lobeEnergy (std::abs ((float) anchor.bin - anchor.centre));

    splitRegions();

    // In one interval the output moves on by intervalSamples, the input's frames by
    // previousAdvance. A tone at position p gains radiansPerSample (p) previousAdvance in the
    // input and must gain radiansPerSample (p) intervalSamples in the output, so its rotation turns
    // by the difference. Its position comes from its bin's turn between the two analyses (the
    // channels' cross spectrum, whose angle leans towards the louder channels). An onset starts a
    // region again instead.
    const auto hop = (double) intervalSamples;
    const auto advance = (double) interval.previousAdvance;
    const auto* rotation = reinterpret_cast<const ComplexFloat*> (rotations.data());

    for (auto& anchor : anchors)
    {
        const auto p = anchor.bin;
        anchor.tonePosition = anchor.centre;
        anchor.restarts = interval.onset && risesAtOnset (anchor, interval.onsetStrength, interval.onsetPosition);

        if (anchor.restarts)
        {
            // The region's bins follow the frames' timing from now on, and the tones kept there
            // start again with it. (A restart far below the loudest peak, in the noise floor,
            // changes nothing heard.)
            std::fill (transientFrames.begin() + anchor.regionBegin, transientFrames.begin() + anchor.regionEnd, framesPerBlock);
            std::fill (restartStrength.begin() + anchor.regionBegin, restartStrength.begin() + anchor.regionEnd, interval.onsetStrength);
            std::fill (restartPosition.begin() + anchor.regionBegin, restartPosition.begin() + anchor.regionEnd, interval.onsetPosition);
            forgetTones (anchor.regionBegin, anchor.regionEnd);

            if (anchor.energy >= pairSearchFloor * loudestAnchor)
                intervalsSinceRestart = 0;

            continue;
        }

        double turn = 0.0;

        if (! interval.newSpectrum)
        {
            turn = radiansPerSample ((double) p, fftSize) * hop; // the input did not move: the output still goes on
        }
        else if (advance > 0.0 && advance != hop)
        {
            ComplexFloat cross;

            for (int c = 0; c < channels; ++c)
            {
                const auto* x = channelData (inputs, c) + 2 * p;
                const auto* y = channelData (previousInputs, c) + 2 * p;
                cross = cross + ComplexFloat { x[0], x[1] } * conj (ComplexFloat { y[0], y[1] });
            }

            if (norm (cross) > divisionFloor)
            {
                anchor.tonePosition = positionFromTurn (angleOf ((double) cross.im, (double) cross.re), advance, (double) p, fftSize);
                turn = radiansPerSample (anchor.tonePosition, fftSize) * (hop - advance);

                // A steady tone measured about the same position in each of the last few intervals,
                // at this bin or next to it (noise peaks move on within a block's length).
                std::uint8_t run = 0;

                for (int b = std::max (0, p - 1); b <= std::min (bins - 1, p + 1); ++b)
                    if (measuredIntervals[(std::size_t) b] + 1 == intervalCount
                        && std::abs (measuredPositions[(std::size_t) b] - anchor.tonePosition) <= maxToneMove)
                        run = std::max (run, measuredRuns[(std::size_t) b]);

                run = (std::uint8_t) std::min (255, run + 1);
                anchor.steadyTone = run >= minSteadyIntervals;
                measuredRuns[(std::size_t) p] = run;
                measuredPositions[(std::size_t) p] = anchor.tonePosition;
                measuredIntervals[(std::size_t) p] = intervalCount;
            }
        }

        // A tone the tone model kept last interval goes on from its own rotation (its peak may
        // have been at the next bin, or no peak at all).
        if (const auto* keptTone = interval.newSpectrum ? findKept (anchor.tonePosition, 1) : nullptr)
            anchor.rotation = unit (keptTone->rotation * turnBy (radiansPerSample (anchor.tonePosition, fftSize) * (totalDrift - keptTone->drift)));
        else
            anchor.rotation = unit (rotation[p] * turnBy (turn));
    }
}

void SpectralTransposition::splitRegions() noexcept
{
    // Between two neighbouring peaks, the bins below the point where the upper peak's lobe, on its
    // own, becomes the stronger one belong to the lower peak's region, the others to the upper
    // one's. Between the two peaks the lower one's lobe energy only falls and the upper one's only
    // rises (the lobe table falls outwards), so that point is found by halving the bins between.
    anchors.front().regionBegin = 0;

    for (std::size_t j = 0; j + 1 < anchors.size(); ++j)
    {
        auto& lower = anchors[j];
        auto& upper = anchors[j + 1];

        // The first bin in [lower.bin + 1, upper.bin) where the upper lobe is the stronger, or upper.bin.
        auto begin = lower.bin + 1, end = upper.bin;

        while (begin < end)
        {
            const auto middle = begin + (end - begin) / 2;

            if (energyAt (lower, middle) >= energyAt (upper, middle))
                begin = middle + 1;
            else
                end = middle;
        }

        lower.regionEnd = begin;
        upper.regionBegin = begin;
    }

    anchors.back().regionEnd = bins;
}

bool SpectralTransposition::risesAtOnset (const Anchor& anchor, float strength, double position) const noexcept
{
    // Inside a hit, the onset detector may find the level rising again in the next frame's new
    // samples (its long block still holds the quiet before the hit), where the interval grid
    // happens to put them. Taken for an onset of its own, it would start the hit's regions again
    // a few hundred samples into the hit, moving them by what the stretch gains over those
    // samples (1.8 samples for 200): so a region started again less than half a block before
    // starts again only for a stronger onset.
    const auto bin = (std::size_t) anchor.bin;

    if (position - restartPosition[bin] < sameHitSamples && strength <= restartStrength[bin])
        return false;

    // The energy around the peak, not at its bin alone: a quiet partial's peak moves between its
    // bins as its louder neighbours beat against it, and its bin alone may rise steeply.
    float latest = 0.0f, before = 0.0f;

    for (int b = std::max (0, anchor.bin - restartReach); b <= std::min (bins - 1, anchor.bin + restartReach); ++b)
    {
        latest += energy[(std::size_t) b];
        before += previousEnergy (b);
    }

    return latest > onsetRise * before;
}

void SpectralTransposition::rotateBins (const IntervalParameters& interval) noexcept
{
    // Every bin: an onset's region time-aligned bin by bin, and so is a bin while an onset stays
    // inside the frames; the others turn with their peak, blended towards the neighbouring peak
    // on their side in proportion to the two lobes' energies there (the turn with the least
    // error in a bin that holds both partials, where the tone model does not tell them apart).
    // The blend is set up bin by bin (table reads), worked out for all bins four at a time (its
    // divisions and square roots), and the time-aligned bins are turned last.
    const auto hop = (double) intervalSamples;
    const auto drift = interval.newSpectrum ? hop - (double) interval.previousAdvance : hop;
    const auto* rotation = reinterpret_cast<const ComplexFloat*> (rotations.data());

    // The regions cover every bin, or none when there is no peak (the rotations then stay).
    if (anchors.empty())
        return;

    for (std::size_t j = 0; j < anchors.size(); ++j)
    {
        const auto& anchor = anchors[j];

        // The neighbour each side blends in, unless it starts again or turns alike.
        const auto blends = [&anchor] (const Anchor& neighbour) {
            return ! neighbour.restarts && ! (neighbour.rotation.re == anchor.rotation.re && neighbour.rotation.im == anchor.rotation.im);
        };
        const auto* below = j > 0 && blends (anchors[j - 1]) ? &anchors[j - 1] : nullptr;
        const auto* above = j + 1 < anchors.size() && blends (anchors[j + 1]) ? &anchors[j + 1] : nullptr;

        for (auto b = anchor.regionBegin; b < anchor.regionEnd; ++b)
        {
            const auto i = (std::size_t) b;
            const auto* neighbour = b < anchor.bin ? below : (b > anchor.bin ? above : nullptr);
            const auto timeAligned = anchor.restarts || transientFrames[i] > 0;

            // A bin that takes no blend keeps what it is given: its peak's rotation, or its own
            // for the time-aligned ones, which are turned from it below.
            const auto own = timeAligned ? rotation[b] : anchor.rotation;
            blend.peakRe[i] = own.re;
            blend.peakIm[i] = own.im;

            if (timeAligned || neighbour == nullptr)
            {
                blend.neighbourRe[i] = blend.neighbourIm[i] = blend.neighbourEnergy[i] = 0.0f;
                blend.peakEnergy[i] = 1.0f;
                continue;
            }

            blend.neighbourRe[i] = neighbour->rotation.re;
            blend.neighbourIm[i] = neighbour->rotation.im;
            blend.neighbourEnergy[i] = energyAt (*neighbour, b);
            blend.peakEnergy[i] = energyAt (anchor, b);
        }
    }

    blendRotations();

    for (const auto& anchor : anchors)
    {
        if (anchor.restarts)
        {
            turnByDelay (anchor.regionBegin, anchor.regionEnd, interval.onsetLag, false);
            continue;
        }

        for (auto b = anchor.regionBegin; b < anchor.regionEnd;)
        {
            if (transientFrames[(std::size_t) b] == 0)
            {
                ++b;
                continue;
            }

            const auto first = b;
            while (b < anchor.regionEnd && transientFrames[(std::size_t) b] > 0)
                --transientFrames[(std::size_t) b++];

            turnByDelay (first, b, drift, true);
        }
    }
}

void SpectralTransposition::blendRotations() noexcept
{
    // Each bin's rotation: its peak's, or where the neighbour's lobe holds more than 1e-6 of the
    // peak's there, the two added in that proportion and brought back to unit length. The same
    // operations as unit() one bin at a time, so the same values.
    auto* out = rotations.data();
    const auto zero = splat4 (0.0f), one = splat4 (1.0f), least = splat4 (1e-6f);
    int b = 0;

    for (; b + 4 <= bins; b += 4)
    {
        const auto ar = load4 (blend.peakRe.data() + b), ai = load4 (blend.peakIm.data() + b);
        const auto share = load4 (blend.neighbourEnergy.data() + b) / load4 (blend.peakEnergy.data() + b);
        const auto zr = ar + load4 (blend.neighbourRe.data() + b) * share;
        const auto zi = ai + load4 (blend.neighbourIm.data() + b) * share;
        const auto length = sqrt4 (zr * zr + zi * zi);
        const auto inverse = one / length;
        const auto ur = selectGreater (length, zero, zr * inverse, one);
        const auto ui = selectGreater (length, zero, zi * inverse, zero);
        storeInterleaved (out + 2 * b, selectGreater (share, least, ur, ar), selectGreater (share, least, ui, ai));
    }

    for (; b < bins; ++b)
    {
        const auto i = (std::size_t) b;
        const ComplexFloat peak { blend.peakRe[i], blend.peakIm[i] };
        const auto share = blend.neighbourEnergy[i] / blend.peakEnergy[i];
        const auto r = share > 1e-6f ? unit (peak + ComplexFloat { blend.neighbourRe[i], blend.neighbourIm[i] } * share) : peak;
        out[2 * b] = r.re;
        out[2 * b + 1] = r.im;
    }
}

void SpectralTransposition::turnByDelay (int begin, int end, double samples, bool accumulate) noexcept
{
    // The turn of bin b is 2 pi (b + 0.5) samples / fftSize: a shift by that many samples,
    // generated by a recurrence across the bins.
    const auto step = 2.0 * pi * samples / (double) fftSize;
    auto* rotation = reinterpret_cast<ComplexFloat*> (rotations.data());
    const auto first = cosSin (step * ((double) begin + 0.5)), by = cosSin (step);
    std::complex<double> turn { first.cos, first.sin };
    const std::complex<double> next { by.cos, by.sin };

    for (int b = begin; b < end; ++b, turn *= next)
    {
        const ComplexFloat t { (float) turn.real(), (float) turn.imag() };
        rotation[b] = accumulate ? rotation[b] * t : t;
    }
}

} // namespace velmora
