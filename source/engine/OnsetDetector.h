#pragma once

#include <cstdint>
#include <vector>

namespace velmora
{

class Stft;

/**
    Finds where a sudden rise in level (a drum hit, a plucked note) begins among the newest
    samples of the engine's input history: the first short block whose mean energy, summed over
    the channels, exceeds rise times the mean of the long block before it, or that holds a sample
    whose energy in one channel exceeds peakRise times that channel's mean over the long block (a
    click, too short to lift a block's mean, and not to be hidden by a loud sound in another
    channel). Steady sounds, fades and beating tones rise far more slowly and never count. The
    blocks are counted back from the newest sample, so that where an onset is found does not
    depend on how the input was cut into calls.

    configure allocates; find is real-time safe. Not thread-safe.
*/
class OnsetDetector
{
public:
    static constexpr float rise = 4.0f; // of the short block's mean energy over the long one's
    static constexpr float peakRise = 25.0f; // of one sample's energy (a click) over the long mean
    static constexpr float floor = 1e-10f; // mean energy per sample below which nothing counts

    /** Sizes the scratch for a history of the given length, and the two blocks for the block
        length (a 50 ms block: 32 and 1024 samples at 48 kHz, about 0.7 and 21 ms at any rate). */
    void configure (int numChannels, std::uint64_t blockSamples, std::uint64_t historyLength);

    /** Looks at the newest newSamples of the history (as many as it holds beyond longLength);
        returns how many samples before the newest one the first onset among them lies, or -1. */
    std::int64_t find (const Stft& stft, std::uint64_t newSamples) noexcept;

private:
    std::uint64_t shortLength = 32;
    std::uint64_t longLength = 1024;
    int channels = 0;
    std::vector<double> sampleEnergy; // per channel, the energy of every sample, oldest first
    std::vector<double> cumulative; // per channel, its running sums
};

} // namespace velmora
