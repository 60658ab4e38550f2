// The spectral half of the retuning: a time stretch that keeps every partial's frequency. Spectra
// are analysed from steady test signals with the engine's own window by a direct DFT in double;
// what the transposition makes of them is compared with the analysis the input would have given
// a whole interval after the previous frame.
#include "engine/transposition/SpectralTransposition.h"

#include "SpectralTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmora
{
using test::EngineProbe;
namespace
{

    using namespace velmora::test;

    constexpr float hop = 600.0f;

    class Transposition : public ::testing::Test
    {
    protected:
        void SetUp() override { configure (1); }

        void configure (int channels)
        {
            transposition.configure (channels, analyser.bins(), analyser.fftSize(), (std::uint64_t) hop, analyser.window());
        }

        /** Loads the frames of the signal at start - advance (previous) and start (current) into the
            channel and runs one interval. */
        void stretch (const Signal& signal, double start, float advance, int channel = 0)
        {
            setSpectrum (transposition.getPreviousInput (channel), analyser.spectrum (signal, start - advance));
            setSpectrum (transposition.getInput (channel), analyser.spectrum (signal, start));
            runInterval (transposition, stretchInterval (advance));
        }

        /** Largest distance, over bins [from, to), between the channel's output and a spectrum,
            relative to the spectrum's largest magnitude there. */
        double relativeError (const std::vector<float>& expected, int from, int to, int channel = 0) const
        {
            double worst = 0.0, peak = 0.0;

            for (int b = from; b < to; ++b)
            {
                worst = std::max (worst, std::abs (valueAt (transposition.getOutput (channel), b) - valueAt (expected.data(), b)));
                peak = std::max (peak, std::abs (valueAt (expected.data(), b)));
            }

            return worst / peak;
        }

        Analyser analyser;
        SpectralTransposition transposition;
    };

    TEST_F (Transposition, StepCountAndStepsPastTheEnd)
    {
        EXPECT_EQ (transposition.spectrumStepCount (stretchInterval (hop)), 14u);
        EXPECT_EQ (transposition.spectrumStepCount (stretchInterval (hop, false)), 13u);

        const auto before = std::vector<float> (transposition.getOutput (0), transposition.getOutput (0) + 2 * analyser.bins());
        setSpectrum (transposition.getInput (0), analyser.spectrum (analyser.tone (50.0, 1.0), 0.0));
        transposition.processSpectrumStep (14, stretchInterval (hop));
        transposition.processSpectrumStep (1000, stretchInterval (hop));

        EXPECT_TRUE (std::equal (before.begin(), before.end(), transposition.getOutput (0)));
    }

    /** The anchors whose energy is within the given number of decibels of the loudest one. */
    std::vector<Anchor> loudAnchors (const SpectralTransposition& t, double decibels)
    {
        const auto& all = EngineProbe::anchors (t);
        float loudest = 0.0f;

        for (const auto& a : all)
            loudest = std::max (loudest, a.energy);

        std::vector<Anchor> loud;
        std::copy_if (all.begin(), all.end(), std::back_inserter (loud),
                      [&] (const Anchor& a) { return 10.0 * std::log10 (a.energy / loudest) > -decibels; });
        return loud;
    }

    // A steady tone is one anchor, at its centre between bins, whose region holds the whole main
    // lobe. What else rises above the smoothed energy are the window's sidelobes, more than 40 dB
    // down, whose phases run with the tone's anyway.
    TEST_F (Transposition, ALoudToneIsOneAnchorAtItsCentre)
    {
        for (const double position : { 100.0, 100.3, 100.5, 227.81 })
        {
            stretch (analyser.tone (position, 0.9), 20000.0, hop);
            const auto anchors = loudAnchors (transposition, 40.0);

            ASSERT_EQ (anchors.size(), 1u) << position;
            EXPECT_NEAR (anchors[0].centre, position, 0.02) << position;
            EXPECT_LE (anchors[0].regionBegin, position - 3.0) << position;
            EXPECT_GE (anchors[0].regionEnd, position + 3.0) << position;
        }
    }

    // The partials of a 55 Hz tone at 48 kHz lie 2.93 bins apart, closer than the main lobe is wide:
    // each is still an anchor of its own.
    TEST_F (Transposition, PartialsWhoseLobesOverlapAreAnchorsEach)
    {
        std::vector<Signal> partials;
        const auto binsPerHertz = (double) analyser.fftSize() / 48000.0;

        for (int h = 1; h <= 10; ++h)
            partials.push_back (analyser.tone (55.0 * h * binsPerHertz - 0.5, 0.3 / h, 0.7 * h * h));

        stretch (sum (partials), 30000.0, hop);
        const auto anchors = loudAnchors (transposition, 30.0);

        ASSERT_EQ (anchors.size(), 10u);

        for (int h = 1; h <= 10; ++h)
            EXPECT_NEAR (anchors[(std::size_t) h - 1].centre, 55.0 * h * binsPerHertz - 0.5, 0.15) << "partial " << h;
    }

    // Two tones whose lobes overlap share the bins between them where the upper tone's lobe, on its
    // own, becomes the stronger one.
    TEST_F (Transposition, NeighbouringRegionsSplitWhereTheUpperToneTakesOver)
    {
        for (const double gap : { 4.1, 5.6, 8.3 })
        {
            for (const double upperLevel : { 1.0, 0.3 })
            {
                const auto lower = analyser.tone (60.2, 1.0);
                const auto upper = analyser.tone (60.2 + gap, upperLevel, 1.0);
                stretch (sum ({ lower, upper }), 10000.0, hop);

                const auto anchors = loudAnchors (transposition, 30.0);
                ASSERT_EQ (anchors.size(), 2u) << gap << ", " << upperLevel;

                const auto lowerAlone = analyser.spectrum (lower, 10000.0);
                const auto upperAlone = analyser.spectrum (upper, 10000.0);
                int takeover = 61;

                while (std::abs (valueAt (upperAlone.data(), takeover)) < std::abs (valueAt (lowerAlone.data(), takeover)))
                    ++takeover;

                EXPECT_NEAR (anchors[0].regionEnd, takeover, 1) << gap << ", " << upperLevel;
                EXPECT_EQ (anchors[1].regionBegin, anchors[0].regionEnd);
            }
        }
    }

    // The heart of the stretch: the input's frames arrive 594 samples apart while the output's are
    // 600 apart. Around every tone the output is what the analysis of the input would have given a
    // whole interval after the previous frame: same shape, and a phase that runs on at the tone's
    // own frequency, interval after interval.
    TEST_F (Transposition, EachToneContinuesAtItsOwnFrequency)
    {
        const auto signal = sum ({ analyser.tone (40.3, 1.0), analyser.tone (71.8, 0.4, 2.0), analyser.tone (300.55, 0.2, 1.0) });
        const auto previousStart = 50000.0;
        auto inputStart = previousStart;

        for (int interval = 1; interval <= 6; ++interval)
        {
            const auto advance = interval % 2 == 0 ? 594.0f : 595.0f;
            setSpectrum (transposition.getPreviousInput (0), analyser.spectrum (signal, inputStart));
            inputStart += advance;
            setSpectrum (transposition.getInput (0), analyser.spectrum (signal, inputStart));
            runInterval (transposition, stretchInterval (advance));

            // The output's frames are interval x 600 samples after the first previous frame.
            const auto expected = analyser.spectrum (signal, previousStart + interval * (double) hop);

            for (const int tone : { 40, 72, 300 })
                EXPECT_LT (relativeError (expected, tone - 2, tone + 3), 2e-3) << "interval " << interval << ", bin " << tone;
        }
    }

    // Two tones 1.6 bins apart make one peak, whose bins would all turn alike. From the third
    // analysis on, each tone is told apart by how the peak's bins moved, and the output around the
    // peak stays what the analysis would have given a whole interval after the previous frame; a
    // third tone in a peak of its own is left as it was. Over two channels in a constant ratio.
    TEST_F (Transposition, TwoTonesInOnePeakEachContinueAtTheirOwnFrequency)
    {
        configure (2);
        const auto signal = sum ({ analyser.tone (40.3, 1.0), analyser.tone (41.9, 0.7, 2.0), analyser.tone (300.55, 0.2, 1.0) });
        const auto previousStart = 50000.0;
        auto inputStart = previousStart;

        for (int c = 0; c < 2; ++c)
            setSpectrum (transposition.getPreviousInput (c), analyser.spectrum (signal, inputStart));

        // The first two frames follow a whole interval after the one before, so nothing turns
        // before there are three analyses.
        for (int interval = 1; interval <= 8; ++interval)
        {
            const auto advance = interval <= 2 ? hop : interval % 3 == 0 ? 594.0f
                                                                         : 595.0f;
            inputStart += advance;
            auto input = analyser.spectrum (signal, inputStart);
            setSpectrum (transposition.getInput (0), input);
            std::transform (input.begin(), input.end(), input.begin(), [] (float x) { return -0.5f * x; });
            setSpectrum (transposition.getInput (1), input);
            runInterval (transposition, stretchInterval (advance));

            const auto expected = analyser.spectrum (signal, previousStart + interval * (double) hop);
            EXPECT_LT (relativeError (expected, 37, 46), 2e-3) << "interval " << interval;
            EXPECT_LT (relativeError (expected, 298, 303), 2e-3) << "interval " << interval;

            for (int b = 37; b < 46; ++b)
                EXPECT_EQ (valueAt (transposition.getOutput (1), b), -0.5 * valueAt (transposition.getOutput (0), b)) << "bin " << b;
        }
    }

    // The partials of a low harmonic tone (43 Hz), 2.3 bins apart: their main lobes overlap, so the
    // bins between two peaks hold two partials, and now and then the third partial makes no peak
    // of its own beside the louder second. Each analysis shows the partials' lobes in another mix,
    // peaks coming and going; once three analyses are in, every bin's two partials are told apart
    // and the output over all six stays what the analysis would have given a whole interval after
    // the previous frame. (Turned by one rotation per bin, the error grows to 17 % in twelve
    // intervals.)
    TEST_F (Transposition, OverlappingAndHiddenPartialsEachContinueAtTheirOwnFrequency)
    {
        std::vector<Signal> partials;
        const double phases[] = { 4.1, 0.7, 2.9, 5.3, 1.6, 3.8 };

        for (int h = 1; h <= 6; ++h)
            partials.push_back (analyser.tone (2.2933 * h - 0.5, 1.0 / h, phases[h - 1]));

        const auto signal = sum (partials);
        const auto previousStart = 50000.0;
        auto inputStart = previousStart;
        setSpectrum (transposition.getPreviousInput (0), analyser.spectrum (signal, inputStart));

        for (int interval = 1; interval <= 12; ++interval)
        {
            const auto advance = interval <= 2 ? hop : interval % 2 == 0 ? 594.0f
                                                                         : 595.0f;
            inputStart += advance;
            setSpectrum (transposition.getInput (0), analyser.spectrum (signal, inputStart));
            runInterval (transposition, stretchInterval (advance));

            const auto expected = analyser.spectrum (signal, previousStart + interval * (double) hop);
            EXPECT_LT (relativeError (expected, 0, 17), 1e-2) << "interval " << interval;
        }
    }

    // When the previous frame lies a whole interval back, nothing needs to turn: the output is the
    // input, turned by the rotation each bin already had (none after configure).
    TEST_F (Transposition, AWholeIntervalBackKeepsTheRotations)
    {
        const auto signal = sum ({ analyser.tone (40.3, 1.0), analyser.tone (500.7, 0.1) });
        const auto input = analyser.spectrum (signal, 20000.0);
        stretch (signal, 20000.0, hop);

        EXPECT_TRUE (std::equal (input.begin(), input.end(), transposition.getOutput (0)));
    }

    // Every channel's bins turn alike: identical channels stay identical to the last bit, and a
    // channel that is another one times a complex gain stays so.
    TEST_F (Transposition, ChannelsKeepTheirPhaseRelations)
    {
        configure (3);
        const auto signal = sum ({ analyser.tone (40.3, 1.0), analyser.tone (71.8, 0.4, 2.0) });
        const std::complex<double> gain = std::polar (0.5, 0.7);

        for (const double start : { 10000.0, 10594.0 })
        {
            const auto spectrum = analyser.spectrum (signal, start);
            auto turned = spectrum;

            for (std::size_t k = 0; k < turned.size(); k += 2)
            {
                const auto z = gain * std::complex<double> (spectrum[k], spectrum[k + 1]);
                turned[k] = (float) z.real();
                turned[k + 1] = (float) z.imag();
            }

            for (int c = 0; c < 3; ++c)
            {
                setSpectrum (transposition.getPreviousInput (c), std::vector<float> (transposition.getInput (c), transposition.getInput (c) + spectrum.size()));
                setSpectrum (transposition.getInput (c), c == 2 ? turned : spectrum);
            }

            runInterval (transposition, stretchInterval (594.0f));
        }

        EXPECT_TRUE (std::equal (transposition.getOutput (0), transposition.getOutput (0) + 2 * analyser.bins(), transposition.getOutput (1)));

        for (int b = 0; b < analyser.bins(); ++b)
            ASSERT_LT (std::abs (valueAt (transposition.getOutput (2), b) - gain * valueAt (transposition.getOutput (0), b)), 1e-3) << b;
    }

    // Silence: no anchors, a silent output, nothing that is not a number.
    TEST_F (Transposition, SilenceGivesSilence)
    {
        runInterval (transposition, stretchInterval (594.0f));
        EXPECT_TRUE (EngineProbe::anchors (transposition).empty());

        for (int k = 0; k < 2 * analyser.bins(); ++k)
            ASSERT_EQ (transposition.getOutput (0)[k], 0.0f) << k;

        for (const float r : EngineProbe::binRotations (transposition))
            ASSERT_TRUE (std::isfinite (r));
    }

    // The eight synthesis steps together cover every bin exactly once, also when the bin count is
    // not a multiple of eight.
    TEST (TranspositionSteps, SynthesisStepsCoverEveryBinOnce)
    {
        Analyser analyser;
        SpectralTransposition transposition;
        const int bins = 1283;
        transposition.configure (1, bins, 2566, 600, analyser.window());

        for (int k = 0; k < 2 * bins; ++k)
            transposition.getInput (0)[k] = (float) (k + 1);

        const auto interval = stretchInterval (hop);

        for (std::uint64_t step = 0; step < 5; ++step)
            transposition.processSpectrumStep (step, interval);

        std::vector<int> written ((std::size_t) bins, 0);

        for (std::uint64_t step = 5; step < 13; ++step)
        {
            std::vector<float> before (transposition.getOutput (0), transposition.getOutput (0) + 2 * bins);
            transposition.processSpectrumStep (step, interval);

            for (int b = 0; b < bins; ++b)
                written[(std::size_t) b] += transposition.getOutput (0)[2 * b] != before[2 * (std::size_t) b] ? 1 : 0;
        }

        for (int b = 0; b < bins; ++b)
            ASSERT_EQ (written[(std::size_t) b], 1) << b;
    }

    TEST_F (Transposition, StepsDoNotAllocate)
    {
        configure (2);
        const auto spectrum = analyser.spectrum (sum ({ analyser.tone (40.3, 1.0), analyser.tone (71.8, 0.4) }), 0.0);

        for (int c = 0; c < 2; ++c)
        {
            setSpectrum (transposition.getInput (c), spectrum);
            setSpectrum (transposition.getPreviousInput (c), spectrum);
        }

        test::AllocationCounter counter;

        for (const auto& interval : { stretchInterval (594.0f), stretchInterval (hop), stretchInterval (594.0f, false) })
            runInterval (transposition, interval);

        transposition.clearBinStates();
        runInterval (transposition, stretchInterval (1.0f));

        EXPECT_EQ (counter.count(), 0u);
    }

} // namespace
} // namespace velmora
