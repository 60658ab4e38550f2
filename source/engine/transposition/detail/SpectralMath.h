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
    A few notes stay far under it; dense chords reach it now and then. */
inline constexpr int maxFitTonesPerInterval = 400;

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

/** The unit complex value of an angle. */
inline ComplexFloat turnBy (double angle) noexcept { return { (float) std::cos (angle), (float) std::sin (angle) }; }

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
    return 2.0 * pi * (position + 0.5) / (double) fftSize;
}

/** The position, in bins, of a tone that turned by phase radians in advance samples, taking the
    turn nearest to that of a tone at the given bin position. Not a number when the turn is not. */
inline double positionFromTurn (double phase, double advance, double near, std::uint64_t fftSize) noexcept
{
    const auto deviation = std::remainder (phase - radiansPerSample (near, fftSize) * advance, 2.0 * pi);
    return near + deviation * (double) fftSize / (2.0 * pi * advance);
}

} // namespace velmora::detail
