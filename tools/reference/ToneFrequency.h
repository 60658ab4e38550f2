#pragma once

// A frequency estimator for steady tones that shares nothing with the engine's own spectra: the
// signal is demodulated at the expected frequency in Hann-weighted blocks (50 ms unless said
// otherwise), and a straight line is fitted to the unwrapped phases of the blocks. Its slope is
// the distance to the expected frequency. Accurate to about a thousandth of a cent on a clean
// tone of a few seconds.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace velmora::reference
{

/** A steady component's frequency in Hz and its amplitude (the median over the blocks). */
struct ToneMeasurement
{
    double frequency = 0.0;
    double amplitude = 0.0;
};

/** The dominant component near expectedHz in x[begin, end), demodulated in Hann-weighted blocks of
    blockSeconds. Longer blocks keep neighbouring partials out: a block of b seconds rejects
    components more than 2 / b Hz away. */
inline ToneMeasurement measureTone (const std::vector<float>& x, std::size_t begin, std::size_t end,
                                    double expectedHz, double sampleRate, double blockSeconds = 0.05)
{
    constexpr double pi = std::numbers::pi;
    const auto blockLength = (std::size_t) std::lround (blockSeconds * sampleRate);
    const auto w = 2.0 * pi * expectedHz / sampleRate;
    std::vector<double> times, phases, amplitudes;
    double weightSum = 0.0;

    for (std::size_t j = 0; j < blockLength; ++j)
        weightSum += 0.5 - 0.5 * std::cos (2.0 * pi * ((double) j + 0.5) / (double) blockLength);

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
        amplitudes.push_back (2.0 * std::abs (sum) / weightSum);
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

    std::nth_element (amplitudes.begin(), amplitudes.begin() + (long) amplitudes.size() / 2, amplitudes.end());
    return { expectedHz + (covariance / variance) / (2.0 * pi) * sampleRate, amplitudes[amplitudes.size() / 2] };
}

/** The frequency in Hz of the dominant component near expectedHz in x[begin, end). */
inline double measureToneFrequency (const std::vector<float>& x, std::size_t begin, std::size_t end,
                                    double expectedHz, double sampleRate)
{
    return measureTone (x, begin, end, expectedHz, sampleRate).frequency;
}

} // namespace velmora::reference
