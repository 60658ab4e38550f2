#include "RetuningChain.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void RetuningChain::prepare (int newNumChannels, double sampleRate, int maximumBlockSize, SimdPath path)
{
    numChannels = newNumChannels;
    // Longer blocks are processed in pieces of this size; a caller that announces no sensible
    // maximum gets pieces of a typical host block.
    preparedBlockSize = maximumBlockSize > 0 ? maximumBlockSize : 512;

    engine.configureDefault (numChannels, sampleRate, path);
    engine.setTransposeFactor (transposeFactor);

    for (auto* buffers : { &engineInput, &engineOutput, &dry })
    {
        buffers->resize ((size_t) numChannels);
        for (auto& channel : *buffers)
            channel.assign ((size_t) preparedBlockSize, 0.0f);
    }

    engineInputPointers.resize ((size_t) numChannels);
    engineOutputPointers.resize ((size_t) numChannels);
    dryPointers.resize ((size_t) numChannels);
    pieceInputs.resize ((size_t) numChannels);
    pieceOutputs.resize ((size_t) numChannels);

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        engineInputPointers[c] = engineInput[c].data();
        engineOutputPointers[c] = engineOutput[c].data();
        dryPointers[c] = dry[c].data();
    }

    outputStage.prepare (numChannels, sampleRate, (int) engine.getConfig().intervalSamples);
    bypassDelay.prepare (numChannels, latencySamples());
    switchFade.prepare (sampleRate);
    startSettled = true;
    prepared = true;
}

void RetuningChain::reset() noexcept
{
    if (! prepared)
        return;

    engine.reset();
    outputStage.reset();
    bypassDelay.clear();
    startSettled = true;
}

int RetuningChain::latencySamples() const noexcept
{
    return engine.inputLatency() + engine.outputLatency();
}

void RetuningChain::process (float* const* channels, int n, bool wantRetuned) noexcept
{
    if (! prepared || n <= 0)
        return;

    // Nothing to fade from in the first block after a prepare or a reset.
    if (startSettled)
    {
        switchFade.settle (wantRetuned);
        startSettled = false;
    }

    float* piece[maxChannels] {};

    for (int offset = 0; offset < n; offset += preparedBlockSize)
    {
        for (int c = 0; c < numChannels && c < maxChannels; ++c)
            piece[c] = channels[c] + offset;

        renderPiece (piece, std::min (preparedBlockSize, n - offset), wantRetuned);
    }
}

void RetuningChain::renderPiece (float* const* channels, int n, bool wantRetuned) noexcept
{
    // A NaN or an infinity would stay in the energies and in the engine's phase state for good:
    // the engine gets silence in its place. The dry path keeps the input as it came.
    for (int c = 0; c < numChannels; ++c)
    {
        auto* dest = engineInput[(size_t) c].data();

        for (int j = 0; j < n; ++j)
            dest[j] = std::isfinite (channels[c][j]) ? channels[c][j] : 0.0f;

        std::copy (channels[c], channels[c] + n, dry[(size_t) c].data());
    }

    runRetuning (n);
    bypassDelay.process (dryPointers.data(), dryPointers.data(), numChannels, n);
    switchFade.process (engineOutputPointers.data(), dryPointers.data(), channels, numChannels, n, wantRetuned);
}

void RetuningChain::runRetuning (int n) noexcept
{
    const auto interval = (int) engine.getConfig().intervalSamples;

    for (int done = 0; done < n;)
    {
        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            pieceInputs[c] = engineInputPointers[c] + done;
            pieceOutputs[c] = engineOutputPointers[c] + done;
        }

        // Sound after a long silence starts the engine afresh, on a new interval grid: the
        // output stage starts afresh with it, and the pieces are cut there.
        const auto untilNext = engine.samplesToNextInterval();
        auto length = std::min (n - done, untilNext == 0 ? interval : untilNext);
        const auto restart = engine.findRestart (pieceInputs.data(), length);

        if (restart == 0)
        {
            outputStage.reset();
            length = std::min (n - done, interval);
        }
        else if (restart > 0)
        {
            length = restart;
        }

        const auto startsInterval = restart == 0 || untilNext == 0;

        engine.process (pieceInputs.data(), length, pieceOutputs.data(), length);

        // At an interval start the engine's output up to the next one is final: the output stage
        // plans its gain for all of it, the part just produced and the part still to come, with
        // a look at the few samples beyond, as far as the frames so far give them.
        if (startsInterval)
        {
            auto* const* planned = outputStage.getIntervalBuffers();
            float* rest[maxChannels] {};

            for (size_t c = 0; c < (size_t) numChannels; ++c)
            {
                std::copy (pieceOutputs[c], pieceOutputs[c] + length, planned[c]);
                rest[c] = planned[c] + length;
            }

            engine.peekOutput (rest, interval - length + OutputStage::lookahead);
            outputStage.planInterval();
        }

        outputStage.addInput (pieceInputs.data(), numChannels, length);
        outputStage.apply (pieceOutputs.data(), pieceOutputs.data(), numChannels, length);
        done += length;
    }
}

} // namespace velmora
