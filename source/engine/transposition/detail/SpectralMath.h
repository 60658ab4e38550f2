#pragma once

// Constants and small helpers shared by the stages of the spectral transposition. Internal to the
// engine.

#include "engine/transposition/SpectralRecords.h"

#include <cmath>
#include <cstdint>

namespace velmora::detail
{

inline constexpr double pi = 3.14159265358979323846;
inline constexpr float divisionFloor = 1e-15f;
inline constexpr int synthesisParts = 8;

/** Energies, two smoothing passes, anchor search, regions. */
inline constexpr std::uint64_t anchorSteps = 5;

/** A loud peak's energy must exceed this fraction of the smoothed energy at its bin: the peaks of
    harmonics whose main lobes overlap pass, the sidelobes of a loud tone do not. */
inline constexpr float anchorLevel = 0.3f;

/** The quietest loud peak, relative to the loudest of the interval: -90 dB. Below it lie the
    window's far sidelobes and the rounding of the transforms; their bins turn with the peaks beside
    them. */
inline constexpr float anchorFloor = 1e-9f;

/** The quietest tone of the tone model, relative to the loudest peak of the interval: -45 dB.
    Quieter partials beside loud ones are masked by them, and the floor of noise between the
    partials of music would otherwise hold most of the tones. */
inline constexpr float toneModelLevel = 3e-5f;

/** A quiet tone's energy must exceed what the louder peaks' lobes may put into its bin by this
    factor (twice over, so 4.8 dB above it)... */
inline constexpr float standOutRatio = 2.0f;

/** ...and the tone its phase says it holds lie at most this many bins from its bin. */
inline constexpr double maxQuietToneOffset = 1.0;

/** The quietest peak, relative to the loudest, that is searched for two tones of its own: -40 dB.
    Below that the error of one turn for both is masked, and the quiet floor between the partials
    of music holds most of the peaks. */
inline constexpr float pairSearchFloor = 1e-4f;

/** At an onset, a peak whose energy, over its bin and restartReach bins either side, grew more
    than onsetRise times since the previous analysis starts its region again. */
inline constexpr float onsetRise = 4.0f;
inline constexpr int restartReach = 2;

/** Tones whose positions lie closer than this, in bins, are fitted together: their main lobes
    overlap, or a tone buried under their lobes may lie between them. */
inline constexpr double toneClusterGap = 6.5;

/** Two tones closer than this, in bins, share bins of their main lobes. */
inline constexpr double lobeOverlap = 4.5;

/** The most tones of one fit, and of one cluster before the fit looks for buried tones. */
inline constexpr int maxClusterTones = 24;
inline constexpr int maxClusterSeeds = 20;

/** The tone model's work in one interval, in tones solved (a cluster of n tones solved r times
    counts n r), which bounds the interval's dearest step: past it, each further cluster is solved
    once and its tones moved once, which keeps tones that were placed well before where they are.
    A few notes stay far under it; chords of four notes with their harmonics reach it in most
    intervals, at no quality the peer benchmark measures. */
inline constexpr int maxFitTonesPerInterval = 300;

/** While an onset is inside the frames, a cluster whose energy grew more than this many times
    from the previous analysis to the latest (a drum hit over a bass note) is not fitted until the
    onset has passed. */
inline constexpr float fitPauseRise = 1.5f;

/** Bins beyond a cluster's outer tones that its fit covers. */
inline constexpr int clusterMargin = 3;

/** A peak is a steady tone where the position its phase says moved by at most maxToneMove bins
    from one interval to the next, minSteadyIntervals in a row: the analyses of noise overlap, so
    its peaks stay put for an interval or two, but not for a block's length. (A vibrato of 30 cents
    at 5.5 Hz moves a 440 Hz partial by 0.18 bins an interval.) */
inline constexpr double maxToneMove = 0.5;
inline constexpr std::uint8_t minSteadyIntervals = 4;

/** Intervals a tone's rotation is kept for, if it is missed in between, and how far, in bins,
    the tone may have moved to take it up again. */
inline constexpr std::uint32_t maxToneAge = 8;
inline constexpr double maxKeptToneMove = 0.5;

/** A kept tone that moved by at most this, in bins, in its last interval is steady: its rotation
    may be carried over intervals in which it was missed. */
inline constexpr double maxSteadyToneMove = 0.05;

/** The angle less the nearest whole number of turns, in [-pi, pi]: a division and a conversion
    instead of the library's exact remainder, the same to within 1e-12 for the angles of a few
    thousand radians the stages turn by. Not a number stays one. */
inline double wrapAngle (double angle) noexcept
{
    const auto turns = angle * (0.5 / pi);

    if (! (std::abs (turns) < 1e15))
        return std::remainder (angle, 2.0 * pi);

    // A conversion to an integer rounds towards zero: half a turn on the angle's side first.
    const auto whole = (double) (std::int64_t) (turns + (turns < 0.0 ? -0.5 : 0.5));
    return angle - whole * (2.0 * pi);
}

/** The cosine and sine of an angle, within 1e-11 of the library's for angles up to 1e4 radians:
    the angle is brought to within a quarter turn of the nearest multiple of pi / 2, where the
    Taylor series to the 12th power are exact to a few units in the 12th decimal. A few
    multiplications instead of the library's exact reduction, per anchor and tone. */
struct CosSin
{
    double cos = 1.0;
    double sin = 0.0;
};

inline CosSin cosSin (double angle) noexcept
{
    const auto quarters = angle * (2.0 / pi);

    if (! (std::abs (quarters) < 1e15))
        return { std::cos (angle), std::sin (angle) };

    const auto quarter = (std::int64_t) (quarters + (quarters < 0.0 ? -0.5 : 0.5));
    const auto r = angle - (double) quarter * (0.5 * pi);
    const auto r2 = r * r;
    constexpr double s1 = -1.0 / 6.0, s2 = 1.0 / 120.0, s3 = -1.0 / 5040.0, s4 = 1.0 / 362880.0, s5 = -1.0 / 39916800.0;
    constexpr double c1 = -1.0 / 2.0, c2 = 1.0 / 24.0, c3 = -1.0 / 720.0, c4 = 1.0 / 40320.0, c5 = -1.0 / 3628800.0, c6 = 1.0 / 479001600.0;
    const auto s = r + r * r2 * (s1 + r2 * (s2 + r2 * (s3 + r2 * (s4 + r2 * s5))));
    const auto c = 1.0 + r2 * (c1 + r2 * (c2 + r2 * (c3 + r2 * (c4 + r2 * (c5 + r2 * c6)))));

    switch (quarter & 3)
    {
        case 0:
            return { c, s };
        case 1:
            return { -s, c };
        case 2:
            return { -c, -s };
        default:
            return { s, -c };
    }
}

/** The angle of the complex value x + i y, as std::atan2 gives it, within 6e-9 radians: an odd
    polynomial in the ratio of the smaller to the larger of |x| and |y| (fitted to the arc tangent
    on [0, 1] for the smallest largest error), turned into the octant. Zeros (whose signs
    decide), infinities and not a number take the library's path. */
inline double angleOf (double y, double x) noexcept
{
    const auto ax = std::abs (x), ay = std::abs (y);
    const auto larger = ax > ay ? ax : ay;

    if (! (larger <= 1.7976931348623157e308) || larger == 0.0)
        return std::atan2 (y, x);

    const auto t = (ax > ay ? ay : ax) / larger;
    const auto s = t * t, s2 = s * s, s4 = s2 * s2;
    constexpr double c[] = { 0.9999998864414865, -0.3333259717731254, 0.1998590844871558,
                             -0.14161239270121265, 0.10498979943127537, -0.07234922974962339,
                             0.039781949059933666, -0.014401782730270263, 0.002456826689649763 };
    const auto low = (c[0] + c[1] * s) + (c[2] + c[3] * s) * s2;
    const auto high = (c[4] + c[5] * s) + (c[6] + c[7] * s) * s2;
    auto angle = t * (low + high * s4 + c[8] * s4 * s4);
    angle = ay > ax ? 0.5 * pi - angle : angle;
    angle = x < 0.0 ? pi - angle : angle;
    return std::signbit (y) ? -angle : angle;
}

/** The unit complex value of an angle. */
inline ComplexFloat turnBy (double angle) noexcept
{
    const auto t = cosSin (angle);
    return { (float) t.cos, (float) t.sin };
}

/** z scaled to unit size (one for zero). */
inline ComplexFloat unit (ComplexFloat z) noexcept
{
    const auto length = std::sqrt (norm (z));
    return length > 0.0f ? z * (1.0f / length) : ComplexFloat { 1.0f, 0.0f };
}

/** Radians per sample of a tone at the given position in bins of an fftSize transform (bin k is
    centred on (k + 0.5) / fftSize cycles per sample). */
inline double radiansPerSample (double position, std::uint64_t fftSize) noexcept
{
    return (position + 0.5) * (2.0 * pi / (double) fftSize); // the division is the same for every tone
}

/** The position, in bins, of a tone that turned by phase radians in advance samples, taking the
    turn nearest to that of a tone at the given bin position. Not a number when the turn is not. */
inline double positionFromTurn (double phase, double advance, double near, std::uint64_t fftSize) noexcept
{
    const auto deviation = wrapAngle (phase - radiansPerSample (near, fftSize) * advance);
    return near + deviation * ((double) fftSize / (2.0 * pi * advance));
}

} // namespace velmora::detail
