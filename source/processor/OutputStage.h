#pragma once

#include <vector>

namespace velmora
{

/**
    The output stage behind the engine: matches the loudness of the engine output to the input
    and keeps the output's true peaks (four times oversampled) under the ceiling, with a gain
    that moves sample by sample.

    It works on the engine's interval grid. At every interval start the engine's output up to
    the next interval start is final, and the stage plans the gain of each of those samples at
    once: the loudness target from the smoothed input and output energies (one-second smoothing,
    one update per interval), approached with a 0.25 s time constant when it rises and within
    10 ms when it falls; and under that, wherever the oversampled output would pass the ceiling,
    a gain that ramps down ahead of the peak at the same 10 ms rate. The gain never leaves
    [minimumGain, maximumGain]: an output whose peaks need less than minimumGain stays above the
    ceiling. Nothing depends on how the host cuts its blocks.

    One gain serves all channels. prepare allocates; everything else does not. Audio thread only,
    like the processor that owns it.
*/
class OutputStage
{
public:
    static constexpr float minimumGain = 0.85f;
    static constexpr float maximumGain = 1.08f;
    /** -0.3 dBFS. */
    static constexpr float ceiling = 0.966051f;
    static constexpr float energyFloor = 1.0e-10f;
    static constexpr double energySmoothingSeconds = 1.0;
    static constexpr double gainRiseSeconds = 0.25;
    /** The time a gain fall of 1 (the whole scale) takes at most; smaller falls take less. */
    static constexpr double gainFallSeconds = 0.01;

    /** Sizes the interval and the history for the channel count and interval length, and resets. */
    void prepare (int numChannels, double newSampleRate, int newIntervalSamples);

    /** Back to the state after prepare: energies 0, gain 1, a silent history. */
    void reset() noexcept;

    /** Adds the energy of n input samples of the current interval (every channel), sample by
        sample, so that the sum does not depend on how the interval's input arrives. */
    void addInput (const float* const* input, int numChannels, int n) noexcept;

    /** Samples after the interval that the planning looks at (the engine's output so far there). */
    static constexpr int lookahead = 16;

    /** The buffers the engine's output for the whole next interval, and the lookahead samples
        after it, go into, one per channel. */
    float* const* getIntervalBuffers() noexcept { return intervalPointers.data(); }

    /** At an interval start, with the interval's engine output and what follows it in the
        interval buffers: updates the energies and plans the gain of every sample of the interval. */
    void planInterval() noexcept;

    /** Writes the next n samples of the interval, times their planned gains: destination[c][k] =
        source[c][k] x gain. n must not run past the interval's end. */
    void apply (const float* const* source, float* const* destination, int numChannels, int n) noexcept;

private:
    static float clampGain (float g) noexcept;

    /** The loudness gain for the current smoothed energies, clamped; 1 when either is too small. */
    float loudnessGain() const noexcept;

    /** At an interval start: advances the smoothed energies by the interval's input and output,
        and returns the loudness gain they now ask for. */
    float updateEnergies() noexcept;

    /** The most each sample of the interval may be given so that it and the points after it stay
        under the ceiling, and, walking back, so that a gain falling by at most `fall` a sample
        gets there in time. Stretches whose samples cannot reach the ceiling at the largest gain
        are skipped. */
    void planLimits (float fall) noexcept;

    /** The largest magnitude, over the channels, at sample k of the interval and at the three
        points a quarter, a half and three quarters of a sample on. */
    float peakAround (int k) const noexcept;

    int channels = 0;
    int intervalSamples = 0;
    double sampleRate = 0.0;
    float smoothedInputEnergy = 0.0f;
    float smoothedOutputEnergy = 0.0f;
    float intervalInputEnergy = 0.0f;
    float currentGain = 1.0f;

    // Per channel: history samples (gained, from the previous interval), the interval, and
    // room after it; the interval's samples start at index `history`.
    std::vector<float> frames;
    std::vector<float*> intervalPointers;
    std::vector<float> gains; // intervalSamples planned gains
    std::vector<float> limits; // intervalSamples: the most each sample may be given
    int position = 0; // samples of the interval written so far
};

} // namespace velmora
