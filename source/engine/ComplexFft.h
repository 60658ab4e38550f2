#pragma once

#include "engine/Pow2Fft.h"

#include <cstdint>
#include <vector>

namespace velmora
{

/**
    Complex FFT of any size M on split-complex arrays, written M = innerSize x outerSize with
    innerSize the largest power of two dividing M. The input is regrouped into outerSize rows of
    innerSize elements, each row is transformed by a Pow2Fft, rows r >= 1 are rotated by
    exp (-+2 pi i r s / M), and a DFT of size outerSize across the rows finishes the transform:
    dedicated butterflies for outer sizes 3 and 5, direct summation for any other odd size.

    forward computes Z[k] = sum over m of z[m] exp (-2 pi i k m / M), inverse the same with
    exp (+2 pi i k m / M). Neither scales. Input and output are in natural order.

    A transform is a fixed list of steps (see stepCount); forward and inverse run them all.
    setSize allocates; the transforms allocate nothing, take no lock and only read the tables,
    so they are real-time safe. Not thread-safe: the work buffers are members.
*/
class ComplexFft
{
public:
    /** Factorises the size, builds the plan, the tables and the work buffers; 0 empties the plan.
        Allocates. */
    void setSize (std::uint64_t newSize);

    /** The transform size M. */
    std::uint64_t getSize() const noexcept { return size; }

    /** Number of steps in one transform: 1 when M is a power of two, outerSize + 3 otherwise,
        0 for an empty plan. */
    int stepCount() const noexcept { return static_cast<int> (plan.size()); }

    /** Transforms M values (inRe, inIm) into (outRe, outIm). Outputs must not overlap inputs. */
    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** Like forward, with the opposite sign in the exponent. Unscaled. */
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** Runs step number step (0 .. stepCount() - 1) of forward; running every step in order equals
        forward. Later steps read what earlier ones wrote, with the same arguments. */
    void forwardStep (int step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    /** Runs step number step of inverse. */
    void inverseStep (int step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

private:
    enum class StepKind
    {
        wholeTransform, // power-of-two size: Pow2Fft from input to output
        regroup,        // input element r + outerSize s to scratch row r, position s
        rowTransform,   // Pow2Fft of one scratch row into the same place of the output
        rowTwiddles,    // rotate element s of output row r >= 1
        butterfly       // DFT of size outerSize across the rows of every column
    };

    struct Step
    {
        StepKind kind;
        std::uint64_t offset; // first element of the row, for rowTransform
    };

    template <bool isInverse>
    void runStep (const Step& step, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    void regroup (const float* inRe, const float* inIm) noexcept;

    template <bool isInverse>
    void applyRowTwiddles (float* re, float* im) noexcept;

    template <bool isInverse>
    void butterflyAcrossRows (float* re, float* im) noexcept;

    template <bool isInverse>
    void directSumAcrossRows (float* re, float* im) noexcept;

    std::uint64_t size = 0;
    std::uint64_t innerSize = 0;
    std::uint64_t outerSize = 0;
    Pow2Fft pow2Fft;
    std::vector<Step> plan;

    std::vector<float> scratchRe, scratchIm;

    // exp (-2 pi i r s / M) for r = 1 .. outerSize - 1, s = 0 .. innerSize - 1, at s + (r - 1) innerSize
    std::vector<float> rowTwiddleRe, rowTwiddleIm;

    // Only for outer sizes without a dedicated butterfly: exp (-2 pi i k / outerSize) and a copy
    // of one column.
    std::vector<float> dftTwiddleRe, dftTwiddleIm;
    std::vector<float> dftScratchRe, dftScratchIm;
};

} // namespace velmora
