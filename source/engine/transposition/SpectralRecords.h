#pragma once

#include <cstdint>

namespace velmora
{

/** A complex value as two floats, real then imaginary: the layout of the interleaved spectra.
    Plain arithmetic without the NaN-recovery paths of std::complex, so loops stay vectorisable. */
struct ComplexFloat
{
    float re = 0.0f;
    float im = 0.0f;
};

inline ComplexFloat operator+ (ComplexFloat a, ComplexFloat b) noexcept { return { a.re + b.re, a.im + b.im }; }
inline ComplexFloat operator- (ComplexFloat a, ComplexFloat b) noexcept { return { a.re - b.re, a.im - b.im }; }
inline ComplexFloat operator* (ComplexFloat a, float s) noexcept { return { a.re * s, a.im * s }; }
inline ComplexFloat operator* (ComplexFloat a, ComplexFloat b) noexcept
{
    return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re };
}
inline ComplexFloat conj (ComplexFloat a) noexcept { return { a.re, -a.im }; }
inline float norm (ComplexFloat a) noexcept { return a.re * a.re + a.im * a.im; }

/** A spectral peak that anchors the phase of the bins around it: its bin, the centre of the peak
    in bins (between bins), its energy summed over the channels at its bin and at its centre, the
    bins of its region, [regionBegin, regionEnd), whose phases move with it, and the rotation it
    gives them (or whether an onset starts it again). Where the input moved on since the previous
    analysis, also the position in bins of the tone that its bin's turn from that analysis to the
    latest says it holds, and whether that position stayed where it was (a steady tone). */
struct Anchor
{
    int bin = 0;
    float centre = 0.0f;
    float energy = 0.0f;
    float peakEnergy = 0.0f;
    int regionBegin = 0;
    int regionEnd = 0;
    ComplexFloat rotation { 1.0f, 0.0f };
    double tonePosition = 0.0;
    bool steadyTone = false;
    bool restarts = false;
    int pair = -1; ///< the pair of tones its peak holds, as an index into the interval's pairs, or -1
};

/** Two steady tones inside one peak, too close for the window to give each a peak of its own:
    the peak's anchor and each tone's position in bins. */
struct TonePair
{
    int anchor = 0;
    double positions[2] = { 0.0, 0.0 };
};

/** A steady tone of the tone model: its position in bins, the anchor it came from (-1 for a tone
    found under the lobes of others), and the rotation it leaves with. */
struct FittedTone
{
    double position = 0.0;
    int anchor = -1;
    ComplexFloat rotation { 1.0f, 0.0f };
    double moved = 1.0; ///< bins it moved since it was last kept (1 if it was not)
};

/** A tone's rotation kept for the intervals after it: where the tone was, the rotation it left with,
    in which interval, the stretch's total drift then (to turn the rotation on by what the tone
    gained since), its energy and how far it had moved since it was kept before. An interval of 0
    is no tone. */
struct KeptTone
{
    double position = 0.0;
    ComplexFloat rotation { 1.0f, 0.0f };
    std::uint32_t interval = 0;
    double drift = 0.0;
    float level = 0.0f;
    double moved = 1.0;
};

/** Tones whose main lobes share bins, fitted together over the bins [begin, end): the tones
    firstTone .. firstTone + tones - 1 of the interval's fitted tones. */
struct ToneCluster
{
    int firstTone = 0;
    int tones = 0;
    int begin = 0;
    int end = 0;
};

} // namespace velmora
