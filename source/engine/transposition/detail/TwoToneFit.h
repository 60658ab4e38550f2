#pragma once

// Telling two steady tones apart inside one spectral peak, from how its bins moved over three
// analyses. Internal to the engine.

#include "engine/transposition/SpectralRecords.h"

#include <complex>
#include <cstddef>
#include <cstdint>

namespace velmora::detail
{

/** One analysis of every channel: interleaved complex spectra, channel c's starting stride floats
    after channel c - 1's. */
struct SpectrumSet
{
    const float* data = nullptr;
    std::size_t stride = 0;
    int channels = 0;

    const ComplexFloat* channel (int c) const noexcept
    {
        return reinterpret_cast<const ComplexFloat*> (data + (std::size_t) c * stride);
    }
};

/** Two steady tones: each one's turn per analysis and its position in bins. */
struct TwoTones
{
    std::complex<double> turns[2];
    double positions[2] = { 0.0, 0.0 };
};

/**
    Looks for two steady tones that share the bins [begin, end), whose values over three analyses
    of every channel are known: the latest, the previous one advance samples before it, and the
    older one olderAdvance samples before that.

    One steady tone turns every bin it reaches by the same amount per analysis, so each bin's
    latest value follows from its previous one by one common turn; two tones leave an error there,
    which a second-order recurrence (each bin's latest value from its previous two) removes. The
    recurrence's two roots are the tones' turns per analysis, and each bin splits into the two
    tones' parts. Each tone is placed where its part's energy lies, at the frequency its turn gives
    nearest that place (the turn alone tells it only up to the sample rate over the advance).

    Succeeds only where two distinct turns, neither growing nor dying away fast, explain the bins
    far better than one, and each tone is one main lobe lying in its own bin inside the span.
    centre is the middle of the span in bins, to which the older analysis is aligned. Real-time
    safe.
*/
bool findTwoTones (const SpectrumSet& latest, const SpectrumSet& previous, const SpectrumSet& older, int begin, int end,
                   double centre, double advance, double olderAdvance, std::uint64_t fftSize, TwoTones& tones) noexcept;

} // namespace velmora::detail
