#pragma once

#include "engine/transposition/SpectralRecords.h"

#include <cstdint>
#include <vector>

namespace velmora
{
namespace detail
{
    struct PairSplit;
}

namespace test
{
    struct EngineProbe;
}

/** The facts of one interval, set by the engine's scheduler before the first step. */
struct IntervalParameters
{
    bool newSpectrum = false; ///< a new analysis was taken for this interval
    bool reanalysePrevious = false; ///< the previous input was analysed one interval back
    float previousAdvance = 0.0f; ///< samples between the previous input's frame and this one's
    bool onset = false; ///< a sudden rise in level arrived since the last analysis
    float onsetLag = 0.0f; ///< how many samples late this frame puts the onset
};

/**
    Turns each interval's analysed spectra into the output spectra of a time stretch that keeps
    every frequency: the input reaches the engine already resampled by the transposition factor,
    and arrives a little slower than the output is read (previousAdvance samples per interval),
    so the output frames must continue each partial's phase as if the input had advanced by a
    whole interval.

    The phase is carried by the spectral peaks. Every local maximum of the channels' summed energy
    (of the last two analyses while the sound is steady) above a fraction of its smoothed level
    is an anchor, and the bins between two anchors are split where the window's lobe says the
    upper peak takes over. Each anchor advances its region's rotation by what its partial's phase
    gains in the samples the input fell behind, measured from the phase difference between the
    two analyses; every bin of every channel leaves as its input turned by its region's rotation.
    So each peak keeps the shape, the inter-channel phase and the frequency it has in the input.

    Where two steady tones share bins (two inside one peak, or the partials of neighbouring peaks
    whose main lobes overlap, or a partial hidden between two peaks), one rotation per bin
    cannot be right for both: the last three analyses tell the two tones' parts of each bin
    apart, and each part leaves turned by its own tone's rotation.

    Carried over a long time, those rotations no longer agree with the frames' timing: a drum
    hit would come out smeared over the whole frame. So at an onset every region whose energy
    rose steeply starts again, its bins turned by the linear phase that puts the onset exactly
    where it belongs, and for as long as the onset stays inside the frames those bins follow the
    frames' timing bin by bin rather than a partial.

    The work of an interval is cut into numbered steps run in order. configure allocates; the
    steps allocate nothing and evaluate trigonometric functions per anchor only. Audio thread only.
*/
class SpectralTransposition
{
public:
    /** Sizes every array for the channel count and the transform; the bin states become zero.
        window is the analysis window, from which the width of a peak's main lobe is taken. */
    void configure (int numChannels, int numBins, std::uint64_t fftSize, std::uint64_t intervalSamples,
                    const std::vector<float>& window);

    /** Sets every input and output to zero and every rotation to none (after a reset or a
        silent stretch). */
    void clearBinStates() noexcept;

    /** Number of steps of one interval with these flags. */
    std::uint64_t spectrumStepCount (const IntervalParameters& interval) const noexcept;

    /** Runs one step of the interval; a step past the end does nothing. */
    void processSpectrumStep (std::uint64_t step, const IntervalParameters& interval) noexcept;

    /** Per channel c, bins interleaved complex values (real, imaginary): the scheduler writes the
        input (and, when re-analysed, the previous input) before the first step and reads the
        output after the last. */
    float* getInput (int channel) noexcept { return channelData (inputs, channel); }
    float* getPreviousInput (int channel) noexcept { return channelData (previousInputs, channel); }
    const float* getOutput (int channel) const noexcept { return outputs.data() + (std::size_t) channel * 2 * (std::size_t) bins; }

private:
    friend struct test::EngineProbe;

    float* channelData (std::vector<float>& v, int channel) noexcept { return v.data() + (std::size_t) channel * 2 * (std::size_t) bins; }
    const float* channelData (const std::vector<float>& v, int channel) const noexcept { return v.data() + (std::size_t) channel * 2 * (std::size_t) bins; }

    void sumEnergies() noexcept;
    void smoothEnergies() noexcept;
    void findAnchors() noexcept;
    void rotateRegions (const IntervalParameters& interval) noexcept;
    void rotateAnchors (const IntervalParameters& interval) noexcept;
    void rotateBins (const IntervalParameters& interval) noexcept;
    float previousEnergy (int bin) const noexcept;
    float lobeEnergy (float distance) const noexcept;
    float energyAt (const Anchor& anchor, int bin) const noexcept;
    void turnByDelay (int begin, int end, double samples, bool accumulate) noexcept;
    void findTonePairs (const IntervalParameters& interval) noexcept;
    bool fitTonePair (const Anchor& anchor, double advance, TonePair& pair) const noexcept;
    bool findTwoTurns (int begin, int end, float centre, double advance, ComplexFloat (&turns)[2]) const noexcept;
    bool placeTones (double advance, TonePair& pair) const noexcept;
    int louderTone (const TonePair& pair, int bin) const noexcept;
    int louderTone (const detail::PairSplit& parts, int bin) const noexcept;
    void findNeighbourSplits (const IntervalParameters& interval) noexcept;
    void splitBetween (const Tone& lower, const Tone& upper, double advance) noexcept;
    bool fitTwoTurns (int first, int last, double advance, ComplexFloat (&turns)[2]) const noexcept;
    bool orderTurns (ComplexFloat (&turns)[2], ComplexFloat lowerTurn, ComplexFloat upperTurn) const noexcept;
    bool placeHiddenTone (Tone& tone, double advance) const noexcept;
    void keepTonePairRotations() noexcept;
    bool threeAnalysesInARow (const IntervalParameters& interval) const noexcept;
    bool followOnset (int begin, int end) const noexcept;
    void synthesiseRange (int part) noexcept;
    void synthesiseTonePairs (int begin, int end) noexcept;
    void shiftInputs (const IntervalParameters& interval) noexcept;

    int channels = 0;
    int bins = 0;
    std::uint64_t fftSize = 0;
    std::uint64_t intervalSamples = 0;

    std::vector<float> inputs; // channels x bins complex, interleaved
    std::vector<float> previousInputs; // channels x bins complex, interleaved
    std::vector<float> olderInputs; // channels x bins complex: the analysis before the previous one
    float olderAdvance = 0.0f; // samples between the older and the previous analysis
    int analysesHeld = 0; // consecutive analyses in previousInputs and olderInputs (0 to 2)
    std::vector<float> outputs; // channels x bins complex, interleaved
    std::vector<float> rotations; // bins complex: each bin's rotation, kept between intervals

    std::vector<float> energy; // the latest analysis's, summed over the channels
    std::vector<float> detectionEnergy; // the energy the peaks are found in
    std::vector<float> smoothedEnergy; // detectionEnergy smoothed across the bins
    float smoothingCarry = 0.0f;
    std::vector<Anchor> anchors; // capacity bins / 2 + 1, never exceeded
    float loudestAnchor = 0.0f; // the largest anchor energy of the interval
    std::vector<TonePair> tonePairs; // at most five per anchor: one inside its peak, two after each of its (up to two) tones
    std::vector<std::uint8_t> transientFrames; // per bin: intervals it still follows an onset
    std::uint8_t framesPerBlock = 0; // intervals an onset stays inside the frames
    std::uint8_t intervalsSinceRestart = 0; // intervals since an onset last started a region again

    float smoothingWidth = 0.0f; // fftSize / intervalSamples, in bins

    // The energy of the window's transform at distances of 1 / lobeSteps bin from its centre,
    // relative to the centre, out to lobeReach bins, made non-increasing (the sidelobes' envelope
    // rather than their nulls).
    static constexpr int lobeSteps = 32;
    static constexpr int lobeReach = 8;
    std::vector<float> lobe;
};

} // namespace velmora
