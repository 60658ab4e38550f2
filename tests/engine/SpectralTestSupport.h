#pragma once

// What the transposition tests share: interval flags, a reference analysis on the half-bin grid,
// a music-like test signal, and writing spectra into the bin states.

#include "engine/SpectralTransposition.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace velmora::test
{
using Complex = std::complex<double>;
using Signal = std::function<double (double)>;

constexpr float retuneFactor = 1.0090779f;
constexpr double pi = std::numbers::pi;

inline IntervalParameters intervalWith (float timeFactor, bool newSpectrum = true, bool mapFrequencies = true)
{
    IntervalParameters p;
    p.newSpectrum = newSpectrum;
    p.mapFrequencies = mapFrequencies;
    p.timeFactor = timeFactor;
    p.transposeFactor = mapFrequencies ? retuneFactor : 1.0f;
    p.tonalityLimit = 1.0f;
    return p;
}

inline void runInterval (SpectralTransposition& t, const IntervalParameters& p)
{
    for (std::uint64_t s = 0, n = t.spectrumStepCount (p); s < n; ++s)
        t.processSpectrumStep (s, p);
}

inline Complex toDouble (ComplexFloat z) { return { z.re, z.im }; }

/** Hann-windowed frames of a test signal, framed like the engine (window centre rotated to time 0,
    the wrapped part negated) and transformed on the half-bin grid by a direct DFT in double. */
class Analyser
{
public:
    Analyser (int fftSize, int blockSamples) : n (fftSize), block (blockSamples), twiddles ((size_t) (2 * n)), window ((size_t) block)
    {
        for (int j = 0; j < 2 * n; ++j)
            twiddles[(size_t) j] = std::polar (1.0, -pi * j / n);

        for (int j = 0; j < block; ++j)
            window[(size_t) j] = 0.5 - 0.5 * std::cos (2.0 * pi * (j + 0.5) / block);
    }

    /** The spectrum of the block whose first sample is at time start. */
    std::vector<ComplexFloat> spectrum (const Signal& signal, double start) const
    {
        std::vector<double> frame ((size_t) n, 0.0);
        const int origin = block / 2;

        for (int j = 0; j < block; ++j)
        {
            const auto v = window[(size_t) j] * signal (start + j);
            if (j < origin)
                frame[(size_t) (n - origin + j)] = -v;
            else
                frame[(size_t) (j - origin)] = v;
        }

        std::vector<ComplexFloat> result ((size_t) (n / 2));

        for (int k = 0; k < n / 2; ++k)
        {
            Complex sum;
            for (int m = 0, index = 0; m < n; ++m)
            {
                sum += frame[(size_t) m] * twiddles[(size_t) index];
                index += 2 * k + 1;
                index -= index >= 2 * n ? 2 * n : 0;
            }

            result[(size_t) k] = { (float) sum.real(), (float) sum.imag() };
        }

        return result;
    }

private:
    int n, block;
    std::vector<Complex> twiddles;
    std::vector<double> window;
};

/** A few partials at different levels and a quiet noise floor: a spectrum with both peaks and
    valleys, different for each channel so that the loudest channel changes from bin to bin. */
inline Signal musicLike (int channel, int fftSize)
{
    auto noise = std::make_shared<std::vector<double>> (1 << 16);
    std::mt19937 gen (1234u + (unsigned) channel);
    std::normal_distribution<double> normal (0.0, 1e-3);
    for (auto& x : *noise)
        x = normal (gen);

    const double gain = channel == 0 ? 1.0 : 0.6;
    return [=] (double t)
    {
        const auto bin = [&] (double b) { return 2.0 * pi * (b + 0.5) / fftSize; };
        const auto i = (size_t) std::lround (t) & 0xffff;
        return gain * std::sin (bin (37.3) * t + 0.2 * channel)
             + 0.5 * std::sin (bin (74.6) * t + 1.0)
             + (0.3 / gain) * std::sin (bin (112.0) * t + 2.0 * channel)
             + 0.2 * std::sin (bin (401.7) * t)
             + (*noise)[i];
    };
}

inline void setInputs (SpectralTransposition& t, int bins, const std::vector<std::vector<ComplexFloat>>& spectra, bool previous = false)
{
    for (size_t c = 0; c < spectra.size(); ++c)
        for (int b = 0; b < bins; ++b)
        {
            auto& state = t.getBinStates()[c * (size_t) bins + (size_t) b];
            (previous ? state.previousInput : state.input) = spectra[c][(size_t) b];
        }
}

/** Intervals of every kind in a row: after a reset, steady, without a new spectrum, with a slow
    and a fast input, at the edge of the random draws, and with the upper partials left in place. */
inline std::vector<IntervalParameters> mixedIntervals()
{
    auto stalled = intervalWith (1.0f, false, true);
    auto slow = intervalWith (3.0f);
    slow.reanalysePrevious = true;
    auto fast = intervalWith (0.3f);
    fast.reanalysePrevious = true;
    auto highPartsUnmoved = intervalWith (1.0f);
    highPartsUnmoved.tonalityLimit = 0.05f;
    return { intervalWith (600.0f), intervalWith (1.0f), stalled, slow, fast, intervalWith (2.0f), highPartsUnmoved };
}

} // namespace velmora::test
