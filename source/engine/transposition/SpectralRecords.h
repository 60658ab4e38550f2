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
    rotation it gives them (or whether an onset starts it again). */
struct Anchor
{
    int bin = 0;
    float centre = 0.0f;
    float energy = 0.0f;
    float peakEnergy = 0.0f;
    int regionBegin = 0;
    int regionEnd = 0;
    ComplexFloat rotation { 1.0f, 0.0f };
    bool restarts = false;
};

} // namespace velmora
