#pragma once

// Splitting a bin that holds two steady tones into the tones' parts. Internal to the engine.

#include "engine/transposition/SpectralRecords.h"

#include <complex>

namespace velmora::detail
{

using Complex = std::complex<double>;

inline Complex toComplex (const float* x) noexcept { return { (double) x[0], (double) x[1] }; }
inline ComplexFloat toFloat (Complex z) noexcept { return { (float) z.real(), (float) z.imag() }; }

/** A bin's two parts in the latest analysis, one per tone, from its latest two values:
    latest = first + second and previous = first / step[0] + second / step[1]. */
struct PairSplit
{
    explicit PairSplit (const TonePair& pair) noexcept
    {
        const auto z0 = Complex (pair.step[0].re, pair.step[0].im);
        const auto z1 = Complex (pair.step[1].re, pair.step[1].im);
        fromLatest = 1.0 / z1;
        scale = 1.0 / (1.0 / z0 - 1.0 / z1);
    }

    void split (Complex latest, Complex previous, Complex& first, Complex& second) const noexcept
    {
        first = (previous - latest * fromLatest) * scale;
        second = latest - first;
    }

    Complex fromLatest, scale;
};

} // namespace velmora::detail
