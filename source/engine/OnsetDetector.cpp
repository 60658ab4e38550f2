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

    // A short block at every start that covers a new sample (the oldest may reach back into
    // samples looked at before), as many as the history holds: where an onset is found depends
    // on the samples alone, not on where the looks fall.
    const auto blocks = std::min (newSamples, length - longLength - shortLength);

    if (blocks == 0)
        return -1;

    // The span looked at, oldest sample first, ending with the newest one; its start counts as a
    // position modulo 2^64, so that soon after a reset it lies in the silence before position 0.
    const auto span = (blocks - 1) + shortLength + longLength;
    const auto spanStart = position - span;
    const auto mask = memoryLength - 1;
    const auto largestIn = [&] (int c, std::uint64_t p) {
        // The short block from p covers the end of one run and the start of the next (or one
        // whole run).
        const auto offset = (std::size_t) c * memoryLength;
        return (double) std::max (peaksToRunEnd[offset + (p & mask)], peaksSinceRunStart[offset + ((p + shortLength - 1) & mask)]);
    };

    double strongestFound = 0.0;
    std::int64_t found = -1;

    // The blocks go in groups of consecutive starts, fewer than a short block apart. A group whose
    // blocks all read one running sum for their short blocks and one for their long ones has a
    // bound on every block's rise: the energy from its first start to its last block's end over
    // the energy that all its long blocks share, and the largest sample of the two. The stored
    // sums only grow between restarts, so each rounded term of the bound is at least the block's
    // own; where the bound cannot beat the strongest rise found so far (or the limit), no block
    // of the group is taken, and none is looked at.
    const auto group = std::max<std::uint64_t> (1, shortLength / 2);
    const auto restartShift = std::countr_zero (restartSpacing);
    const auto oneSum = [restartShift] (std::uint64_t first, std::uint64_t last) { return (first >> restartShift) == (last >> restartShift); };

    for (std::uint64_t first = 0; first < blocks; first += group)
    {
        const auto last = std::min (first + group, blocks) - 1;
        const auto p0 = spanStart + longLength + first, p1 = spanStart + longLength + last;

        if (oneSum (p0, p1) && oneSum (p0 - longLength, p1 - longLength))
        {
            double shortMost = 0.0, longLeast = 0.0, peakMost = 0.0;

            for (int c = 0; c < channels; ++c)
            {
                const auto channelShort = blockSum (c, p0, p1 + shortLength) / (double) shortLength;
                const auto channelLong = blockSum (c, p1 - longLength, p0) / (double) longLength;
                const auto largest = std::max (largestIn (c, p0), largestIn (c, p1));
                shortMost += channelShort;
                longLeast += channelLong;
                peakMost = std::max (peakMost, largest * largest / ((double) peakRise * channelLong));
            }

            const auto bound = std::max (peakMost, shortMost / ((double) rise * longLeast));

            if (bound <= std::max (1.0, strongestFound))
                continue;
        }

        for (auto k = first; k <= last; ++k)
        {
            const auto p = spanStart + longLength + k;
            double shortMean = 0.0, longMean = 0.0;
            double strongest = 0.0; // the block's largest rise, as a multiple of the rise that counts

            for (int c = 0; c < channels; ++c)
            {
                // The magnitude's square is exact and orders as the energy does.
                const auto largest = largestIn (c, p);
                const auto channelShort = blockSum (c, p, p + shortLength) / (double) shortLength;
                const auto channelLong = blockSum (c, p - longLength, p) / (double) longLength;
                shortMean += channelShort;
                longMean += channelLong;
                if (channelShort > (double) floor)
                    strongest = std::max (strongest, largest * largest / ((double) peakRise * channelLong));
            }

            if (shortMean > (double) floor)
                strongest = std::max (strongest, shortMean / ((double) rise * longMean));

            // The strongest rise among the new samples: the hit itself, not a crest of a low note
            // that came before it in the same samples. The first of equals.
            if (strongest > 1.0 && strongest > strongestFound)
            {
                strongestFound = strongest;
                found = (std::int64_t) (span - 1 - (longLength + k + shortLength / 2));
            }
        }
    }

    if (strength != nullptr)
        *strength = strongestFound;

    return found;
}

} // namespace velmora
