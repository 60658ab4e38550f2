#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace velmora::test
{

/** Reference spectrum of one windowed frame, in double precision by direct summation:
    X[k] = sum_j window[j] block[j] exp(-2 pi i (k + 0.5) (j - origin) / fftSize), k < fftSize / 2.
    The frame's time axis starts at the origin sample; samples before it sit at negative times. */
inline std::vector<std::complex<double>> referenceFrameSpectrum (const float* window, const float* block,
                                                                 std::uint64_t blockSamples, std::uint64_t origin,
                                                                 std::uint64_t fftSize)
{
    // exp(-2 pi i m / (2 fftSize)) for every m, so that (k + 0.5) (j - origin) / fftSize is an index.
    const auto period = (std::int64_t) (2 * fftSize);
    std::vector<std::complex<double>> phasors ((std::size_t) period);

    for (std::int64_t m = 0; m < period; ++m)
        phasors[(std::size_t) m] = std::polar (1.0, -2.0 * 3.14159265358979323846 * (double) m / (double) period);

    std::vector<std::complex<double>> spectrum (fftSize / 2);

    for (std::int64_t k = 0; k < (std::int64_t) fftSize / 2; ++k)
    {
        std::complex<double> sum;

        for (std::int64_t j = 0; j < (std::int64_t) blockSamples; ++j)
        {
            auto m = ((2 * k + 1) * (j - (std::int64_t) origin)) % period;

            if (m < 0)
                m += period;

            sum += (double) window[j] * (double) block[j] * phasors[(std::size_t) m];
        }

        spectrum[(std::size_t) k] = sum;
    }

    return spectrum;
}

/** Largest distance between an interleaved float spectrum and a reference spectrum. */
inline double maxSpectrumError (const float* spectrum, const std::vector<std::complex<double>>& reference)
{
    double worst = 0.0;

    for (std::size_t k = 0; k < reference.size(); ++k)
        worst = std::max (worst, std::abs (std::complex<double> (spectrum[2 * k], spectrum[2 * k + 1]) - reference[k]));

    return worst;
}

} // namespace velmora::test
