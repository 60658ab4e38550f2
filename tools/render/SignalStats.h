#pragma once

#include <vector>

namespace velmora::render
{

/** Running RMS and sample peak per channel. */
class SignalStats
{
public:
    explicit SignalStats (int numChannels);

    /** Adds n samples of every channel. */
    void add (const float* const* channels, int numChannels, int n) noexcept;

    double rms (int channel) const noexcept;
    float peak (int channel) const noexcept;

    /** Over all channels together. */
    double rms() const noexcept;
    float peak() const noexcept;

private:
    std::vector<double> sumSquares;
    std::vector<float> peaks;
    long long samples = 0;
};

} // namespace velmora::render
