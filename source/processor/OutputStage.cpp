#include "OutputStage.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora
{

namespace
{
    // Samples of context either side of the interval for the oversampled peaks.
    constexpr int context = OutputStage::lookahead;
    constexpr int taps = 2 * context;

    /** Windowed-sinc kernels for the points a quarter, a half and three quarters of a sample after
        a sample, reading the samples from context - 1 before it to context after it. */
    struct PeakKernels
    {
        std::array<std::array<float, taps>, 3> h {};
        float reach = 0.0f; // the largest sum of magnitudes of a kernel, the sample's included

        PeakKernels()
        {
            constexpr double pi = 3.14159265358979323846;
            const auto i0 = [] (double x) {
                double sum = 1.0, term = 1.0;
                for (int k = 1; k < 40; ++k)
                {
                    term *= (x / (2.0 * k)) * (x / (2.0 * k));
                    sum += term;
                }
                return sum;
            };

            for (int p = 0; p < 3; ++p)
            {
                const auto fraction = 0.25 * (p + 1);
                double sum = 0.0, magnitude = 0.0;
                std::array<double, taps> v {};

                for (int k = 0; k < taps; ++k)
                {
                    const auto d = (double) (k - (context - 1)) - fraction;
                    const auto x = d / context;
                    const auto window = std::abs (x) < 1.0 ? i0 (8.0 * std::sqrt (1.0 - x * x)) / i0 (8.0) : 0.0;
                    v[(size_t) k] = std::sin (pi * d) / (pi * d) * window;
                    sum += v[(size_t) k];
                }

                for (int k = 0; k < taps; ++k)
                {
                    h[(size_t) p][(size_t) k] = (float) (v[(size_t) k] / sum);
                    magnitude += std::abs (v[(size_t) k] / sum);
                }

                reach = std::max (reach, (float) magnitude);
            }
        }
    };

    const PeakKernels& peakKernels()
    {
        static const PeakKernels kernels;
        return kernels;
    }
}

void OutputStage::prepare (int numChannels, double newSampleRate, int newIntervalSamples)
{
    channels = std::max (numChannels, 0);
    sampleRate = newSampleRate;
    intervalSamples = std::max (newIntervalSamples, 1);

    const auto stride = (std::size_t) (intervalSamples + 2 * context);
    frames.assign ((std::size_t) channels * stride, 0.0f);
    intervalPointers.resize ((std::size_t) channels);

    for (int c = 0; c < channels; ++c)
        intervalPointers[(std::size_t) c] = frames.data() + (std::size_t) c * stride + context;

    gains.assign ((std::size_t) intervalSamples, 1.0f);
    limits.assign ((std::size_t) intervalSamples, maximumGain);
    peakKernels();
    reset();
}

void OutputStage::reset() noexcept
{
    smoothedInputEnergy = 0.0f;
    smoothedOutputEnergy = 0.0f;
    intervalInputEnergy = 0.0f;
    currentGain = 1.0f;
    std::fill (frames.begin(), frames.end(), 0.0f);
    std::fill (gains.begin(), gains.end(), 1.0f);
    position = 0;
}

void OutputStage::addInput (const float* const* input, int numChannels, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        for (int c = 0; c < numChannels; ++c)
            intervalInputEnergy += input[c][j] * input[c][j];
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

float OutputStage::peakAround (int k) const noexcept
{
    const auto& kernels = peakKernels();
    float peak = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        const auto* x = intervalPointers[(std::size_t) c] + k;
        peak = std::max (peak, std::abs (x[0]));

        for (const auto& h : kernels.h)
        {
            float v = 0.0f;
            for (int t = 0; t < taps; ++t)
                v += h[(size_t) t] * x[t - (context - 1)];
            peak = std::max (peak, std::abs (v));
        }
    }

    return peak;
}

float OutputStage::updateEnergies() noexcept
{
    const auto n = intervalSamples;
    float outputEnergy = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        const auto* x = intervalPointers[(std::size_t) c];

        for (int k = 0; k < n; ++k)
            outputEnergy += x[k] * x[k];
    }

    // One-pole smoothers with a one-second time constant, advanced once per interval: the input
    // of the interval just completed, the output of the one about to be written.
    const auto a = std::exp ((float) -n / (float) sampleRate);
    smoothedInputEnergy = a * smoothedInputEnergy + (1.0f - a) * intervalInputEnergy;
    smoothedOutputEnergy = a * smoothedOutputEnergy + (1.0f - a) * outputEnergy;
    intervalInputEnergy = 0.0f;
    return loudnessGain();
}

void OutputStage::planLimits (float fall) noexcept
{
    const auto n = intervalSamples;
    const auto& kernels = peakKernels();

    // Aimed a little under the ceiling: the interpolation of the estimate and a gain that moves
    // within its reach leave a few hundredths of a decibel unaccounted for.
    const auto aim = ceiling * 0.997f;
    const auto safe = aim / (maximumGain * kernels.reach);
    constexpr int stretch = 16;

    for (int begin = 0; begin < n; begin += stretch)
    {
        const auto end = std::min (n, begin + stretch);
        float loudest = 0.0f;

        for (int c = 0; c < channels; ++c)
        {
            const auto* x = intervalPointers[(std::size_t) c];
            for (int k = begin - (context - 1); k < end + context; ++k)
                loudest = std::max (loudest, std::abs (x[k]));
        }

        for (int k = begin; k < end; ++k)
            limits[(std::size_t) k] = loudest < safe ? maximumGain : std::min (maximumGain, aim / std::max (peakAround (k), 1e-30f));
    }

    for (int k = n - 1; k-- > 0;)
        limits[(std::size_t) k] = std::min (limits[(std::size_t) k], limits[(std::size_t) k + 1] + fall);
}

void OutputStage::planInterval() noexcept
{
    const auto n = intervalSamples;
    const auto target = updateEnergies();
    const auto fall = (float) (1.0 / (gainFallSeconds * sampleRate));
    planLimits (fall);

    // Towards the loudness target: up with a 0.25 s time constant, down at the fall rate; never
    // above the limits.
    const auto rise = std::exp ((float) (-1.0 / (gainRiseSeconds * sampleRate)));
    auto g = currentGain;

    for (int k = 0; k < n; ++k)
    {
        g = g > target ? std::max (target, g - fall) : rise * g + (1.0f - rise) * target;
        g = clampGain (std::min (g, limits[(std::size_t) k]));
        gains[(std::size_t) k] = g;
    }

    currentGain = g;
    position = 0;

    // The last samples become the context before the next interval.
    for (int c = 0; c < channels; ++c)
    {
        auto* x = intervalPointers[(std::size_t) c];
        std::copy (x + n - context, x + n, x - context);
    }
}

void OutputStage::apply (const float* const* source, float* const* destination, int numChannels, int n) noexcept
{
    const auto count = std::clamp (n, 0, intervalSamples - position);
    const auto* g = gains.data() + position;

    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < count; ++k)
            destination[c][k] = source[c][k] * g[k];

    position += count;
}

} // namespace velmora
