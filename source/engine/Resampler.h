#pragma once

#include "engine/SimdPath.h"
#include "engine/detail/ResamplerKernel.h"

#include <cstdint>
#include <vector>

namespace velmora
{

/**
    Reads a multi-channel stream faster or slower by a constant factor: output sample m is the
    input's band-limited value at input position m × factor, so every frequency of the input
    comes out multiplied by the factor and the duration divided by it.

    The interpolation kernel is a Kaiser-windowed sinc of `taps` taps, taken from a table of
    `phases` fractional positions and interpolated linearly between neighbouring positions (an
    error about 70 dB under the signal up to 16 kHz at 44.1 kHz: -70.4 dB at worst, near
    14.5 kHz). The read position is kept in 32.32 fixed point: a float factor from 1/512 up is
    represented exactly, so output sample m is always read at exactly m × factor, however the
    stream is cut into calls.

    Output sample m needs the input up to index floor (m × factor) + lookahead. A factor of
    exactly 1 copies the input without delay.

    configure allocates and chooses the instruction set (SimdPath); everything else is real-time
    safe. Not thread-safe.
*/
class Resampler
{
public:
    static constexpr int taps = detail::resamplerTaps;
    static constexpr int lookahead = taps / 2;
    static constexpr int phases = detail::resamplerPhases;

    Resampler();

    /** Sizes the history for the channel count and the longest input a call may pass, and takes
        the interpolation loop of the path. */
    void configure (int numChannels, int maxInputSamples, SimdPath path = SimdPath::best);

    /** Sets the rate factor (0.5 to 2) and starts the stream again, as reset does. */
    void setFactor (float factor) noexcept;

    /** Forgets the input: the history reads as silence and the next output sample is sample 0. */
    void reset() noexcept;

    /** Consumes inputSamples (at most the configured maximum) per channel and writes every
        output sample they complete, returning how many; outputs need room for
        maxOutputSamples (inputSamples). */
    int process (const float* const* inputs, int inputSamples, float* const* outputs) noexcept;

    /** The most output samples that inputSamples input samples can complete. */
    int maxOutputSamples (int inputSamples) const noexcept;

    /** Input samples an output sample waits for beyond its own position (0 when copying). */
    int getLookahead() const noexcept { return copying ? 0 : lookahead; }

    /** How far the input received so far reaches past the position of the next output sample, in
        input samples (0 when copying). */
    double getInputAhead() const noexcept { return copying ? 0.0 : (double) filled - (double) position / (double) one; }

    bool isCopying() const noexcept { return copying; }
    float getFactor() const noexcept { return factor; }

private:
    static constexpr std::uint64_t one = std::uint64_t { 1 } << 32;

    int channels = 0;
    int capacity = 0; // history length per channel
    float factor = 1.0f;
    std::uint64_t step = one; // factor in 32.32 fixed point
    bool copying = true;
    detail::ResamplerInterpolate* interpolate; // the path's loop, baseline until configure

    // history[c * capacity + i] is input sample base + i; the next output sample reads at
    // position (in 32.32 fixed point) relative to the start of the history.
    std::vector<float> history;
    int filled = 0;
    std::uint64_t position = 0;

    // Kernel rows for phases + 1 fractional positions (the last one is position 1), and the
    // differences between neighbouring rows, for linear interpolation.
    std::vector<float> kernel;
    std::vector<float> kernelSlope;
};

} // namespace velmora
