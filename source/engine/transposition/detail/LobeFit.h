#pragma once

// Fitting the main lobes of steady tones to a span of spectral bins. Internal to the engine.

#include "engine/SimdPath.h"
#include "engine/transposition/detail/LobeFitKernels.h"
#include "engine/transposition/detail/TwoToneFit.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace velmora::detail
{

/**
    The spectrum of one steady tone is the analysis window's transform centred on the tone's
    position: a main lobe a little over two bins either side, sidelobes 42 dB down and lower. Where
    the lobes of several tones overlap, each bin holds a mix of them; knowing where the tones lie,
    a least-squares fit tells each tone's own lobe apart, bin by bin.

    fit takes the tones' positions in bins, fits their lobes to a span of bins of the latest and of
    the previous analysis, and moves each tone to the position its two fitted values' turn says
    (a tone's phase turns by its frequency times the advance between the analyses), a few times
    over. Then it looks at what the fitted lobes leave over: where that stands far above what the
    fit may miss, and turns as a tone near its bin would, a tone buried under the lobes of others
    lies there; it is added and the fit runs again.

    configure and setOrigin allocate nothing after the first configure for a size; fit and the
    accessors are real-time safe. Not thread-safe.
*/
class LobeFit
{
public:
    static constexpr int lobeSteps = lobeTableSteps; ///< points of the table per bin
    static constexpr int tableReach = lobeTableReach; ///< bins of the table either side of a tone
    static constexpr int modelReach = 8; ///< bins either side of a tone that its fitted lobe covers

    /** Two tones closer than this, in bins, are one: their lobes cannot be told apart. */
    static constexpr double minToneDistance = 0.6;

    /** Tabulates the window's transform for transforms of fftSize points, sizes the fit for the
        channel count and the most tones of one fit, and chooses the instruction set of its inner
        loops. Allocates. */
    void configure (const std::vector<float>& window, std::uint64_t fftSize, int numChannels, int maxTones,
                    SimdPath path = SimdPath::best);

    /** The window sample at time 0 of every analysed frame, which turns the transform's phase. */
    void setOrigin (std::uint64_t origin) noexcept;

    /** The window's transform at the given distance in bins from a tone, relative to its value at
        the tone (zero beyond the table). shapes gives the same for a lobe's bins at once. */
    std::complex<float> shape (double distance) const noexcept
    {
        const auto value = lobeTableValue (table.data(), table.size(), distance);
        return { value.re, value.im };
    }

    /** shape (b - position) for the bins b in [first, last), at most maxLobeBins of them, into
        values[b - first]. */
    void shapes (double position, int first, int last, ComplexFloat* values) const noexcept
    {
        kernels->shapes (table.data(), table.size(), position, first, last, values);
    }

    /** The energy of the window's transform at the given distance from a tone, relative to its
        value at the tone (the table's last value beyond it). */
    float energy (double distance) const noexcept;

    /**
        Fits count tones at positions[] to the bins [begin, end) of both analyses, the previous one
        advance samples before the latest; refines the positions in place and appends, up to
        maxCount, tones found under the others' lobes whose energy lies above floor. Returns the
        number of tones, whose latest amplitudes (each the value of its lobe at its own position)
        amplitude() then gives. count must be at least 1, maxCount at most the configured most.

        The fit solves at most maxRounds times (at least once). With a single round it looks for
        no buried tone and moves the positions once after solving, for the next fit to start from:
        tones that were placed well before stay placed, a little behind a tone that moves.
    */
    int fit (const SpectrumSet& latest, const SpectrumSet& previous, int begin, int end, double advance, float floor,
             double* positions, int count, int maxCount, int maxRounds) noexcept;

    /** How many times the last fit solved. */
    int roundsUsed() const noexcept { return rounds; }

    /** The latest analysis's amplitude of a fitted tone in a channel. */
    std::complex<double> amplitude (int tone, int channel) const noexcept
    {
        const auto& a = latestAmplitudes[(std::size_t) (channel * maxFitTones + tone)];
        return { a.re, a.im };
    }

    /** The previous analysis's amplitude of a fitted tone in a channel. */
    std::complex<double> previousAmplitude (int tone, int channel) const noexcept
    {
        const auto& a = previousAmplitudes[(std::size_t) (channel * maxFitTones + tone)];
        return { a.re, a.im };
    }

private:
    using Value = ComplexDouble;

    void tabulate (int tones, const double* positions) noexcept;
    bool factorise (int tones) noexcept;
    void solveAll (const SpectrumSet& latest, const SpectrumSet& previous, int tones) noexcept;
    double refine (int& tones, int given, double advance, double* positions) noexcept;
    bool findBuriedTone (const SpectrumSet& latest, const SpectrumSet& previous, int tones, double advance, float floor,
                         const double* positions, double& found) const noexcept;
    Value modelAt (const Value* amplitudes, int tones, int bin) const noexcept;
    bool plausible (const SpectrumSet& latest, int tones) const noexcept;

    const LobeFitKernels* kernels = nullptr;
    std::uint64_t fftSize = 0;
    int channels = 0;
    int maxFitTones = 0;
    int rounds = 0;

    std::vector<std::complex<float>> windowShape; // the transform about sample 0, per 1 / lobeSteps bin
    std::vector<ComplexFloat> table; // the same about the frames' origin, divided by its centre
    std::vector<float> energies; // |table|^2

    // The fit's span and, per tone, the first bin and the values of its lobe over the span.
    int spanBegin = 0, spanEnd = 0;
    std::vector<int> lobeBegin, lobeEnd;
    // Per tone, its lobe's values from its first bin on, with lobePad zeros before and after: a
    // tone whose lobe shares a bin with another's lies within lobePad bins of it.
    static constexpr int lobeWidth = 2 * modelReach + 1;
    static_assert (lobeWidth <= maxLobeBins);
    static constexpr int lobePad = lobeWidth;
    static constexpr std::size_t lobeStride = (std::size_t) (lobeWidth + 2 * lobePad);
    static constexpr std::size_t lobeTail = 4; // zeros past the last lobe's padding, for reads in fours
    std::vector<ComplexFloat> lobes; // maxFitTones x lobeStride, then lobeTail
    const ComplexFloat* lobe (int tone) const noexcept { return lobes.data() + (std::size_t) tone * lobeStride + lobePad; }
    std::vector<Value> gram; // maxFitTones x maxFitTones, its Cholesky factor below the diagonal
    std::vector<double> diagonal; // maxFitTones: the factor's diagonal
    std::vector<int> firstShared; // maxFitTones: per tone, the first tone whose lobe shares a bin with its own
    std::vector<const ComplexFloat*> sharingLobes; // maxFitTones: one row's sharing lobes, from its first bin
    std::vector<int> sharingTones; // maxFitTones: their tones
    std::vector<Value> sharedProducts; // maxFitTones: their products
    std::vector<const ComplexFloat*> solveSpectra; // 2 x channels: the spectra of a solve
    std::vector<Value*> solveAmplitudes; // 2 x channels: where their amplitudes go
    std::vector<double> solveScratch; // 8 x maxFitTones
    std::vector<Value> latestAmplitudes, previousAmplitudes; // channels x maxFitTones
    mutable std::vector<double> leftover; // per bin of the span: what the fit left over
    mutable std::vector<Value> spanModels; // channels x the span: the fitted model of the latest analysis
    mutable std::vector<double> tonePeaks; // per tone near 0 Hz, its fitted energy
};

} // namespace velmora::detail
