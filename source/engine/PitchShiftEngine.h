#pragma once

#include <cstdint>
#include <vector>

namespace velmora
{

/**
    Transposes a multi-channel signal by a constant frequency factor at a constant latency.

    Threads: configure, configureDefault, setTransposeFactor and reset allocate or rewrite
    buffers and must not overlap process. process is real-time safe: it allocates nothing,
    takes no lock and reports no error.

    This version is a stand-in with the final interface and the final latency: it delays the
    input by blockSamples samples and does not yet transpose.
*/
class PitchShiftEngine
{
public:
    /** Chooses a 50 ms block and a 12.5 ms interval for the sample rate, then configures. */
    void configureDefault (int numChannels, double sampleRate);

    /** Sizes every buffer for the channel count, block and interval lengths, and clears the signal state.
        Needs intervalSamples >= 1 and blockSamples > intervalSamples. Allocates. */
    void configure (int numChannels, int blockSamples, int intervalSamples);

    /** Sets the frequency multiplier used from the next interval on. */
    void setTransposeFactor (float factor) noexcept;

    /** Clears the signal state; the configuration and the factor stay. */
    void reset() noexcept;

    /** Consumes inputSamples and produces outputSamples per channel. Inputs and outputs hold one
        array per configured channel and must not alias. Real-time safe. */
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

    /** Delay due to the analysis side, in samples. */
    int inputLatency() const noexcept;

    /** Delay due to the synthesis side, in samples. */
    int outputLatency() const noexcept;

    int getNumChannels() const noexcept { return channels; }
    float getTransposeFactor() const noexcept { return transposeFactor; }

private:
    int channels = 0;
    std::uint64_t blockSamples = 0;
    std::uint64_t intervalSamples = 0;
    float transposeFactor = 1.0f;
    float tonalityLimit = 0.5f;

    std::vector<float> delayRing; // channels x blockSamples, channel-major
    std::uint64_t delayPos = 0;
};

} // namespace velmora
