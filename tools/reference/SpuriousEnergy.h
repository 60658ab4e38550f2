#pragma once

// How much of a steady sine's output is not the sine: a Welch estimate of the power spectrum with
// a 16384-point first Slepian (DPSS) taper, time-bandwidth 3, whose main lobe spans 3 bins either
// side: everything further than 3 bins from the tone counts as spurious. On a clean float sine the
// measure reads about -67 to -71 dB, its floor.

#include "ReferenceFft.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace velmora::reference
{

/** Solves a tridiagonal system in place by Gaussian elimination with partial pivoting; sub, diag
    and super are overwritten, right holds the solution on return. */
inline void solveTridiagonal (std::vector<double> sub, std::vector<double> diag, std::vector<double> super,
                              std::vector<double>& right)
{
    const auto n = diag.size();

    for (std::size_t i = 0; i + 1 < n; ++i)
    {
        if (std::abs (diag[i]) >= std::abs (sub[i]))
        {
            const auto factor = diag[i] != 0.0 ? sub[i] / diag[i] : 0.0;
            diag[i + 1] -= factor * super[i];
            right[i + 1] -= factor * right[i];
            sub[i] = 0.0; // from here on: the second super-diagonal
        }
        else
        {
            const auto factor = diag[i] / sub[i];
            diag[i] = sub[i];
            const auto below = diag[i + 1];
            diag[i + 1] = super[i] - factor * below;

            if (i + 2 < n)
            {
                sub[i] = super[i + 1];
                super[i + 1] = -factor * sub[i];
            }

            super[i] = below;
            std::swap (right[i], right[i + 1]);
            right[i + 1] -= factor * right[i];
        }
    }

    right[n - 1] /= diag[n - 1];

    if (n > 1)
        right[n - 2] = (right[n - 2] - super[n - 2] * right[n - 1]) / diag[n - 2];

    for (auto i = n - 2; i-- > 0;)
        right[i] = (right[i] - super[i] * right[i + 1] - sub[i] * right[i + 2]) / diag[i];
}

/** The first discrete prolate spheroidal sequence of length n and time-bandwidth product nw: the
    eigenvector of the largest eigenvalue of its symmetric tridiagonal matrix, found by Rayleigh
    quotient iteration from a Kaiser window, which is close to it. Largest value 1. */
inline std::vector<double> slepianWindow (std::size_t n, double nw)
{
    constexpr double pi = std::numbers::pi;
    const auto w = nw / (double) n;
    std::vector<double> diag (n), off (n > 0 ? n - 1 : 0), x (n);

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto c = ((double) n - 1.0 - 2.0 * (double) i) / 2.0;
        diag[i] = c * c * std::cos (2.0 * pi * w);
        const auto t = (2.0 * ((double) i + 0.5) / (double) n) - 1.0;
        x[i] = std::cyl_bessel_i (0.0, pi * nw * std::sqrt (1.0 - t * t));
    }

    for (std::size_t i = 0; i + 1 < n; ++i)
        off[i] = (double) (i + 1) * (double) (n - i - 1) / 2.0;

    const auto normalise = [] (std::vector<double>& v) {
        double sum = 0.0;
        for (auto a : v)
            sum += a * a;
        for (auto& a : v)
            a /= std::sqrt (sum);
    };

    normalise (x);

    for (int iteration = 0; iteration < 6; ++iteration)
    {
        // The Rayleigh quotient of the current vector: the shift of the next step.
        double quotient = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            quotient += x[i] * (diag[i] * x[i] + (i > 0 ? off[i - 1] * x[i - 1] : 0.0) + (i + 1 < n ? off[i] * x[i + 1] : 0.0));

        std::vector<double> shifted (diag);
        for (auto& d : shifted)
            d -= quotient * (1.0 + 1e-12);

        solveTridiagonal (off, shifted, off, x);
        normalise (x);
    }

    double peak = 0.0;
    for (auto a : x)
        peak = std::abs (a) > std::abs (peak) ? a : peak;
    for (auto& a : x)
        a /= peak;

    return x;
}

/** The energy of x[begin, end) further than 3 bins from toneHz, relative to the energy within 3
    bins of it, in dB (a 16384-point Welch estimate with a Slepian taper, half-overlapping). */
inline double spuriousEnergyDb (const std::vector<float>& x, std::size_t begin, std::size_t end, double toneHz, double sampleRate)
{
    constexpr std::size_t size = 16384;
    static const auto taper = slepianWindow (size, 3.0);
    std::vector<double> power (size / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame (size);

    for (auto start = begin; start + size <= end; start += size / 2)
    {
        for (std::size_t j = 0; j < size; ++j)
            frame[j] = taper[j] * (double) x[start + j];

        referenceFft (frame);

        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm (frame[k]);
    }

    const auto toneBin = toneHz / sampleRate * (double) size;
    double near = 0.0, far = 0.0;

    for (std::size_t k = 0; k < power.size(); ++k)
        (std::abs ((double) k - toneBin) <= 3.0 ? near : far) += power[k];

    return 10.0 * std::log10 (far / near);
}

} // namespace velmora::reference
