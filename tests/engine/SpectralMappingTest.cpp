#include "SpectralTestSupport.h"
#include "engine/PitchShiftEngine.h"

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
TEST (SpectralTransposition, StepCountAndStepsPastTheEnd)
{
    SpectralTransposition t;
    t.configure (2, 1280, 2560, 600);

    EXPECT_EQ (t.spectrumStepCount (intervalWith (1.0f)), 18u);
    EXPECT_EQ (t.spectrumStepCount (intervalWith (1.0f, false, true)), 15u);
    EXPECT_EQ (t.spectrumStepCount (intervalWith (1.0f, true, false)), 14u);
    EXPECT_EQ (t.spectrumStepCount (intervalWith (1.0f, false, false)), 11u);

    const Analyser analyser (2560, 2400);
    setInputs (t, 1280, { analyser.spectrum (musicLike (0, 2560), 0.0), analyser.spectrum (musicLike (1, 2560), 0.0) });
    runInterval (t, intervalWith (600.0f));

    // Steps past the end of a drawing interval change nothing and draw nothing.
    const std::vector<BinState> states (t.getBinStates(), t.getBinStates() + 2 * 1280);
    const auto generator = t.getRandomGenerator();

    for (const auto& p : { intervalWith (600.0f), intervalWith (600.0f, false, false) })
        for (std::uint64_t s = t.spectrumStepCount (p); s < t.spectrumStepCount (p) + 4; ++s)
            t.processSpectrumStep (s, p);

    EXPECT_EQ (std::memcmp (states.data(), t.getBinStates(), states.size() * sizeof (BinState)), 0);
    EXPECT_TRUE (generator == t.getRandomGenerator());
}

// Every bin of the previous output and of the previous input turns by the phase a sinusoid at the
// bin's centre gains in one interval; each rotation step handles only its own channel.
TEST (SpectralTransposition, RotationTurnsEachBinByItsCentrePhase)
{
    for (const int interval : { 600, 551 })
    {
        SpectralTransposition t;
        t.configure (2, 1280, 2560, (std::uint64_t) interval);

        for (int i = 0; i < 2 * 1280; ++i)
        {
            t.getBinStates()[i].output = { 1.0f, 0.0f };
            t.getBinStates()[i].previousInput = { 0.0f, 2.0f };
        }

        const auto p = intervalWith (1.0f);
        t.processSpectrumStep (0, p);
        EXPECT_EQ (t.getBinStates()[1280 + 7].output.re, 1.0f);

        t.processSpectrumStep (1, p);

        for (int i = 0; i < 2 * 1280; ++i)
        {
            const auto turn = std::polar (1.0, 2.0 * pi * (i % 1280 + 0.5) * interval / 2560.0);
            ASSERT_LT (std::abs (toDouble (t.getBinStates()[i].output) - turn), 1e-3) << i;
            ASSERT_LT (std::abs (toDouble (t.getBinStates()[i].previousInput) - Complex (0.0, 2.0) * turn), 2e-3) << i;
        }
    }
}

TEST (SpectralTransposition, SilenceGivesIdentityMapZeroPredictionsAndZeroOutput)
{
    SpectralTransposition t;
    t.configure (2, 1280, 2560, 600);

    // A loud interval first, so that silence has to clear what it left behind.
    const Analyser analyser (2560, 2400);
    setInputs (t, 1280, { analyser.spectrum (musicLike (0, 2560), 0.0), analyser.spectrum (musicLike (1, 2560), 0.0) });
    runInterval (t, intervalWith (600.0f));
    ASSERT_FALSE (t.getPeaks().empty());

    setInputs (t, 1280, { std::vector<ComplexFloat> (1280), std::vector<ComplexFloat> (1280) });
    runInterval (t, intervalWith (1.0f));

    EXPECT_TRUE (t.getPeaks().empty());
    for (int b = 0; b < 1280; ++b)
    {
        EXPECT_EQ (t.getFrequencyMap()[(size_t) b].sourceBin, (float) b);
        EXPECT_EQ (t.getFrequencyMap()[(size_t) b].gradient, 1.0f);
    }
    for (int i = 0; i < 2 * 1280; ++i)
    {
        EXPECT_EQ (t.getPredictions()[(size_t) i].energy, 0.0f);
        EXPECT_EQ (norm (t.getBinStates()[i].output), 0.0f);
    }
}

// Isolated bins make runs of one bin each, so the peaks sit exactly on them.
TEST (SpectralTransposition, OnePeakMovesTheWholeSpectrumByOneOffset)
{
    SpectralTransposition t;
    t.configure (1, 1280, 2560, 600);
    std::vector<ComplexFloat> spectrum (1280);
    spectrum[100] = { 3.0f, 4.0f };
    setInputs (t, 1280, { spectrum });
    runInterval (t, intervalWith (1.0f));

    ASSERT_EQ (t.getPeaks().size(), 1u);
    EXPECT_FLOAT_EQ (t.getPeaks()[0].inputPosition, 100.0f);
    EXPECT_NEAR (t.getPeaks()[0].outputPosition, 100.912, 5e-4);

    const auto& map = t.getFrequencyMap();
    EXPECT_NEAR (map[101].sourceBin, 100.088, 5e-4);

    for (int b = 0; b < 1280; ++b)
    {
        EXPECT_NEAR (map[(size_t) b].sourceBin, b - 0.912, 5e-4) << b;
        EXPECT_EQ (map[(size_t) b].gradient, 1.0f) << b;
    }

    // The output energy follows the input energy interpolated at the source position.
    const auto shift = retuneFactor * 100.5 - 100.5;
    EXPECT_NEAR (t.getPredictions()[101].energy, 25.0 * shift, 5e-4);
    EXPECT_NEAR (norm (t.getBinStates()[101].output), 25.0 * shift, 5e-4);
    EXPECT_NEAR (t.getPredictions()[100].energy, 25.0 * (1.0 - shift), 5e-4);
    EXPECT_EQ (t.getPredictions()[102].energy, 0.0f);
}

TEST (SpectralTransposition, TwoPeaksBlendTheirOffsetsSmoothly)
{
    SpectralTransposition t;
    t.configure (1, 1280, 2560, 600);
    std::vector<ComplexFloat> spectrum (1280);
    spectrum[100] = { 1.0f, 0.0f };
    spectrum[200] = { 0.0f, 1.0f };
    setInputs (t, 1280, { spectrum });
    runInterval (t, intervalWith (1.0f));

    ASSERT_EQ (t.getPeaks().size(), 2u);
    EXPECT_NEAR (t.getPeaks()[0].outputPosition, 100.912, 5e-4);
    EXPECT_NEAR (t.getPeaks()[1].outputPosition, 201.820, 5e-4);

    const auto& map = t.getFrequencyMap();
    EXPECT_NEAR (map[150].sourceBin, 148.652, 5e-4);
    EXPECT_NEAR (map[150].gradient, 0.9865, 5e-5);
    EXPECT_NEAR (map[201].sourceBin, 199.180, 5e-4);
    EXPECT_EQ (map[201].gradient, 1.0f);

    // Constant offsets outside the two peaks, a monotonic blend between them whose slope matches
    // the gradient, and the peaks' centres landing where their offsets take them.
    for (int b = 0; b <= 100; ++b)
        EXPECT_NEAR (map[(size_t) b].sourceBin, b - 0.912, 5e-4);
    for (int b = 201; b < 1280; ++b)
        EXPECT_NEAR (map[(size_t) b].sourceBin, b - 1.820, 5e-4);
    for (int b = 102; b < 200; ++b)
    {
        const auto slope = (map[(size_t) b + 1].sourceBin - map[(size_t) b - 1].sourceBin) / 2.0;
        EXPECT_NEAR (map[(size_t) b].gradient, slope, 2e-4) << b;
        EXPECT_LT (map[(size_t) b].gradient, 1.0f) << b;
    }
}

//==============================================================================
// Through the engine's own analysis window: a steady tone's peak is found at the tone's frequency
// on the half-bin grid, wherever it falls between bins, from the bass up. (The energy centroid of
// the run of bins above the smoothed level was off by up to a tenth of a bin here.)
TEST (SpectralTransposition, PeakCentreOfASteadyToneIsItsFrequency)
{
    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        for (const double position : { 2.2, 2.7, 5.25, 11.233, 11.5, 30.0, 30.75, 200.4 })
        {
            PitchShiftEngine engine;
            engine.configureDefault (1, sampleRate);
            engine.setTransposeFactor (retuneFactor);
            const auto fftSize = (double) engine.getConfig().fftSize;
            const auto frequency = (position + 0.5) / fftSize;

            std::vector<float> input (512), output (512);
            double worst = 0.0;

            for (int block = 0; block < 200; ++block)
            {
                for (int i = 0; i < 512; ++i)
                    input[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * frequency * (block * 512 + i)));

                const float* in[] = { input.data() };
                float* out[] = { output.data() };
                engine.process (in, 512, out, 512);

                if (block < 100)
                    continue;

                double nearest = 1e9;
                for (const auto& peak : engine.getTransposition().getPeaks())
                    if (std::abs (peak.inputPosition - position) < std::abs (nearest - position))
                        nearest = peak.inputPosition;

                worst = std::max (worst, std::abs (nearest - position));
            }

            EXPECT_LT (worst, 0.015) << sampleRate << " Hz, bin " << position;
        }
    }
}

} // namespace velmora
