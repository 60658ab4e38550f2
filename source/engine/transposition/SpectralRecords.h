#pragma once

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

/** A spectral peak that anchors the phase of the bins around it: its bin, the centre of the
    peak in bins (between bins), its energy summed over the channels at its bin and at its
    centre, the bins of its region, [regionBegin, regionEnd), whose phases move with it, and the
    rotation it gives them (or whether an onset starts it again). Where the input moved on since
    the previous analysis, also how its bin turned from that analysis to the latest (step, of unit
    size; zero otherwise), and whether the peak holds a pair of tones. */
struct Anchor
{
    int bin = 0;
    float centre = 0.0f;
    float energy = 0.0f;
    float peakEnergy = 0.0f;
    int regionBegin = 0;
    int regionEnd = 0;
    ComplexFloat rotation { 1.0f, 0.0f };
    ComplexFloat step { 0.0f, 0.0f };
    bool restarts = false;
    bool inTonePair = false;
};

/** Two steady tones whose main lobes share the bins [begin, end): both inside one peak, too close
    for the window to give each a peak of its own, or two neighbouring tones whose lobes overlap
    (one of them may be hidden between two peaks). Each bin is the sum of two parts that turn by
    step[0] and step[1] from one analysis to the next, and each tone leaves turned by its own
    rotation. */
struct TonePair
{
    int begin = 0;
    int end = 0;
    int toneBins[2] = { 0, 0 }; ///< the bin each tone lies in, which keeps its rotation
    ComplexFloat step[2];
    ComplexFloat rotation[2];
};

/** One steady tone the bins' phases follow: a peak's partial, or one of the two tones of a pair
    inside a peak (pair is then the pair's number from 1, zero otherwise). A tone without a turn
    per analysis (zero step) is not used. */
struct Tone
{
    int bin = 0;
    ComplexFloat step { 0.0f, 0.0f };
    ComplexFloat rotation { 1.0f, 0.0f };
    int pair = 0;

    bool usable() const noexcept { return norm (step) > 0.25f; }
};

} // namespace velmora
