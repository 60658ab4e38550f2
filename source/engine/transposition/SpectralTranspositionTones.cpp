#include "engine/transposition/SpectralTransposition.h"
#include "engine/transposition/detail/SpectralMath.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

using namespace detail;

namespace
{
    /** Whether an anchor's tone (or the two tones of its pair) joins the tone model. */
    bool joinsToneModel (const Anchor& anchor, float floor) noexcept
    {
        return ! anchor.restarts && anchor.peakEnergy > floor && (anchor.steadyTone || anchor.pair >= 0);
    }
}

void SpectralTransposition::fitTones (const IntervalParameters& interval) noexcept
{
    // Tones whose lobes share bins (the partials of a low note, a few bins apart) cannot all be
    // right with one rotation per bin: the tone model fits their lobes together and turns each by
    // its own rotation. Only while the sound is steady: around an onset the regions start again,
    // and the rotations kept until then no longer hold.
    tones.clear();
    clusters.clear();

    if (! (interval.newSpectrum && interval.previousAdvance > 0.0f && steady()) || anchors.empty())
    {
        keptValidFrom = intervalCount + 1;
        return;
    }

    float loudest = 0.0f;

    for (const auto& anchor : anchors)
        loudest = std::max (loudest, anchor.peakEnergy);

    toneFloor = toneModelLevel * loudest;
    fitTonesLeft = maxFitTonesPerInterval;

    // The seeds: the quiet tones beside the loud peaks, the tones the last interval's fit kept,
    // where they were (a quiet partial whose peak comes and goes stays in the model, at the
    // position the fit refined), and the tones of the anchors that join, each tone once in
    // ascending order; an anchor's tone that the fit kept takes the kept position.
    findQuietTones ((double) interval.previousAdvance, toneFloor);

    for (const auto& keptTone : keptTones)
        if (keptTone.interval + 1 == intervalCount && keptTone.interval >= keptValidFrom && keptTone.level > toneFloor
            && keptTone.moved <= maxToneMove)
            tones.push_back ({ keptTone.position, -1 });

    for (std::size_t j = 0; j < anchors.size(); ++j)
    {
        const auto& anchor = anchors[j];

        if (! joinsToneModel (anchor, toneFloor) && ! (anchor.peakEnergy > toneFloor && ! anchor.restarts && findKept (anchor.tonePosition, 1) != nullptr))
            continue;

        if (anchor.pair < 0)
            tones.push_back ({ anchor.tonePosition, (int) j });
        else
            for (const auto position : tonePairs[(std::size_t) anchor.pair].positions)
                tones.push_back ({ position, (int) j });
    }

    std::sort (tones.begin(), tones.end(), [] (const FittedTone& a, const FittedTone& b) { return a.position < b.position; });
    std::size_t kept = 0;

    for (std::size_t k = 0; k < tones.size(); ++k)
    {
        if (kept > 0 && tones[k].position - tones[kept - 1].position < LobeFit::minToneDistance)
        {
            // One tone: the kept position, the anchor's number.
            auto& merged = tones[kept - 1];
            merged.anchor = std::max (merged.anchor, tones[k].anchor);

            if (tones[k].anchor < 0)
                merged.position = tones[k].position;

            continue;
        }

        tones[kept++] = tones[k];
    }

    seeds.assign (tones.begin(), tones.begin() + (long) kept);
    tones.clear();
    const auto advance = (double) interval.previousAdvance;
    auto coveredUpTo = 0;

    for (std::size_t first = 0; first < seeds.size();)
    {
        auto last = first;

        while (last + 1 < seeds.size() && seeds[last + 1].position - seeds[last].position < toneClusterGap
               && last + 1 - first < (std::size_t) maxClusterSeeds)
            ++last;

        const auto begin = std::max (coveredUpTo, (int) std::floor (seeds[first].position) - clusterMargin);
        const auto end = std::min (bins, (int) std::ceil (seeds[last].position) + clusterMargin + 1);

        // Tones whose main lobes stay apart need no fit where their anchors' regions turn them
        // already; tones without an anchor, or two that share bins, do.
        auto needsFit = false;

        for (auto k = first; k <= last; ++k)
            needsFit = needsFit || seeds[k].anchor < 0 || (k > first && seeds[k].position - seeds[k - 1].position < lobeOverlap)
                       || (k > first && seeds[k].anchor == seeds[k - 1].anchor);

        if (needsFit && begin < end && ! followOnset (begin, end) && ! fitPaused (begin, end) && addCluster (first, last, begin, end, advance))
            coveredUpTo = end;
        else
            forgetTones (std::max (0, begin), std::max (begin, end));

        first = last + 1;
    }
}

bool SpectralTransposition::fitPaused (int begin, int end) noexcept
{
    // A hit arriving over a cluster's tones: the frames from the one it rose in on hold it, until
    // the onset has passed. The rise is taken over the louder of the two analyses before, so that
    // two tones beating (whose energy comes and goes) are not taken for a hit.
    if (intervalsSinceOnset <= framesPerBlock)
    {
        float latest = 0.0f, previous = 0.0f, older = 0.0f;

        for (int b = begin; b < end; ++b)
        {
            latest += energy[(std::size_t) b];
            previous += previousEnergy (b);

            for (int c = 0; c < channels && analysesHeld >= 2; ++c)
            {
                const auto* z = channelData (olderInputs, c) + 2 * (std::size_t) b;
                older += z[0] * z[0] + z[1] * z[1];
            }
        }

        if (latest > fitPauseRise * std::max (previous, older))
            std::fill (fitPausedUntil.begin() + begin, fitPausedUntil.begin() + end, intervalCount + framesPerBlock);
    }

    return std::any_of (fitPausedUntil.begin() + begin, fitPausedUntil.begin() + end, [this] (auto until) { return until > intervalCount; });
}

bool SpectralTransposition::addCluster (std::size_t firstSeed, std::size_t lastSeed, int begin, int end, double advance) noexcept
{
    const auto firstTone = tones.size();
    auto count = (int) (lastSeed - firstSeed + 1);

    for (int k = 0; k < count; ++k)
        clusterPositions[(std::size_t) k] = seeds[firstSeed + (std::size_t) k].position;

    count = lobeFit.fit (spectrumSet (inputs), spectrumSet (previousInputs), begin, end, advance, toneFloor, clusterPositions.data(),
                         count, maxClusterTones, fitTonesLeft / count);
    fitTonesLeft -= lobeFit.roundsUsed() * count;

    if (count == 0)
        return false;

    // The fit keeps the order of the tones it was given and appends those it found.
    for (int k = 0; k < count; ++k)
    {
        const auto index = firstTone + (std::size_t) k;
        const auto anchor = k <= (int) (lastSeed - firstSeed) ? seeds[firstSeed + (std::size_t) k].anchor : -1;
        tones.push_back ({ clusterPositions[(std::size_t) k], anchor });

        // A tone's lobe spans the whole frame in time: what a drum hit at the frame's end adds to
        // the fitted value, turned with the tone, would be heard before the hit. So a tone keeps no
        // more than the previous analysis's level; what the latest adds beyond it stays in the
        // bins, which turn together and keep a hit in its place.
        double latestLevel = 0.0, previousLevel = 0.0;

        for (int c = 0; c < channels; ++c)
        {
            latestLevel += std::norm (lobeFit.amplitude (k, c));
            previousLevel += std::norm (lobeFit.previousAmplitude (k, c));
        }

        const auto scale = latestLevel > previousLevel ? std::sqrt (previousLevel / latestLevel) : 1.0;

        for (int c = 0; c < channels; ++c)
        {
            const auto a = scale * lobeFit.amplitude (k, c);
            amplitudes[index * (std::size_t) channels + (std::size_t) c] = { (float) a.real(), (float) a.imag() };
        }
    }

    const ToneCluster cluster { (int) firstTone, count, begin, end };
    turnTones (cluster, advance);
    clusters.push_back (cluster);
    return true;
}

void SpectralTransposition::turnTones (const ToneCluster& cluster, double advance) noexcept
{
    // Each tone goes on from the rotation kept for it, at the bin nearest its position or next to
    // it, turned by what it gained in the samples the input fell behind since then; a tone found
    // for the first time goes on from the rotation its bin left the last interval with. Each anchor
    // then turns with its loudest tone.
    const auto* rotation = reinterpret_cast<const ComplexFloat*> (rotations.data());

    for (int k = 0; k < cluster.tones; ++k)
    {
        auto& tone = tones[(std::size_t) (cluster.firstTone + k)];
        auto previous = rotation[std::clamp ((int) std::floor (tone.position + 0.5), 0, bins - 1)];
        auto drift = (double) intervalSamples - advance;

        if (const auto* keptTone = findKept (tone.position, maxToneAge))
        {
            previous = keptTone->rotation;
            drift = totalDrift - keptTone->drift;
            tone.moved = std::abs (tone.position - keptTone->position);
        }

        tone.rotation = unit (previous * turnBy (radiansPerSample (tone.position, fftSize) * drift));
    }

    for (int k = 0; k < cluster.tones; ++k)
    {
        const auto& tone = tones[(std::size_t) (cluster.firstTone + k)];

        if (tone.anchor < 0)
            continue;

        float loudestTone = -1.0f;

        for (int i = 0; i < cluster.tones; ++i)
        {
            const auto index = (std::size_t) (cluster.firstTone + i);

            if (tones[index].anchor != tone.anchor)
                continue;

            float level = 0.0f;

            for (int c = 0; c < channels; ++c)
                level += norm (amplitudes[index * (std::size_t) channels + (std::size_t) c]);

            if (level > loudestTone)
            {
                loudestTone = level;
                anchors[(std::size_t) tone.anchor].rotation = tones[index].rotation;
            }
        }
    }
}

const KeptTone* SpectralTransposition::findKept (double position, std::uint32_t maxAge) const noexcept
{
    // The kept tone nearest the position, among the slots either side of it, kept since the last
    // interval without fit and at most maxAge intervals ago.
    const auto slot = keptSlot (position);
    const KeptTone* nearest = nullptr;

    for (auto s = std::max (0, slot - 1); s <= std::min ((int) keptTones.size() - 1, slot + 1); ++s)
    {
        const auto& keptTone = keptTones[(std::size_t) s];

        // Over intervals in which it was missed, only a steady tone's rotation is turned on by its
        // frequency now: a moving one's gained what its frequency did in between.
        const auto age = intervalCount - keptTone.interval;

        if (keptTone.interval >= keptValidFrom && age <= maxAge && (age <= 1 || keptTone.moved <= maxSteadyToneMove)
            && std::abs (keptTone.position - position) <= maxKeptToneMove
            && (nearest == nullptr || std::abs (keptTone.position - position) < std::abs (nearest->position - position)))
            nearest = &keptTone;
    }

    return nearest;
}

int SpectralTransposition::keptSlot (double position) const noexcept
{
    // Half a bin per slot: two tones of one fit, at least LobeFit::minToneDistance apart, never
    // share one.
    return std::clamp ((int) std::floor (2.0 * position + 0.5), 0, (int) keptTones.size() - 1);
}

void SpectralTransposition::forgetTones (int begin, int end) noexcept
{
    for (auto s = 2 * begin; s < std::min (2 * end, (int) keptTones.size()); ++s)
        keptTones[(std::size_t) s].interval = 0;
}

void SpectralTransposition::keepToneRotations() noexcept
{
    // Each tone's rotation is kept by its position, and left at the bin nearest it (the louder tone's
    // where two share that bin): an anchor that comes back there after a tone kept it goes on from
    // the tone's own rotation rather than from a neighbour's.
    auto* rotation = reinterpret_cast<ComplexFloat*> (rotations.data());

    for (std::size_t k = 0; k < tones.size(); ++k)
    {
        const auto& tone = tones[k];
        float level = 0.0f;

        for (int c = 0; c < channels; ++c)
            level += norm (amplitudes[k * (std::size_t) channels + (std::size_t) c]);

        keptTones[(std::size_t) keptSlot (tone.position)] = { tone.position, tone.rotation, intervalCount, totalDrift, level, tone.moved };

        const auto bin = (std::size_t) std::clamp ((int) std::floor (tone.position + 0.5), 0, bins - 1);

        if (toneBinIntervals[bin] != intervalCount || level > toneBinLevels[bin])
        {
            rotation[bin] = tone.rotation;
            toneBinLevels[bin] = level;
            toneBinIntervals[bin] = intervalCount;
        }
    }
}

void SpectralTransposition::synthesiseTones (int begin, int end) noexcept
{
    // Over a cluster's bins each fitted tone's lobe leaves turned by its own rotation instead of
    // its bin's; what the fit left over keeps the bin's.
    const auto* rotation = reinterpret_cast<const ComplexFloat*> (rotations.data());

    for (const auto& cluster : clusters)
    {
        const auto from = std::max (begin, cluster.begin), to = std::min (end, cluster.end);

        for (int k = 0; k < cluster.tones && from < to; ++k)
        {
            const auto index = (std::size_t) (cluster.firstTone + k);
            const auto& tone = tones[index];
            const auto lo = std::max (from, (int) std::ceil (tone.position - LobeFit::modelReach));
            const auto hi = std::min (to, (int) std::floor (tone.position + LobeFit::modelReach) + 1);

            if (lo >= hi)
                continue;

            ComplexFloat lobe[maxLobeBins];
            lobeFit.shapes (tone.position, lo, hi, lobe);

            for (int b = lo; b < hi; ++b)
            {
                const auto change = tone.rotation - rotation[b];
                const auto turnedLobe = lobe[b - lo] * change;

                for (int c = 0; c < channels; ++c)
                {
                    const auto part = amplitudes[index * (std::size_t) channels + (std::size_t) c] * turnedLobe;
                    auto* y = outputs.data() + (std::size_t) c * 2 * (std::size_t) bins + 2 * (std::size_t) b;
                    y[0] += part.re;
                    y[1] += part.im;
                }
            }
        }
    }
}

} // namespace velmora
