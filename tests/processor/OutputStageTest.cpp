// The output stage on its own, driven interval by interval as the processor drives it: the whole
// interval's engine output planned at once, then written in pieces. Peaks are measured on the
// written output by an estimator of the tests' own (four times oversampled by zero-padding a long
// transform), not by the stage's.
#include "processor/OutputStage.h"
#include "reference/ReferenceFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace velmora
{
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int interval = 600;
    constexpr double pi = 3.14159265358979323846;

    using Signal = std::function<float (int channel, long sample)>;

    /** Drives the output stage with chosen input energies and engine outputs, interval by
        interval, and keeps what it wrote and the gains it applied. */
    struct Stage
    {
        explicit Stage (int numChannels = 2) : channels (numChannels),
                                               written ((size_t) numChannels)
        {
            stage.prepare (numChannels, sampleRate, interval);
        }

        /** Intervals of engine output y, each interval's input at inputLevel on every sample,
            written in pieces of the given length. */
        void run (int intervals, float inputLevel, const Signal& y, int piece = 160)
        {
            for (int k = 0; k < intervals; ++k, start += interval)
            {
                auto* const* planned = stage.getIntervalBuffers();
                std::vector<std::vector<float>> block ((size_t) channels, std::vector<float> (interval));

                for (int c = 0; c < channels; ++c)
                {
                    for (int j = 0; j < interval; ++j)
                        block[(size_t) c][(size_t) j] = planned[c][j] = y (c, start + j);

                    for (int j = interval; j < interval + OutputStage::lookahead; ++j)
                        planned[c][j] = y (c, start + j);
                }

                stage.planInterval();

                for (int done = 0; done < interval; done += piece)
                {
                    const auto n = std::min (piece, interval - done);
                    const std::vector<float> level ((size_t) n, inputLevel);
                    const std::vector<const float*> levels ((size_t) channels, level.data());
                    stage.addInput (levels.data(), channels, n);
                    std::vector<const float*> in;
                    std::vector<float*> out;

                    for (int c = 0; c < channels; ++c)
                    {
                        in.push_back (block[(size_t) c].data() + done);
                        out.push_back (block[(size_t) c].data() + done);
                    }

                    stage.apply (in.data(), out.data(), channels, n);
                }

                for (int c = 0; c < channels; ++c)
                    written[(size_t) c].insert (written[(size_t) c].end(), block[(size_t) c].begin(), block[(size_t) c].end());
            }
        }

        int channels;
        long start = 0;
        OutputStage stage;
        std::vector<std::vector<float>> written;
    };

    Signal constant (float level)
    {
        return [=] (int, long) { return level; };
    }

    Signal sine (double hz, float level)
    {
        return [=] (int, long i) { return level * (float) std::sin (2.0 * pi * hz * (double) i / sampleRate); };
    }

    /** The largest magnitude of x four times oversampled: the spectrum of the whole signal,
        zero-padded to four times its length, transformed back. The signal's ends are faded over
        a few milliseconds, so that the jump from its end round to its start rings nowhere. */
    double truePeak (const std::vector<float>& x)
    {
        std::size_t n = 1;
        while (n < 2 * x.size())
            n <<= 1;

        std::vector<std::complex<double>> spectrum (n);
        constexpr std::size_t fade = 256;

        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const auto edge = std::min (i, x.size() - 1 - i);
            const auto taper = edge < fade ? 0.5 - 0.5 * std::cos (pi * (double) edge / fade) : 1.0;
            spectrum[i] = taper * (double) x[i];
        }
        reference::referenceFft (spectrum);

        std::vector<std::complex<double>> wide (4 * n);
        for (std::size_t k = 0; k < n / 2; ++k)
        {
            wide[k] = spectrum[k];
            wide[4 * n - 1 - k] = k + 1 < n / 2 ? spectrum[n - 1 - k] : 0.0;
        }

        // The inverse through the forward transform of the conjugate.
        for (auto& v : wide)
            v = std::conj (v);
        reference::referenceFft (wide);

        double peak = 0.0;
        for (const auto& v : wide)
            peak = std::max (peak, std::abs (v.real()) / (double) n);
        return peak;
    }
}

// While the engine is silent (its energy under the floor) the gain does not move, however loud the
// input: the first sound after it is written at a gain of 1, rising from there.
TEST (OutputStage, GainStaysAtOneWhileTheEngineIsSilent)
{
    Stage s;
    s.run (20, 0.3f, constant (0.0f));
    s.run (1, 0.3f, constant (0.25f));

    for (const auto& channel : s.written)
    {
        for (size_t i = 0; i < (size_t) (20 * interval); ++i)
            ASSERT_EQ (channel[i], 0.0f) << i;

        EXPECT_NEAR (channel[20 * interval] / 0.25f, 1.0f, 1.0e-4f);
    }
}

// Steady input and an engine output with a fixed share of its energy: the gain settles at the
// square root of the energy ratio, clamped at 1.08.
TEST (OutputStage, LoudnessGainSettlesAtTheEnergyRatio)
{
    for (const auto [share, expected] : { std::pair { 0.9f, 1.0540926f }, std::pair { 0.8f, 1.08f } })
    {
        Stage s;
        const auto level = 0.3f * std::sqrt (share);
        s.run (80 * 10, 0.3f, constant (level));
        EXPECT_NEAR (s.written[0].back() / level, expected, 1e-3f) << share;
    }
}

// A loud, bright passage after a quiet one: the written output's true peak stays under the
// ceiling although the samples alone would pass it, the gain falls ahead of the peak rather than
// at it, and no sample-to-sample change of the gain is larger than the fall rate allows.
TEST (OutputStage, KeepsTheTruePeakUnderTheCeilingWithoutASuddenFall)
{
    Stage s (1);
    // 0.99 at 11 kHz: between the samples the wave reaches higher than at them. It starts in the
    // middle of an interval, where the stage can see it coming.
    const auto quiet = sine (440.0, 0.3f);
    const auto loud = sine (11000.0, 0.99f);
    const Signal signal = [&] (int c, long i) {
        // Crossing over within a millisecond, as band-limited sound does.
        const auto t = std::clamp ((float) (i - 12300) / 48.0f, 0.0f, 1.0f);
        return (1.0f - t) * quiet (c, i) + t * loud (c, i);
    };
    s.run (40, 0.3f, signal);

    const auto& y = s.written[0];
    EXPECT_LE (truePeak (y), OutputStage::ceiling * 1.001);

    // The gain written at each sample, read where the signal is large enough.
    const auto fall = 1.0 / (OutputStage::gainFallSeconds * sampleRate);
    double previousGain = 0.0, largestStep = 0.0, gainAtFullLevel = 0.0;
    long previous = -1;

    for (long i = 11000; i < 14000; ++i)
    {
        const auto x = signal (0, i);
        if (std::abs (x) < 0.1f)
            continue;

        const auto gain = (double) y[(size_t) i] / x;
        if (previous >= 0)
            largestStep = std::max (largestStep, std::abs (gain - previousGain) / (double) (i - previous));

        if (i >= 12348 && gainAtFullLevel == 0.0)
            gainAtFullLevel = gain;

        previousGain = gain;
        previous = i;
    }

    EXPECT_LE (largestStep, fall * 1.05);
    EXPECT_LE (gainAtFullLevel, OutputStage::ceiling / 0.99 * 1.002) << "the gain has fallen by the time the loud part is there";
}

// Peaks that would need less than the smallest gain are left above the ceiling: the gain stops at
// 0.85.
TEST (OutputStage, ThePeakCeilingStopsAtTheSmallestGain)
{
    Stage s (1);
    s.run (40, 0.5f, constant (1.2f));

    EXPECT_EQ (s.written[0].back(), 1.2f * OutputStage::minimumGain);
}

// After the ceiling has pulled the gain down, it rises back towards the loudness target with a
// 0.25 s time constant, sample by sample: exp (-600 / 12000) per interval at 48 kHz.
TEST (OutputStage, GainRisesWithAQuarterSecondTimeConstant)
{
    Stage s (1);
    s.run (20, 1.2f, constant (1.2f));
    ASSERT_EQ (s.written[0].back(), 1.2f * OutputStage::minimumGain);

    // Now the output is back under the ceiling and exactly as loud as the input: the loudness
    // target is 1, approached from 0.85. The gain of each interval's last sample:
    s.run (1, 0.5f, constant (0.5f));
    const auto first = s.written[0].back() / 0.5f;
    s.run (1, 0.5f, constant (0.5f));
    const auto second = s.written[0].back() / 0.5f;

    EXPECT_NEAR ((1.0 - second) / (1.0 - first), std::exp (-600.0 / 12000.0), 0.01);
}

// The same intervals written in pieces of any length give the same output, to the bit.
TEST (OutputStage, OutputDoesNotDependOnThePieces)
{
    const auto signal = [] (int c, long i) { return (float) (0.7 * std::sin (0.013 * (double) i + c) + 0.35 * std::sin (0.41 * (double) i)); };
    Stage a, b;
    a.run (30, 0.4f, signal, 600);
    b.run (30, 0.4f, signal, 7);

    EXPECT_EQ (a.written, b.written);
}

} // namespace velmora
