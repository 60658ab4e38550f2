#pragma once

// Splitting a bin that holds two steady tones into the tones' parts. Internal to the engine.

#include "engine/transposition/SpectralRecords.h"

#include <complex>

namespace velmora::detail
{

using Complex = std::complex<double>;

inline Complex toComplex (const float* x) noexcept { return { (double) x[0], (double) x[1] }; }
inline ComplexFloat toFloat (Complex z) noexcept { return { (float) z.real(), (float) z.imag() }; }

/** 1 / z, without the library's slow path for infinities (a zero z gives values that are not
    numbers, which the callers' checks reject). */
inline Complex reciprocal (Complex z) noexcept { return std::conj (z) / std::norm (z); }

/** A bin's two parts in the latest analysis, one per tone, from its latest two values:
    latest = first + second and previous = first / step[0] + second / step[1]. */
struct PairSplit
{
    explicit PairSplit (const TonePair& pair) noexcept
    {
        fromLatest = reciprocal ({ pair.step[1].re, pair.step[1].im });
        scale = reciprocal (reciprocal ({ pair.step[0].re, pair.step[0].im }) - fromLatest);
    }

    void split (Complex latest, Complex previous, Complex& first, Complex& second) const noexcept
    {
        first = times (previous - times (latest, fromLatest), scale);
        second = latest - first;
    }

    /** A product without the library's check for values that are not numbers. */
    static Complex times (Complex a, Complex b) noexcept
    {
        return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
    }

    Complex fromLatest, scale;
};

} // namespace velmora::detail
