#pragma once

#include "engine/SpectralRecords.h"

#include <cstdint>
#include <random>
#include <vector>

namespace velmora
{

/** The flags and factors of one interval, set by the engine's scheduler before the first step. */
struct IntervalParameters
{
    bool newSpectrum = false;        ///< a new analysis was taken for this interval
    bool reanalysePrevious = false;  ///< previousInput was re-analysed one interval back
    bool mapFrequencies = false;     ///< the factor differs from 1
    float timeFactor = 0.0f;         ///< interval length over the input advance
    float transposeFactor = 1.0f;    ///< frequency multiplier
    float tonalityLimit = 0.5f;      ///< normalised frequency above which the factor stops multiplying
};

/**
    Turns each interval's analysed spectra into the output spectra: moves every spectral peak to
    the factor times its frequency, keeps the spectral shape around it, and continues every output
    bin's phase from the previous interval. All channels share one frequency map; in each bin the
    loudest channel sets the phase and the others keep their offsets to it.

    The work of an interval is cut into numbered steps run in order. configure allocates; the
    steps allocate nothing and evaluate no trigonometric function per bin. Audio thread only.
*/
class SpectralTransposition
{
public:
    /** Seeds the random generator once from the platform's non-deterministic source. */
    SpectralTransposition();

    /** Sizes every array for the channel count and the transform; the bin states become zero. */
    void configure (int numChannels, int numBins, std::uint64_t fftSize, std::uint64_t intervalSamples);

    /** Sets every field of every bin state to zero (after a reset or a silent stretch). */
    void clearBinStates() noexcept;

    /** Number of steps of one interval with these flags. */
    std::uint64_t spectrumStepCount (const IntervalParameters& interval) const noexcept;

    /** Runs one step of the interval; a step past the end does nothing. */
    void processSpectrumStep (std::uint64_t step, const IntervalParameters& interval) noexcept;

    /** Bin states, channel-major: channel c, bin b at c * bins + b. The scheduler writes input and
        previousInput before the first step and reads output after the last. */
    BinState* getBinStates() noexcept             { return binStates.data(); }
    const BinState* getBinStates() const noexcept { return binStates.data(); }

    const std::vector<FrequencyMapEntry>& getFrequencyMap() const noexcept { return frequencyMap; }
    const std::vector<Peak>& getPeaks() const noexcept                     { return peaks; }
    const std::vector<BinPrediction>& getPredictions() const noexcept      { return predictions; }

    /** Per-bin energy summed over channels, and its smoothed copy, as left by the mapping steps. */
    const std::vector<float>& getEnergy() const noexcept         { return energy; }
    const std::vector<float>& getSmoothedEnergy() const noexcept { return smoothedEnergy; }

    /** The generator, so that tests can observe how many values an interval draws. */
    std::mt19937& getRandomGenerator() noexcept { return randomGenerator; }

private:
    void rotateChannel (int channel) noexcept;
    void sumEnergies() noexcept;
    void smoothEnergies() noexcept;
    void findPeaks (const IntervalParameters& interval) noexcept;
    void buildFrequencyMap (const IntervalParameters& interval) noexcept;
    void locateSources (const IntervalParameters& interval) noexcept;
    void predictChannel (int channel) noexcept;
    void synthesiseRange (int part, const IntervalParameters& interval) noexcept;
    template <bool randomOffsets>
    void synthesiseBins (int begin, int end, float timeScale) noexcept;
    void shiftInputs() noexcept;

    int channels = 0;
    int bins = 0;
    std::uint64_t fftSize = 0;
    std::uint64_t intervalSamples = 0;

    std::vector<BinState> binStates;
    std::vector<Peak> peaks;
    std::vector<float> energy;
    std::vector<float> smoothedEnergy;
    std::vector<FrequencyMapEntry> frequencyMap;
    std::vector<BinPrediction> predictions;
    std::mt19937 randomGenerator;
    float smoothingCarry = 0.0f;

    // Derived from the transform and interval sizes in configure.
    std::vector<ComplexFloat> binRotation; // one interval's phase turn at each bin centre
    ComplexFloat stepTurnBack;             // undoes the difference between neighbouring turns
    std::vector<ComplexFloat> fractionTurn; // the turn of a fraction of a bin, on a fine grid

    // Per output bin, located once per interval from the frequency map and shared by all channels:
    // the source position's bin and fraction and the turn of that fraction; with fixed offsets
    // also the positions the neighbour predictions read (source - T and source - longStep T).
    std::vector<int> sourceIndex, nearIndex, farIndex;
    std::vector<float> sourceFraction, nearFraction, farFraction;
    std::vector<ComplexFloat> sourceTurn;
    float smoothingWidth = 0.0f;
    int longStep = 0;
};

} // namespace velmora
