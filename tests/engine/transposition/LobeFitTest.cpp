// Telling overlapping main lobes apart: spectra of steady tones analysed with the engine's own window
// by a direct DFT in double, fitted with the lobes the fit tabulates from that window, on every
// instruction set.
#include "engine/transposition/detail/LobeFit.h"

#include "SpectralTestSupport.h"
#include "support/SimdPathCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace velmora
{
namespace
{
    using namespace velmora::test;
    using detail::LobeFit;
    using detail::SpectrumSet;

    constexpr double advance = 594.0;

    struct Partial
    {
        double position, amplitude, phase;
    };

    class LobeFitTest : public OnSimdPath<SimdPath>
    {
    protected:
        void SetUp() override
        {
            OnSimdPath::SetUp();
            fit.configure (analyser.window(), analyser.fftSize(), 1, 24, path());
            fit.setOrigin (analyser.origin());
        }

        Signal signal (const std::vector<Partial>& partials) const
        {
            std::vector<Signal> parts;
            for (const auto& p : partials)
                parts.push_back (analyser.tone (p.position, p.amplitude, p.phase));
            return sum (parts);
        }

        /** The latest and previous analyses of the partials, advance samples apart, and the floor of
            the tones looked for under the others' lobes: 45 dB under the loudest partial. */
        void analyse (const std::vector<Partial>& partials)
        {
            latest = analyser.spectrum (signal (partials), 30000.0);
            previous = analyser.spectrum (signal (partials), 30000.0 - advance);
            floor = 0.0f;

            for (const auto& p : partials)
                floor = std::max (floor, (float) (3e-5 * std::norm (ownAmplitude (p))));
        }

        /** A partial's own lobe at its position, from its spectrum alone: the value the fit should
            give it. */
        std::complex<double> ownAmplitude (const Partial& p) const
        {
            const auto alone = analyser.spectrum (analyser.tone (p.position, p.amplitude, p.phase), 30000.0);
            const auto bin = (int) std::lround (p.position);
            return valueAt (alone.data(), bin) / std::complex<double> (fit.shape ((double) bin - p.position));
        }

        int run (std::vector<double>& positions, int begin, int end, int maxRounds = 64)
        {
            const auto count = (int) positions.size();
            positions.resize (24);
            const SpectrumSet now { latest.data(), latest.size(), 1 }, before { previous.data(), previous.size(), 1 };
            const auto fitted = fit.fit (now, before, begin, end, advance, floor, positions.data(), count, 24, maxRounds);
            positions.resize ((std::size_t) fitted);
            return fitted;
        }

        Analyser analyser;
        LobeFit fit;
        std::vector<float> latest, previous;
        float floor = 0.0f;
    };

    // The tabulated lobe is the analysed spectrum of one tone, bin by bin, wherever the tone lies
    // between bins.
    TEST_P (LobeFitTest, ShapeIsTheSpectrumOfOneTone)
    {
        for (const double position : { 100.0, 100.3, 100.5, 227.81 })
        {
            const Partial p { position, 0.5, 1.3 };
            const auto spectrum = analyser.spectrum (analyser.tone (position, 0.5, 1.3), 30000.0);
            const auto amplitude = ownAmplitude (p);

            for (int b = (int) position - 6; b <= (int) position + 6; ++b)
            {
                const auto modelled = amplitude * std::complex<double> (fit.shape ((double) b - position));
                EXPECT_LT (std::abs (modelled - valueAt (spectrum.data(), b)), 2e-4 * std::abs (amplitude)) << position << ", bin " << b;
            }
        }
    }

    // A lobe worked out bin by bin (four at a time on AVX2) holds shape's values to the bit, at
    // any position between bins, for any count of bins, and zeros beyond the table.
    TEST_P (LobeFitTest, ShapesAreTheShapeOfEachBinToTheBit)
    {
        std::mt19937 random (17);
        std::uniform_real_distribution<double> unit (0.0, 1.0);

        for (int trial = 0; trial < 2000; ++trial)
        {
            const auto position = 20.0 + 100.0 * unit (random);
            const auto first = (int) std::floor (position) - (int) (20.0 * unit (random)) + 2;
            const auto last = first + 1 + trial % detail::maxLobeBins;
            std::vector<ComplexFloat> values ((std::size_t) detail::maxLobeBins, { 7.0f, 7.0f });
            fit.shapes (position, first, last, values.data());

            for (int b = first; b < last; ++b)
            {
                const auto expected = fit.shape ((double) b - position);
                const auto& value = values[(std::size_t) (b - first)];
                ASSERT_EQ (std::memcmp (&value.re, &expected, sizeof (float)), 0) << position << ", bin " << b;
                ASSERT_EQ (std::memcmp (&value.im, reinterpret_cast<const float*> (&expected) + 1, sizeof (float)), 0) << position << ", bin " << b;
            }

            for (auto k = (std::size_t) (last - first); k < values.size(); ++k)
                ASSERT_EQ (values[k].re, 7.0f) << "nothing is written past the last bin";
        }
    }

    // The partials of a 43 Hz note, 2.3 bins apart with levels 30 dB apart, given a fiftieth of a bin
    // off (as the phase at a peak's bin places them): each comes out with its own lobe, at its own
    // position within a hundredth of a bin (which turns it by 0.002 Hz too much or too little).
    TEST_P (LobeFitTest, OverlappingLobesEachComeOutWhole)
    {
        const std::vector<Partial> partials { { 9.9, 0.02, 0.4 }, { 12.2, 0.6, 2.1 }, { 14.5, 0.05, 4.0 }, { 16.8, 0.4, 1.1 }, { 19.1, 0.01, 5.5 } };
        analyse (partials);
        std::vector<double> positions;

        for (std::size_t k = 0; k < partials.size(); ++k)
            positions.push_back (partials[k].position + (k % 2 == 0 ? 0.02 : -0.02));

        ASSERT_EQ (run (positions, 6, 23), 5);

        for (std::size_t k = 0; k < partials.size(); ++k)
        {
            EXPECT_NEAR (positions[k], partials[k].position, 0.01) << "partial " << k;
            const auto expected = ownAmplitude (partials[k]);
            EXPECT_LT (std::abs (fit.amplitude ((int) k, 0) - expected), 0.01 * std::abs (expected)) << "partial " << k;
        }
    }

    // Out of solves for the interval, a fit solves once and moves each tone once: a tone given a
    // twentieth of a bin off comes closer each time, and within a hundredth of a bin after a few
    // intervals, with its own lobe; nothing is looked for under the lobes.
    TEST_P (LobeFitTest, ASingleRoundMovesEachToneTowardsItsPosition)
    {
        const std::vector<Partial> partials { { 40.3, 0.5, 0.3 }, { 42.6, 0.009, 2.2 }, { 44.9, 0.4, 4.4 } };
        analyse (partials);
        std::vector<double> positions { 40.35, 44.85 };
        const std::vector<double> wanted { 40.3, 44.9 };
        double before = 0.05;

        for (int interval = 0; interval < 4; ++interval)
        {
            ASSERT_EQ (run (positions, 36, 49, 1), 2);
            ASSERT_EQ (fit.roundsUsed(), 1);
            const auto off = std::max (std::abs (positions[0] - wanted[0]), std::abs (positions[1] - wanted[1]));
            EXPECT_LT (off, before) << "interval " << interval;
            before = off;
        }

        EXPECT_LT (before, 0.01);
        run (positions, 36, 49, 64);
        EXPECT_EQ (positions.size(), 3u) << "with solves to spare, the buried partial is found";
    }

    // A partial 35 dB under the two partials 2.3 bins either side of it makes no peak of its own:
    // the fit finds it in what the loud ones' lobes leave over, at its own position.
    TEST_P (LobeFitTest, FindsAToneBuriedUnderItsNeighboursLobes)
    {
        const std::vector<Partial> partials { { 40.3, 0.5, 0.3 }, { 42.6, 0.009, 2.2 }, { 44.9, 0.4, 4.4 } };
        analyse (partials);
        std::vector<double> positions { 40.3, 44.9 };

        ASSERT_EQ (run (positions, 36, 49), 3);
        EXPECT_NEAR (positions[2], 42.6, 0.01);
        const auto expected = ownAmplitude (partials[1]);
        EXPECT_LT (std::abs (fit.amplitude (2, 0) - expected), 0.05 * std::abs (expected));
    }

    // Noise under the floor leaves something over in every bin: no tone is made of it.
    TEST_P (LobeFitTest, FindsNoToneInTheNoiseFloor)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        std::vector<Partial> partials { { 60.4, 0.5, 0.0 } };

        for (int k = 0; k < 200; ++k)
            partials.push_back ({ 50.0 + 25.0 * unit (random), 0.0005, 2.0 * pi * unit (random) });

        analyse (partials);
        std::vector<double> positions { 60.4 };
        EXPECT_EQ (run (positions, 52, 70), 1);
    }

    INSTANTIATE_TEST_SUITE_P (Paths, LobeFitTest, ::testing::ValuesIn (simdPaths), [] (const auto& info) { return pathTestName (info.param); });

    // The paths sum and solve in another order (and fuse products with sums on one of them): a
    // cluster of 24 close tones of uneven levels over noise, in one to three channels, fitted once
    // from the same positions, gives the same amplitudes on both within 1e-11 of the loudest (they
    // differ by about 3e-15; a wrong sign in one solve's term makes it 1e-5).
    TEST (LobeFitAcrossPaths, OneFitGivesTheSameAmplitudesOnEveryPath)
    {
        if (! isAvailable (SimdPath::avx2))
            GTEST_SKIP() << "avx2 is not available on this processor or in this build";

        const Analyser analyser;
        std::mt19937 random (24);
        std::uniform_real_distribution<double> unit (0.0, 1.0);

        for (const int channels : { 1, 2, 3 })
        {
            std::vector<double> given;
            std::vector<float> latest, previous;

            for (double position = 30.3; given.size() < 24; position += 0.9 + 1.6 * unit (random))
                given.push_back (position);

            for (int c = 0; c < channels; ++c)
            {
                std::vector<Signal> parts;

                for (const auto position : given)
                    parts.push_back (analyser.tone (position + 0.05 * (unit (random) - 0.5), std::pow (10.0, -2.0 * unit (random)), 2.0 * pi * unit (random)));

                for (int k = 0; k < 100; ++k)
                    parts.push_back (analyser.tone (25.0 + 60.0 * unit (random), 1e-4, 2.0 * pi * unit (random)));

                const auto now = analyser.spectrum (sum (parts), 30000.0), before = analyser.spectrum (sum (parts), 30000.0 - advance);
                latest.insert (latest.end(), now.begin(), now.end());
                previous.insert (previous.end(), before.begin(), before.end());
            }

            const auto stride = latest.size() / (std::size_t) channels;
            const SpectrumSet now { latest.data(), stride, channels }, before { previous.data(), stride, channels };
            std::vector<std::vector<std::complex<double>>> amplitudes;

            for (const auto path : { SimdPath::baseline, SimdPath::avx2 })
            {
                LobeFit fit;
                fit.configure (analyser.window(), analyser.fftSize(), channels, 24, path);
                fit.setOrigin (analyser.origin());
                auto positions = given;
                ASSERT_EQ (fit.fit (now, before, 20, 80, advance, 0.0f, positions.data(), 24, 24, 1), 24) << simdPathName (path);

                amplitudes.emplace_back();
                for (int c = 0; c < channels; ++c)
                    for (int j = 0; j < 24; ++j)
                    {
                        amplitudes.back().push_back (fit.amplitude (j, c));
                        amplitudes.back().push_back (fit.previousAmplitude (j, c));
                    }
            }

            double loudest = 0.0, largestDifference = 0.0;

            for (std::size_t k = 0; k < amplitudes[0].size(); ++k)
            {
                loudest = std::max (loudest, std::abs (amplitudes[0][k]));
                largestDifference = std::max (largestDifference, std::abs (amplitudes[1][k] - amplitudes[0][k]));
            }

            EXPECT_GT (loudest, 0.0);
            EXPECT_LT (largestDifference, 1e-11 * loudest) << channels << " channels";
        }
    }

} // namespace
} // namespace velmora
