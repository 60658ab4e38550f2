#pragma once

// A frequency estimator for steady tones that shares nothing with the engine's own spectra: the
// signal is demodulated at the expected frequency in Hann-weighted 50 ms blocks, and a straight
// line is fitted to the unwrapped phases of the blocks. Its slope is the distance to the
// expected frequency. Accurate to about a thousandth of a cent on a clean tone of a few seconds.

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace velmora::test
{

/** The frequency in Hz of the dominant component near expectedHz in x[begin, end). */
inline double measureToneFrequency (const std::vector<float>& x, std::size_t begin, std::size_t end,
                                    double expectedHz, double sampleRate)
{
    constexpr double pi = std::numbers::pi;
    const auto blockLength = (std::size_t) std::lround (0.05 * sampleRate);
    const auto w = 2.0 * pi * expectedHz / sampleRate;
    std::vector<double> times, phases;

    for (auto start = begin; start + blockLength <= end; start += blockLength)
    {
        std::complex<double> sum;

        for (std::size_t j = 0; j < blockLength; ++j)
        {
            const auto n = (double) (start + j);
            const auto weight = 0.5 - 0.5 * std::cos (2.0 * pi * ((double) j + 0.5) / (double) blockLength);
            sum += weight * (double) x[start + j] * std::polar (1.0, -w * n);
        }

        auto phase = std::arg (sum);
        if (! phases.empty())
            phase = phases.back() + std::remainder (phase - phases.back(), 2.0 * pi);

        times.push_back ((double) start + 0.5 * (double) blockLength);
        phases.push_back (phase);
    }

    const auto count = (double) times.size();
    double meanTime = 0.0, meanPhase = 0.0;

    for (std::size_t k = 0; k < times.size(); ++k)
    {
        meanTime += times[k] / count;
        meanPhase += phases[k] / count;
    }

    double covariance = 0.0, variance = 0.0;

    for (std::size_t k = 0; k < times.size(); ++k)
    {
        covariance += (times[k] - meanTime) * (phases[k] - meanPhase);
        variance += (times[k] - meanTime) * (times[k] - meanTime);
    }

    return expectedHz + (covariance / variance) / (2.0 * pi) * sampleRate;
}

} // namespace velmora::test
