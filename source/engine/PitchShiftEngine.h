#pragma once

#include "engine/SpectralTransposition.h"
#include "engine/Stft.h"

#include <cstdint>
#include <vector>

namespace velmora
{

/**
    Transposes a multi-channel signal by a constant frequency factor at a constant latency.

    Every intervalSamples output samples the engine writes the newly arrived input into its
    history, analyses the latest block of every channel, lets the spectral transposition turn
    the spectra into output spectra, resynthesises them and overlap-adds them into its output
    accumulator; every output sample is read from the accumulator divided by the accumulated
    window weight. The whole work of an interval runs at the interval's first output sample.
    Long silence passes straight through, and processing starts again with cleared
    transposition state when sound returns.

    Threads: configure and configureDefault allocate; they, setTransposeFactor and reset must not
    overlap process. process is real-time safe: it allocates nothing, takes no lock and reports
    no error. Not to be called before the first configure.
*/
class PitchShiftEngine
{
public:
    /** Chooses a 50 ms block and a 12.5 ms interval for the sample rate (truncated to whole
        samples), then configures. Supports sample rates of 80 Hz and above. */
    void configureDefault (int numChannels, double sampleRate);

    /** Sizes every buffer for the channel count, block and interval lengths, chooses the
        transform size, builds the windows and clears the signal state. Needs numChannels >= 1,
        intervalSamples >= 1 and blockSamples > intervalSamples. Allocates. */
    void configure (int numChannels, int blockSamples, int intervalSamples);

    /** Sets the frequency multiplier used from the next interval on, and lifts the limit above
        which frequencies are no longer multiplied. */
    void setTransposeFactor (float factor) noexcept;

    /** Clears the signal state (history, accumulator, transposition state); the configuration,
        the windows and the factor stay. The following output starts from silence. */
    void reset() noexcept;

    /** Consumes inputSamples and produces outputSamples per channel; unequal counts spread the
        input evenly over the output. Inputs and outputs hold one array per configured channel
        and must not alias. Real-time safe. */
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

    /** Delay due to the analysis side, in samples: blockSamples - analysisOrigin. */
    int inputLatency() const noexcept;

    /** Delay due to the synthesis side, in samples: synthesisOrigin. */
    int outputLatency() const noexcept;

    int getNumChannels() const noexcept     { return channels; }
    float getTransposeFactor() const noexcept { return transposeFactor; }

    /** For tests: while set, every interval copies each bin's input to its output in place of
        the transposition's steps, so that the framing alone can be checked. Off by default. */
    void setSpectralCopyForTesting (bool shouldCopy) noexcept { spectralCopyForTesting = shouldCopy; }

    //==============================================================================
    // Read-only views for inspection.
    EngineConfig getConfig() const noexcept                      { return stft.getConfig(); }
    const Stft& getStft() const noexcept                         { return stft; }
    const SpectralTransposition& getTransposition() const noexcept { return transposition; }
    const IntervalParameters& getIntervalParameters() const noexcept { return interval; }
    std::uint64_t getIntervalSamplePos() const noexcept          { return intervalSamplePos; }
    std::uint64_t getStepsTotal() const noexcept                 { return stepsTotal; }
    std::uint64_t getStepsDone() const noexcept                  { return stepsDone; }
    std::uint64_t getSpectrumStepCount() const noexcept          { return spectrumStepCount; }
    std::uint64_t getSilentSamples() const noexcept              { return silentSamples; }
    bool isActive() const noexcept                               { return active; }
    int getAnalysisInputPos() const noexcept                     { return analysisInputPos; }

private:
    bool bypassSilence (const float* const* inputs, int inputSamples) noexcept;
    void runBypass (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples,
                    int& consumedInput) noexcept;
    void startInterval (const float* const* inputs, int i, int inputSamples, int outputSamples,
                        int& consumedInput) noexcept;
    void runStep (std::uint64_t step) noexcept;
    void runSpectrumStep (std::uint64_t step) noexcept;
    void feedInput (const float* const* inputs, int target, int& consumedInput) noexcept;
    void copySpectraToBinStates (bool toPreviousInput) noexcept;
    void copyOutputsToSpectra() noexcept;
    void endInterval() noexcept;

    static constexpr std::uint64_t noInterval = ~std::uint64_t { 0 };

    std::uint64_t intervalSamplePos = noInterval;   // output samples since the interval began
    std::uint64_t stepsTotal = 0;
    std::uint64_t stepsDone = 0;
    IntervalParameters interval;                    // flags and factors of the current interval
    std::uint64_t silentSamples = 0;
    bool active = true;                             // false while silent input is passed through
    float transposeFactor = 1.0f;
    float tonalityLimit = 0.5f;

    Stft stft;
    std::vector<float> inputScratch;                // blockSamples + intervalSamples
    int channels = 0;
    int bins = 0;
    int analysisInputPos = -1;                      // relative to the current call's input

    SpectralTransposition transposition;
    std::uint64_t spectrumStepCount = 0;
    bool spectralCopyForTesting = false;
};

} // namespace velmora
