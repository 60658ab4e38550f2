#include "engine/transposition/SpectralTransposition.h"
#include "engine/transposition/detail/SpectralMath.h"
#include "engine/transposition/detail/TwoToneSplit.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace velmora
{

using namespace detail;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** How far either side of its peak a pair's bins reach: the main lobes of two tones a little
        over a bin either side of the peak. */
    constexpr int pairReach = 3;

    /** How far either side of its own bin a tone's main lobe reaches. */
    constexpr int lobeBins = 2;

    /** The largest variance, in square bins, of a tone's energy over the pair's bins: a single
        main lobe stays well within it; two lobes a few bins apart, which share a turn per
        analysis because the analyses alias them, do not. */
    constexpr double maxToneSpread = 0.75;

}

void SpectralTransposition::findTonePairs (const IntervalParameters& interval) noexcept
{
    tonePairs.clear();

    if (! threeAnalysesInARow (interval))
        return;

    // Pairs are looked for among the peaks within 40 dB of the loudest: below that a pair's beat
    // is masked, and the quiet floor between the partials of music holds most of the peaks.
    for (std::size_t j = 0; j < anchors.size(); ++j)
    {
        auto& anchor = anchors[j];
        TonePair pair;

        if (anchor.restarts || anchor.energy < pairSearchFloor * loudestAnchor || ! fitTonePair (anchor, (double) interval.previousAdvance, pair))
            continue;

        // A tone at a neighbouring peak (the peaks of two tones a bin and a half apart come and
        // go) has its main lobe in that peak's region too: the pair's bins reach into it.
        const auto low = std::min (pair.toneBins[0], pair.toneBins[1]);
        const auto high = std::max (pair.toneBins[0], pair.toneBins[1]);
        const auto atPeak = [&] (std::size_t k) { return std::abs (low - anchors[k].bin) <= 1 || std::abs (high - anchors[k].bin) <= 1; };

        if (j > 0 && atPeak (j - 1))
            pair.begin = std::max (anchors[j - 1].regionBegin, low - lobeBins);

        if (j + 1 < anchors.size() && atPeak (j + 1))
            pair.end = std::min (anchors[j + 1].regionEnd, high + lobeBins + 1);

        // Bins that follow an onset are left to it.
        if (followOnset (pair.begin, pair.end))
            continue;

        // The peak's own bin, which its neighbours blend towards, turns with the louder tone there.
        anchor.rotation = pair.rotation[louderTone (pair, anchor.bin)];
        anchor.inTonePair = true;
        tonePairs.push_back (pair);
    }
}

bool SpectralTransposition::fitTonePair (const Anchor& anchor, double advance, TonePair& pair) const noexcept
{
    const auto begin = std::max (0, anchor.bin - pairReach);
    const auto end = std::min (bins, anchor.bin + pairReach + 1);

    if (end - begin < 3)
        return false;

    pair.begin = begin;
    pair.end = end;

    if (! findTwoTurns (begin, end, anchor.centre, advance, pair.step) || ! placeTones (advance, pair))
        return false;

    // The pair's output covers both tones' main lobes, as far as the peak's region reaches.
    pair.begin = std::max (anchor.regionBegin, std::min (pair.toneBins[0], pair.toneBins[1]) - lobeBins);
    pair.end = std::min (anchor.regionEnd, std::max (pair.toneBins[0], pair.toneBins[1]) + lobeBins + 1);
    return true;
}

bool SpectralTransposition::findTwoTurns (int begin, int end, float centre, double advance, ComplexFloat (&turns)[2]) const noexcept
{
    // How well the latest value of each of the bins [begin, end), in every channel, follows from the
    // previous one by one common turn: one steady tone leaves next to nothing, a second tone
    // 20 dB below the first still shows.
    float s11 = 0.0f, syy = 0.0f;
    ComplexFloat s1y;

    for (int c = 0; c < channels; ++c)
    {
        const auto* latest = reinterpret_cast<const ComplexFloat*> (channelData (inputs, c));
        const auto* previous = reinterpret_cast<const ComplexFloat*> (channelData (previousInputs, c));

        for (int b = begin; b < end; ++b)
        {
            s11 += norm (previous[b]);
            syy += norm (latest[b]);
            s1y = s1y + conj (previous[b]) * latest[b];
        }
    }

    constexpr float floor = 1e-20f;

    if (! (syy > floor && s11 > floor))
        return false;

    const auto oneToneError = syy - norm (s1y) / s11;

    if (! (oneToneError >= 1e-3f * syy))
        return false;

    // How well it follows from the previous two by two turns: a linear recurrence, whose two
    // roots are the two tones' turns per analysis. The oldest analysis, which may lie a sample
    // further back, is first moved to one advance before the previous one, turned as a tone at
    // the centre of the bins would have turned it, so that the three are equally spaced.
    const auto peakFrequency = 2.0 * pi * ((double) centre + 0.5) / (double) fftSize;
    const auto shift = -peakFrequency * (advance - (double) olderAdvance);
    const ComplexFloat align { (float) std::cos (shift), (float) std::sin (shift) };
    float s00 = 0.0f;
    ComplexFloat s10, s0y;

    for (int c = 0; c < channels; ++c)
    {
        const auto* latest = reinterpret_cast<const ComplexFloat*> (channelData (inputs, c));
        const auto* previous = reinterpret_cast<const ComplexFloat*> (channelData (previousInputs, c));
        const auto* older = reinterpret_cast<const ComplexFloat*> (channelData (olderInputs, c));

        for (int b = begin; b < end; ++b)
        {
            const auto x0 = older[b] * align;
            s00 += norm (x0);
            s10 = s10 + conj (previous[b]) * x0;
            s0y = s0y + conj (x0) * latest[b];
        }
    }

    if (! (s00 > floor))
        return false;

    const auto determinant = (double) s11 * (double) s00 - (double) norm (s10);

    if (! (determinant >= 1e-3 * (double) s11 * (double) s00))
        return false;

    const Complex c10 (s10.re, s10.im), c1y (s1y.re, s1y.im), c0y (s0y.re, s0y.im);
    const auto p1 = ((double) s00 * c1y - c10 * c0y) / determinant;
    const auto p0 = ((double) s11 * c0y - std::conj (c10) * c1y) / determinant;
    const auto twoToneError = (double) syy - (std::conj (c1y) * p1 + std::conj (c0y) * p0).real();

    if (! (twoToneError <= 0.01 * (double) oneToneError))
        return false;

    const auto root = std::sqrt (p1 * p1 + 4.0 * p0);
    const Complex steps[] = { 0.5 * (p1 + root), 0.5 * (p1 - root) };

    // Two distinct steady turns, neither growing nor dying away fast. (Every test here is written
    // so that a value that is not a number fails it.)
    if (! (std::abs (std::arg (steps[0] * std::conj (steps[1]))) >= 0.3))
        return false;

    for (int i = 0; i < 2; ++i)
    {
        const auto size = std::abs (steps[i]);

        if (! (size >= 0.8 && size <= 1.25))
            return false;

        turns[i] = toFloat (steps[i]);
    }

    return true;
}

bool SpectralTransposition::placeTones (double advance, TonePair& pair) const noexcept
{
    const auto begin = pair.begin, end = pair.end;

    // Where each tone lies: the centre of its part's energy over the bins. Its frequency is known
    // from its turn per advance only up to a multiple of the sample rate over the advance, about
    // four bins: the one nearest that centre is taken.
    const PairSplit parts (pair);
    double energies[2] {}, moments[2] {}, squares[2] {};

    for (int c = 0; c < channels; ++c)
    {
        for (int b = begin; b < end; ++b)
        {
            Complex first, second;
            parts.split (toComplex (channelData (inputs, c) + 2 * b), toComplex (channelData (previousInputs, c) + 2 * b), first, second);
            const auto position = (double) b + 0.5;
            const double parts[] = { std::norm (first), std::norm (second) };

            for (int i = 0; i < 2; ++i)
            {
                energies[i] += parts[i];
                moments[i] += parts[i] * position;
                squares[i] += parts[i] * position * position;
            }
        }
    }

    // Each must lie in its own bin among the peak's, where its rotation is kept from one
    // interval to the next.
    const auto hop = (double) intervalSamples;
    const auto* rotation = reinterpret_cast<const ComplexFloat*> (rotations.data());
    int toneBins[2];

    for (int i = 0; i < 2; ++i)
    {
        if (! (energies[i] > 1e-20))
            return false;

        // A tone is one main lobe: two lobes apart are two tones the analyses cannot tell apart.
        const auto mean = moments[i] / energies[i];

        if (! (squares[i] / energies[i] - mean * mean <= maxToneSpread))
            return false;

        const auto centre = 2.0 * pi * mean / (double) fftSize;
        const auto turnPerAdvance = std::atan2 ((double) pair.step[i].im, (double) pair.step[i].re);
        const auto frequency = centre + std::remainder (turnPerAdvance - centre * advance, 2.0 * pi) / advance;

        if (! std::isfinite (frequency))
            return false;

        toneBins[i] = (int) std::floor (frequency * (double) fftSize / (2.0 * pi));

        if (toneBins[i] < begin || toneBins[i] >= end)
            return false;

        const auto turn = frequency * (hop - advance);
        const auto r = rotation[toneBins[i]] * ComplexFloat { (float) std::cos (turn), (float) std::sin (turn) };
        const auto length = std::sqrt (norm (r));
        pair.rotation[i] = length > 0.0f ? r * (1.0f / length) : ComplexFloat { 1.0f, 0.0f };
    }

    if (toneBins[0] == toneBins[1])
        return false;

    pair.toneBins[0] = toneBins[0];
    pair.toneBins[1] = toneBins[1];
    return true;
}

int SpectralTransposition::louderTone (const TonePair& pair, int bin) const noexcept
{
    return louderTone (PairSplit (pair), bin);
}

int SpectralTransposition::louderTone (const PairSplit& parts, int bin) const noexcept
{
    double energies[2] {};

    for (int c = 0; c < channels; ++c)
    {
        Complex first, second;
        parts.split (toComplex (channelData (inputs, c) + 2 * bin), toComplex (channelData (previousInputs, c) + 2 * bin), first, second);
        energies[0] += std::norm (first);
        energies[1] += std::norm (second);
    }

    return energies[0] >= energies[1] ? 0 : 1;
}

void SpectralTransposition::keepTonePairRotations() noexcept
{
    // Each bin of a pair keeps the rotation of its louder tone, and each tone's own bin its tone's,
    // for the next interval to go on from.
    auto* rotation = reinterpret_cast<ComplexFloat*> (rotations.data());

    for (const auto& pair : tonePairs)
    {
        const PairSplit parts (pair);

        for (int b = pair.begin; b < pair.end; ++b)
            rotation[b] = pair.rotation[louderTone (parts, b)];

        rotation[pair.toneBins[0]] = pair.rotation[0];
        rotation[pair.toneBins[1]] = pair.rotation[1];
    }
}

void SpectralTransposition::synthesiseTonePairs (int begin, int end) noexcept
{
    // Over a pair's bins the output is the sum of its two tones, each turned by its own rotation.
    for (const auto& pair : tonePairs)
    {
        const auto from = std::max (begin, pair.begin);
        const auto to = std::min (end, pair.end);

        if (from >= to)
            continue;

        const PairSplit parts (pair);
        const Complex r0 (pair.rotation[0].re, pair.rotation[0].im), r1 (pair.rotation[1].re, pair.rotation[1].im);

        for (int c = 0; c < channels; ++c)
        {
            const auto* latest = channelData (inputs, c);
            const auto* previous = channelData (previousInputs, c);
            auto* y = outputs.data() + (std::size_t) c * 2 * (std::size_t) bins;

            for (int b = from; b < to; ++b)
            {
                Complex first, second;
                parts.split (toComplex (latest + 2 * b), toComplex (previous + 2 * b), first, second);
                const auto out = PairSplit::times (first, r0) + PairSplit::times (second, r1);
                y[2 * b] = (float) out.real();
                y[2 * b + 1] = (float) out.imag();
            }
        }
    }
}

} // namespace velmora
