#include "engine/PitchShiftEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora
{

namespace
{
    // The frames before the first analysis count with this weight in the output divisor.
    constexpr float pastWeight = 0.1f;

    // Energy of one sample, summed over the channels, below which it counts as silent (-180 dB).
    constexpr float silentEnergy = 1e-18f;

    constexpr double blockSeconds = 0.05;
    constexpr double intervalSeconds = 0.0125;
}

//==============================================================================
void PitchShiftEngine::configureDefault (int numChannels, double sampleRate, SimdPath path)
{
    configure (numChannels, (int) (sampleRate * blockSeconds), (int) (sampleRate * intervalSeconds), path);
}

void PitchShiftEngine::configure (int numChannels, int blockSamples, int intervalSamples, SimdPath path)
{
    const auto block = (std::uint64_t) blockSamples;
    const auto hop = (std::uint64_t) intervalSamples;

    channels = numChannels;
    stft.configure (numChannels, block, hop, path);
    stft.setWindows (hop);

    bins = (int) stft.getBins();
    transposition.configure (channels, bins, stft.getConfig().fftSize, hop, stft.getAnalysisWindow(), path);

    // The input reaches the resampler in pieces no longer than the history keeps anyway.
    chunkSamples = blockSamples + intervalSamples;
    resampler.configure (channels, chunkSamples, path);
    resampler.setFactor (transposeFactor);
    const auto resampledCapacity = (std::size_t) resampler.maxOutputSamples (chunkSamples);
    resampled.resize ((std::size_t) channels * resampledCapacity);
    resampledChannels.resize ((std::size_t) channels);
    inputChunk.resize ((std::size_t) channels);
    spanInputs.resize ((std::size_t) channels);
    spanOutputs.resize ((std::size_t) channels);

    for (int c = 0; c < channels; ++c)
        resampledChannels[(std::size_t) c] = resampled.data() + (std::size_t) c * resampledCapacity;

    onsets.configure (channels, block, stft.getConfig().inputRingLength);

    placeAnalysis();
    reset();
}

void PitchShiftEngine::setTransposeFactor (float factor) noexcept
{
    transposeFactor = factor;
    passSpectraThrough = factor == 1.0f;
    resampler.setFactor (factor);

    if (stft.getBlockSamples() > 0)
    {
        placeAnalysis();
        reset();
    }
}

void PitchShiftEngine::placeAnalysis() noexcept
{
    // The newest resampled sample of a frame stands for input about the resampler's look-ahead
    // older than the newest input; a sample k older in the frame, read factor times faster,
    // stands for input k (factor - 1) further back still. The analysis origin leads the
    // synthesis origin by what that amounts to for the middle of an interval's new samples, so
    // that an onset, which the transposition puts exactly in place, needs the smallest turn to
    // get there: the total delay stays blockSamples.
    const auto factor = (double) resampler.getFactor();
    const auto hop = (double) stft.getIntervalSamples();
    const auto lead = resampler.isCopying() ? 0.0 : (double) resampler.getLookahead() - 0.5 + 0.5 * hop * (factor - 1.0) / factor;

    // Blocks too short to absorb it (sample rates of a few hundred hertz) take what they can.
    const auto config = stft.getConfig();
    const auto room = config.blockSamples - config.synthesisOrigin - 1;
    stft.setAnalysisDelay (std::min ((std::uint64_t) std::max (0.0, std::round (lead)), room));
    transposition.setAnalysisOrigin (stft.getConfig().analysisOrigin);
}

void PitchShiftEngine::reset() noexcept
{
    stft.reset (pastWeight);
    onsets.reset();
    resampler.reset();
    transposition.clearBinStates();
    silentRun = 0;
    inputSinceRestart = 0;
    quietInputRun = restartSilence();
    silent = false;
    endInterval();

    // The history reads as silence up to the first analysis, which therefore also analyses the
    // block one interval back.
    analysisAdvance = 1;
}

int PitchShiftEngine::inputLatency() const noexcept
{
    const auto config = stft.getConfig();
    return (int) (config.blockSamples - config.synthesisOrigin);
}

int PitchShiftEngine::outputLatency() const noexcept
{
    return (int) stft.getConfig().synthesisOrigin;
}

//==============================================================================
int PitchShiftEngine::scanSilence (const float* const* inputs, int from, int count, std::uint64_t& run) const noexcept
{
    // Counts silent samples from `from` on; returns the first one that ends a silence long
    // enough to start afresh (run then 0, that sample counted as sound), or -1 at the end.
    const auto longEnough = restartSilence();

    for (int k = from; k < count; ++k)
    {
        float energy = 0.0f;

        for (int c = 0; c < channels; ++c)
            energy += inputs[c][k] * inputs[c][k];

        // A NaN fails this comparison and counts as sound.
        if (energy < silentEnergy)
        {
            ++run;
            continue;
        }

        const auto restarts = run >= longEnough;
        run = 0;

        if (restarts)
            return k;
    }

    return -1;
}

int PitchShiftEngine::findRestart (const float* const* inputs, int count) const noexcept
{
    auto run = quietInputRun;
    return scanSilence (inputs, 0, count, run);
}

void PitchShiftEngine::process (const float* const* inputs, int inputSamples,
                                float* const* outputs, int outputSamples) noexcept
{
    if (inputSamples != outputSamples)
    {
        processSpan (inputs, inputSamples, outputs, outputSamples);
        return;
    }

    // Cut at every sound that ends a long silence, and start afresh there.
    for (int done = 0; done < inputSamples;)
    {
        auto run = quietInputRun;
        const auto restart = scanSilence (inputs, done, inputSamples, run);
        const auto end = restart >= 0 ? restart : inputSamples;

        for (int c = 0; c < channels; ++c)
        {
            spanInputs[(std::size_t) c] = inputs[c] + done;
            spanOutputs[(std::size_t) c] = outputs[c] + done;
        }

        if (end > done)
            processSpan (spanInputs.data(), end - done, spanOutputs.data(), end - done);

        if (restart < 0)
        {
            quietInputRun = run;
            return;
        }

        // From the sound's first sample on, as a reset engine; the silence before it is counted,
        // so the next scan takes that sample as sound.
        reset();
        quietInputRun = 0;
        done = restart;
    }
}

void PitchShiftEngine::processSpan (const float* const* inputs, int inputSamples,
                                    float* const* outputs, int outputSamples) noexcept
{
    int consumedInput = 0; // input samples of this call already in the history
    const auto hop = stft.getIntervalSamples();
    int i = 0;

    while (i < outputSamples)
    {
        if (intervalSamplePos >= hop)
            startInterval (inputs, i, inputSamples, outputSamples, consumedInput);

        // The whole step list of an interval runs at its first output sample.
        while (stepsDone < stepsTotal)
            runStep (stepsDone++);

        // Until the next interval starts, output samples are plain reads from the accumulator.
        const auto run = std::min (hop - intervalSamplePos, (std::uint64_t) (outputSamples - i));
        intervalSamplePos += run;
        stft.readOutput (outputs, i, run);
        i += (int) run;
    }

    feedInput (inputs, inputSamples, consumedInput);
}

int PitchShiftEngine::samplesToNextInterval() const noexcept
{
    const auto hop = stft.getIntervalSamples();
    return intervalSamplePos >= hop ? 0 : (int) (hop - intervalSamplePos);
}

void PitchShiftEngine::peekOutput (float* const* outputs, int count) const noexcept
{
    stft.peekOutput (outputs, std::min ((std::uint64_t) std::max (count, 0), stft.getBlockSamples()));
}

void PitchShiftEngine::endInterval() noexcept
{
    intervalSamplePos = noInterval;
    stepsTotal = stepsDone = 0;
    interval = IntervalParameters {};
}

//==============================================================================
void PitchShiftEngine::startInterval (const float* const* inputs, int i, int inputSamples, int outputSamples,
                                      int& consumedInput) noexcept
{
    const auto hop = stft.getIntervalSamples();

    intervalSamplePos = 0;
    stepsTotal = stepsDone = 0;

    // The input index this interval analyses up to, spread evenly when the counts differ.
    const auto target = (int) std::roundf ((float) i * (float) inputSamples / (float) outputSamples);
    feedInput (inputs, target, consumedInput);

    // While the whole history is silent every frame would be silent: the interval only keeps the
    // window sums as they would be, and the phase state is forgotten once, so that sound
    // returning starts afresh. Decided on the input alone, at the interval grid, so that it does
    // not depend on how the input was cut into calls.
    if (silentRun >= stft.getConfig().inputRingLength)
    {
        interval = IntervalParameters {};
        spectrumStepCount = 0;

        if (! silent)
        {
            silent = true;
            transposition.clearBinStates();
        }

        stft.addWindowProduct();
        return;
    }

    silent = false;

    // How far the resampled input moved since the last analysis: a little less than an interval
    // while retuning upwards.
    const auto advance = analysisAdvance;
    interval.newSpectrum = advance > 0;

    if (interval.newSpectrum)
    {
        analysisAdvance = 0;

        // The phase differences are measured between this frame and the previous one. Far from
        // an interval apart (after a reset or a silent stretch), the block one interval back is
        // analysed instead.
        const auto distance = advance > hop ? advance - hop : hop - advance;
        interval.reanalysePrevious = 4 * distance >= hop;
        interval.previousAdvance = (float) (interval.reanalysePrevious ? hop : advance);
        stepsTotal += (std::uint64_t) (channels + 1) * (interval.reanalysePrevious ? 2 : 1);

        // Where this frame puts an onset among the new samples, against where it belongs: the
        // resampled input k samples before the newest one stands for the input read
        // (k + 1) (factor - 1) samples further back than the frame's own spacing says.
        double strength = 0.0;
        const auto found = onsets.find (advance, &strength);
        interval.onsetStrength = (float) strength;
        interval.onset = found >= 0;

        if (interval.onset)
        {
            const auto config = stft.getConfig();
            const auto lead = (double) config.analysisOrigin - (double) config.synthesisOrigin;
            interval.onsetLag = (float) (resampler.getInputAhead() - lead + (double) (found + 1) * ((double) resampler.getFactor() - 1.0));
            interval.onsetPosition = (double) inputSinceRestart - resampler.getInputAhead() - (double) (found + 1) * (double) resampler.getFactor();
        }
    }

    spectrumStepCount = transposition.spectrumStepCount (interval);
    stepsTotal += spectrumStepCount + (std::uint64_t) channels + 1;
}

void PitchShiftEngine::runStep (std::uint64_t step) noexcept
{
    // The step list: [re-analysis of the blocks one interval back, and their copy into the bin
    // states], [analysis of the latest blocks, and their copy], the transposition steps, the copy
    // of the output spectra, the synthesis of every channel. Each group takes its step numbers
    // in turn; a group that is switched off takes none.
    const auto c = (std::uint64_t) channels;

    if (interval.newSpectrum)
    {
        if (interval.reanalysePrevious)
        {
            if (step < c)
            {
                stft.analyseChannel ((int) step, stft.getIntervalSamples());
                return;
            }

            if (step == c)
            {
                copySpectraToTransposition (true);
                return;
            }

            step -= c + 1;
        }

        if (step < c)
        {
            stft.analyseChannel ((int) step, 0);
            return;
        }

        if (step == c)
        {
            copySpectraToTransposition (false);
            return;
        }

        step -= c + 1;
    }

    if (step < spectrumStepCount)
    {
        if (! passSpectraThrough)
            transposition.processSpectrumStep (step, interval);

        return;
    }

    step -= spectrumStepCount;

    if (step == 0)
        copyOutputsToSpectra();
    else if (step - 1 < c)
        stft.synthesiseChannel ((int) (step - 1));
}

void PitchShiftEngine::feedInput (const float* const* inputs, int target, int& consumedInput) noexcept
{
    // Through the resampler in pieces; its output goes into the history.
    const auto ringLength = stft.getConfig().inputRingLength;

    while (consumedInput < target)
    {
        const auto count = std::min (target - consumedInput, chunkSamples);

        for (int c = 0; c < channels; ++c)
            inputChunk[(std::size_t) c] = inputs[c] + consumedInput;

        const auto produced = (std::uint64_t) resampler.process (inputChunk.data(), count, resampledChannels.data());

        for (std::uint64_t j = 0; j < produced; ++j)
        {
            float energy = 0.0f;

            for (int c = 0; c < channels; ++c)
                energy += resampledChannels[(std::size_t) c][j] * resampledChannels[(std::size_t) c][j];

            // A NaN fails this comparison and counts as sound.
            silentRun = energy < silentEnergy ? silentRun + 1 : 0;
        }

        // Older samples than the history holds would be overwritten at once.
        const auto k = std::min (produced, ringLength);

        for (int c = 0; c < channels; ++c)
        {
            stft.writeInput (c, resampledChannels[(std::size_t) c] + (produced - k), k);
            onsets.write (c, resampledChannels[(std::size_t) c] + (produced - k), k);
        }

        stft.advanceInput (k);
        onsets.advance (k);
        analysisAdvance += produced;
        consumedInput += count;
        inputSinceRestart += (std::uint64_t) count;
    }
}

void PitchShiftEngine::copySpectraToTransposition (bool toPreviousInput) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        const auto* spectrum = stft.getSpectrum (c);
        auto* destination = toPreviousInput ? transposition.getPreviousInput (c) : transposition.getInput (c);
        std::copy (spectrum, spectrum + 2 * bins, destination);
    }
}

void PitchShiftEngine::copyOutputsToSpectra() noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        const auto* source = passSpectraThrough ? transposition.getInput (c) : transposition.getOutput (c);
        std::copy (source, source + 2 * bins, stft.getSpectrum (c));
    }
}

} // namespace velmora
