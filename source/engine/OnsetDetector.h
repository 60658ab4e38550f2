#pragma once

#include <cstdint>
#include <vector>

namespace velmora
{

/**
    Finds where a sudden rise in level (a drum hit, a plucked note) begins among the newest
    samples of the engine's input history: a short block whose mean energy, summed over the
    channels, exceeds rise times the mean of the long block before it, or that holds a sample
    whose energy in one channel exceeds peakRise times that channel's mean over the long block (a
    click, too short to lift a block's mean, and not to be hidden by a loud sound in another
    channel); of several such blocks, the one that rises most past its threshold, so that a crest
    of a low note just before a hit does not stand for the hit. Steady sounds, fades and beating
    tones rise far more slowly and never count. A block starts at every sample, so that where an
    onset is found depends on the samples alone: not on how the input was cut into calls, nor on
    where the looks fall among the samples.

    The detector takes every sample once, as the engine writes it into its history (write, then
    advance), and keeps what the blocks need for as long as the history reaches back: running
    sums of the energy, from which any block's sum is one difference, and the peak magnitudes
    within fixed runs of shortLength samples, from which any short block's peak is the larger of
    two. find then evaluates the blocks alone, a few reads per block and channel, and passes over
    each group of blocks whose bound (from as many reads) shows that none of them rises enough.
    The two running sums restart from zero in turn, one at the even and one at the odd multiples
    of the smallest power of two not below longLength, and a block is read from the one that
    restarted last at or before its start: neither ever holds more than the energy of the last few
    long blocks, so that a quiet block's energy comes out as exactly after hours of loud sound as
    after a reset (to about 1e-16 of those long blocks' energy, as when every look summed its span
    afresh).

    configure allocates; reset, write, advance and find are real-time safe. Not thread-safe.
*/
class OnsetDetector
{
public:
    static constexpr float rise = 4.0f; // of the short block's mean energy over the long one's
    static constexpr float peakRise = 25.0f; // of one sample's energy (a click) over the long mean
    static constexpr float floor = 1e-10f; // mean energy per sample below which nothing counts

    /** Sizes the two blocks for the block length (a 50 ms block: 32 and 1024 samples at 48 kHz,
        about 0.7 and 21 ms at any rate) and the detector's memory for the length of the engine's
        input history, which find looks at; then resets. */
    void configure (int numChannels, std::uint64_t blockSamples, std::uint64_t historyLength);

    /** Forgets the input: everything before the next sample reads as silence, as the history
        does after the Stft's reset. */
    void reset() noexcept;

    /** Takes the channel's next count samples (at most historyLength), the ones the engine
        writes into its history. Every channel takes the same count before advance. */
    void write (int channel, const float* samples, std::uint64_t count) noexcept;

    /** Moves on by count samples, after every channel's write. */
    void advance (std::uint64_t count) noexcept;

    /** Looks at the newest newSamples of the history (as many as it holds beyond longLength);
        returns how many samples before the newest one the strongest onset among them lies, or -1.
        strength, if given, receives how far that onset rose past its limit (above 1), or 0. */
    std::int64_t find (std::uint64_t newSamples, double* strength = nullptr) const noexcept;

private:
    double blockSum (int channel, std::uint64_t begin, std::uint64_t end) const noexcept;

    std::uint64_t shortLength = 32;
    std::uint64_t longLength = 1024;
    std::uint64_t historyLength = 0;
    int channels = 0;

    // Per channel, for the latest memoryLength sample positions (position p in slot
    // p & (memoryLength - 1)): the two running sums of the energy before sample p, one restarting
    // at the even multiples of restartSpacing, the other at the odd ones; and the largest
    // magnitude from the start of sample p's run of shortLength samples up to p, and from p to the
    // run's end (the latter only once the run is complete).
    std::uint64_t memoryLength = 0;
    std::uint64_t restartSpacing = 0;
    std::vector<double> sums; // every channel's sums from even restarts, then those from odd ones
    std::vector<float> peaksSinceRunStart;
    std::vector<float> peaksToRunEnd;

    // Positions count the samples taken since the last reset. Per channel, the two sums and the
    // running peak of the current run, where the next sample continues them.
    std::uint64_t position = 0;
    std::uint64_t runPhase = 0; // position modulo shortLength
    std::vector<double> openSums;
    std::vector<float> openPeaks;
};

} // namespace velmora
