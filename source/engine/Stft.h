#pragma once

#include "engine/SimdPath.h"
#include "engine/fft/RealFft.h"

#include <cstdint>
#include <vector>

namespace velmora
{
namespace test
{
    struct EngineProbe;
}

/** The sizes of a configured engine, fixed by configure and constant until the next one. */
struct EngineConfig
{
    int channels = 0;
    std::uint64_t blockSamples = 0; ///< window length, frame length, output accumulator length
    std::uint64_t intervalSamples = 0; ///< hop between two analyses
    std::uint64_t fftSize = 0; ///< transform length: a multiple of 4, at least blockSamples
    std::uint64_t bins = 0; ///< complex values per channel spectrum: fftSize / 2
    std::uint64_t inputRingLength = 0; ///< blockSamples + intervalSamples + 1
    std::uint64_t analysisOrigin = 0; ///< analysis window sample rotated to time 0
    std::uint64_t synthesisOrigin = 0; ///< synthesis window sample rotated back from time 0
};

/**
    The framing half of the pitch-shift engine: the circular input history of every channel, the
    overlap-add output accumulator with its running sum of window products, the Kaiser-type
    analysis and synthesis windows, the spectra of the current frame and the transform.

    A frame is the latest blockSamples of history, windowed and rotated so that the window's
    largest sample (the origin) sits at time 0; the samples that wrap round to the end of the
    transform buffer are negated, which the half-bin transform needs so that every bin's phase is
    measured relative to the origin. Synthesis undoes the rotation, windows again and adds the
    frame into the accumulator starting at the next sample to be read. Every output sample is
    divided by the accumulated window products, which include the fftSize gain of the unscaled
    transform pair.

    Multi-channel arrays are channel-major. Spectra are bins interleaved complex values (real,
    imaginary) per channel, bin k centred on (k + 0.5) / fftSize of the sample rate.

    configure allocates; everything else works in place and is real-time safe. Not thread-safe.
*/
class Stft
{
public:
    /** The transform length for a block length: 4 f m with f a power of two and m in
        {1, 2, 3, 4, 5, 6, 8}, the smallest such size of at least blockSamples that the rule allows. */
    static std::uint64_t chooseFftSize (std::uint64_t blockSamples) noexcept;

    /** Sizes the rings, windows, spectra and transform for the channel count, block and interval
        (new elements zero, existing ones kept), the transform on the path's kernels; setWindows
        and reset must follow. Needs 1 <= intervalSamples < blockSamples. Allocates. */
    void configure (int numChannels, std::uint64_t blockSamples, std::uint64_t intervalSamples,
                    SimdPath path = SimdPath::best);

    /** Builds both (identical) windows for the interval, power-normalised so that squares
        intervalSamples apart sum to 1, and finds their origins. */
    void setWindows (std::uint64_t intervalSamples);

    /** Moves the analysis origin the given number of samples past the synthesis origin (0 after
        setWindows): every frame then reaches the output that many samples earlier, and its first
        samples, which would land before the read position, are left out. Needs
        samples < blockSamples; reset must follow. */
    void setAnalysisDelay (std::uint64_t samples) noexcept;

    /** Clears the history, the accumulator and the spectra; preloads the window sums with
        pastWeight times the steady-state sums of the frames before the first one, and moves the
        read position on by one interval. */
    void reset (float pastWeight) noexcept;

    /** Moves the read position on by the given number of samples, clearing the slots passed. */
    void advance (std::uint64_t samples) noexcept;

    /** Adds one frame's window product (times fftSize) into the window sums at the read position. */
    void addWindowProduct() noexcept;

    /** Writes count samples into the channel's history at the write position, wrapping.
        count is at most inputRingLength. */
    void writeInput (int channel, const float* samples, std::uint64_t count) noexcept;

    /** Moves the history write position on by count samples (after writing every channel). */
    void advanceInput (std::uint64_t count) noexcept;

    /** Windows the channel's history block that ended offsetSamples before the latest sample
        (offsetSamples 0 or intervalSamples), rotates it to its origin and transforms it into the
        channel's spectrum. */
    void analyseChannel (int channel, std::uint64_t offsetSamples) noexcept;

    /** Transforms the channel's spectrum back, undoes the rotation, windows it and adds it into
        the channel's accumulator from the read position on. Channel 0 also adds the frame's
        window product to the window sums. */
    void synthesiseChannel (int channel) noexcept;

    /** Reads count samples per channel from the accumulator at the read position into
        outputs[c][offset ...], each divided by its slot's window sum; clears the slots read and
        moves the read position on by count (at most blockSamples). */
    void readOutput (float* const* outputs, int offset, std::uint64_t count) noexcept;

    /** Writes the next count samples per channel as readOutput would, without consuming them. */
    void peekOutput (float* const* outputs, std::uint64_t count) const noexcept;

    /** The channel's spectrum: bins interleaved complex values. */
    float* getSpectrum (int channel) noexcept { return spectra.data() + (std::size_t) channel * 2 * bins; }
    const float* getSpectrum (int channel) const noexcept { return spectra.data() + (std::size_t) channel * 2 * bins; }

    EngineConfig getConfig() const noexcept;
    std::uint64_t getBlockSamples() const noexcept { return blockSamples; }
    std::uint64_t getIntervalSamples() const noexcept { return intervalSamples; }
    std::uint64_t getBins() const noexcept { return bins; }

    /** The input history (channels x its ring length) and where the next sample goes, for a look
        at what the frames hold; the analysis window, for the transposition. */
    std::uint64_t getInputWritePos() const noexcept { return inputWritePos; }
    const std::vector<float>& getInputRing() const noexcept { return inputRing; }
    const std::vector<float>& getAnalysisWindow() const noexcept { return analysisWindow; }

private:
    friend struct test::EngineProbe;

    RealFft fft;

    std::uint64_t inputWritePos = 0;
    std::vector<float> inputRing; // channels x inputRingLength
    std::uint64_t outputPos = 0;
    std::vector<float> outputRing; // channels x blockSamples
    std::vector<float> windowSumRing; // blockSamples; a slot no frame covers holds 1e-30

    std::uint64_t inputChannels = 0;
    std::uint64_t outputChannels = 0;
    std::uint64_t inputRingLength = 0;
    std::uint64_t blockSamples = 0;
    std::uint64_t fftSize = 0;
    std::uint64_t bins = 0;
    std::uint64_t intervalSamples = 0;

    std::vector<float> analysisWindow;
    std::vector<float> synthesisWindow;
    std::uint64_t analysisOrigin = 0;
    std::uint64_t synthesisOrigin = 0;

    std::vector<float> spectra; // channels x bins complex values, interleaved
    std::vector<float> timeBuffer; // fftSize
};

} // namespace velmora
