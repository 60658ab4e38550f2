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

/** The frequency with the most energy in a signal, refined to a small fraction of a hertz on a
    steady tone: a windowed spectrum finds the strongest bin, then the window's transform is
    maximised around it. Returns 0 for silence or a signal too short to measure. */
double dominantFrequency (const std::vector<float>& signal, double sampleRate);

} // namespace velmora::render
