#include "SignalStats.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velmora::render
{

SignalStats::SignalStats (int numChannels)
    : sumSquares ((size_t) numChannels, 0.0), peaks ((size_t) numChannels, 0.0f)
{
}

void SignalStats::add (const float* const* channels, int numChannels, int n) noexcept
{
    for (int c = 0; c < numChannels && c < (int) peaks.size(); ++c)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = channels[c][i];
            sumSquares[(size_t) c] += (double) x * x;
            peaks[(size_t) c] = std::max (peaks[(size_t) c], std::abs (x));
        }
    }

    samples += n;
}

double SignalStats::rms (int channel) const noexcept
{
    return samples > 0 ? std::sqrt (sumSquares[(size_t) channel] / (double) samples) : 0.0;
}

float SignalStats::peak (int channel) const noexcept
{
    return peaks[(size_t) channel];
}

double SignalStats::rms() const noexcept
{
    double total = 0.0;

    for (auto s : sumSquares)
        total += s;

    return samples > 0 ? std::sqrt (total / ((double) samples * (double) sumSquares.size())) : 0.0;
}

float SignalStats::peak() const noexcept
{
    return peaks.empty() ? 0.0f : *std::max_element (peaks.begin(), peaks.end());
}

//==============================================================================
namespace
{
    using Complex = std::complex<double>;

    void fftInPlace (std::vector<Complex>& a)
    {
        const auto n = a.size();

        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; j & bit; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (a[i], a[j]);
        }

        for (size_t len = 2; len <= n; len <<= 1)
        {
            const auto angle = -2.0 * std::numbers::pi / (double) len;
            const Complex step { std::cos (angle), std::sin (angle) };

            for (size_t i = 0; i < n; i += len)
            {
                Complex w { 1.0, 0.0 };

                for (size_t k = 0; k < len / 2; ++k)
                {
                    const auto u = a[i + k];
                    const auto v = a[i + k + len / 2] * w;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                    w *= step;
                }
            }
        }
    }

    /** Magnitude of the windowed signal's transform at a frequency in cycles per sample. */
    double magnitudeAt (const std::vector<double>& windowed, double cyclesPerSample)
    {
        const auto angle = -2.0 * std::numbers::pi * cyclesPerSample;
        const Complex step { std::cos (angle), std::sin (angle) };
        Complex phasor { 1.0, 0.0 };
        Complex sum { 0.0, 0.0 };

        for (size_t i = 0; i < windowed.size(); ++i)
        {
            sum += windowed[i] * phasor;
            phasor *= step;

            if ((i & 1023) == 1023)
                phasor /= std::abs (phasor);
        }

        return std::abs (sum);
    }
}

double dominantFrequency (const std::vector<float>& signal, double sampleRate)
{
    // Measure the middle of the signal, away from onsets and fades, over at most 2^18 samples.
    constexpr size_t maxLength = size_t { 1 } << 18;
    const auto length = std::min (maxLength, signal.size() * 4 / 5);

    if (length < 64 || sampleRate <= 0.0)
        return 0.0;

    const auto start = (signal.size() - length) / 2;

    // Blackman-Harris: sidelobes far below any tone's own peak.
    std::vector<double> windowed (length);

    for (size_t i = 0; i < length; ++i)
    {
        const auto t = 2.0 * std::numbers::pi * (double) i / (double) (length - 1);
        const auto w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        windowed[i] = w * signal[start + i];
    }

    size_t fftLength = 1;

    while (fftLength < 2 * length)
        fftLength <<= 1;

    std::vector<Complex> spectrum (fftLength);

    for (size_t i = 0; i < length; ++i)
        spectrum[i] = windowed[i];

    fftInPlace (spectrum);

    const auto lowest = std::max<size_t> (1, (size_t) std::ceil (10.0 * (double) fftLength / sampleRate));
    size_t best = 0;
    double bestMagnitude = 0.0;

    for (size_t k = lowest; k < fftLength / 2; ++k)
    {
        if (const auto m = std::abs (spectrum[k]); m > bestMagnitude)
        {
            bestMagnitude = m;
            best = k;
        }
    }

    if (best == 0 || bestMagnitude <= 0.0)
        return 0.0;

    // Golden-section search for the maximum of the transform within one bin either side.
    const auto binWidth = 1.0 / (double) fftLength;
    auto lo = ((double) best - 1.0) * binWidth;
    auto hi = ((double) best + 1.0) * binWidth;
    const auto ratio = (std::sqrt (5.0) - 1.0) / 2.0;
    auto x1 = hi - ratio * (hi - lo);
    auto x2 = lo + ratio * (hi - lo);
    auto m1 = magnitudeAt (windowed, x1);
    auto m2 = magnitudeAt (windowed, x2);

    while (hi - lo > 1.0e-7 / sampleRate)
    {
        if (m1 < m2)
        {
            lo = x1; x1 = x2; m1 = m2;
            x2 = lo + ratio * (hi - lo);
            m2 = magnitudeAt (windowed, x2);
        }
        else
        {
            hi = x2; x2 = x1; m2 = m1;
            x1 = hi - ratio * (hi - lo);
            m1 = magnitudeAt (windowed, x1);
        }
    }

    return 0.5 * (lo + hi) * sampleRate;
}

} // namespace velmora::render
