#include "SpectralTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <ostream>
#include <vector>

namespace velmora
{
using namespace test;

//==============================================================================
struct ToneCase
{
    double centreBin;   // where the tone sits on the half-bin grid
    int interval;
};

void PrintTo (const ToneCase& c, std::ostream* os) { *os << "tone at bin " << c.centreBin << ", interval " << c.interval; }

class SpectralTranspositionTone : public testing::TestWithParam<ToneCase> {};

// A steady tone comes out at the factor times its frequency: its peak moves to the mapped position
// with the input's energy, and once the phases have settled the output bins of the moved peak all
// advance together, by the transposed tone's phase per interval (within 0.05 cents; the shift is
// 15.65 cents).
TEST_P (SpectralTranspositionTone, OutputAdvancesAtTheTransposedFrequency)
{
    // Named copies rather than a structured binding: the lambdas below capture them.
    const auto centre = GetParam().centreBin;
    const auto interval = GetParam().interval;
    const double frequency = (centre + 0.5) / 2560.0;
    const Signal tone = [=] (double time) { return std::cos (2.0 * pi * frequency * time + 0.3); };
    const Analyser analyser (2560, 2400);

    SpectralTransposition t;
    t.configure (1, 1280, 2560, (std::uint64_t) interval);
    t.getRandomGenerator().seed (7);

    std::vector<Complex> last (1280);
    const auto expectedAdvance = 2.0 * pi * retuneFactor * frequency * interval;
    const auto outputPeak = retuneFactor * (centre + 0.5) - 0.5;

    for (int k = 0; k < 8; ++k)
    {
        const auto spectrum = analyser.spectrum (tone, (double) k * interval);
        setInputs (t, 1280, { spectrum });
        runInterval (t, intervalWith (k == 0 ? (float) interval : 1.0f));

        if (k < 5)
        {
            for (int b = 0; b < 1280; ++b)
                last[(size_t) b] = toDouble (t.getBinStates()[b].output);
            continue;
        }

        // The window's side lobes make small peaks of their own; the main lobe's is the loudest.
        const auto& peaks = t.getPeaks();
        const auto main = std::min_element (peaks.begin(), peaks.end(), [&] (const Peak& a, const Peak& b)
                                            { return std::abs (a.inputPosition - centre) < std::abs (b.inputPosition - centre); });
        ASSERT_NE (main, peaks.end());
        EXPECT_NEAR (main->inputPosition, centre, 1e-3);
        EXPECT_NEAR (main->outputPosition, outputPeak, 1e-3);

        std::vector<double> advances;

        for (int b = (int) std::floor (outputPeak) - 1; b <= (int) std::ceil (outputPeak) + 1; ++b)
        {
            const auto now = toDouble (t.getBinStates()[b].output);
            const auto advance = expectedAdvance + std::remainder (std::arg (now / last[(size_t) b]) - expectedAdvance, 2.0 * pi);
            advances.push_back (advance);

            // The magnitude is the input's at the source position, times the map's slope.
            const auto& entry = t.getFrequencyMap()[(size_t) b];
            const auto i = (int) std::floor (entry.sourceBin);
            const auto expected = entry.gradient * (norm (spectrum[(size_t) i])
                                  + (norm (spectrum[(size_t) i + 1]) - norm (spectrum[(size_t) i])) * (entry.sourceBin - i));
            EXPECT_NEAR (std::norm (now), expected, 1e-4 * expected) << b;
        }

        for (const auto advance : advances)
        {
            EXPECT_NEAR (advance, advances.front(), 1e-3);
            EXPECT_NEAR (1200.0 * std::log2 (advance / expectedAdvance), 0.0, 0.05);
        }

        for (int b = 0; b < 1280; ++b)
            last[(size_t) b] = toDouble (t.getBinStates()[b].output);
    }
}

INSTANTIATE_TEST_SUITE_P (Tones, SpectralTranspositionTone,
                          testing::Values (ToneCase { 100.0, 600 }, ToneCase { 100.5, 600 }, ToneCase { 12.0, 600 },
                                           ToneCase { 900.5, 600 }, ToneCase { 100.0, 551 }, ToneCase { 333.5, 551 }));

//==============================================================================
TEST (SpectralTransposition, IdenticalChannelsStayIdentical)
{
    const Analyser analyser (2560, 2400);
    const auto music = musicLike (0, 2560);

    for (const int channels : { 2, 3 })
    {
        SpectralTransposition t;
        t.configure (channels, 1280, 2560, 600);

        for (int k = 0; k < 4; ++k)
        {
            const auto spectrum = analyser.spectrum (music, 600.0 * k);
            setInputs (t, 1280, std::vector<std::vector<ComplexFloat>> ((size_t) channels, spectrum));
            runInterval (t, intervalWith (k == 0 ? 600.0f : 1.0f));

            // Where the other channel's phase prediction (the leader's output times the squared
            // input magnitude) falls under the 1e-15 floor, it takes the input's own phase, so
            // there only the magnitudes must agree; such bins lie far below audibility.
            for (int b = 0; b < 1280; ++b)
            {
                const auto lead = toDouble (t.getBinStates()[b].output);
                for (int ch = 1; ch < channels; ++ch)
                {
                    const auto other = toDouble (t.getBinStates()[ch * 1280 + b].output);
                    ASSERT_NEAR (std::abs (other), std::abs (lead), 1e-5 * std::abs (lead) + 1e-12) << b;
                    const auto predicted = std::norm (toDouble (t.getPredictions()[(size_t) b].input));
                    if (std::norm (lead) * predicted * predicted > 1e-14)
                        ASSERT_LE (std::abs (other - lead), 1e-5 * std::abs (lead)) << b;
                }
            }
        }
    }
}

// Channel 1 carries channel 0's spectrum with each bin conjugated, turned by 90 degrees or negated:
// every energy is bit-for-bit equal, the phase patterns differ. Channel 0 must lead every bin, so
// its output is exactly what channel 0 alone would give.
TEST (SpectralTransposition, TiesGoToChannelZero)
{
    const Analyser analyser (2560, 2400);
    const auto music = musicLike (0, 2560);
    SpectralTransposition stereo, mono, monoOfChannelOne;
    stereo.configure (2, 1280, 2560, 600);
    mono.configure (1, 1280, 2560, 600);
    monoOfChannelOne.configure (1, 1280, 2560, 600);

    double largestDifference = 0.0;

    for (int k = 0; k < 4; ++k)
    {
        const auto left = analyser.spectrum (music, 600.0 * k);
        auto right = left;
        for (size_t b = 0; b < right.size(); ++b)
        {
            const auto z = left[b];
            const ComplexFloat variants[] = { z, conj (z), { -z.im, z.re }, { -z.re, -z.im } };
            right[b] = variants[(b * 7 + 3) % 4];
            ASSERT_EQ (norm (right[b]), norm (z));
        }

        setInputs (stereo, 1280, { left, right });
        setInputs (mono, 1280, { left });
        setInputs (monoOfChannelOne, 1280, { right });

        for (auto* t : { &stereo, &mono, &monoOfChannelOne })
            runInterval (*t, intervalWith (1.0f));

        for (int b = 0; b < 1280; ++b)
        {
            ASSERT_EQ (stereo.getBinStates()[b].output.re, mono.getBinStates()[b].output.re) << b;
            ASSERT_EQ (stereo.getBinStates()[b].output.im, mono.getBinStates()[b].output.im) << b;
            largestDifference = std::max (largestDifference, (double) std::abs (toDouble (stereo.getBinStates()[1280 + b].output)
                                                                                 - toDouble (monoOfChannelOne.getBinStates()[b].output)));
        }
    }

    // Had channel 1 led, its output would have been its own mono result; it is not.
    EXPECT_GT (largestDifference, 1.0);
}

//==============================================================================
// Each synthesis step covers its eighth of the bins in ascending order, all eight cover every bin
// once, and random offsets are drawn (two per bin, one at either end) only when timeFactor exceeds 2.
TEST (SpectralTransposition, SynthesisStepsCoverEveryBinOnce)
{
    struct Case { int bins; float timeFactor; std::uint64_t draws; };

    for (const auto& c : { Case { 1278, 3.0f, 2 * 1278 - 2 }, Case { 1276, 551.0f, 2 * 1276 - 2 }, Case { 250, 2.5f, 498 },
                           Case { 1278, 1.0f, 0 }, Case { 1278, 2.0f, 0 }, Case { 250, 0.25f, 0 } })
    {
        const auto fftSize = 2 * c.bins;
        const Analyser analyser (fftSize, fftSize * 15 / 16);
        SpectralTransposition t;
        t.configure (2, c.bins, (std::uint64_t) fftSize, (std::uint64_t) fftSize / 4);
        setInputs (t, c.bins, { analyser.spectrum (musicLike (0, fftSize), 0.0), analyser.spectrum (musicLike (1, fftSize), 0.0) });

        const auto p = intervalWith (c.timeFactor);
        const auto firstSynthesisStep = 2 + 4 + 1 + 2;
        const auto generator = t.getRandomGenerator();

        for (std::uint64_t s = 0; s < (std::uint64_t) firstSynthesisStep; ++s)
            t.processSpectrumStep (s, p);

        for (int q = 0; q < 8; ++q)
        {
            t.processSpectrumStep ((std::uint64_t) (firstSynthesisStep + q), p);
            const auto end = c.bins * (q + 1) / 8;

            for (int b = 0; b < c.bins; ++b)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (norm (t.getBinStates()[ch * c.bins + b].output) > 0.0f, b < end) << c.bins << " step " << q << " bin " << b;
        }

        auto expected = generator;
        expected.discard (c.draws);
        EXPECT_TRUE (expected == t.getRandomGenerator()) << c.bins << " " << c.timeFactor;
    }
}

//==============================================================================
TEST (SpectralTransposition, StepsDoNotAllocate)
{
    const Analyser analyser (2560, 2400);
    SpectralTransposition t;
    t.configure (2, 1280, 2560, 551);
    const std::vector<std::vector<ComplexFloat>> spectra { analyser.spectrum (musicLike (0, 2560), 0.0),
                                                           analyser.spectrum (musicLike (1, 2560), 0.0) };
    const auto capacity = t.getPeaks().capacity();
    const auto intervals = mixedIntervals();

    test::AllocationCounter counter;

    for (const auto& p : intervals)
    {
        setInputs (t, 1280, spectra);
        runInterval (t, p);
    }

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (t.getPeaks().capacity(), capacity);
}

} // namespace velmora
