#include "engine/OnsetDetector.h"
#include "engine/Stft.h"

#include <algorithm>

namespace velmora
{

void OnsetDetector::configure (int numChannels, std::uint64_t blockSamples, std::uint64_t historyLength)
{
    channels = numChannels;
    shortLength = std::max<std::uint64_t> (1, blockSamples / 75);
    longLength = std::max<std::uint64_t> (1, blockSamples * 32 / 75);
    cumulative.assign ((std::size_t) channels * (historyLength + 1), 0.0);
    sampleEnergy.assign ((std::size_t) channels * historyLength, 0.0);
}

std::int64_t OnsetDetector::find (const Stft& stft, std::uint64_t newSamples) noexcept
{
    const auto config = stft.getConfig();
    const auto length = config.inputRingLength;

    if (length < (std::uint64_t) longLength + shortLength || config.channels > channels || cumulative.size() < (std::size_t) channels * (length + 1))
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

    for (int c = 0; c < config.channels; ++c)
    {
        const auto* x = ring.data() + (std::size_t) c * length;
        auto* energy = sampleEnergy.data() + (std::size_t) c * length;
        auto* sums = cumulative.data() + (std::size_t) c * (length + 1);
        sums[0] = 0.0;

        // The span wraps around the ring's end at most once: two runs without a division per sample.
        const auto firstRun = std::min (span, length - start);

        for (std::uint64_t t = 0; t < span; ++t)
        {
            const auto v = (double) x[t < firstRun ? start + t : t - firstRun];
            energy[t] = v * v;
            sums[t + 1] = sums[t] + energy[t];
        }
    }

    for (std::uint64_t k = 0; k < blocks; ++k)
    {
        const auto begin = longLength + k * stride;
        double shortMean = 0.0, longMean = 0.0;
        bool click = false;

        for (int c = 0; c < config.channels; ++c)
        {
            const auto* energy = sampleEnergy.data() + (std::size_t) c * length;
            const auto* sums = cumulative.data() + (std::size_t) c * (length + 1);
            const auto channelShort = (sums[begin + shortLength] - sums[begin]) / (double) shortLength;
            const auto channelLong = (sums[begin] - sums[begin - longLength]) / (double) longLength;
            const auto peak = *std::max_element (energy + begin, energy + begin + shortLength);
            shortMean += channelShort;
            longMean += channelLong;
            click = click || (channelShort > (double) floor && peak > (double) peakRise * channelLong);
        }

        if (click || (shortMean > (double) floor && shortMean > (double) rise * longMean))
            return (std::int64_t) (span - 1 - (begin + shortLength / 2));
    }

    return -1;
}

} // namespace velmora
