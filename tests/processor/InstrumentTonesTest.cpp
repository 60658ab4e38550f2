// The sounds instruments make, retuned end to end through the processor as a host drives it: notes
// whose partials have levels drawn at random (a quiet fundamental under a loud second partial, odd
// partials far below even ones), stretched partials as a piano's, partials dying away as a plucked
// string's, and a vibrato. Every partial is measured on its own in the output, with estimators that
// share nothing with the engine, against its exactly retuned frequency and its own level.

#include "ProcessorTestHelpers.h"
#include "reference/ToneFrequency.h"
#include "reference/ToneTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace velmora::test
{
namespace
{
    constexpr double retuneFactor = 1.0090779;
    constexpr double pi = std::numbers::pi;
    constexpr double seconds = 5.0;

    enum class Kind
    {
        steady,
        stretched,
        plucked,
        vibrato
    };

    /** A note: its partials' levels in dB (the loudest 0), and how it moves. */
    struct InstrumentTone
    {
        Kind kind = Kind::steady;
        double fundamental = 0.0;
        double sampleRate = 48000.0;
        std::vector<double> levelsDb;
        std::vector<double> phases;
        double stretch = 0.0; ///< inharmonicity B: partial h at h f0 sqrt (1 + B h^2)
        double decaySeconds = 0.0; ///< the fundamental's; partial h dies away sqrt (h) times faster
    };

    void PrintTo (const InstrumentTone& t, std::ostream* os)
    {
        const char* kinds[] = { "steady", "stretched", "plucked", "vibrato" };
        *os << kinds[(int) t.kind] << " " << t.fundamental << " Hz at " << t.sampleRate << " Hz";
        if (t.stretch > 0.0)
            *os << ", B " << t.stretch;
        if (t.decaySeconds > 0.0)
            *os << ", decay " << t.decaySeconds << " s";
        *os << ", levels";
        for (const auto l : t.levelsDb)
            *os << " " << std::round (l * 10.0) / 10.0;
    }

    /** The cases, drawn from a fixed seed: partial levels independently between 0 and -40 dB (a
        vibrato's falling as 1 / h). */
    std::vector<InstrumentTone> drawnTones()
    {
        std::mt19937 random (2025);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        std::vector<InstrumentTone> tones;

        const auto draw = [&] (Kind kind, double lowest, double highest) {
            InstrumentTone t;
            t.kind = kind;
            t.fundamental = lowest * std::pow (highest / lowest, unit (random));
            t.sampleRate = tones.size() % 2 == 0 ? 48000.0 : 44100.0;
            const auto partials = std::min (12, (int) (8000.0 / t.fundamental));

            for (int h = 0; h < partials; ++h)
            {
                t.levelsDb.push_back (-40.0 * unit (random));
                t.phases.push_back (2.0 * pi * unit (random));
            }

            // A vibrato's partials fall off smoothly, as a voice's or a bowed string's do.
            if (kind == Kind::vibrato)
                for (std::size_t h = 0; h < t.levelsDb.size(); ++h)
                    t.levelsDb[h] = -20.0 * std::log10 ((double) h + 1.0);

            const auto loudest = *std::max_element (t.levelsDb.begin(), t.levelsDb.end());
            for (auto& l : t.levelsDb)
                l -= loudest;

            if (kind == Kind::stretched)
                t.stretch = 1e-4 + 3e-4 * unit (random);

            if (kind == Kind::plucked)
                t.decaySeconds = 1.5 + 1.5 * unit (random);

            tones.push_back (t);
        };

        for (int k = 0; k < 12; ++k)
            draw (Kind::steady, 40.0, 400.0);
        for (int k = 0; k < 4; ++k)
            draw (Kind::stretched, 40.0, 150.0);
        for (int k = 0; k < 4; ++k)
            draw (Kind::plucked, 60.0, 300.0);
        for (int k = 0; k < 2; ++k)
            draw (Kind::vibrato, 110.0, 200.0);

        return tones;
    }

    /** The phase in radians at sample n of the vibrato's fundamental (5.5 Hz, +-30 cents), and its
        frequency there. */
    struct Vibrato
    {
        double fundamental, sampleRate;
        static constexpr double rateHz = 5.5, depthCents = 30.0;

        double frequency (double n) const
        {
            return fundamental * std::exp2 (depthCents / 1200.0 * std::sin (2.0 * pi * rateHz * n / sampleRate));
        }
    };

    class InstrumentTones : public testing::TestWithParam<InstrumentTone>
    {
    protected:
        /** Frequency of partial h (from 1) at the start. */
        static double partialFrequency (const InstrumentTone& t, int h)
        {
            return h * t.fundamental * std::sqrt (1.0 + t.stretch * h * h);
        }

        /** The note, the same in both channels, scaled so that its peak is 0.5. */
        static Signal render (const InstrumentTone& t, std::vector<double>& amplitudes, std::vector<double>& vibratoPhase)
        {
            const auto length = (std::size_t) (seconds * t.sampleRate);
            const Vibrato vibrato { t.fundamental, t.sampleRate };
            vibratoPhase.assign (length, 0.0);

            for (std::size_t i = 1; i < length; ++i)
                vibratoPhase[i] = vibratoPhase[i - 1] + 2.0 * pi * vibrato.frequency ((double) i - 0.5) / t.sampleRate;

            std::vector<double> x (length);
            amplitudes.clear();

            for (std::size_t h = 1; h <= t.levelsDb.size(); ++h)
            {
                const auto amplitude = std::pow (10.0, t.levelsDb[h - 1] / 20.0);
                const auto w = 2.0 * pi * partialFrequency (t, (int) h) / t.sampleRate;
                const auto decay = t.decaySeconds > 0.0 ? std::sqrt ((double) h) / (t.decaySeconds * t.sampleRate) : 0.0;
                amplitudes.push_back (amplitude);

                for (std::size_t i = 0; i < length; ++i)
                {
                    const auto phase = t.kind == Kind::vibrato ? (double) h * vibratoPhase[i] : w * (double) i;
                    x[i] += amplitude * std::exp (-decay * (double) i) * std::sin (phase + t.phases[h - 1]);
                }
            }

            const auto peak = std::max (*std::max_element (x.begin(), x.end()), -*std::min_element (x.begin(), x.end()));
            Signal s (2, std::vector<float> (length));

            for (std::size_t i = 0; i < length; ++i)
                s[0][i] = s[1][i] = (float) (0.5 * x[i] / peak);

            for (auto& a : amplitudes)
                a *= 0.5 / peak;

            return s;
        }
    };

} // namespace

// Every partial comes out at the factor times its own frequency, within 0.1 cent, and at its own
// level, within 0.5 dB, however loud its neighbours; a plucked note's partials as loud as the input's
// at the same moment (while it dies away by 20 dB); a vibrato's partials follow the retuned
// vibrato as the input's follow the vibrato, within 0.3 cent (95 % of 10 ms steps; the engine
// before the tone model read 0.26 cent on these).
TEST_P (InstrumentTones, EveryPartialKeepsItsFrequencyAndLevel)
{
    const auto& tone = GetParam();
    std::vector<double> amplitudes, vibratoPhase;
    const auto input = render (tone, amplitudes, vibratoPhase);
    auto p = makePreparedProcessor (2, tone.sampleRate, 512);
    const auto latency = (std::size_t) p->getLatencySamples();
    const auto output = processInBlocks (*p, input, { 512 });
    const auto rate = tone.sampleRate;
    const auto from = (std::size_t) (0.6 * rate), to = (std::size_t) (4.4 * rate);

    for (int h = 1; h <= (int) amplitudes.size(); ++h)
    {
        if (tone.kind == Kind::vibrato)
        {
            // The output's partial against the retuned vibrato, the latency on, block by block, less
            // what the same estimator reads off the input against the vibrato itself: the
            // neighbouring partials disturb both alike.
            const Vibrato vibrato { tone.fundamental, rate };
            const auto phaseIn = [&] (double n) { return h * vibratoPhase[(std::size_t) n]; };
            const auto frequencyIn = [&] (double n) { return h * vibrato.frequency (n); };
            const auto phaseOut = [&] (double n) { return retuneFactor * phaseIn (n - (double) latency); };
            const auto frequencyOut = [&] (double n) { return retuneFactor * frequencyIn (n - (double) latency); };
            const auto in = reference::trackDeviationCents (input[0], from, to, phaseIn, frequencyIn, rate);
            const auto out = reference::trackDeviationCents (output[0], from + latency, to + latency, phaseOut, frequencyOut, rate);
            std::vector<double> cents;

            for (std::size_t k = 0; k < std::min (in.size(), out.size()); ++k)
                cents.push_back (std::abs (out[k] - in[k]));

            std::sort (cents.begin(), cents.end());
            EXPECT_LE (cents[cents.size() * 95 / 100], 0.3) << "partial " << h;
            continue;
        }

        const auto expected = retuneFactor * partialFrequency (tone, h);

        // A plucked note's partial is measured until it has died away by 20 dB (for at least a
        // second), and compared with the input's at the same moment, the latency on.
        auto until = to;

        if (tone.kind == Kind::plucked)
            until = std::min (to, from + (std::size_t) (std::max (1.0, 2.3 * tone.decaySeconds / std::sqrt ((double) h)) * rate));

        const auto measured = reference::measureTone (output[0], from + latency, until + latency, expected, rate, 0.4);
        const auto level = tone.kind == Kind::plucked
                               ? reference::measureTone (input[0], from, until, partialFrequency (tone, h), rate, 0.4).amplitude
                               : amplitudes[(std::size_t) h - 1];

        EXPECT_NEAR (1200.0 * std::log2 (measured.frequency / expected), 0.0, 0.1) << "partial " << h;
        EXPECT_NEAR (20.0 * std::log10 (measured.amplitude / level), 0.0, 0.5) << "partial " << h;
    }
}

INSTANTIATE_TEST_SUITE_P (Drawn, InstrumentTones, testing::ValuesIn (drawnTones()));

} // namespace velmora::test
