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

    // Input energy (sum of squares over a call) below which the call counts as silent.
    constexpr float silentEnergy = 1e-15f;

    constexpr double blockSeconds = 0.05;
    constexpr double intervalSeconds = 0.0125;
}

//==============================================================================
void PitchShiftEngine::configureDefault (int numChannels, double sampleRate)
{
    configure (numChannels, (int) (sampleRate * blockSeconds), (int) (sampleRate * intervalSeconds));
}

void PitchShiftEngine::configure (int numChannels, int blockSamples, int intervalSamples)
{
    const auto block = (std::uint64_t) blockSamples;
    const auto hop = (std::uint64_t) intervalSamples;

    channels = numChannels;
    stft.configure (numChannels, block, hop);
    stft.setWindows (hop);
    stft.reset (pastWeight);

    bins = (int) stft.getBins();
    transposition.configure (channels, bins, stft.getConfig().fftSize, hop);

    endInterval();
    inputScratch.resize (block + hop);
}

void PitchShiftEngine::setTransposeFactor (float factor) noexcept
{
    transposeFactor = factor;
    tonalityLimit = 1.0f;
}

void PitchShiftEngine::reset() noexcept
{
    stft.reset (pastWeight);
    analysisInputPos = -1;
    transposition.clearBinStates();
    silentSamples = 0;
    endInterval();
}

int PitchShiftEngine::inputLatency() const noexcept
{
    const auto config = stft.getConfig();
    return (int) (config.blockSamples - config.analysisOrigin);
}

int PitchShiftEngine::outputLatency() const noexcept
{
    return (int) stft.getConfig().synthesisOrigin;
}

//==============================================================================
void PitchShiftEngine::process (const float* const* inputs, int inputSamples,
                                float* const* outputs, int outputSamples) noexcept
{
    int consumedInput = 0;   // input samples of this call already in the history

    if (bypassSilence (inputs, inputSamples))
    {
        runBypass (inputs, inputSamples, outputs, outputSamples, consumedInput);
        return;
    }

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
    analysisInputPos -= inputSamples;
}

bool PitchShiftEngine::bypassSilence (const float* const* inputs, int inputSamples) noexcept
{
    float energy = 0.0f;

    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < inputSamples; ++j)
            energy += inputs[c][j] * inputs[c][j];

    // A NaN fails this comparison and counts as sound.
    if (energy < silentEnergy)
    {
        if (silentSamples >= 2 * stft.getBlockSamples())
            return true;

        silentSamples += (std::uint64_t) inputSamples;
        return false;
    }

    active = true;
    silentSamples = 0;
    return false;
}

void PitchShiftEngine::runBypass (const float* const* inputs, int inputSamples,
                                  float* const* outputs, int outputSamples, int& consumedInput) noexcept
{
    // Once per silent stretch: forget the interval and the phase state, so that sound returning
    // starts a fresh interval.
    if (active)
    {
        active = false;
        endInterval();
        transposition.clearBinStates();
    }

    for (int c = 0; c < channels; ++c)
    {
        if (inputSamples > 0)
        {
            for (int i = 0, j = 0; i < outputSamples; ++i)
            {
                outputs[c][i] = inputs[c][j];

                if (++j == inputSamples)
                    j = 0;
            }
        }
        else
        {
            std::fill (outputs[c], outputs[c] + std::max (outputSamples, 0), 0.0f);
        }
    }

    // The history stays current; the analysis position keeps its value.
    feedInput (inputs, inputSamples, consumedInput);
}

void PitchShiftEngine::endInterval() noexcept
{
    intervalSamplePos = noInterval;
    stepsTotal = stepsDone = 0;
    interval.newSpectrum = false;
    interval.reanalysePrevious = false;
    interval.mapFrequencies = false;
    interval.timeFactor = 0.0f;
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
    const auto inputAdvance = target - analysisInputPos;
    analysisInputPos = target;

    feedInput (inputs, target, consumedInput);

    interval.newSpectrum = inputAdvance > 0;
    interval.mapFrequencies = ! (transposeFactor == 1.0f);
    interval.transposeFactor = transposeFactor;
    interval.tonalityLimit = tonalityLimit;

    if (interval.newSpectrum)
    {
        // Unless the input moved on by about one interval, the previous spectrum is not the one
        // of the block one interval back: analyse that block too.
        interval.reanalysePrevious = std::abs (inputAdvance - (int) hop) >= 2;
        stepsTotal += (std::uint64_t) (channels + 1) * (interval.reanalysePrevious ? 2 : 1);
    }

    interval.timeFactor = (float) hop / (float) std::max (inputAdvance, 1);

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
                copySpectraToBinStates (true);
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
            copySpectraToBinStates (false);
            return;
        }

        step -= c + 1;
    }

    if (step < spectrumStepCount)
    {
        runSpectrumStep (step);
        return;
    }

    step -= spectrumStepCount;

    if (step == 0)
        copyOutputsToSpectra();
    else if (step - 1 < c)
        stft.synthesiseChannel ((int) (step - 1));
}

void PitchShiftEngine::runSpectrumStep (std::uint64_t step) noexcept
{
    if (! spectralCopyForTesting)
    {
        transposition.processSpectrumStep (step, interval);
        return;
    }

    if (step == 0)
    {
        auto* states = transposition.getBinStates();

        for (std::size_t k = 0; k < (std::size_t) channels * (std::size_t) bins; ++k)
            states[k].output = states[k].input;
    }
}

void PitchShiftEngine::feedInput (const float* const* inputs, int target, int& consumedInput) noexcept
{
    const auto count = target - consumedInput;

    if (count <= 0)
        return;

    // Older samples of the range would be overwritten within the history anyway.
    const auto k = std::min ((std::uint64_t) count, (std::uint64_t) inputScratch.size());

    for (int c = 0; c < channels; ++c)
    {
        std::copy (inputs[c] + (target - (int) k), inputs[c] + target, inputScratch.data());
        stft.writeInput (c, inputScratch.data(), k);
    }

    stft.advanceInput (k);
    consumedInput = target;
}

void PitchShiftEngine::copySpectraToBinStates (bool toPreviousInput) noexcept
{
    auto* states = transposition.getBinStates();

    for (int c = 0; c < channels; ++c)
    {
        const auto* spectrum = stft.getSpectrum (c);
        auto* channelStates = states + (std::size_t) c * (std::size_t) bins;

        for (int b = 0; b < bins; ++b)
        {
            const ComplexFloat value { spectrum[2 * b], spectrum[2 * b + 1] };

            if (toPreviousInput)
                channelStates[b].previousInput = value;
            else
                channelStates[b].input = value;
        }
    }
}

void PitchShiftEngine::copyOutputsToSpectra() noexcept
{
    const auto* states = transposition.getBinStates();

    for (int c = 0; c < channels; ++c)
    {
        auto* spectrum = stft.getSpectrum (c);
        const auto* channelStates = states + (std::size_t) c * (std::size_t) bins;

        for (int b = 0; b < bins; ++b)
        {
            spectrum[2 * b] = channelStates[b].output.re;
            spectrum[2 * b + 1] = channelStates[b].output.im;
        }
    }
}

} // namespace velmora
