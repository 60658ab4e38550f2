#pragma once

#include <vector>

namespace velmora
{

/**
    The output stage behind the engine: matches the loudness of the engine output to the input,
    keeps the estimated inter-sample peaks under the ceiling and smooths the gain between blocks.

    One gain serves all channels and is constant over a block. All arithmetic is single precision.
    prepare allocates; process does not. Audio thread only, like the processor that owns it.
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

    /** Sizes the per-channel history and resets the state. */
    void prepare (int numChannels, double newSampleRate);

    /** Back to the state after prepare: energies 0, gain 1, no previous samples. */
    void reset() noexcept;

    /** Runs one block. inputEnergy is the sum of squares of the block's input over all channels;
        engineOutput holds the engine's n samples per channel; the gained samples are written to
        destination (which may not alias engineOutput only if the caller needs it afterwards). */
    void process (float inputEnergy, const float* const* engineOutput,
                  float* const* destination, int numChannels, int n) noexcept;

    float getCurrentGain() const noexcept           { return currentGain; }
    float getSmoothedInputEnergy() const noexcept   { return smoothedInputEnergy; }
    float getSmoothedOutputEnergy() const noexcept  { return smoothedOutputEnergy; }

    /** The loudness gain for the current smoothed energies, clamped; 1 when either is too small. */
    float loudnessGain() const noexcept;

    /** The largest magnitude of the gained block, at the samples and at three Catmull-Rom points
        between each pair of neighbours; the first neighbour is the previous block's written sample. */
    float interSamplePeak (const float* const* engineOutput, int numChannels, int n, float gain) const noexcept;

private:
    static float clampGain (float g) noexcept;

    double sampleRate = 0.0;
    float smoothedInputEnergy = 0.0f;
    float smoothedOutputEnergy = 0.0f;
    float currentGain = 1.0f;
    std::vector<float> lastOutputSample;
};

} // namespace velmora
