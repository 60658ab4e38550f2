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
inline ComplexFloat operator* (ComplexFloat a, float s) noexcept        { return { a.re * s, a.im * s }; }
inline ComplexFloat operator* (ComplexFloat a, ComplexFloat b) noexcept
{
    return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re };
}
inline ComplexFloat conj (ComplexFloat a) noexcept   { return { a.re, -a.im }; }
inline float norm (ComplexFloat a) noexcept          { return a.re * a.re + a.im * a.im; }

/** Transposition state of one channel and bin, carried between intervals. */
struct BinState
{
    ComplexFloat input;          ///< this interval's analysed spectrum value
    ComplexFloat previousInput;  ///< the value one interval earlier
    ComplexFloat output;         ///< the spectrum value to synthesise (last interval's until replaced)
    float inputEnergy = 0.0f;    ///< squared magnitude of input
};

/** What one output bin of one channel should become in this interval. */
struct BinPrediction
{
    float energy = 0.0f;         ///< the energy the output bin should have
    ComplexFloat input;          ///< the input spectrum interpolated at the bin's source position
};

/** Where an output bin takes its content from, shared by all channels. */
struct FrequencyMapEntry
{
    float sourceBin = 0.0f;      ///< fractional input-bin position
    float gradient = 0.0f;       ///< local slope of sourceBin against the output bin
};

/** A spectral peak: the input position of its centre and where it lands in the output. */
struct Peak
{
    float inputPosition = 0.0f;
    float outputPosition = 0.0f;
};

} // namespace velmora
