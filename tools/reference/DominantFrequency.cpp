#include "DominantFrequency.h"

#include "ReferenceFft.h"
#include "ToneFrequency.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <tuple>

namespace velmora::reference
{

double dominantFrequency (const std::vector<float>& signal, double sampleRate)
{
    // The middle of the signal, away from onsets and fades, over at most 2^18 samples.
    constexpr std::size_t maxLength = std::size_t { 1 } << 18;
    const auto length = std::min (maxLength, signal.size() * 4 / 5);

    if (length < 64 || sampleRate <= 0.0)
        return 0.0;

    const auto start = (signal.size() - length) / 2;

    // Blackman-Harris: sidelobes far below any tone's own peak. Zero-padded to twice the length.
    std::size_t fftLength = 1;

    while (fftLength < 2 * length)
        fftLength <<= 1;

    std::vector<std::complex<double>> spectrum (fftLength);

    for (std::size_t i = 0; i < length; ++i)
    {
        const auto t = 2.0 * std::numbers::pi * (double) i / (double) (length - 1);
        const auto w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        spectrum[i] = w * signal[start + i];
    }

    referenceFft (spectrum);

    const auto lowest = std::max<std::size_t> (1, (std::size_t) std::ceil (10.0 * (double) fftLength / sampleRate));
    std::size_t best = 0;
    double bestMagnitude = 0.0;

    for (std::size_t k = lowest; k < fftLength / 2; ++k)
        if (const auto m = std::abs (spectrum[k]); m > bestMagnitude)
            std::tie (best, bestMagnitude) = std::tie (k, m);

    if (best == 0 || bestMagnitude <= 0.0)
        return 0.0;

    // Within a bin by the log-magnitude parabola through the peak and its neighbours; then to a
    // small fraction of a hertz by the phase slope of the tone estimator, with blocks long
    // enough (a tenth of a second, at least 16 periods) to keep neighbouring components out.
    const auto m0 = std::log (std::abs (spectrum[best - 1]) + 1e-300);
    const auto m1 = std::log (bestMagnitude);
    const auto m2 = std::log (std::abs (spectrum[best + 1]) + 1e-300);
    const auto denominator = m0 - 2.0 * m1 + m2;
    const auto offset = denominator < 0.0 ? std::clamp (0.5 * (m0 - m2) / denominator, -0.5, 0.5) : 0.0;
    const auto coarse = ((double) best + offset) * sampleRate / (double) fftLength;
    const auto blockSeconds = std::max (0.1, 16.0 / coarse);

    if (blockSeconds * sampleRate * 4.0 > (double) length)
        return coarse;

    return measureTone (signal, start, start + length, coarse, sampleRate, blockSeconds).frequency;
}

} // namespace velmora::reference
