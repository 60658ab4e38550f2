// The plug-in retunes end to end: through the processor as a host drives it, in 512-sample blocks,
// measured on the output alone.

#include "ProcessorTestHelpers.h"
#include "reference/ToneFrequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <utility>

namespace velmora::test
{
using reference::measureTone;
using reference::measureToneFrequency;
namespace
{

    constexpr double retuneFactor = 1.0090779;

    /** The level of the difference between the two channels against the first channel, in dB. */
    double differenceLevel (const Signal& stereo, std::size_t begin, std::size_t end)
    {
        std::vector<float> difference (end - begin);
        for (auto i = begin; i < end; ++i)
            difference[i - begin] = stereo[0][i] - stereo[1][i];

        const auto level = rms (difference, 0, difference.size()) / rms (stereo[0], begin, end);
        return 20.0 * std::log10 (level + 1e-30);
    }

    /** Partials of a few notes with their own decays, different per channel. */
    Signal musicLike (int numChannels, int length, double sampleRate, bool sameInEveryChannel)
    {
        Signal s ((size_t) numChannels, std::vector<float> ((size_t) length));
        const double notes[] = { 130.81, 164.81, 196.0, 261.63, 329.63 };

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const auto t = i / sampleRate;
                const auto voice = sameInEveryChannel ? 0 : c;
                double x = 0.0;

                for (int n = 0; n < 5; ++n)
                {
                    const auto onset = 0.4 * n + 0.1 * voice;
                    if (t < onset)
                        continue;
                    for (int h = 1; h <= 6; ++h)
                        x += 0.05 / h * std::exp (-(t - onset) * (1.0 + h)) * std::sin (2.0 * 3.141592653589793 * notes[n] * h * (t - onset));
                }

                s[(size_t) c][(size_t) i] = (float) x;
            }

        return s;
    }

    struct ToneCase
    {
        double frequency;
        double sampleRate;
        double toleranceCents;
    };

    void PrintTo (const ToneCase& c, std::ostream* os) { *os << c.frequency << " Hz at " << c.sampleRate << " Hz"; }

    class RetunedTone : public testing::TestWithParam<ToneCase>
    {};

} // namespace

// A steady sine comes out at 1.0090779 times its frequency (15.65 cents up) once settled, in both
// channels alike.
TEST_P (RetunedTone, ComesOutAtTheFactorTimesItsFrequency)
{
    const auto [frequency, rate, tolerance] = GetParam();
    auto p = makePreparedProcessor (2, rate, 512);
    const auto length = (int) (3.5 * rate);
    const auto output = processInBlocks (*p, sine (2, length, frequency, rate, 0.5f), { 512 });

    const auto expected = frequency * retuneFactor;
    const auto from = (std::size_t) (1.5 * rate), to = (std::size_t) length;

    for (size_t c = 0; c < 2; ++c)
    {
        const auto measured = measureToneFrequency (output[c], from, to, expected, rate);
        EXPECT_NEAR (1200.0 * std::log2 (measured / expected), 0.0, tolerance) << "channel " << c;
    }

    EXPECT_LT (differenceLevel (output, from, to), -60.0);
}

INSTANTIATE_TEST_SUITE_P (Sines, RetunedTone, testing::Values (ToneCase { 55.0, 44100.0, 0.05 }, ToneCase { 55.0, 48000.0, 0.05 }, ToneCase { 110.0, 44100.0, 0.05 }, ToneCase { 110.0, 48000.0, 0.05 }, ToneCase { 220.0, 44100.0, 0.05 }, ToneCase { 220.0, 48000.0, 0.05 }, ToneCase { 440.0, 44100.0, 0.05 }, ToneCase { 440.0, 48000.0, 0.05 }, ToneCase { 1000.0, 44100.0, 0.05 }, ToneCase { 1000.0, 48000.0, 0.05 }, ToneCase { 3000.0, 44100.0, 0.05 }, ToneCase { 3000.0, 48000.0, 0.05 }, ToneCase { 12000.0, 44100.0, 0.05 }, ToneCase { 12000.0, 48000.0, 0.05 }));

class RetunedHarmonicTone : public testing::TestWithParam<ToneCase>
{};

// The sounds music is made of: a tone of ten harmonics (amplitude 0.3 / h, seeded random phases).
// Every partial, measured on its own in the output, comes out at the factor times its own
// frequency and at its own level, also where the partials lie closer together than the analysis
// window's main lobe is wide (from 55 Hz down at 48 kHz): the fundamental's shift in hertz must not
// be handed to the partials above it.
TEST_P (RetunedHarmonicTone, EveryPartialComesOutAtTheFactorTimesItsFrequency)
{
    const auto [fundamental, rate, tolerance] = GetParam();
    constexpr int partials = 10;
    const auto length = (int) (4.0 * rate);
    std::mt19937 random (11);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * 3.141592653589793);
    std::vector<double> phases (partials);
    for (auto& p : phases)
        p = phase (random);

    Signal input (2, std::vector<float> ((size_t) length));

    for (size_t i = 0; i < (size_t) length; ++i)
    {
        double x = 0.0;
        for (int h = 1; h <= partials; ++h)
            x += 0.3 / h * std::sin (2.0 * 3.141592653589793 * fundamental * h * (double) i / rate + phases[(size_t) h - 1]);
        input[0][i] = input[1][i] = (float) x;
    }

    auto p = makePreparedProcessor (2, rate, 512);
    const auto output = processInBlocks (*p, input, { 512 });

    for (int h = 1; h <= partials; ++h)
    {
        const auto expected = fundamental * h * retuneFactor;
        const auto measured = measureTone (output[0], (size_t) (1.5 * rate), (size_t) length, expected, rate, 0.4);

        EXPECT_NEAR (1200.0 * std::log2 (measured.frequency / expected), 0.0, tolerance) << "partial " << h;
        EXPECT_NEAR (20.0 * std::log10 (measured.amplitude / (0.3 / h)), 0.0, 0.5) << "partial " << h;
    }
}

INSTANTIATE_TEST_SUITE_P (Fundamentals, RetunedHarmonicTone, testing::Values (ToneCase { 40.0, 48000.0, 0.5 }, ToneCase { 41.2, 44100.0, 0.5 }, ToneCase { 43.0, 48000.0, 0.5 }, ToneCase { 46.0, 48000.0, 0.5 }, ToneCase { 55.0, 44100.0, 0.5 }, ToneCase { 55.0, 48000.0, 0.5 }, ToneCase { 82.4, 44100.0, 0.5 }, ToneCase { 82.4, 48000.0, 0.5 }, ToneCase { 110.0, 44100.0, 0.25 }, ToneCase { 110.0, 48000.0, 0.25 }, ToneCase { 146.8, 48000.0, 0.25 }, ToneCase { 440.0, 44100.0, 0.25 }, ToneCase { 1000.0, 48000.0, 0.25 }));

// Two tones each keep their own ratio and level, neither taking the other's shift in hertz: tones far
// enough apart for the window to tell them apart (60 Hz and more), and tones 30 to 50 Hz apart,
// which share one peak of the window and must still beat at the retuned difference, not at the
// old one (also with the second tone 20 dB down).
TEST (Retuning, CloseTonesEachKeepTheirOwnRatio)
{
    struct Pair
    {
        double low, high, highAmplitude;
    };

    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto& [low, high, highAmplitude] : { Pair { 300.0, 360.0, 0.25 }, Pair { 1000.0, 1060.0, 0.25 }, Pair { 110.0, 220.0, 0.25 },
                                                        Pair { 300.0, 330.0, 0.25 }, Pair { 1000.0, 1030.0, 0.25 }, Pair { 80.0, 110.0, 0.25 },
                                                        Pair { 1000.0, 1050.0, 0.03 }, Pair { 100.0, 140.0, 0.03 } })
        {
            const auto length = (int) (4.0 * rate);
            Signal input (2, std::vector<float> ((size_t) length));

            for (size_t i = 0; i < (size_t) length; ++i)
                input[0][i] = input[1][i] = (float) (0.3 * std::sin (2.0 * 3.141592653589793 * low * (double) i / rate)
                                                     + highAmplitude * std::sin (2.0 * 3.141592653589793 * high * (double) i / rate + 1.0));

            auto p = makePreparedProcessor (2, rate, 512);
            const auto output = processInBlocks (*p, input, { 512 });
            double measured[2];

            for (const auto i : { 0, 1 })
            {
                const auto tone = i == 0 ? low : high;
                const auto expected = tone * retuneFactor;
                const auto found = measureTone (output[0], (size_t) (1.0 * rate), (size_t) length, expected, rate, 0.4);
                EXPECT_NEAR (1200.0 * std::log2 (found.frequency / expected), 0.0, 0.25) << tone << " Hz of " << low << " + " << high << " Hz at " << rate;
                EXPECT_NEAR (20.0 * std::log10 (found.amplitude / (i == 0 ? 0.3 : highAmplitude)), 0.0, 0.5) << tone << " Hz of " << low << " + " << high << " Hz at " << rate;
                measured[i] = found.frequency;
            }

            // The beat: 0.27 Hz faster than before for tones 30 Hz apart.
            EXPECT_NEAR (measured[1] - measured[0], (high - low) * retuneFactor, 0.03) << low << " + " << high << " Hz at " << rate;
        }
    }
}

// A click comes out where the reported latency says: the retuned click's largest sample lies
// exactly the latency after the input's (within one sample, as a retuned click is no longer a
// single sample).
TEST (Retuning, AnOnsetAppearsTheReportedLatencyLater)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        auto p = makePreparedProcessor (1, rate, 512);
        const auto latency = p->getLatencySamples();
        Signal input (1, std::vector<float> ((size_t) rate * 2));
        const auto at = (size_t) rate + 123;
        input[0][at] = 0.9f;

        const auto output = processInBlocks (*p, input, { 512, 100, 7, 300 });
        const auto peak = std::max_element (output[0].begin(), output[0].end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        const auto position = (long) (peak - output[0].begin());

        EXPECT_GT (std::abs (*peak), 0.3f);
        EXPECT_NEAR (position, (long) at + latency, 1) << rate;

        // Nothing noticeable arrives before the window could have reached the click.
        for (long i = 0; i < (long) at + latency - (long) (0.05 * rate); ++i)
            ASSERT_LT (std::abs (output[0][(size_t) i]), 1e-3f) << i;
    }
}

// A click in one channel while the other carries a loud steady tone is an onset all the same: it
// comes out where the reported latency says, whole, and nothing of it arrives early.
TEST (Retuning, AClickBesideALoudToneInTheOtherChannelStaysInPlace)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        auto p = makePreparedProcessor (2, rate, 512);
        const auto latency = (size_t) p->getLatencySamples();
        const auto length = (size_t) (3.0 * rate);
        Signal input (2, std::vector<float> (length));

        for (size_t i = 0; i < length; ++i)
            input[0][i] = (float) (0.3 * std::sin (2.0 * 3.141592653589793 * 440.0 * (double) i / rate));

        const std::vector<size_t> clicks { (size_t) (0.25 * rate), (size_t) (0.75 * rate) + 77, (size_t) (1.25 * rate) + 301, (size_t) (1.75 * rate) + 5 };

        for (const auto at : clicks)
            input[1][at] = 0.8f;

        const auto output = processInBlocks (*p, input, { 512 });

        for (const auto at : clicks)
        {
            const auto around = output[1].begin() + (long) (at + latency);
            const auto peak = std::max_element (around - 400, around + 400, [] (float a, float b) { return std::abs (a) < std::abs (b); });
            double early = 0.0, all = 0.0;

            for (auto i = around - 400; i < around + 400; ++i)
            {
                all += (double) *i * *i;
                early += i < around - 10 ? (double) *i * *i : 0.0;
            }

            EXPECT_EQ (peak - around, 0) << rate << " Hz, click at " << at;
            EXPECT_GT (std::abs (*peak), 0.5f) << rate << " Hz, click at " << at;
            EXPECT_LT (early, 0.05 * all) << rate << " Hz, click at " << at;
        }
    }
}

// Kicks over a steady bass note stay after their onsets: the kicks' part of the output (the output
// with them less the output of the bass alone) holds far less in the 10 ms before each hit than in
// the 10 ms after it, at five places on the interval grid: 8.6 dB less on the mean (the engine
// before the tone model: 8.9 dB). The bass note's partials share bins, which the tones of a low
// note are fitted over: with the hits fitted into those tones, and carried across whole frames,
// 7.3 dB.
TEST (Retuning, KicksOverABassNoteStayAfterTheirOnsets)
{
    const auto rate = 48000.0;
    const auto length = (std::size_t) (3.5 * rate);
    const auto twoPi = 2.0 * 3.141592653589793;
    Signal bass (2, std::vector<float> (length));

    for (std::size_t i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += 0.12 / h * std::sin (twoPi * h * 73.42 * (double) i / rate + h);
        bass[0][i] = bass[1][i] = (float) (std::min (1.0, (double) i / 480.0) * v);
    }

    // A kick: 48 Hz falling from 2.5 times that, 0.5 ms attack, 150 ms decay.
    auto withKicks = bass;
    std::vector<std::size_t> hits;

    for (int k = 0; k < 5; ++k)
    {
        const auto at = (std::size_t) ((0.7 + 0.5 * k) * rate) + (std::size_t) (137 * k);
        hits.push_back (at);
        double phase = 0.0;

        for (std::size_t i = 0; i < (std::size_t) (0.9 * rate) && at + i < length; ++i)
        {
            const auto t = (double) i / rate;
            const auto v = 0.5 * (1.0 - std::exp (-t / 0.0005)) * std::exp (-t / 0.15) * std::sin (phase);
            withKicks[0][at + i] += (float) (0.6 * v);
            withKicks[1][at + i] += (float) v;
            phase += twoPi * 48.0 * retuneFactor * (1.0 + 1.5 * std::exp (-t / 0.03)) / rate;
        }
    }

    auto p = makePreparedProcessor (2, rate, 512);
    const auto latency = (std::size_t) p->getLatencySamples();
    const auto all = processInBlocks (*p, withKicks, { 512 });
    auto q = makePreparedProcessor (2, rate, 512);
    const auto alone = processInBlocks (*q, bass, { 512 });
    double meanDb = 0.0;

    for (const auto at : hits)
    {
        const auto energy = [&] (std::size_t from, std::size_t to) {
            double e = 0.0;
            for (std::size_t c = 0; c < 2; ++c)
                for (auto i = from; i < to; ++i)
                    e += std::pow ((double) all[c][i] - alone[c][i], 2.0);
            return e;
        };
        const auto there = at + latency;
        const auto db = 10.0 * std::log10 (energy (there - 480, there - 24) / energy (there, there + 480));
        meanDb += db / (double) hits.size();
        EXPECT_LT (db, -2.0) << "hit at " << at;
    }

    EXPECT_LT (meanDb, -8.0);
}

// Music with the same content in both channels stays the same in both channels, to the last
// bit: every channel goes through the same resampling and every bin turns alike in all channels.
TEST (Retuning, IdenticalChannelsStayIdentical)
{
    auto p = makePreparedProcessor (2, 44100.0, 512);
    const auto input = musicLike (2, 44100 * 3, 44100.0, true);
    const auto output = processInBlocks (*p, input, { 512, 64, 1000 });

    EXPECT_GT (rms (output[0], 44100, output[0].size()), 0.01);
    EXPECT_EQ (output[0], output[1]);
}

// After the sound stops, the output falls silent and stays exactly zero, however long the silence.
TEST (Retuning, LongSilenceGivesSilence)
{
    const auto rate = 48000.0;
    auto p = makePreparedProcessor (2, rate, 512);
    auto input = noise (2, (int) rate * 6, 0.5f);
    for (auto& channel : input)
        std::fill (channel.begin() + (long) rate, channel.end(), 0.0f);

    const auto output = processInBlocks (*p, input, { 512 });

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_GT (rms (output[c], (size_t) p->getLatencySamples(), (size_t) rate), 0.1);
        for (auto i = (size_t) (1.5 * rate); i < output[c].size(); ++i)
            ASSERT_EQ (output[c][i], 0.0f) << "channel " << c << ", sample " << i;
    }
}

// The retuned music is as loud as what came in: the output stage's gain settles inside its clamps
// and the output level matches the input level (the input delayed by the latency) within 0.5 dB.
TEST (Retuning, OutputLevelMatchesTheInput)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        const auto length = (int) rate * 4;
        const auto input = musicLike (2, length, rate, false);
        auto quiet = input;
        for (auto& channel : quiet)
            for (auto& x : channel)
                x *= 0.25f;

        for (const Signal* signal : std::initializer_list<const Signal*> { &input, &quiet })
        {
            auto p = makePreparedProcessor (2, rate, 512);
            const auto output = processInBlocks (*p, *signal, { 512 });
            const auto gains = outputStageGains (*signal, output, rate);
            const auto latency = (size_t) p->getLatencySamples();
            const auto from = (size_t) rate, to = (size_t) length;

            for (size_t c = 0; c < 2; ++c)
            {
                for (auto i = from; i < to; ++i)
                    ASSERT_TRUE (std::isnan (gains[c][i]) || (gains[c][i] >= 0.85f * 0.99999f && gains[c][i] <= 1.08f * 1.00001f)) << gains[c][i] << " at " << i;

                const auto ratio = rms (output[c], from, to) / rms ((*signal)[c], from - latency, to - latency);
                EXPECT_NEAR (20.0 * std::log10 (ratio), 0.0, 0.5) << "channel " << c << " at " << rate;
            }
        }
    }
}

} // namespace velmora::test
