// Two steady tones inside one peak, told apart by how the peak's bins moved over three analyses.
#include "engine/transposition/detail/TwoToneFit.h"

#include "SpectralTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora
{
namespace
{
    using namespace velmora::test;
    using detail::findTwoTones;
    using detail::SpectrumSet;
    using detail::TwoTones;

    struct Analyses
    {
        std::vector<float> latest, previous, older;

        SpectrumSet set (const std::vector<float>& s) const { return { s.data(), s.size(), 1 }; }
    };

    /** Three analyses of the signal, the previous one 594 samples before the latest, the older one
        olderAdvance before the previous. */
    Analyses analyse (const Analyser& analyser, const Signal& signal, double olderAdvance)
    {
        return { analyser.spectrum (signal, 40000.0), analyser.spectrum (signal, 40000.0 - 594.0),
                 analyser.spectrum (signal, 40000.0 - 594.0 - olderAdvance) };
    }

    bool find (const Analyser& analyser, const Analyses& a, int peak, double olderAdvance, TwoTones& tones)
    {
        return findTwoTones (a.set (a.latest), a.set (a.previous), a.set (a.older), peak - 3, peak + 4, (double) peak, 594.0,
                             olderAdvance, analyser.fftSize(), tones);
    }

    // Two tones 1.6 bins apart (30 Hz at 48 kHz), the second down to 20 dB below the first, with the
    // older analysis a steady or an uneven distance back: each is found at its own position.
    TEST (TwoToneFit, FindsBothTonesOfAPeak)
    {
        Analyser analyser;

        for (const double secondLevel : { 0.7, 0.1 })
            for (const double olderAdvance : { 594.0, 595.0 })
            {
                const auto signal = sum ({ analyser.tone (60.3, 1.0), analyser.tone (61.9, secondLevel, 2.0) });
                TwoTones tones;

                ASSERT_TRUE (find (analyser, analyse (analyser, signal, olderAdvance), 60, olderAdvance, tones)) << secondLevel << ", " << olderAdvance;
                const auto low = std::min (tones.positions[0], tones.positions[1]);
                const auto high = std::max (tones.positions[0], tones.positions[1]);
                EXPECT_NEAR (low, 60.3, 0.01) << secondLevel << ", " << olderAdvance;
                EXPECT_NEAR (high, 61.9, 0.01) << secondLevel << ", " << olderAdvance;
            }
    }

    // One tone is no pair, and neither is silence.
    TEST (TwoToneFit, FindsNoPairWhereThereIsNone)
    {
        Analyser analyser;
        TwoTones tones;

        EXPECT_FALSE (find (analyser, analyse (analyser, analyser.tone (60.3, 1.0), 594.0), 60, 594.0, tones));
        EXPECT_FALSE (find (analyser, analyse (
                                          analyser, [] (double) { return 0.0; }, 594.0),
                            60, 594.0, tones));
    }

} // namespace
} // namespace velmora
