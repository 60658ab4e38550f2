#pragma once

#include "engine/PitchShiftEngine.h"
#include "processor/LatencyDelay.h"
#include "processor/OutputStage.h"
#include "processor/SwitchFade.h"

#include <vector>

namespace velmora
{

/**
    Everything between the input and the output of a Velmora instance: the engine and the output
    stage behind it (the retuned signal), the input delayed by the latency (the dry signal), and
    the switch's crossfade between the two. The engine and the output stage run whichever way the
    switch stands, so a switch crossfades between two continuous, time-aligned signals, and once
    the fade is over the output is exactly what it would have been without the switch.

    Blocks longer than the prepared size are processed in pieces of that size, and each piece is
    cut at the engine's interval starts and at the restarts after a silence, where the output
    stage plans the next interval's gain: the output does not depend on how the caller cuts its
    blocks. Plain C++, used by the plug-in's processor and by the browser build alike.

    prepare allocates; process and reset do not, take no lock and do not throw. Not thread safe:
    one thread processes, and prepare and reset never run beside it.
*/
class RetuningChain
{
public:
    /** The frequency factor, 528 / 523.25 as the nearest float: about +15.65 cents. */
    static constexpr float transposeFactor = 1.0090779f;

    /** The most channels a piece of a block carries. */
    static constexpr int maxChannels = 8;

    /** Configures the engine for the channels and the rate on the instruction set path, sizes
        every buffer for blocks of up to maximumBlockSize samples (a non-positive size gives pieces
        of 512) and starts settled. */
    void prepare (int numChannels, double sampleRate, int maximumBlockSize, SimdPath path = SimdPath::best);

    /** Back to the state after prepare: the engine, the output stage and the delay line silent,
        and the next block starts settled on the switch's position. Does nothing unprepared. */
    void reset() noexcept;

    /** Replaces n samples of numChannels channels (the prepared count) by the chain's output:
        retuned while wantRetuned, the dry signal otherwise, crossfading after a change. */
    void process (float* const* channels, int n, bool wantRetuned) noexcept;

    /** The delay of both signals in samples: the engine's latency (0 before a prepare). */
    int latencySamples() const noexcept;

    bool isPrepared() const noexcept { return prepared; }
    int getNumChannels() const noexcept { return numChannels; }

private:
    /** Both paths for n samples (at most the prepared size) of the channels, in place. */
    void renderPiece (float* const* channels, int n, bool wantRetuned) noexcept;

    /** The engine and the output stage for n samples of engineInput into engineOutput, cut at
        the engine's interval starts, where the output stage plans the next interval's gain. */
    void runRetuning (int n) noexcept;

    PitchShiftEngine engine;
    std::vector<std::vector<float>> engineInput;
    std::vector<std::vector<float>> engineOutput;
    std::vector<std::vector<float>> dry;
    std::vector<const float*> engineInputPointers;
    std::vector<float*> engineOutputPointers;
    std::vector<float*> dryPointers;
    std::vector<const float*> pieceInputs; // the engine's input from the next unprocessed sample
    std::vector<float*> pieceOutputs; // the engine's output likewise
    int numChannels = 0;
    int preparedBlockSize = 0;
    bool prepared = false;
    OutputStage outputStage;
    LatencyDelay bypassDelay;
    SwitchFade switchFade;
    bool startSettled = true; // the next block starts without a fade
};

} // namespace velmora
