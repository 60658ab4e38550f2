#include "engine/Stft.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

namespace
{
    /** Calls body (i0, i1, pos0) for the stretches of i in [begin, end) over which position
        (offset + i) mod length runs straight, pos0 being the position of i0. */
    template <typename Body>
    void forEachRingStretch (std::uint64_t begin, std::uint64_t end, std::uint64_t offset, std::uint64_t length, Body&& body)
    {
        auto i = begin;

        while (i < end)
        {
            const auto pos = (offset + i) % length;
            const auto stretchEnd = std::min (end, i + (length - pos));
            body (i, stretchEnd, pos);
            i = stretchEnd;
        }
    }
}

namespace
{
    // The floor of an empty window-sum slot: the output divides by it, so it must never be zero.
    constexpr float emptyWindowSum = 1e-30f;

    // I0 by its power series, stopped at the first term that falls to 1e-4 or below (that term is
    // not added). The window samples and their normalising constant use the same truncation, so
    // the window's largest value is exactly what the truncated series gives at beta.
    double kaiserSeries (double z) noexcept
    {
        const auto zSquared = z * z;
        double sum = 0.0;
        double term = 1.0;
        double k = 0.0;

        do
        {
            k += 1.0;
            sum += term;
            term = term * zSquared / (4.0 * k * k);
        } while (term > 1e-4);

        return sum;
    }

    // Index of the largest value; starts from the middle, so among equal maxima the middle wins
    // if it holds one, otherwise the lowest index.
    std::uint64_t findOrigin (const std::vector<float>& window) noexcept
    {
        auto origin = (std::uint64_t) window.size() / 2;

        for (std::uint64_t i = 0; i < window.size(); ++i)
            if (window[i] > window[origin])
                origin = i;

        return origin;
    }
}

std::uint64_t Stft::chooseFftSize (std::uint64_t block) noexcept
{
    const std::uint64_t quarter = (((block + 1) / 2) + 1) / 2;

    std::uint64_t f = 1;

    while (f < quarter && f < 16)
        f *= 2;

    while (8 * f < quarter)
        f *= 2;

    auto m = (quarter + f - 1) / f;

    if (m == 7) // 7 is the only factor the transform does not offer
        m = 8;

    return 4 * f * m;
}

void Stft::configure (int numChannels, std::uint64_t newBlockSamples, std::uint64_t newIntervalSamples, SimdPath path)
{
    inputChannels = outputChannels = (std::uint64_t) numChannels;
    blockSamples = newBlockSamples;

    fftSize = chooseFftSize (blockSamples);
    fft.setSize (fftSize, path);
    bins = fftSize / 2;

    inputRingLength = blockSamples + newIntervalSamples + 1;

    inputRing.resize (inputRingLength * inputChannels);
    outputRing.resize (blockSamples * outputChannels);
    windowSumRing.resize (blockSamples);
    spectra.resize (2 * inputChannels * bins);
    timeBuffer.resize (fftSize);
    analysisWindow.resize (blockSamples);
    synthesisWindow.resize (blockSamples);
}

void Stft::setWindows (std::uint64_t newIntervalSamples)
{
    intervalSamples = newIntervalSamples;

    const auto n = blockSamples;
    const auto h = intervalSamples;

    // Kaiser-type window whose shape parameter follows the overlap ratio.
    const auto r = (double) n / (double) h;
    auto s = 8.0 / ((r + 3.0) * (r + 3.0)) + r + 0.25 * std::max (0.0, 3.0 - r);
    s = std::max (2.0, s);
    const auto beta = 3.14159265358979323846 * std::sqrt (s * s / 4.0 - 1.0);
    const auto reciprocalPeak = 1.0 / kaiserSeries (beta);

    for (std::uint64_t i = 0; i < n; ++i)
    {
        // Symmetric positions for odd n; for even n sample n / 2 sits at 0.
        const auto t = (double) (2 * i + n % 2) / (double) n - 1.0;
        synthesisWindow[i] = (float) (kaiserSeries (beta * std::sqrt (1.0 - t * t)) * reciprocalPeak);
    }

    // Power normalisation per residue class, so that the squares of samples h apart sum to 1 and
    // the overlap-add of analysis times synthesis window is flat.
    for (std::uint64_t q = 0; q < std::min (h, n); ++q)
    {
        double sum = 0.0;

        for (auto i = q; i < n; i += h)
            sum += (double) (synthesisWindow[i] * synthesisWindow[i]);

        const auto scale = 1.0 / std::sqrt (sum);

        for (auto i = q; i < n; i += h)
            synthesisWindow[i] = (float) ((double) synthesisWindow[i] * scale);
    }

    analysisWindow = synthesisWindow;

    analysisOrigin = findOrigin (analysisWindow);
    synthesisOrigin = findOrigin (synthesisWindow);
}

void Stft::setAnalysisDelay (std::uint64_t samples) noexcept
{
    analysisOrigin = synthesisOrigin + samples;
}

void Stft::reset (float pastWeight) noexcept
{
    inputWritePos = blockSamples; // the first frame starts at history index 0, on silence
    outputPos = 0;

    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (spectra.begin(), spectra.end(), 0.0f);
    std::fill (windowSumRing.begin(), windowSumRing.end(), 0.0f);

    // Slot i collects what the frame starting at slot 0 and the frames one, two, ... intervals
    // before it leave there in steady state.
    addWindowProduct();

    for (auto i = blockSamples - intervalSamples; i-- > 0;)
        windowSumRing[i] += windowSumRing[i + intervalSamples];

    // Those earlier frames never carried signal; weighted down, they keep the first outputs from
    // being divided by almost nothing without muting them under the full steady-state sum.
    for (auto& w : windowSumRing)
        w = pastWeight * w + emptyWindowSum;

    advance (intervalSamples);
}

void Stft::advance (std::uint64_t samples) noexcept
{
    for (std::uint64_t k = 0; k < samples; ++k)
    {
        const auto p = (outputPos + k) % blockSamples;

        for (std::uint64_t c = 0; c < outputChannels; ++c)
            outputRing[c * blockSamples + p] = 0.0f;

        windowSumRing[p] = emptyWindowSum;
    }

    outputPos = (outputPos + samples) % blockSamples;
}

void Stft::addWindowProduct() noexcept
{
    const auto d = (std::int64_t) synthesisOrigin - (std::int64_t) analysisOrigin;
    const auto block = (std::int64_t) blockSamples;
    const auto gain = (float) fftSize;
    const auto begin = std::max<std::int64_t> (0, d);
    const auto end = std::min (block, block + d);

    // Frame sample i lands in ring slot (i + outputPos) mod blockSamples: two straight stretches.
    forEachRingStretch ((std::uint64_t) begin, (std::uint64_t) end, outputPos, blockSamples,
                        [&] (std::uint64_t i0, std::uint64_t i1, std::uint64_t slot0) {
                            auto* sums = windowSumRing.data() + slot0;
                            const auto* analysis = analysisWindow.data() + (i0 - (std::uint64_t) d);
                            const auto* synthesis = synthesisWindow.data() + i0;

                            for (std::uint64_t k = 0; k < i1 - i0; ++k)
                                sums[k] += analysis[k] * synthesis[k] * gain;
                        });
}

void Stft::writeInput (int channel, const float* samples, std::uint64_t count) noexcept
{
    auto* ring = inputRing.data() + (std::size_t) channel * inputRingLength;
    const auto first = std::min (count, inputRingLength - inputWritePos);

    std::copy (samples, samples + first, ring + inputWritePos);
    std::copy (samples + first, samples + count, ring);
}

void Stft::advanceInput (std::uint64_t count) noexcept
{
    inputWritePos = (inputWritePos + count) % inputRingLength;
}

void Stft::analyseChannel (int channel, std::uint64_t offsetSamples) noexcept
{
    const auto* ring = inputRing.data() + (std::size_t) channel * inputRingLength;
    const auto start = (inputWritePos + 2 * inputRingLength - blockSamples - offsetSamples) % inputRingLength;
    const auto a = analysisOrigin;
    auto* time = timeBuffer.data();
    const auto* window = analysisWindow.data();

    // The window's largest sample goes to time 0; the part before it wraps to the end of the
    // buffer negated, as the half-bin transform sees a sample moved by fftSize with its sign flipped.
    // Frame sample j is ring sample (start + j) mod the ring length: straight stretches, each
    // split at the origin.
    forEachRingStretch (0, blockSamples, start, inputRingLength, [&] (std::uint64_t j0, std::uint64_t j1, std::uint64_t index0) {
        const auto* in = ring + index0;
        const auto split = std::clamp (a, j0, j1);

        for (auto j = j0; j < split; ++j)
            time[fftSize - a + j] = -(window[j] * in[j - j0]);

        for (auto j = split; j < j1; ++j)
            time[j - a] = window[j] * in[j - j0];
    });

    std::fill (time + (blockSamples - a), time + (fftSize - a), 0.0f);

    fft.forward (time, getSpectrum (channel));
}

void Stft::synthesiseChannel (int channel) noexcept
{
    if (channel == 0)
        addWindowProduct();

    auto* time = timeBuffer.data();
    fft.inverse (getSpectrum (channel), time);

    auto* out = outputRing.data() + (std::size_t) channel * blockSamples;
    const auto s = synthesisOrigin;
    const auto* window = synthesisWindow.data();

    // Synthesis sample j carries analysis sample j + analysisOrigin - synthesisOrigin: only the
    // samples for which that lies inside the block (the window product covers the same ones).
    const auto d = (std::int64_t) synthesisOrigin - (std::int64_t) analysisOrigin;
    const auto begin = (std::uint64_t) std::max<std::int64_t> (0, d);
    const auto end = (std::uint64_t) std::min ((std::int64_t) blockSamples, (std::int64_t) blockSamples + d);

    // Frame sample j (the wrapped part negated back) adds into ring slot (outputPos + j) mod
    // blockSamples: straight stretches, each split at the origin.
    forEachRingStretch (begin, end, outputPos, blockSamples, [&] (std::uint64_t j0, std::uint64_t j1, std::uint64_t slot0) {
        auto* sums = out + slot0;
        const auto split = std::clamp (s, j0, j1);

        for (auto j = j0; j < split; ++j)
            sums[j - j0] += window[j] * -time[fftSize - s + j];

        for (auto j = split; j < j1; ++j)
            sums[j - j0] += window[j] * time[j - s];
    });
}

void Stft::readOutput (float* const* outputs, int offset, std::uint64_t count) noexcept
{
    // At most two runs: up to the end of the ring, then from its start.
    const auto firstRun = std::min (count, blockSamples - outputPos);
    const std::uint64_t runStarts[] = { outputPos, 0 };
    const std::uint64_t runLengths[] = { firstRun, count - firstRun };

    std::uint64_t done = 0;

    for (int run = 0; run < 2; ++run)
    {
        const auto p = runStarts[run];
        const auto length = runLengths[run];
        auto* sums = windowSumRing.data() + p;

        for (std::uint64_t c = 0; c < outputChannels; ++c)
        {
            auto* acc = outputRing.data() + c * blockSamples + p;
            auto* out = outputs[c] + offset + done;

            for (std::uint64_t k = 0; k < length; ++k)
            {
                out[k] = acc[k] / sums[k];
                acc[k] = 0.0f;
            }
        }

        std::fill (sums, sums + length, emptyWindowSum);
        done += length;
    }

    outputPos = (outputPos + count) % blockSamples;
}

void Stft::peekOutput (float* const* outputs, std::uint64_t count) const noexcept
{
    for (std::uint64_t k = 0; k < count; ++k)
    {
        const auto p = (outputPos + k) % blockSamples;

        for (std::uint64_t c = 0; c < outputChannels; ++c)
            outputs[c][k] = outputRing[c * blockSamples + p] / windowSumRing[p];
    }
}

EngineConfig Stft::getConfig() const noexcept
{
    return { (int) inputChannels, blockSamples, intervalSamples, fftSize, bins,
             inputRingLength, analysisOrigin, synthesisOrigin };
}

} // namespace velmora
