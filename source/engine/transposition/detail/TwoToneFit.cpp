#include "engine/transposition/detail/TwoToneFit.h"
#include "engine/transposition/detail/SpectralMath.h"

#include <cmath>

namespace velmora::detail
{

namespace
{
    using Complex = std::complex<double>;

    Complex toComplex (ComplexFloat z) noexcept { return { (double) z.re, (double) z.im }; }

    /** 1 / z, without the library's slow path for infinities (a zero z gives values that are not
        numbers, which the callers' checks reject). */
    Complex reciprocal (Complex z) noexcept { return std::conj (z) / std::norm (z); }

    /** A product without the library's check for values that are not numbers. */
    Complex times (Complex a, Complex b) noexcept
    {
        return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
    }

    /** The least error, relative to the latest energy, that one common turn may leave for two
        tones to be looked for: a second tone 20 dB below the first still shows. */
    constexpr double minOneTurnError = 1e-3;

    /** Two turns must leave at most this fraction of one turn's error. */
    constexpr double maxTwoTurnError = 0.01;

    /** The recurrence is solved only where its two previous analyses are this far from linearly
        dependent. */
    constexpr double minDeterminant = 1e-3;

    /** The least angle between the two turns, and the range of their sizes (a steady tone's turn
        has unit size). */
    constexpr double minTurnAngle = 0.3;
    constexpr double minTurnSize = 0.8, maxTurnSize = 1.25;

    /** The largest variance, in square bins, of a tone's energy over the span: a single main lobe
        stays well within it; two lobes a few bins apart, which share a turn per analysis because
        the analyses alias them, do not. */
    constexpr double maxToneSpread = 0.75;

    constexpr float energyFloor = 1e-20f;

    bool findTwoTurns (const SpectrumSet& latest, const SpectrumSet& previous, const SpectrumSet& older, int begin, int end,
                       double centre, double advance, double olderAdvance, std::uint64_t fftSize, Complex (&turns)[2]) noexcept
    {
        // How well the latest value of each bin, in every channel, follows from the previous one by
        // one common turn.
        float s11 = 0.0f, syy = 0.0f;
        ComplexFloat s1y;

        for (int c = 0; c < latest.channels; ++c)
        {
            const auto* y = latest.channel (c);
            const auto* x1 = previous.channel (c);

            for (int b = begin; b < end; ++b)
            {
                s11 += norm (x1[b]);
                syy += norm (y[b]);
                s1y = s1y + conj (x1[b]) * y[b];
            }
        }

        if (! (syy > energyFloor && s11 > energyFloor))
            return false;

        const auto oneTurnError = syy - norm (s1y) / s11;

        if (! (oneTurnError >= (float) minOneTurnError * syy))
            return false;

        // How well it follows from the previous two by two turns. The older analysis, which may lie
        // a sample further back, is first moved to one advance before the previous one, turned as a
        // tone at the centre of the span would have turned, so that the three are equally spaced.
        const auto align = turnBy (-radiansPerSample (centre, fftSize) * (advance - olderAdvance));
        float s00 = 0.0f;
        ComplexFloat s10, s0y;

        for (int c = 0; c < latest.channels; ++c)
        {
            const auto* y = latest.channel (c);
            const auto* x1 = previous.channel (c);
            const auto* x0 = older.channel (c);

            for (int b = begin; b < end; ++b)
            {
                const auto aligned = x0[b] * align;
                s00 += norm (aligned);
                s10 = s10 + conj (x1[b]) * aligned;
                s0y = s0y + conj (aligned) * y[b];
            }
        }

        if (! (s00 > energyFloor))
            return false;

        const auto determinant = (double) s11 * (double) s00 - (double) norm (s10);

        if (! (determinant >= minDeterminant * (double) s11 * (double) s00))
            return false;

        const auto c10 = toComplex (s10), c1y = toComplex (s1y), c0y = toComplex (s0y);
        const auto p1 = ((double) s00 * c1y - c10 * c0y) / determinant;
        const auto p0 = ((double) s11 * c0y - std::conj (c10) * c1y) / determinant;
        const auto twoTurnError = (double) syy - (std::conj (c1y) * p1 + std::conj (c0y) * p0).real();

        if (! (twoTurnError <= maxTwoTurnError * (double) oneTurnError))
            return false;

        const auto root = std::sqrt (p1 * p1 + 4.0 * p0);
        turns[0] = 0.5 * (p1 + root);
        turns[1] = 0.5 * (p1 - root);

        // Every test here is written so that a value that is not a number fails it.
        if (! (std::abs (std::arg (turns[0] * std::conj (turns[1]))) >= minTurnAngle))
            return false;

        for (const auto& turn : turns)
        {
            const auto size = std::abs (turn);

            if (! (size >= minTurnSize && size <= maxTurnSize))
                return false;
        }

        return true;
    }
}

bool findTwoTones (const SpectrumSet& latest, const SpectrumSet& previous, const SpectrumSet& older, int begin, int end,
                   double centre, double advance, double olderAdvance, std::uint64_t fftSize, TwoTones& tones) noexcept
{
    if (end - begin < 3 || ! findTwoTurns (latest, previous, older, begin, end, centre, advance, olderAdvance, fftSize, tones.turns))
        return false;

    // Each bin's two parts in the latest analysis, from its latest two values:
    // latest = first + second and previous = first / turns[0] + second / turns[1].
    const auto fromLatest = reciprocal (tones.turns[1]);
    const auto scale = reciprocal (reciprocal (tones.turns[0]) - fromLatest);
    double energies[2] {}, moments[2] {}, squares[2] {};

    for (int c = 0; c < latest.channels; ++c)
    {
        const auto* y = latest.channel (c);
        const auto* x1 = previous.channel (c);

        for (int b = begin; b < end; ++b)
        {
            const auto first = times (toComplex (x1[b]) - times (toComplex (y[b]), fromLatest), scale);
            const auto second = toComplex (y[b]) - first;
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

    int toneBins[2];

    for (int i = 0; i < 2; ++i)
    {
        if (! (energies[i] > (double) energyFloor))
            return false;

        const auto mean = moments[i] / energies[i];

        if (! (squares[i] / energies[i] - mean * mean <= maxToneSpread))
            return false;

        // The place of the part's energy is on the bins' edges (bin b spans b to b + 1).
        tones.positions[i] = positionFromTurn (std::arg (tones.turns[i]), advance, mean - 0.5, fftSize);

        if (! std::isfinite (tones.positions[i]))
            return false;

        toneBins[i] = (int) std::floor (tones.positions[i] + 0.5);

        if (toneBins[i] < begin || toneBins[i] >= end)
            return false;
    }

    return toneBins[0] != toneBins[1];
}

} // namespace velmora::detail
