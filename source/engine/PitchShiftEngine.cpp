#include "PitchShiftEngine.h"

#include <algorithm>

namespace velmora
{

void PitchShiftEngine::configureDefault (int numChannels, double sampleRate)
{
    configure (numChannels, (int) (sampleRate * 0.05), (int) (sampleRate * 0.0125));
}

void PitchShiftEngine::configure (int numChannels, int newBlockSamples, int newIntervalSamples)
{
    channels = numChannels;
    blockSamples = (std::uint64_t) newBlockSamples;
    intervalSamples = (std::uint64_t) newIntervalSamples;
    delayRing.assign ((size_t) channels * blockSamples, 0.0f);
    delayPos = 0;
}

void PitchShiftEngine::setTransposeFactor (float factor) noexcept
{
    transposeFactor = factor;
    tonalityLimit = 1.0f;
}

void PitchShiftEngine::reset() noexcept
{
    std::fill (delayRing.begin(), delayRing.end(), 0.0f);
    delayPos = 0;
}

void PitchShiftEngine::process (const float* const* inputs, int inputSamples,
                                float* const* outputs, int outputSamples) noexcept
{
    const auto n = std::min (inputSamples, outputSamples);

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto& slot = delayRing[(size_t) c * blockSamples + delayPos];
            outputs[c][i] = slot;
            slot = inputs[c][i];
        }

        delayPos = (delayPos + 1) % blockSamples;
    }

    for (int c = 0; c < channels; ++c)
        std::fill (outputs[c] + std::max (n, 0), outputs[c] + std::max (outputSamples, 0), 0.0f);
}

int PitchShiftEngine::inputLatency() const noexcept   { return (int) blockSamples; }
int PitchShiftEngine::outputLatency() const noexcept  { return 0; }

} // namespace velmora
