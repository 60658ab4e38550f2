#pragma once

#include "engine/OnsetDetector.h"
#include "engine/Resampler.h"
#include "engine/SimdPath.h"
#include "engine/Stft.h"
#include "engine/transposition/SpectralTransposition.h"

#include <cstdint>
#include <vector>

namespace velmora
{
namespace test
{
    struct EngineProbe;
}

/**
    Transposes a multi-channel signal by a constant frequency factor at a constant latency.

    The input is first resampled by the factor, which multiplies every frequency by it exactly,
    partials too close to be told apart included, and shortens the signal by the same factor.
    The spectral part then stretches it back to its duration without touching its frequencies:
    every intervalSamples output samples the engine writes the newly resampled input into its
    history, analyses the latest block of every channel, lets the spectral transposition
    continue every peak's phase over the interval, resynthesises the spectra and overlap-adds
    them into its output accumulator; every output sample is read from the accumulator divided
    by the accumulated window weight. The whole work of an interval runs at the interval's first
    output sample, so that the output up to the next interval start is final from then on (see
    peekOutput). The analysis frames are placed a little later than the synthesis frames, so
    that the resampler's look-ahead and the stretch cost no latency: input reaches the output
    exactly blockSamples later. While the whole history is silent, intervals skip the spectral
    work, and processing starts again with cleared transposition state when sound returns.
    Everything is decided on the input samples and the interval grid, never on how the input
    is cut into calls: the output does not depend on the call lengths.

    Sound after a silence of at least restartSilence() input samples starts the engine afresh at
    its first sample, as reset does: the interval grid, the resampler's timing and every phase
    are then set from that sample, so that the output from there on depends on the input since
    the silence alone (not on how long the silence was, what sounded before it, or when the
    engine was configured). A reset engine counts as after such a silence. The silence is long
    enough for everything before it to have been played out by then.

    Threads: configure and configureDefault allocate; they, setTransposeFactor and reset must not
    overlap process. process is real-time safe: it allocates nothing, takes no lock and reports
    no error. Not to be called before the first configure.
*/
class PitchShiftEngine
{
public:
    /** Chooses a 50 ms block and a 12.5 ms interval for the sample rate (truncated to whole
        samples), then configures. Supports sample rates of 80 Hz and above. */
    void configureDefault (int numChannels, double sampleRate, SimdPath path = SimdPath::best);

    /** Sizes every buffer for the channel count, block and interval lengths, chooses the
        transform size, builds the windows and clears the signal state. The transform, the
        resampler and the tone model's fit run on the path's kernels (the rest of the transposition
        is the same on every path). Needs numChannels >= 1, intervalSamples >= 1 and
        blockSamples > intervalSamples. Allocates. */
    void configure (int numChannels, int blockSamples, int intervalSamples, SimdPath path = SimdPath::best);

    /** Sets the frequency multiplier (0.5 to 2) and restarts the signal state, as reset does. At
        a factor of exactly 1 there is nothing to transpose: the spectra pass through unchanged,
        and the output is the input reconstructed by the framing alone. */
    void setTransposeFactor (float factor) noexcept;

    /** Clears the signal state (history, accumulator, transposition state); the configuration,
        the windows and the factor stay. The following output starts from silence. */
    void reset() noexcept;

    /** Consumes inputSamples and produces outputSamples per channel; unequal counts spread the
        input evenly over the output (and start nothing afresh after a silence). Inputs and
        outputs hold one array per configured channel and must not alias. Real-time safe. */
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

    /** Where in the next count input samples (equal counts in and out) the engine will start
        afresh, or -1. The caller may cut its calls there, to start what it keeps afresh too. */
    int findRestart (const float* const* inputs, int count) const noexcept;

    /** Input samples of silence after which sound starts the engine afresh: blockSamples for the
        last frame with sound in it to pass, and blockSamples more for its output to be read. */
    std::uint64_t restartSilence() const noexcept { return 2 * stft.getBlockSamples(); }

    /** Output samples until the next interval starts (0 when the next output sample starts one). */
    int samplesToNextInterval() const noexcept;

    /** Writes, without consuming them, the next count output samples per channel (at most
        blockSamples). Up to the next interval start they are final; beyond it they are what the
        frames so far give, which later frames still change. */
    void peekOutput (float* const* outputs, int count) const noexcept;

    /** Delay due to the analysis side, in samples: blockSamples - synthesisOrigin (the analysis
        origin's lead over the synthesis origin absorbs the resampler's). */
    int inputLatency() const noexcept;

    /** Delay due to the synthesis side, in samples: synthesisOrigin. */
    int outputLatency() const noexcept;

    int getNumChannels() const noexcept { return channels; }
    float getTransposeFactor() const noexcept { return transposeFactor; }

    EngineConfig getConfig() const noexcept { return stft.getConfig(); }

private:
    friend struct test::EngineProbe; // the tests' view of the framing, the steps and the spectra

    void processSpan (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;
    int scanSilence (const float* const* inputs, int from, int count, std::uint64_t& run) const noexcept;
    void startInterval (const float* const* inputs, int i, int inputSamples, int outputSamples,
                        int& consumedInput) noexcept;
    void runStep (std::uint64_t step) noexcept;
    void feedInput (const float* const* inputs, int target, int& consumedInput) noexcept;
    void copySpectraToTransposition (bool toPreviousInput) noexcept;
    void copyOutputsToSpectra() noexcept;
    void endInterval() noexcept;
    void placeAnalysis() noexcept;

    static constexpr std::uint64_t noInterval = ~std::uint64_t { 0 };

    std::uint64_t intervalSamplePos = noInterval; // output samples since the interval began
    std::uint64_t stepsTotal = 0;
    std::uint64_t stepsDone = 0;
    IntervalParameters interval; // flags of the current interval
    std::uint64_t silentRun = 0; // resampled samples in a row that were silent
    std::uint64_t quietInputRun = 0; // input samples in a row that were silent
    std::uint64_t inputSinceRestart = 0; // input samples fed to the resampler since the last reset
    std::vector<const float*> spanInputs; // this call's inputs and outputs from a restart on
    std::vector<float*> spanOutputs;
    bool silent = false; // intervals skip their work on silent history
    float transposeFactor = 1.0f;

    Resampler resampler;
    Stft stft;
    OnsetDetector onsets;
    std::vector<float> resampled; // channels x the resampler's longest output
    std::vector<float*> resampledChannels;
    std::vector<const float*> inputChunk; // this call's inputs from the next unfed sample
    int chunkSamples = 0; // input samples fed to the resampler at a time
    int channels = 0;
    int bins = 0;
    std::uint64_t analysisAdvance = 1; // resampled samples since the last analysis

    SpectralTransposition transposition;
    std::uint64_t spectrumStepCount = 0;
    bool passSpectraThrough = false; // the factor is 1: nothing to transpose
};

} // namespace velmora
