/*
 * Keeps running totals per channel, squares for RMS and the largest absolute sample for peak, so
 * levels can be asked for at any time without storing audio.
 */
#include "SignalStats.h"

#include <algorithm>
#include <cmath>

namespace velmora::render
{

SignalStats::SignalStats (int numChannels)
    : sumSquares ((size_t) numChannels, 0.0),
      peaks ((size_t) numChannels, 0.0f)
{
}

void SignalStats::add (const float* const* channels, int numChannels, int n) noexcept
{
    // Channels beyond those given to the constructor are ignored.
    for (int c = 0; c < numChannels && c < (int) peaks.size(); ++c)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = channels[c][i];
            sumSquares[(size_t) c] += (double) x * x;
            peaks[(size_t) c] = std::max (peaks[(size_t) c], std::abs (x));
        }
    }

    // Counts frames, not single values, so the RMS over all channels divides by frames times
    // channels: sums 6 and 2 over 4 frames give sqrt (8 / 8) = 1.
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

} // namespace velmora::render
