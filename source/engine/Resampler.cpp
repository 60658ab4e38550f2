/*
 * Resamples multi-channel audio by a constant factor through a table of windowed-sinc kernels that
 * the constructor fills. configure has to come before process, since it picks the interpolation
 * loop and sizes the history. Each process call appends its input to the history, lets the loop
 * write output samples until the kernel would read past filled, then moves the tail still needed
 * to the front. At a factor of 1 the input is copied and the history is left alone.
 */
#include "engine/Resampler.h"
#include "engine/detail/Float4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora
{

namespace
{
    // Kaiser window shape: sidelobes near -70 dB, which with 32 taps keeps the interpolation error
    // about 70 dB under the signal across the audible band (-70.4 dB at worst, near 14.5 kHz).
    constexpr double kaiserBeta = 7.0;

    // Sums the power series of the modified Bessel function I0, getting each term from the last by
    // the factor (x / 2k) squared, until a term falls to 1e-12 of the sum.
    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 64 && term > 1e-12 * sum; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }

        return sum;
    }

    // The first tap of a kernel reads this many samples before the one the position falls on.
    constexpr int tapsBefore = Resampler::lookahead - 1;

    // The row of the kernel table is the top 8 bits of the fraction.
    static_assert (Resampler::phases == 256);

    int interpolateBaseline (const float* history, std::size_t channelStride, int channels, int filled,
                             std::uint64_t& position, std::uint64_t step,
                             const float* kernel, const float* kernelSlope, float* const* outputs) noexcept
    {
        using namespace detail;
        constexpr int taps = Resampler::taps;
        alignas (16) float coefficients[taps];
        int produced = 0;

        for (;;)
        {
            const auto index = (int) (position >> 32);

            // The last tap reads index + lookahead, which must already be in the history: with 32
            // taps, index 15 needs filled to be at least 32.
            if (index + Resampler::lookahead >= filled)
                break;

            // The kernel for this fraction, between two rows of the table.
            const auto fraction = (std::uint32_t) position;
            // A fraction of 0x80400000 gives row 128 and t = 0.25; the low 24 bits, which a float
            // holds exactly, measure the way to the next row.
            const auto row = (std::size_t) (fraction >> 24) * taps;
            const auto t = splat4 ((float) (fraction & 0xFFFFFFu) * (1.0f / 16777216.0f));

            for (int k = 0; k < taps; k += 4)
                store4 (coefficients + k, load4 (kernel + row + (std::size_t) k) + t * load4 (kernelSlope + row + (std::size_t) k));

            for (int c = 0; c < channels; ++c)
            {
                // reset and process both leave index at tapsBefore, and it only grows from there,
                // so this pointer never falls before the channel's history.
                const auto* x = history + (std::size_t) c * channelStride + (std::size_t) (index - tapsBefore);
                auto sum = splat4 (0.0f);

                for (int k = 0; k < taps; k += 4)
                    sum = sum + load4 (x + k) * load4 (coefficients + k);

                alignas (16) float lanes[4];
                store4 (lanes, sum);
                outputs[c][produced] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            }

            ++produced;
            position += step;
        }

        return produced;
    }

    detail::ResamplerInterpolate* interpolationFor (SimdPath path) noexcept
    {
#if VELMORA_AVX2_KERNELS
        // Resolving first turns best into a concrete path, and avx2 into baseline on a processor
        // that lacks it.
        if (resolveSimdPath (path) == SimdPath::avx2)
            return &detail::interpolateAvx2;
#else
        (void) path;
#endif
        return &interpolateBaseline;
    }
}

Resampler::Resampler() : interpolate (&interpolateBaseline)
{
    constexpr double pi = 3.14159265358979323846;
    // One row beyond the phases, at fraction 1, gives the last phase a neighbour to take its slope
    // from.
    const auto rows = (std::size_t) phases + 1;
    std::vector<double> row ((std::size_t) taps);
    kernel.resize (rows * taps);
    kernelSlope.resize (rows * taps);

    for (std::size_t p = 0; p < rows; ++p)
    {
        const auto fraction = (double) p / phases;
        double sum = 0.0;

        for (int k = 0; k < taps; ++k)
        {
            const auto d = (double) (k - tapsBefore) - fraction;
            const auto x = d / (double) lookahead;
            // The test keeps the square root's argument positive and makes the window zero at its
            // edge: at fraction 0 the last tap has d = 16 and x = 1.
            const auto window = std::abs (x) < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - x * x)) / besselI0 (kaiserBeta) : 0.0;
            const auto sinc = d == 0.0 ? 1.0 : std::sin (pi * d) / (pi * d);
            row[(std::size_t) k] = sinc * window;
            sum += row[(std::size_t) k];
        }

        // Every position passes a constant through unchanged.
        for (int k = 0; k < taps; ++k)
            kernel[p * taps + (std::size_t) k] = (float) (row[(std::size_t) k] / sum);
    }

    for (std::size_t p = 0; p < rows; ++p)
        for (int k = 0; k < taps; ++k)
            kernelSlope[p * taps + (std::size_t) k] = p + 1 < rows ? kernel[(p + 1) * taps + (std::size_t) k] - kernel[p * taps + (std::size_t) k] : 0.0f;
}

void Resampler::configure (int numChannels, int maxInputSamples, SimdPath path)
{
    interpolate = interpolationFor (path);
    channels = numChannels;
    // A call leaves at most taps - 1 samples behind, so the longest configured input fits after
    // them.
    capacity = taps + std::max (maxInputSamples, 0);
    history.assign ((std::size_t) channels * (std::size_t) capacity, 0.0f);
    reset();
}

void Resampler::setFactor (float newFactor) noexcept
{
    factor = std::clamp (newFactor, 0.5f, 2.0f);
    step = (std::uint64_t) std::llround ((double) factor * (double) one);
    copying = step == one;
    // Copying bypasses the history, so a new factor has to start from silence rather than from
    // stale samples.
    reset();
}

void Resampler::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    // These silent samples precede input sample 0, on which the first output is centred; it comes
    // out once lookahead + 1 input samples have arrived.
    filled = tapsBefore;
    position = (std::uint64_t) tapsBefore << 32;
}

int Resampler::maxOutputSamples (int inputSamples) const noexcept
{
    if (copying)
        return inputSamples;

    // 100 samples at factor 1.5 give 67 + 2 = 69.
    return (int) std::ceil ((double) inputSamples / (double) factor) + 2;
}

int Resampler::process (const float* const* inputs, int inputSamples, float* const* outputs) noexcept
{
    if (copying)
    {
        for (int c = 0; c < channels; ++c)
            std::copy (inputs[c], inputs[c] + inputSamples, outputs[c]);

        return inputSamples;
    }

    const auto n = std::min (inputSamples, capacity - filled);

    for (int c = 0; c < channels; ++c)
        std::copy (inputs[c], inputs[c] + n, history.data() + (std::size_t) c * (std::size_t) capacity + (std::size_t) filled);

    filled += n;

    const auto produced = interpolate (history.data(), (std::size_t) capacity, channels, filled, position, step,
                                       kernel.data(), kernelSlope.data(), outputs);

    // Keep only what later output samples can still read.
    const auto keepFrom = (int) (position >> 32) - tapsBefore;

    if (keepFrom > 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto* h = history.data() + (std::size_t) c * (std::size_t) capacity;
            // The two ranges can overlap, hence memmove.
            std::memmove (h, h + keepFrom, (std::size_t) (filled - keepFrom) * sizeof (float));
        }

        filled -= keepFrom;
        // Taking off whole samples keeps the fraction, so no error builds up across calls: index
        // 40 with filled 56 gives keepFrom 25, leaving index 15 and filled 31.
        position -= (std::uint64_t) keepFrom << 32;
    }

    return produced;
}

} // namespace velmora
