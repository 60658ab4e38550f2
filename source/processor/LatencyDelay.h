#pragma once

#include <vector>

namespace velmora
{

/**
    A multi-channel delay line of a fixed number of samples. It keeps the switched-off and the
    bypassed signal in time with the processed one: both leave the plug-in exactly the reported
    latency after they came in, so switching cuts between two time-aligned signals.

    prepare allocates; process does not and copies samples bit-exactly. Audio thread only.
*/
class LatencyDelay
{
public:
    /** Sizes the line for numChannels channels and a delay of delaySamples, all silent. */
    void prepare (int numChannels, int delaySamples);

    /** Fills the line with silence. */
    void clear() noexcept;

    /** Pushes n samples of every channel in and writes the samples that left the line to out.
        in and out may be the same arrays. Channels beyond the prepared count are left alone. */
    void process (const float* const* in, float* const* out, int numChannels, int n) noexcept;

private:
    int channels = 0;
    int delay = 0;
    int writePos = 0;
    std::vector<float> ring; // channels x delay, channel-major
};

} // namespace velmora
