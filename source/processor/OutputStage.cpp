#include "OutputStage.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void OutputStage::prepare (int numChannels, double newSampleRate)
{
    sampleRate = newSampleRate;
    lastOutputSample.assign ((size_t) std::max (numChannels, 0), 0.0f);
    reset();
}

void OutputStage::reset() noexcept
{
    smoothedInputEnergy = 0.0f;
    smoothedOutputEnergy = 0.0f;
    currentGain = 1.0f;
    std::fill (lastOutputSample.begin(), lastOutputSample.end(), 0.0f);
}

float OutputStage::clampGain (float g) noexcept
{
    return g < minimumGain ? minimumGain : std::min (g, maximumGain);
}

float OutputStage::loudnessGain() const noexcept
{
    if (smoothedOutputEnergy > energyFloor && smoothedInputEnergy > energyFloor)
        return clampGain (std::sqrt (smoothedInputEnergy / smoothedOutputEnergy));

    return 1.0f;
}

float OutputStage::interSamplePeak (const float* const* y, int numChannels, int n, float g) const noexcept
{
    float peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* x = y[c];
        const auto previous = (size_t) c < lastOutputSample.size() ? lastOutputSample[(size_t) c] : 0.0f;

        for (int j = 0; j < n; ++j)
        {
            const auto p0 = j == 0 ? previous : g * x[j - 1];
            const auto p1 = g * x[j];
            const auto p2 = j + 1 < n ? g * x[j + 1] : p1;
            const auto p3 = j + 2 < n ? g * x[j + 2] : p2;

            peak = std::max (peak, std::abs (p1));

            if (j + 1 >= n)
                continue;

            // Catmull-Rom between p1 and p2 at t = 1/4, 1/2, 3/4, with t^2 and t^3 as exact constants.
            const auto a2 = 2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3;
            const auto a3 = 3.0f * p1 - p0 - 3.0f * p2 + p3;
            const auto at = [&] (float t, float t2, float t3)
            {
                return 0.5f * (a2 * t2 + ((p2 - p0) * t + 2.0f * p1) + a3 * t3);
            };

            peak = std::max (peak, std::abs (at (0.25f, 0.0625f, 0.015625f)));
            peak = std::max (peak, std::abs (at (0.5f, 0.25f, 0.125f)));
            peak = std::max (peak, std::abs (at (0.75f, 0.5625f, 0.421875f)));
        }
    }

    return peak;
}

void OutputStage::process (float inputEnergy, const float* const* y, float* const* destination,
                           int numChannels, int n) noexcept
{
    float outputEnergy = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < n; ++j)
            outputEnergy += y[c][j] * y[c][j];

    // One-pole smoothers with a one-second time constant, advanced once per block.
    const auto a = std::exp ((float) -n / (float) sampleRate);
    smoothedInputEnergy = a * smoothedInputEnergy + (1.0f - a) * inputEnergy;
    smoothedOutputEnergy = a * smoothedOutputEnergy + (1.0f - a) * outputEnergy;

    auto g = loudnessGain();
    const auto peak = interSamplePeak (y, numChannels, n, g);

    if (peak > ceiling)
        g = (ceiling / peak) * g;

    g = clampGain (g);

    // A falling target applies at once; a rising one is approached with a 0.25 s time constant.
    if (currentGain > g)
    {
        currentGain = g;
    }
    else
    {
        const auto b = std::exp ((float) -n / (float) (sampleRate * gainRiseSeconds));
        currentGain = b * currentGain + (1.0f - b) * g;
    }

    currentGain = clampGain (currentGain);

    for (int c = 0; c < numChannels; ++c)
    {
        for (int j = 0; j < n; ++j)
            destination[c][j] = y[c][j] * currentGain;

        if (n > 0 && (size_t) c < lastOutputSample.size())
            lastOutputSample[(size_t) c] = destination[c][n - 1];
    }
}

} // namespace velmora
