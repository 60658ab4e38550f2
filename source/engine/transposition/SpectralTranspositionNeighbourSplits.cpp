#include "engine/transposition/SpectralTransposition.h"
#include "engine/transposition/detail/SpectralMath.h"
#include "engine/transposition/detail/TwoToneSplit.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

using namespace detail;

namespace
{
    /** Two tones further apart than this, in bins, have main lobes that hardly meet: one
        rotation per bin serves both. */
    constexpr int maxNeighbourDistance = 4;

    /** Two tones up to this far apart may have a third between them whose peak their lobes hide. */
    constexpr int maxHiddenDistance = 7;

    /** How far, as a distance between unit turns, a tone's turn fitted over a span of bins may lie
        from the turn measured at its own bin: further, and the fit has found other tones. */
    constexpr float maxTurnMismatch = 0.5f;

    /** How far the two fits either side of a hidden tone may disagree on its turn. */
    constexpr float maxHiddenMismatch = 0.1f;

    inline bool near (ComplexFloat a, ComplexFloat b, float distance) noexcept { return norm (a - b) <= distance * distance; }
}

void SpectralTransposition::findNeighbourSplits (const IntervalParameters& interval) noexcept
{
    // The partials of two neighbouring peaks share the bins between them wherever their main
    // lobes overlap (harmonics of a low tone, a few bins apart). One rotation per bin cannot turn
    // both by their own rotations: blended, a bin between them is right for neither, and as the
    // two rotations drift apart the lobes lose level. Where the last three analyses show the bins
    // from one tone to the next to hold just those two steady tones, each bin is split into their
    // parts and each part leaves turned by its own tone's rotation. The tones are the peaks, the
    // two tones of a peak that holds a pair, and a tone hidden between two peaks.
    if (! threeAnalysesInARow (interval))
        return;

    const auto peakPairs = tonePairs.size();
    std::size_t nextPair = 0;
    Tone previous;

    for (const auto& anchor : anchors)
    {
        Tone tones[2];
        int count = 1;

        if (anchor.inTonePair && nextPair < peakPairs)
        {
            const auto& pair = tonePairs[nextPair++];
            const auto lowFirst = pair.toneBins[0] < pair.toneBins[1] ? 0 : 1;

            for (int i = 0; i < 2; ++i)
            {
                const auto k = i == 0 ? lowFirst : 1 - lowFirst;
                tones[i] = { pair.toneBins[k], pair.step[k], pair.rotation[k], (int) nextPair };
            }

            count = 2;
        }
        else
        {
            tones[0] = { anchor.bin, anchor.step, anchor.rotation, 0 };
        }

        for (int i = 0; i < count; ++i)
        {
            const auto tone = anchor.restarts || anchor.energy < pairSearchFloor * loudestAnchor ? Tone {} : tones[i];

            if (previous.usable() && tone.usable() && (tone.pair == 0 || tone.pair != previous.pair))
                splitBetween (previous, tone, (double) interval.previousAdvance);

            previous = tone;
        }
    }
}

void SpectralTransposition::splitBetween (const Tone& lower, const Tone& upper, double advance) noexcept
{
    const auto distance = upper.bin - lower.bin;

    if (distance < 2 || distance > maxHiddenDistance)
        return;

    if (followOnset (lower.bin, upper.bin + 1))
        return;

    // The two tones alone: two turns fitted over their bins, each close to the turn measured at
    // its own bin.
    ComplexFloat turns[2];

    if (distance <= maxNeighbourDistance && fitTwoTurns (lower.bin, upper.bin, advance, turns)
        && orderTurns (turns, lower.step, upper.step))
    {
        tonePairs.push_back ({ lower.bin + 1, upper.bin + 1, { lower.bin, upper.bin }, { turns[0], turns[1] }, { lower.rotation, upper.rotation } });
        return;
    }

    // A third tone between them, in bin m: two tones from the lower one to m, two from m to the
    // upper one, agreeing on the turn of the tone at m.
    for (int m = lower.bin + 2; m <= upper.bin - 2; ++m)
    {
        ComplexFloat below[2], above[2];

        if (! (fitTwoTurns (lower.bin, m, advance, below) && fitTwoTurns (m, upper.bin, advance, above)))
            continue;

        if (! (orderTurns (below, lower.step, {}) && orderTurns (above, {}, upper.step) && near (below[1], above[0], maxHiddenMismatch)))
            continue;

        const auto hiddenTurn = (below[1] + above[0]) * 0.5f;
        Tone hidden { m, hiddenTurn, {}, 0 };

        if (! placeHiddenTone (hidden, advance))
            continue;

        tonePairs.push_back ({ lower.bin + 1, m + 1, { lower.bin, m }, { below[0], hiddenTurn }, { lower.rotation, hidden.rotation } });
        tonePairs.push_back ({ m + 1, upper.bin + 1, { m, upper.bin }, { hiddenTurn, above[1] }, { hidden.rotation, upper.rotation } });
        return;
    }
}

bool SpectralTransposition::fitTwoTurns (int first, int last, double advance, ComplexFloat (&turns)[2]) const noexcept
{
    return findTwoTurns (first, last + 1, 0.5f * (float) (first + last), advance, turns);
}

bool SpectralTransposition::orderTurns (ComplexFloat (&turns)[2], ComplexFloat lowerTurn, ComplexFloat upperTurn) const noexcept
{
    // Puts the lower tone's turn first: the one nearer the turn measured at the lower tone's bin,
    // or (where that is not known, a zero turn) the one further from the upper tone's. The known
    // turns must be matched.
    const auto byLower = norm (lowerTurn) > 0.0f;
    const auto& known = byLower ? lowerTurn : upperTurn;
    const auto firstNearer = norm (turns[0] - known) <= norm (turns[1] - known);

    if (firstNearer != byLower)
        std::swap (turns[0], turns[1]);

    return (! byLower || near (turns[0], lowerTurn, maxTurnMismatch)) && (norm (upperTurn) == 0.0f || near (turns[1], upperTurn, maxTurnMismatch));
}

bool SpectralTransposition::placeHiddenTone (Tone& tone, double advance) const noexcept
{
    // Its frequency, from its turn per advance, must lie in its bin; its rotation goes on from the
    // one kept there.
    constexpr double pi = 3.14159265358979323846;
    const auto centre = 2.0 * pi * ((double) tone.bin + 0.5) / (double) fftSize;
    const auto frequency = centre + std::remainder (std::atan2 ((double) tone.step.im, (double) tone.step.re) - centre * advance, 2.0 * pi) / advance;

    if (! (std::floor (frequency * (double) fftSize / (2.0 * pi)) == (double) tone.bin))
        return false;

    const auto turn = frequency * ((double) intervalSamples - advance);
    const auto r = reinterpret_cast<const ComplexFloat*> (rotations.data())[tone.bin] * ComplexFloat { (float) std::cos (turn), (float) std::sin (turn) };
    const auto length = std::sqrt (norm (r));
    tone.rotation = length > 0.0f ? r * (1.0f / length) : ComplexFloat { 1.0f, 0.0f };
    return true;
}

} // namespace velmora
