#pragma once

#include "engine/transposition/SpectralRecords.h"
#include "engine/transposition/detail/LobeFit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora
{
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
    float onsetStrength = 0.0f; ///< how far it rose past the onset detector's limit
    double onsetPosition = 0.0; ///< where it lies, in input samples since the engine last started afresh
};

/**
    Turns each interval's analysed spectra into the output spectra of a time stretch that keeps
    every frequency: the input reaches the engine already resampled by the transposition factor,
    and arrives a little slower than the output is read (previousAdvance samples per interval), so
    the output frames must continue each partial's phase as if the input had advanced by a whole
    interval. Every partial's rotation is the phase it gains in the samples the input fell behind,
    which its frequency decides: a partial turned with another's rotation would come out moved by
    the stretch times their distance (15.5 cents for a 65 Hz fundamental turned with its second
    partial).

    So every partial that stands out as a tone gets a rotation of its own, however quiet beside its
    neighbours: where the lobes of partials overlap (the partials of a low note, a few bins apart),
    no bin belongs to one partial alone, and a frequency measured per bin is a blend of the
    partials in it; fitting the window's known lobe shape to the bins tells each partial's own part
    and frequency apart, and each part is turned with its own partial's rotation. Where nothing is
    fitted (noise, onsets, lobes that do not overlap), the bins keep their region's rotation, which
    is their own peak's.

    The work of an interval, in the order of its steps (processSpectrumStep):
    1. Energies: the latest analysis's, and the energy the peaks are found in, that of the last
       two analyses together while the sound is steady (two partials a few bins apart add up in
       the bins between them as their phases say, which changes from one analysis to the next).
    2. Smoothing, twice: the level that a loud peak must stand out of.
    3. Anchors: every loud peak (a local maximum above a fraction of the smoothed level); and,
       while steady, every quiet tone, down to 45 dB under the loudest peak: a bin that holds far
       more than the loud peaks' lobes (sidelobes included) put there, and turns as a tone near it
       would. Quiet partials beside loud ones (a bass note's fundamental under its second partial)
       fall under the smoothed level or make no local maximum at all; they are found this way.
    4. Regions and rotations (rotateRegions, in turn):
       a. the bins between two anchors are split where the upper one's lobe takes over; an anchor
          whose energy rose steeply at an onset starts its region again (unless an onset did less
          than half a block before and this one is no stronger: a rise found again inside the
          same hit); every other anchor turns by what its tone gains, measured from the phase
          difference between the two analyses;
       b. two tones inside one peak (too close for a peak each) are told apart by how its bins
          moved over three analyses;
       c. the tone model: while steady, tones whose lobes share bins are fitted together, each
          one's lobe told apart from the others' and its position refined by how its fitted value
          turned, and tones buried under the others' lobes are found in what the fit leaves over;
          every tone keeps its own rotation from interval to interval, and each anchor turns with
          its loudest tone. A tone's lobe spans the whole frame in time, so what a drum hit adds
          to a fitted tone would be heard before the hit: a cluster whose energy rises steeply
          while an onset is inside the frames is not fitted until the onset has passed, and a
          tone keeps no more than the previous analysis's level (what a hit adds stays in the
          bins, which keep it in place). The fits of one interval solve a bounded number of tones
          (maxFitTonesPerInterval), past which a cluster is solved once;
       d. every bin takes its region's rotation (time-aligned after an onset, for as long as the
          onset stays inside the frames), and the tones' rotations are kept for the next interval.
    5. Synthesis, in eight parts: every channel's input turned by its bin's rotation (the same for
       every channel, which keeps their phase relations), and every fitted tone's lobe turned by
       its own rotation instead.
    6. The latest analysis becomes the previous one.

    configure allocates; the steps allocate nothing and evaluate trigonometric functions per
    anchor and tone only. Audio thread only.
*/
class SpectralTransposition
{
public:
    /** Sizes every array for the channel count and the transform; the bin states become zero.
        window is the analysis window, whose transform gives the tones' lobes. path chooses the
        instruction set of the tone model's sums and solves. */
    void configure (int numChannels, int numBins, std::uint64_t fftSize, std::uint64_t intervalSamples,
                    const std::vector<float>& window, SimdPath path = SimdPath::best);

    /** The window sample at time 0 of every analysed frame (the window's largest after configure). */
    void setAnalysisOrigin (std::uint64_t origin) noexcept;

    /** Sets every input and output to zero, every rotation to none and forgets every tone, as
        configure leaves them (after a reset or a silent stretch). */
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
    detail::SpectrumSet spectrumSet (const std::vector<float>& v) const noexcept { return { v.data(), 2 * (std::size_t) bins, channels }; }

    // Steps 1 to 3 (SpectralTransposition.cpp, SpectralTranspositionAnchors.cpp)
    void sumEnergies() noexcept;
    void smoothEnergies() noexcept;
    void findAnchors() noexcept;
    void findLoudPeaks() noexcept;
    void findQuietTones (double advance, float floor) noexcept;
    bool steady() const noexcept { return intervalsSinceRestart > framesPerBlock; }

    // Step 4 (SpectralTranspositionRegions.cpp, SpectralTranspositionTonePairs.cpp,
    // SpectralTranspositionTones.cpp)
    void rotateRegions (const IntervalParameters& interval) noexcept;
    void rotateAnchors (const IntervalParameters& interval) noexcept;
    void splitRegions() noexcept;
    bool risesAtOnset (const Anchor& anchor, float strength, double position) const noexcept;
    void findTonePairs (const IntervalParameters& interval) noexcept;
    void fitTones (const IntervalParameters& interval) noexcept;
    bool fitPaused (int begin, int end) noexcept;
    bool addCluster (std::size_t firstSeed, std::size_t lastSeed, int begin, int end, double advance) noexcept;
    void turnTones (const ToneCluster& cluster, double advance) noexcept;
    const KeptTone* findKept (double position, std::uint32_t maxAge) const noexcept;
    int keptSlot (double position) const noexcept;
    void forgetTones (int begin, int end) noexcept;
    void rotateBins (const IntervalParameters& interval) noexcept;
    void blendRotations() noexcept;
    void keepToneRotations() noexcept;
    void turnByDelay (int begin, int end, double samples, bool accumulate) noexcept;

    // Steps 5 and 6 (SpectralTranspositionSynthesis.cpp, SpectralTransposition.cpp)
    void synthesiseRange (int part) noexcept;
    void synthesiseTones (int begin, int end) noexcept;
    void shiftInputs (const IntervalParameters& interval) noexcept;

    float previousEnergy (int bin) const noexcept;
    float lobeEnergy (float distance) const noexcept;
    float lobeEnvelope (float distance) const noexcept;
    float energyAt (const Anchor& anchor, int bin) const noexcept;
    bool threeAnalysesInARow (const IntervalParameters& interval) const noexcept;
    bool followOnset (int begin, int end) const noexcept;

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
    std::vector<float> lobeSum; // per bin, what is left over beyond what the loud peaks' lobes may put there
    struct BinBlend // per bin: its peak's rotation, the neighbour's it blends in, the two lobes' energies
    {
        std::vector<float> peakRe, peakIm, neighbourRe, neighbourIm, peakEnergy, neighbourEnergy;
    } blend;
    std::vector<float> detectionPeaks; // per anchor, the detection energy at its centre
    std::vector<int> peakBins; // the bins of the loud peaks, as they are found
    std::vector<Anchor> anchors; // capacity bins / 2 + 1, never exceeded
    float loudestAnchor = 0.0f; // the largest anchor energy of the interval
    std::vector<TonePair> tonePairs; // at most one per anchor
    std::vector<std::uint8_t> transientFrames; // per bin: intervals it still follows an onset
    std::vector<double> restartPosition; // per bin: where the onset that last started it again lay
    std::vector<float> restartStrength; // and how strong it was
    double sameHitSamples = 0.0; // input samples after an onset within which a weaker one is the same hit
    std::uint8_t framesPerBlock = 0; // intervals an onset stays inside the frames
    std::uint8_t intervalsSinceRestart = 0; // intervals since an onset last started a region again
    std::uint8_t intervalsSinceOnset = 255; // intervals since the last onset
    std::vector<std::uint32_t> fitPausedUntil; // per bin: the interval from which it may be fitted again

    float smoothingWidth = 0.0f; // fftSize / intervalSamples, in bins

    // The tone model: the interval's tones and clusters, the fit, and each tone's rotation kept by
    // its position, for the next interval to go on from even where a tone was missed for a while.
    detail::LobeFit lobeFit;
    std::vector<FittedTone> seeds; // the anchors' tones, two per anchor at most
    std::vector<FittedTone> tones; // the fitted tones: the seeds and those found under their lobes
    std::vector<ToneCluster> clusters; // capacity bins / 2 + 1
    std::vector<double> clusterPositions; // maxClusterTones
    std::vector<ComplexFloat> amplitudes; // per fitted tone, channels complex amplitudes
    std::vector<KeptTone> keptTones; // two slots per bin, by position
    std::vector<float> toneBinLevels; // per bin, the level of the tone whose rotation it was left with
    std::vector<std::uint32_t> toneBinIntervals; // and in which interval
    std::vector<double> measuredPositions; // per bin, the tone position an anchor there measured
    std::vector<std::uint32_t> measuredIntervals; // and in which interval
    std::vector<std::uint8_t> measuredRuns; // and in how many intervals in a row, about there
    std::uint32_t intervalCount = 0;
    std::uint32_t keptValidFrom = 1; // rotations kept before an interval without fit are stale
    double totalDrift = 0.0; // samples the input fell behind the output, summed since configure
    float toneFloor = 0.0f; // the quietest tone of the model, relative to the interval's loudest peak
    int fitTonesLeft = 0; // tones the interval's fits may still solve

    // The energy of the window's transform at distances of 1 / lobeSteps bin from its centre,
    // relative to the centre, out to lobeReach bins: made non-increasing outwards (lobe, the main
    // lobe and the sidelobes' nulls), and the largest at that distance or further (sidelobes, what
    // a tone may put into a bin that far away).
    static constexpr int lobeSteps = detail::LobeFit::lobeSteps;
    static constexpr int lobeReach = detail::LobeFit::tableReach;
    std::vector<float> lobe;
    std::vector<float> sidelobes;
};

// The per-bin helpers of the regions and the quiet-tone search, inline: they run for every bin.
inline float SpectralTransposition::previousEnergy (int bin) const noexcept
{
    float sum = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        const auto* y = channelData (previousInputs, c) + 2 * (std::size_t) bin;
        sum += y[0] * y[0] + y[1] * y[1];
    }

    return sum;
}

inline float SpectralTransposition::energyAt (const Anchor& anchor, int bin) const noexcept
{
    return anchor.peakEnergy * lobeEnergy (std::abs ((float) bin - anchor.centre));
}

inline float SpectralTransposition::lobeEnergy (float distance) const noexcept
{
    // The table's last entry stands for everything further out.
    const auto x = std::min (distance * (float) lobeSteps, (float) (lobe.size() - 1));
    const auto i = std::min ((std::size_t) x, lobe.size() - 2);
    return lobe[i] + (lobe[i + 1] - lobe[i]) * (x - (float) i);
}

inline float SpectralTransposition::lobeEnvelope (float distance) const noexcept
{
    const auto x = std::min (distance * (float) lobeSteps, (float) (sidelobes.size() - 1));
    const auto i = std::min ((std::size_t) x, sidelobes.size() - 2);
    return sidelobes[i] + (sidelobes[i + 1] - sidelobes[i]) * (x - (float) i);
}

} // namespace velmora
