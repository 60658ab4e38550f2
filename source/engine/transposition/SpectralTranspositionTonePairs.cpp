#include "engine/transposition/SpectralTransposition.h"
#include "engine/transposition/detail/SpectralMath.h"
#include "engine/transposition/detail/TwoToneFit.h"

#include <algorithm>

namespace velmora
{

using namespace detail;

namespace
{
    /** How far either side of its peak a pair's bins reach: the main lobes of two tones a little
        over a bin either side of the peak. */
    constexpr int pairReach = 3;
}

void SpectralTransposition::findTonePairs (const IntervalParameters& interval) noexcept
{
    // Two tones too close for a peak each (30 Hz apart at 48 kHz) make one peak whose bins would all
    // turn alike, and the pair would beat at the wrong rate. Where the last three analyses show a
    // peak's bins to hold just two steady tones, the peak becomes those two tones for the tone
    // model. Looked for among the peaks within 40 dB of the loudest.
    tonePairs.clear();

    if (! threeAnalysesInARow (interval))
        return;

    const auto latest = spectrumSet (inputs), previous = spectrumSet (previousInputs), older = spectrumSet (olderInputs);

    for (std::size_t j = 0; j < anchors.size(); ++j)
    {
        auto& anchor = anchors[j];
        const auto begin = std::max (0, anchor.bin - pairReach);
        const auto end = std::min (bins, anchor.bin + pairReach + 1);
        TwoTones found;

        if (anchor.restarts || anchor.energy < pairSearchFloor * loudestAnchor || followOnset (begin, end)
            || ! findTwoTones (latest, previous, older, begin, end, (double) anchor.centre, (double) interval.previousAdvance,
                               (double) olderAdvance, fftSize, found))
            continue;

        anchor.pair = (int) tonePairs.size();
        tonePairs.push_back ({ (int) j, { found.positions[0], found.positions[1] } });
    }
}

} // namespace velmora
