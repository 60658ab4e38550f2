#include "engine/OnsetDetector.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velmora
{

void OnsetDetector::configure (int numChannels, std::uint64_t blockSamples, std::uint64_t newHistoryLength)
{
    channels = numChannels;
    shortLength = std::max<std::uint64_t> (1, blockSamples / 75);
    longLength = std::max<std::uint64_t> (1, blockSamples * 32 / 75);
    historyLength = newHistoryLength;

    // A block of up to restartSpacing samples always lies within one span of one of the two sums;
    // the memory holds the boundary after the newest sample too.
    restartSpacing = std::bit_ceil (longLength);
    memoryLength = std::bit_ceil (historyLength + 1);

    const auto slots = (std::size_t) channels * memoryLength;
    sums.assign (2 * slots, 0.0);
    peaksSinceRunStart.assign (slots, 0.0f);
    peaksToRunEnd.assign (slots, 0.0f);
    openSums.assign (2 * (std::size_t) channels, 0.0);
    openPeaks.assign ((std::size_t) channels, 0.0f);
    reset();
}

void OnsetDetector::reset() noexcept
{
    // Zero sums before position 0 are what silence there gives, whichever restart a block uses.
    std::fill (sums.begin(), sums.end(), 0.0);
    std::fill (peaksSinceRunStart.begin(), peaksSinceRunStart.end(), 0.0f);
    std::fill (peaksToRunEnd.begin(), peaksToRunEnd.end(), 0.0f);
    std::fill (openSums.begin(), openSums.end(), 0.0);
    std::fill (openPeaks.begin(), openPeaks.end(), 0.0f);
    position = 0;
    runPhase = 0;
}

void OnsetDetector::write (int channel, const float* samples, std::uint64_t count) noexcept
{
    const auto mask = memoryLength - 1;
    const auto slots = (std::size_t) channels * memoryLength;
    auto* fromEven = sums.data() + (std::size_t) channel * memoryLength;
    auto* fromOdd = fromEven + slots;
    auto* sinceStart = peaksSinceRunStart.data() + (std::size_t) channel * memoryLength;
    auto* toEnd = peaksToRunEnd.data() + (std::size_t) channel * memoryLength;

    // In locals: kept in members, they would be reloaded after every store into the memory.
    auto sumEven = openSums[2 * (std::size_t) channel];
    auto sumOdd = openSums[2 * (std::size_t) channel + 1];
    auto peak = openPeaks[(std::size_t) channel];

    // Each sum starts again from zero at its own restarts; the boundary before sample p holds
    // what both have gathered by then. Storing a boundary twice (at the end of one call and the
    // start of the next) stores the same values.
    const auto storeBoundary = [&] (std::uint64_t p) {
        if ((p & (restartSpacing - 1)) == 0)
            ((p & restartSpacing) == 0 ? sumEven : sumOdd) = 0.0;

        fromEven[p & mask] = sumEven;
        fromOdd[p & mask] = sumOdd;
    };

    auto phase = runPhase;

    for (std::uint64_t j = 0; j < count; ++j)
    {
        const auto p = position + j;
        storeBoundary (p);

        // A float's square is exact in double.
        const auto energy = (double) samples[j] * (double) samples[j];
        sumEven += energy;
        sumOdd += energy;

        const auto magnitude = std::abs (samples[j]);
        peak = phase == 0 ? magnitude : std::max (peak, magnitude);
        sinceStart[p & mask] = peak;
        toEnd[p & mask] = magnitude;

        if (++phase == shortLength)
        {
            // The run is complete: the peaks to its end, from its newest sample back.
            phase = 0;
            auto largest = magnitude;

            for (std::uint64_t k = 1; k < shortLength; ++k)
            {
                auto& slot = toEnd[(p - k) & mask];
                largest = std::max (largest, slot);
                slot = largest;
            }
        }
    }

    storeBoundary (position + count);
    openSums[2 * (std::size_t) channel] = sumEven;
    openSums[2 * (std::size_t) channel + 1] = sumOdd;
    openPeaks[(std::size_t) channel] = peak;
}

void OnsetDetector::advance (std::uint64_t count) noexcept
{
    position += count;
    runPhase = (runPhase + count) % shortLength;
}

double OnsetDetector::blockSum (int channel, std::uint64_t begin, std::uint64_t end) const noexcept
{
    // The sum that restarted last at or before begin runs on unbroken beyond end, as its next
    // restart is more than restartSpacing after begin.
    const auto odd = (begin & restartSpacing) != 0;
    const auto* running = sums.data() + ((odd ? (std::size_t) channels : 0) + (std::size_t) channel) * memoryLength;
    const auto mask = memoryLength - 1;
    return running[end & mask] - running[begin & mask];
}

std::int64_t OnsetDetector::find (std::uint64_t newSamples, double* strength) const noexcept
{
    const auto length = historyLength;

    if (strength != nullptr)
        *strength = 0.0;

    if (length < longLength + shortLength)
        return -1;

    // Short blocks half overlapping, counted back from the newest sample, enough of them to cover
    // every new sample (the oldest may reach back into samples looked at before), as many as the
    // history holds: a rise that straddles two blocks still fills one of them.
    const auto stride = std::max<std::uint64_t> (1, shortLength / 2);
    const auto reach = std::min (newSamples, length - longLength - shortLength);
    const auto blocks = (reach + stride - 1) / stride;

    if (blocks == 0)
        return -1;

    // The span looked at, oldest sample first, ending with the newest one; its start counts as a
    // position modulo 2^64, so that soon after a reset it lies in the silence before position 0.
    const auto span = (blocks - 1) * stride + shortLength + longLength;
    const auto spanStart = position - span;
    const auto mask = memoryLength - 1;

    double strongestFound = 0.0;
    std::int64_t found = -1;

    for (std::uint64_t k = 0; k < blocks; ++k)
    {
        const auto begin = longLength + k * stride;
        const auto p = spanStart + begin;
        double shortMean = 0.0, longMean = 0.0;
        double strongest = 0.0; // the block's largest rise, as a multiple of the rise that counts

        for (int c = 0; c < channels; ++c)
        {
            // The short block covers the end of one run and the start of the next (or one whole
            // run); the magnitude's square is exact and orders as the energy does.
            const auto offset = (std::size_t) c * memoryLength;
            const auto largest = (double) std::max (peaksToRunEnd[offset + (p & mask)],
                                                    peaksSinceRunStart[offset + ((p + shortLength - 1) & mask)]);
            const auto channelShort = blockSum (c, p, p + shortLength) / (double) shortLength;
            const auto channelLong = blockSum (c, p - longLength, p) / (double) longLength;
            shortMean += channelShort;
            longMean += channelLong;
            if (channelShort > (double) floor)
                strongest = std::max (strongest, largest * largest / ((double) peakRise * channelLong));
        }

        if (shortMean > (double) floor)
            strongest = std::max (strongest, shortMean / ((double) rise * longMean));

        // The strongest rise among the new samples: the hit itself, not a crest of a low note that
        // came before it in the same samples. The first of equals.
        if (strongest > 1.0 && strongest > strongestFound)
        {
            strongestFound = strongest;
            found = (std::int64_t) (span - 1 - (begin + shortLength / 2));
        }
    }

    if (strength != nullptr)
        *strength = strongestFound;

    return found;
}

} // namespace velmora
