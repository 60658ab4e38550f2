#pragma once

// What the transposition tests share: interval flags, steady test signals analysed with the
// engine's own window on the half-bin grid by a direct DFT in double, and writing spectra into
// the transposition.

#include "engine/Stft.h"
#include "engine/transposition/SpectralTransposition.h"

#include "../EngineProbe.h"
#include "../HalfBinDft.h"

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <vector>

namespace velmora::test
{
using Signal = std::function<double (double)>;

constexpr double pi = std::numbers::pi;

/** An interval whose previous input was analysed previousAdvance samples before this one's. */
inline IntervalParameters stretchInterval (float previousAdvance, bool newSpectrum = true)
{
    IntervalParameters p;
    p.newSpectrum = newSpectrum;
    p.previousAdvance = previousAdvance;
    return p;
}

inline void runInterval (SpectralTransposition& t, const IntervalParameters& p)
{
    for (std::uint64_t s = 0, n = t.spectrumStepCount (p); s < n; ++s)
        t.processSpectrumStep (s, p);
}

/** The engine's framing at 48 kHz (block 2400, interval 600, transform 2560), and the spectra of
    blocks of a signal framed and transformed like the engine's, by a direct DFT in double. */
class Analyser
{
public:
    Analyser()
    {
        stft.configure (1, 2400, 600);
        stft.setWindows (600);
    }

    const std::vector<float>& window() const { return stft.getAnalysisWindow(); }
    int bins() const { return (int) stft.getBins(); }
    std::uint64_t fftSize() const { return stft.getConfig().fftSize; }
    std::uint64_t origin() const { return stft.getConfig().analysisOrigin; }

    /** Interleaved spectrum of the block whose first sample is at time start. */
    std::vector<float> spectrum (const Signal& signal, double start) const
    {
        const auto config = stft.getConfig();
        std::vector<float> block (config.blockSamples);

        for (std::size_t j = 0; j < block.size(); ++j)
            block[j] = (float) signal (start + (double) j);

        const auto reference = referenceFrameSpectrum (stft.getAnalysisWindow().data(), block.data(), config.blockSamples,
                                                       config.analysisOrigin, config.fftSize);
        std::vector<float> result (2 * reference.size());

        for (std::size_t k = 0; k < reference.size(); ++k)
        {
            result[2 * k] = (float) reference[k].real();
            result[2 * k + 1] = (float) reference[k].imag();
        }

        return result;
    }

    /** A sine at the given position on the half-bin grid ((bin + 0.5) / fftSize cycles per sample). */
    Signal tone (double bin, double amplitude, double phase = 0.0) const
    {
        const auto w = 2.0 * pi * (bin + 0.5) / (double) fftSize();
        return [=] (double t) { return amplitude * std::sin (w * t + phase); };
    }

private:
    Stft stft;
};

inline Signal sum (std::vector<Signal> parts)
{
    return [parts] (double t) {
        double x = 0.0;
        for (const auto& p : parts)
            x += p (t);
        return x;
    };
}

inline void setSpectrum (float* destination, const std::vector<float>& spectrum)
{
    std::copy (spectrum.begin(), spectrum.end(), destination);
}

inline std::complex<double> valueAt (const float* spectrum, int bin)
{
    return { spectrum[2 * bin], spectrum[2 * bin + 1] };
}

} // namespace velmora::test
