#include "engine/OnsetDetector.h"
#include "engine/Stft.h"

#include <algorithm>

namespace velmora
{

void OnsetDetector::configure (std::uint64_t blockSamples, std::uint64_t historyLength)
{
    shortLength = std::max<std::uint64_t> (1, blockSamples / 75);
    longLength = std::max<std::uint64_t> (1, blockSamples * 32 / 75);
    cumulative.assign (historyLength + 1, 0.0);
    sampleEnergy.assign (historyLength, 0.0);
}

std::int64_t OnsetDetector::find (const Stft& stft, std::uint64_t newSamples) noexcept
{
    const auto config = stft.getConfig();
    const auto length = config.inputRingLength;

    if (length < (std::uint64_t) longLength + shortLength || cumulative.size() < length + 1)
        return -1;

    // Short blocks half overlapping, counted back from the newest sample, enough of them to cover
    // every new sample (the oldest may reach back into samples looked at before), as many as the
    // history holds: a rise that straddles two blocks still fills one of them.
    const auto stride = std::max<std::uint64_t> (1, shortLength / 2);
    const auto reach = std::min (newSamples, length - longLength - shortLength);
    const auto blocks = (reach + stride - 1) / stride;

    if (blocks == 0)
        return -1;

    // The span looked at, oldest sample first, ending with the newest one.
    const auto span = (blocks - 1) * stride + shortLength + longLength;
    const auto& ring = stft.getInputRing();
    const auto start = (stft.getInputWritePos() + length - span) % length;

    cumulative[0] = 0.0;

    for (std::uint64_t t = 0; t < span; ++t)
    {
        const auto index = (start + t) % length;
        double energy = 0.0;

        for (int c = 0; c < config.channels; ++c)
        {
            const auto x = (double) ring[(std::size_t) c * length + index];
            energy += x * x;
        }

        sampleEnergy[t] = energy;
        cumulative[t + 1] = cumulative[t] + energy;
    }

    for (std::uint64_t k = 0; k < blocks; ++k)
    {
        const auto begin = longLength + k * stride;
        const auto shortMean = (cumulative[begin + shortLength] - cumulative[begin]) / (double) shortLength;
        const auto longMean = (cumulative[begin] - cumulative[begin - longLength]) / (double) longLength;
        const auto peak = *std::max_element (sampleEnergy.begin() + (long) begin, sampleEnergy.begin() + (long) (begin + shortLength));

        if (shortMean > (double) floor && (shortMean > (double) rise * longMean || peak > (double) peakRise * longMean))
            return (std::int64_t) (span - 1 - (begin + shortLength / 2));
    }

    return -1;
}

} // namespace velmora
