#include "engine/OnsetDetector.h"
#include "engine/Resampler.h"
#include "engine/Stft.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

    using namespace velmora::test;

    //==============================================================================
    // The detector as it was before it took the samples as they arrive: every look squares the
    // whole span again from the history, builds its running sums afresh and looks at every block.
    // Kept as the reference the detector's decisions must match.
    class RescanningOnsetDetector
    {
    public:
        static constexpr float rise = 4.0f; // of the short block's mean energy over the long one's
        static constexpr float peakRise = 25.0f; // of one sample's energy (a click) over the long mean
        static constexpr float floor = 1e-10f; // mean energy per sample below which nothing counts

        void configure (int numChannels, std::uint64_t blockSamples, std::uint64_t historyLength);
        std::int64_t find (const Stft& stft, std::uint64_t newSamples) noexcept;

    private:
        std::uint64_t shortLength = 32;
        std::uint64_t longLength = 1024;
        int channels = 0;
        std::vector<double> sampleEnergy; // per channel, the energy of every sample, oldest first
        std::vector<double> cumulative; // per channel, its running sums
    };

    void RescanningOnsetDetector::configure (int numChannels, std::uint64_t blockSamples, std::uint64_t historyLength)
    {
        channels = numChannels;
        shortLength = std::max<std::uint64_t> (1, blockSamples / 75);
        longLength = std::max<std::uint64_t> (1, blockSamples * 32 / 75);
        cumulative.assign ((std::size_t) channels * (historyLength + 1), 0.0);
        sampleEnergy.assign ((std::size_t) channels * historyLength, 0.0);
    }

    std::int64_t RescanningOnsetDetector::find (const Stft& stft, std::uint64_t newSamples) noexcept
    {
        const auto config = stft.getConfig();
        const auto length = config.inputRingLength;

        if (length < (std::uint64_t) longLength + shortLength || config.channels > channels || cumulative.size() < (std::size_t) channels * (length + 1))
            return -1;

        // A short block at every start that covers a new sample (the oldest may reach back into
        // samples looked at before), as many as the history holds.
        const auto stride = std::uint64_t { 1 };
        const auto blocks = std::min (newSamples, length - longLength - shortLength);

        if (blocks == 0)
            return -1;

        // The span looked at, oldest sample first, ending with the newest one.
        const auto span = (blocks - 1) * stride + shortLength + longLength;
        const auto& ring = stft.getInputRing();
        const auto start = (stft.getInputWritePos() + length - span) % length;

        for (int c = 0; c < config.channels; ++c)
        {
            const auto* x = ring.data() + (std::size_t) c * length;
            auto* energy = sampleEnergy.data() + (std::size_t) c * length;
            auto* sums = cumulative.data() + (std::size_t) c * (length + 1);
            sums[0] = 0.0;

            // The span wraps around the ring's end at most once: two runs without a division per sample.
            const auto firstRun = std::min (span, length - start);

            for (std::uint64_t t = 0; t < span; ++t)
            {
                const auto v = (double) x[t < firstRun ? start + t : t - firstRun];
                energy[t] = v * v;
                sums[t + 1] = sums[t] + energy[t];
            }
        }

        double strongestFound = 0.0;
        std::int64_t found = -1;

        for (std::uint64_t k = 0; k < blocks; ++k)
        {
            const auto begin = longLength + k * stride;
            double shortMean = 0.0, longMean = 0.0;
            double strongest = 0.0; // the block's largest rise, as a multiple of the rise that counts

            for (int c = 0; c < config.channels; ++c)
            {
                const auto* energy = sampleEnergy.data() + (std::size_t) c * length;
                const auto* sums = cumulative.data() + (std::size_t) c * (length + 1);
                const auto channelShort = (sums[begin + shortLength] - sums[begin]) / (double) shortLength;
                const auto channelLong = (sums[begin] - sums[begin - longLength]) / (double) longLength;
                const auto peak = *std::max_element (energy + begin, energy + begin + shortLength);
                shortMean += channelShort;
                longMean += channelLong;
                if (channelShort > (double) floor)
                    strongest = std::max (strongest, peak / ((double) peakRise * channelLong));
            }

            if (shortMean > (double) floor)
                strongest = std::max (strongest, shortMean / ((double) rise * longMean));

            // The strongest rise among the new samples: the hit itself, not a crest of a low note that
            // came before it in the same samples. The first of equals.
            if (strongest > 1.0 && strongest > strongestFound)
            {
                strongestFound = strongest;
                found = (std::int64_t) (span - 1 - (begin + shortLength / 2));
            }
        }

        return found;
    }

    //==============================================================================
    // Test sounds: drum hits, notes, clicks, all from fixed seeds.
    using Random = std::mt19937;

    double uniform (Random& random, double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); }

    /** Hits of noise and of a low tone, each decaying at its own rate, at levels from -30 dB to
        level, panned at random, over faint noise (level 1e-3 below). */
    MultiChannel drumHits (int channels, double rate, double seconds, unsigned seed, double level)
    {
        Random random (seed);
        const auto length = (std::size_t) (seconds * rate);
        auto x = noise (channels, length, seed + 1000, (float) (level * 1e-3));

        for (auto t = uniform (random, 0.05, 0.15); t < seconds; t += uniform (random, 0.12, 0.6))
        {
            const auto gain = level * std::pow (10.0, uniform (random, -1.5, 0.0));
            const auto noiseDecay = uniform (random, 0.01, 0.08), toneDecay = uniform (random, 0.1, 0.4);
            const auto tone = uniform (random, 50.0, 200.0);
            const auto start = (std::size_t) (t * rate);

            for (auto& channel : x)
            {
                const auto pan = gain * uniform (random, 0.3, 1.0);

                for (auto n = start; n < std::min (length, start + (std::size_t) rate); ++n)
                {
                    const auto age = (double) (n - start) / rate;
                    channel[n] += (float) (pan * (std::exp (-age / noiseDecay) * uniform (random, -1.0, 1.0) + std::exp (-age / toneDecay) * std::sin (2.0 * std::numbers::pi * tone * age)));
                }
            }
        }

        return x;
    }

    /** Harmonic notes of six partials at uneven levels, each with an attack of 2 to 30 ms and a
        decay, overlapping. */
    MultiChannel notes (int channels, double rate, double seconds, unsigned seed)
    {
        Random random (seed);
        const auto length = (std::size_t) (seconds * rate);
        MultiChannel x ((std::size_t) channels, std::vector<float> (length, 0.0f));

        for (auto t = uniform (random, 0.05, 0.2); t < seconds; t += uniform (random, 0.15, 0.7))
        {
            const auto f0 = uniform (random, 70.0, 900.0);
            const auto attack = uniform (random, 0.002, 0.03), decay = uniform (random, 0.3, 1.5);
            const auto gain = 0.3 * std::pow (10.0, uniform (random, -1.0, 0.0));
            double partials[6];

            for (int h = 0; h < 6; ++h)
                partials[h] = std::pow (10.0, uniform (random, -1.5, 0.0)) / (h + 1);

            const auto start = (std::size_t) (t * rate);

            for (auto& channel : x)
            {
                const auto pan = gain * uniform (random, 0.3, 1.0);

                for (auto n = start; n < std::min (length, start + (std::size_t) (2.0 * rate)); ++n)
                {
                    const auto age = (double) (n - start) / rate;
                    const auto envelope = std::min (1.0, age / attack) * std::exp (-age / decay);
                    double sum = 0.0;

                    for (int h = 0; h < 6 && f0 * (h + 1) < 0.45 * rate; ++h)
                        sum += partials[h] * std::sin (2.0 * std::numbers::pi * f0 * (h + 1) * age);

                    channel[n] += (float) (pan * envelope * sum);
                }
            }
        }

        return x;
    }

    /** Clicks of one to three samples at levels from -70 to -10 dB in the last channel, over faint
        noise; a loud steady chord in the other channel, if any. */
    MultiChannel clicks (int channels, double rate, double seconds, unsigned seed)
    {
        Random random (seed);
        const auto length = (std::size_t) (seconds * rate);
        auto x = noise (channels, length, seed + 1000, 1e-3f);

        for (int c = 0; c + 1 < channels; ++c)
            for (std::size_t n = 0; n < length; ++n)
                x[(std::size_t) c][n] = (float) (0.4 * std::sin (2.0 * std::numbers::pi * 220.0 * (double) n / rate)
                                                 + 0.3 * std::sin (2.0 * std::numbers::pi * 330.0 * (double) n / rate));

        for (auto t = uniform (random, 0.05, 0.1); t < seconds; t += uniform (random, 0.03, 0.3))
        {
            const auto start = (std::size_t) (t * rate);
            const auto width = (std::size_t) uniform (random, 1.0, 4.0);
            const auto level = std::pow (10.0, uniform (random, -3.5, -0.5));

            for (auto n = start; n < std::min (length, start + width); ++n)
                x.back()[n] += (float) (level * (uniform (random, 0.0, 1.0) < 0.5 ? -1.0 : 1.0));
        }

        return x;
    }

    /** The sound cut into pieces of 0.1 to 1 s with digital silence of 20 to 400 ms between them:
        long enough in places for the history to be all silent, and for the engine to start afresh. */
    MultiChannel gated (MultiChannel x, double rate, unsigned seed)
    {
        Random random (seed);
        const auto length = x[0].size();

        for (auto t = uniform (random, 0.1, 1.0); t < (double) length / rate; t += uniform (random, 0.1, 1.0))
        {
            const auto start = (std::size_t) (t * rate);
            const auto end = std::min (length, (std::size_t) ((t += uniform (random, 0.02, 0.4)) * rate));

            for (auto& channel : x)
                std::fill (channel.begin() + (long) start, channel.begin() + (long) end, 0.0f);
        }

        return x;
    }

    MultiChannel joined (MultiChannel first, const MultiChannel& second)
    {
        for (std::size_t c = 0; c < first.size(); ++c)
            first[c].insert (first[c].end(), second[c].begin(), second[c].end());

        return first;
    }

    MultiChannel added (MultiChannel x, const MultiChannel& y)
    {
        for (std::size_t c = 0; c < x.size(); ++c)
            for (std::size_t n = 0; n < x[c].size(); ++n)
                x[c][n] += y[c][n];

        return x;
    }

    //==============================================================================
    /**
        The engine's path from its input to the onset detector, with the old detector beside the
        new one: the input goes through the resampler in pieces of at most block + interval
        samples, cut also where a host call ends and an interval starts; the newest history's
        worth of what comes out is written into the history and given to the detector; at every
        interval start, unless the whole history is silent, both look at what was resampled since
        their last look; sound after the engine's restart silence starts everything afresh at its
        first sample, the interval grid included.
    */
    class EngineLikeFeed
    {
    public:
        struct Look
        {
            std::int64_t reference, detector;
            double inputAhead; // the resampler's, as the engine reads it to place an onset
        };

        EngineLikeFeed (int numChannels, double rate, float factor)
            : channels (numChannels),
              block ((std::uint64_t) (rate * 0.05)),
              hop ((std::uint64_t) (rate * 0.0125)),
              chunk ((int) (block + hop))
        {
            stft.configure (channels, block, hop);
            stft.setWindows (hop);
            resampler.configure (channels, chunk);
            resampler.setFactor (factor);
            resampled.assign ((std::size_t) channels, std::vector<float> ((std::size_t) resampler.maxOutputSamples (chunk)));
            ringLength = stft.getConfig().inputRingLength;
            reference.configure (channels, block, ringLength);
            detector.configure (channels, block, ringLength);

            // A configured engine counts as after a long silence: its first sound starts afresh.
            restart();
            quietInputRun = 2 * block;
        }

        std::vector<Look> run (const MultiChannel& input, const std::vector<int>& callLengths)
        {
            std::vector<Look> looks;
            std::size_t done = 0;

            for (std::size_t call = 0; done < input[0].size(); ++call)
            {
                const auto end = std::min (input[0].size(), done + (std::size_t) callLengths[call % callLengths.size()]);

                for (auto i = done; i < end; ++i)
                {
                    float energy = 0.0f;

                    for (int c = 0; c < channels; ++c)
                        energy += input[(std::size_t) c][i] * input[(std::size_t) c][i];

                    if (energy >= silentEnergy && quietInputRun >= 2 * block)
                    {
                        feed (input, i);
                        restart();
                        gridStart = i;
                    }

                    quietInputRun = energy < silentEnergy ? quietInputRun + 1 : 0;

                    if (i >= gridStart && (i - gridStart) % hop == 0)
                    {
                        feed (input, i);
                        look (looks);
                    }
                }

                feed (input, end);
                done = end;
            }

            return looks;
        }

    private:
        static constexpr float silentEnergy = 1e-18f;

        void restart()
        {
            stft.reset (0.1f);
            resampler.reset();
            detector.reset();
            silentRun = 0;
            quietInputRun = 0;
            advance = 1;
        }

        void feed (const MultiChannel& input, std::size_t target)
        {
            while (consumed < target)
            {
                const auto count = std::min<std::size_t> (target - consumed, (std::size_t) chunk);
                std::vector<const float*> in;
                std::vector<float*> out;

                for (int c = 0; c < channels; ++c)
                {
                    in.push_back (input[(std::size_t) c].data() + consumed);
                    out.push_back (resampled[(std::size_t) c].data());
                }

                const auto produced = (std::uint64_t) resampler.process (in.data(), (int) count, out.data());

                for (std::uint64_t j = 0; j < produced; ++j)
                {
                    float energy = 0.0f;

                    for (int c = 0; c < channels; ++c)
                        energy += out[(std::size_t) c][j] * out[(std::size_t) c][j];

                    silentRun = energy < silentEnergy ? silentRun + 1 : 0;
                }

                const auto k = std::min (produced, ringLength);

                for (int c = 0; c < channels; ++c)
                {
                    stft.writeInput (c, out[(std::size_t) c] + (produced - k), k);
                    detector.write (c, out[(std::size_t) c] + (produced - k), k);
                }

                stft.advanceInput (k);
                detector.advance (k);
                advance += produced;
                consumed += count;
            }
        }

        void look (std::vector<Look>& looks)
        {
            if (silentRun >= ringLength || advance == 0)
                return;

            looks.push_back ({ reference.find (stft, advance), detector.find (advance), resampler.getInputAhead() });
            advance = 0;
        }

        int channels;
        std::uint64_t block, hop;
        int chunk;
        std::uint64_t ringLength = 0;
        Stft stft;
        Resampler resampler;
        RescanningOnsetDetector reference;
        OnsetDetector detector;
        MultiChannel resampled;
        std::size_t consumed = 0, gridStart = 0;
        std::uint64_t silentRun = 0, quietInputRun = 0, advance = 1;
    };

    //==============================================================================
    struct SameDecisionsCase
    {
        std::string name;
        int channels;
        double sampleRate;
        float factor;
        std::vector<int> callLengths;
        MultiChannel (*sound) (int channels, double rate);
    };

    void PrintTo (const SameDecisionsCase& c, std::ostream* os) { *os << c.name; }

    const std::vector<int> hostBlocks { 512 };
    const std::vector<int> unevenCalls { 1, 17, 512, 0, 333, 4096, 64, 1000, 2, 2999 };

    std::vector<int> randomCalls (unsigned seed)
    {
        Random random (seed);
        std::vector<int> lengths (97);

        for (auto& n : lengths)
            n = (int) std::exp (uniform (random, 0.0, std::log (6000.0)));

        return lengths;
    }

    MultiChannel nearFloor (int channels, double rate)
    {
        // Hit energies from about 1e-9 down to 1e-12, around the floor, on noise near 1e-16.
        return drumHits (channels, rate, 8.0, 41, 5e-5);
    }

    MultiChannel clicksNearTheFloor (int channels, double rate)
    {
        // The clicks' energies from 1e-13 to 1e-7 (a single sample's over a short block near the
        // floor at 3e-9), the faint noise's near 3e-13, the chord's 1e-7.
        auto x = clicks (channels, rate, 12.0, 15);

        for (auto& channel : x)
            for (auto& v : channel)
                v *= 1e-3f;

        return x;
    }

    MultiChannel loudThenQuiet (int channels, double rate)
    {
        // Twenty seconds of loud hits over loud noise, then quiet hits near the floor at once.
        const auto loud = added (drumHits (channels, rate, 20.0, 51, 1.0), noise (channels, (std::size_t) (20.0 * rate), 53, 0.5f));
        return joined (loud, drumHits (channels, rate, 6.0, 54, 3e-5));
    }

    struct EngineLook
    {
        bool onset;
        float lag;
    };

    /** Runs the engine over the input in calls of which each holds at most one interval start,
        resetting it before sample resetAt, and returns the onset decision of every interval
        that analysed a new frame (from the reset on). */
    std::vector<EngineLook> engineLooks (const MultiChannel& input, double rate, float factor, float& lead,
                                         std::size_t resetAt = 0)
    {
        const auto channels = input.size();
        PitchShiftEngine engine;
        engine.configureDefault ((int) channels, rate);
        engine.setTransposeFactor (factor);
        const auto config = engine.getConfig();
        lead = (float) ((double) config.analysisOrigin - (double) config.synthesisOrigin);

        MultiChannel output (channels, std::vector<float> (config.intervalSamples + 1));
        std::vector<const float*> in (channels);
        std::vector<float*> out (channels);
        std::vector<EngineLook> looks;

        for (std::size_t done = 0; done < input[0].size();)
        {
            for (std::size_t c = 0; c < channels; ++c)
            {
                in[c] = input[c].data() + done;
                out[c] = output[c].data();
            }

            // Up to the next interval start, or the one sample that starts it; a restart starts
            // one too, so the call ends before it or holds it alone.
            auto n = std::min<std::size_t> ((std::size_t) std::max (1, engine.samplesToNextInterval()), input[0].size() - done);
            const auto restart = engine.findRestart (in.data(), (int) n);
            n = restart == 0 ? 1 : restart > 0 ? (std::size_t) restart
                                               : n;

            if (done == resetAt)
            {
                engine.reset();
                looks.clear();
            }
            else if (done < resetAt)
            {
                n = std::min (n, resetAt - done);
            }

            engine.process (in.data(), (int) n, out.data(), (int) n);
            done += n;

            const auto& interval = EngineProbe::intervalParameters (engine);

            if (EngineProbe::intervalSamplePos (engine) <= n && interval.newSpectrum)
                looks.push_back ({ interval.onset, interval.onsetLag });
        }

        return looks;
    }

    class OnsetDetectorSameDecisions : public ::testing::TestWithParam<SameDecisionsCase>
    {};

    // Every look of the detector, which takes the samples as they arrive, finds an onset where the
    // old detector, which rescans the history, finds one (at the same sample), and nothing where
    // it finds nothing. The engine, fed the same sound, decides the same at every interval: an
    // onset or none, and (away from a factor of 1, where the place does not matter) the lag it
    // computes from where the onset lies. Each sound yields onsets and looks without one, so
    // that both kinds of decision are compared.
    TEST_P (OnsetDetectorSameDecisions, AsTheRescanningDetector)
    {
        const auto& c = GetParam();
        const auto sound = c.sound (c.channels, c.sampleRate);
        const auto looks = EngineLikeFeed (c.channels, c.sampleRate, c.factor).run (sound, c.callLengths);
        float lead = 0.0f;
        const auto engine = engineLooks (sound, c.sampleRate, c.factor, lead);
        ASSERT_EQ (engine.size(), looks.size());

        int found = 0, different = 0, differentInTheEngine = 0;

        for (std::size_t k = 0; k < looks.size(); ++k)
        {
            const auto onset = looks[k].reference >= 0;
            const auto lag = (float) (looks[k].inputAhead - (double) lead + (double) (looks[k].reference + 1) * ((double) c.factor - 1.0));
            found += onset ? 1 : 0;

            if (looks[k].detector != looks[k].reference && ++different <= 10)
                ADD_FAILURE() << "look " << k << ": " << looks[k].detector << " instead of " << looks[k].reference;

            if ((engine[k].onset != onset || (onset && engine[k].lag != lag)) && ++differentInTheEngine <= 10)
                ADD_FAILURE() << "look " << k << " in the engine: onset " << engine[k].onset << " at lag " << engine[k].lag
                              << " instead of " << onset << " at lag " << lag;
        }

        EXPECT_EQ (different, 0) << "of " << looks.size() << " looks";
        EXPECT_EQ (differentInTheEngine, 0) << "of " << looks.size() << " looks";
        EXPECT_GE (found, 10) << "of " << looks.size() << " looks";
        EXPECT_GE ((int) looks.size() - found, 10) << "of " << looks.size() << " looks";
    }

    // A reset forgets the detector's history along with the engine's: drums after a reset in the
    // middle of loud noise find their onsets (the first one where the faint noise under them
    // starts) as in a fresh engine.
    TEST (OnsetDetectorInTheEngine, ResetForgetsTheSoundBefore)
    {
        const auto loud = noise (2, 96000, 21, 0.5f);
        const auto drums = drumHits (2, 48000.0, 3.0, 22, 0.3);
        float lead = 0.0f;
        const auto fresh = engineLooks (drums, 48000.0, shiftFactor, lead);
        const auto afterReset = engineLooks (joined (loud, drums), 48000.0, shiftFactor, lead, loud[0].size());
        ASSERT_EQ (afterReset.size(), fresh.size());
        EXPECT_TRUE (fresh[1].onset);
        EXPECT_GE (std::count_if (fresh.begin(), fresh.end(), [] (auto look) { return look.onset; }), 5);

        for (std::size_t k = 0; k < fresh.size(); ++k)
            EXPECT_TRUE (afterReset[k].onset == fresh[k].onset && (! fresh[k].onset || afterReset[k].lag == fresh[k].lag)) << k;
    }

    INSTANTIATE_TEST_SUITE_P (
        Sounds, OnsetDetectorSameDecisions,
        ::testing::Values (
            SameDecisionsCase { "DrumsStereo", 2, 48000.0, shiftFactor, unevenCalls, [] (int ch, double r) { return drumHits (ch, r, 10.0, 1, 0.8); } },
            SameDecisionsCase { "DrumsMonoDownAnOctave", 1, 44100.0, 0.5f, hostBlocks, [] (int ch, double r) { return drumHits (ch, r, 10.0, 2, 0.8); } },
            SameDecisionsCase { "NotesStereoUpAnOctave", 2, 48000.0, 2.0f, randomCalls (3), [] (int ch, double r) { return notes (ch, r, 10.0, 4); } },
            SameDecisionsCase { "NotesMonoSampleBySample", 1, 48000.0, shiftFactor, { 1 }, [] (int ch, double r) { return notes (ch, r, 6.0, 5); } },
            SameDecisionsCase { "ClickUnderALoudChord", 2, 48000.0, shiftFactor, unevenCalls, [] (int ch, double r) { return clicks (ch, r, 8.0, 6); } },
            SameDecisionsCase { "ClicksMonoAt8kHz", 1, 8000.0, 1.0f, randomCalls (7), [] (int ch, double r) { return clicks (ch, r, 8.0, 8); } },
            SameDecisionsCase { "SoundAndSilenceUpAnOctave", 2, 48000.0, 2.0f, randomCalls (9),
                                [] (int ch, double r) { return gated (added (drumHits (ch, r, 12.0, 10, 0.8), notes (ch, r, 12.0, 11)), r, 12); } },
            SameDecisionsCase { "NearTheFloorStereo", 2, 48000.0, shiftFactor, unevenCalls, nearFloor },
            SameDecisionsCase { "ClicksNearTheFloor", 2, 44100.0, shiftFactor, randomCalls (15), clicksNearTheFloor },
            SameDecisionsCase { "NearTheFloorMono", 1, 44100.0, 1.0f, randomCalls (13), nearFloor },
            SameDecisionsCase { "LoudThenQuietStereo", 2, 48000.0, shiftFactor, hostBlocks, loudThenQuiet },
            SameDecisionsCase { "LoudThenQuietMono", 1, 96000.0, 0.5f, randomCalls (14), loudThenQuiet }),
        [] (const auto& info) { return info.param.name; });

    //==============================================================================
    // The rules, on sounds whose energy per sample is known: samples of alternating sign at a
    // steady level, stepping to another at a known sample, with the engine's sizes at 48 kHz.
    constexpr std::uint64_t blockAt48k = 2400, historyAt48k = 3001, shortAt48k = 32, intervalAt48k = 600;

    struct RuleCase
    {
        std::string name;
        std::vector<double> before, after; // energy per sample in each channel, before and from the step
        double click; // energy of one sample at the step in the last channel (0: none)
        bool found;
    };

    void PrintTo (const RuleCase& c, std::ostream* os) { *os << c.name; }

    constexpr std::size_t stepAt = historyAt48k - 300; // among the newest interval's samples

    MultiChannel steps (const RuleCase& c)
    {
        MultiChannel x (c.before.size(), std::vector<float> (historyAt48k));

        for (std::size_t ch = 0; ch < x.size(); ++ch)
            for (std::size_t n = 0; n < historyAt48k; ++n)
                x[ch][n] = (float) ((n % 2 == 0 ? 1.0 : -1.0) * std::sqrt (n < stepAt ? c.before[ch] : c.after[ch]));

        if (c.click > 0.0)
            x.back()[stepAt] = (float) std::sqrt (c.click);

        return x;
    }

    void write (OnsetDetector& detector, const MultiChannel& x, std::size_t from, std::size_t count)
    {
        for (std::size_t c = 0; c < x.size(); ++c)
            detector.write ((int) c, x[c].data() + from, count);

        detector.advance (count);
    }

    /** A detector after ten minutes of full-scale noise and then two histories of silence. */
    const OnsetDetector& afterLongLoudNoise (int channels)
    {
        static std::map<int, OnsetDetector> detectors;

        if (const auto known = detectors.find (channels); known != detectors.end())
            return known->second;

        auto& detector = detectors[channels];
        detector.configure (channels, blockAt48k, historyAt48k);
        const auto second = noise (channels, 48000, 31, 1.0f);

        for (int s = 0; s < 600; ++s)
            for (std::size_t from = 0; from < 48000; from += 3000)
                write (detector, second, from, 3000);

        const MultiChannel silence ((std::size_t) channels, std::vector<float> (2 * historyAt48k));
        write (detector, silence, 0, historyAt48k);
        write (detector, silence, historyAt48k, historyAt48k);
        return detector;
    }

    class OnsetDetectorSteps : public ::testing::TestWithParam<RuleCase>
    {};

    // Whether the newest interval holds an onset, and where: from half a short block before the
    // step (or the click) to a short block after it, as a rise just over the limit needs the step
    // to fill most of a block. Judged the same after ten minutes of full-scale noise as on a
    // fresh detector.
    TEST_P (OnsetDetectorSteps, FoundWhereTheRulesSay)
    {
        const auto& c = GetParam();
        const auto x = steps (c);
        const auto channels = (int) x.size();

        OnsetDetector fresh;
        fresh.configure (channels, blockAt48k, historyAt48k);
        write (fresh, x, 0, historyAt48k);
        const auto found = fresh.find (intervalAt48k);

        auto longRunning = afterLongLoudNoise (channels);
        write (longRunning, x, 0, historyAt48k);
        EXPECT_EQ (longRunning.find (intervalAt48k), found);

        ASSERT_EQ (found >= 0, c.found) << found;

        if (c.found)
        {
            const auto at = (std::int64_t) historyAt48k - 1 - found;
            EXPECT_GE (at, (std::int64_t) (stepAt - shortAt48k / 2));
            EXPECT_LT (at, (std::int64_t) (stepAt + shortAt48k));
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Levels, OnsetDetectorSteps,
        ::testing::Values (
            RuleCase { "SilenceToSound", { 0.0 }, { 1e-4 }, 0.0, true },
            RuleCase { "RiseOf4Point2", { 1e-2 }, { 4.2e-2 }, 0.0, true },
            RuleCase { "RiseOf3Point9", { 1e-2 }, { 3.9e-2 }, 0.0, false },
            RuleCase { "Fall", { 1e-2 }, { 1e-4 }, 0.0, false },
            RuleCase { "RiseOfTheSumOverChannels", { 1e-2, 1e-2 }, { 1e-2, 2e-1 }, 0.0, true },
            RuleCase { "RiseUnderALouderChannel", { 1.0, 1e-2 }, { 1.0, 2e-1 }, 0.0, false },
            RuleCase { "Click30TimesUnderALouderChannel", { 0.25, 1e-6 }, { 0.25, 1e-6 }, 30e-6, true },
            RuleCase { "Click20TimesUnderALouderChannel", { 0.25, 1e-6 }, { 0.25, 1e-6 }, 20e-6, false },
            RuleCase { "SilenceToAboveTheFloor", { 0.0, 0.0 }, { 0.0, 0x1p-32 }, 0.0, true },
            RuleCase { "SilenceToBelowTheFloor", { 0.0, 0.0 }, { 0.0, 0x1p-34 }, 0.0, false },
            RuleCase { "ClickBelowTheFloor", { 0.0 }, { 0.0 }, 1e-9, false }),
        [] (const auto& info) { return info.param.name; });

    // Noise fading in by 60 dB over three seconds, or out, never rises fast enough: a block of
    // uniform noise holds at most three times the mean energy, and the fade adds 0.4 dB over a
    // long block.
    TEST (OnsetDetectorRules, FadesAreNoOnsets)
    {
        for (const auto fadeIn : { true, false })
        {
            constexpr std::size_t length = 4 * 48000;
            auto x = noise (2, length, 33, 1.0f);

            for (auto& channel : x)
                for (std::size_t n = 0; n < length; ++n)
                {
                    const auto t = std::clamp ((double) n / 48000.0 - 0.5, 0.0, 3.0) / 3.0;
                    channel[n] *= (float) std::pow (10.0, -3.0 * (fadeIn ? 1.0 - t : t));
                }

            OnsetDetector detector;
            detector.configure (2, blockAt48k, historyAt48k);
            write (detector, x, 0, historyAt48k);

            for (auto from = historyAt48k; from + intervalAt48k <= length; from += intervalAt48k)
            {
                write (detector, x, from, intervalAt48k);
                ASSERT_EQ (detector.find (intervalAt48k), -1) << (fadeIn ? "fade-in" : "fade-out") << " at " << from;
            }
        }
    }

    // Where the onsets of drum hits are found, among the newest interval or over the whole
    // history, does not depend on how the samples were cut into writes, nor on what the detector
    // took before its reset.
    TEST (OnsetDetectorRules, SameResultHoweverTheInputIsCut)
    {
        const auto drums = drumHits (2, 48000.0, 5.0, 34, 0.8);
        const auto before = notes (2, 48000.0, 1.0, 35);
        Random random (36);
        const auto length = drums[0].size();

        std::vector<OnsetDetector> detectors (4);

        for (auto& detector : detectors)
            detector.configure (2, blockAt48k, historyAt48k);

        for (std::size_t from = 0; from < before[0].size(); from += 1000)
            write (detectors[3], before, from, 1000);

        detectors[3].reset();

        std::size_t fed[4] = {};
        int onsets = 0;

        for (auto end = intervalAt48k; end <= length; end += intervalAt48k)
        {
            write (detectors[0], drums, fed[0], end - fed[0]);
            write (detectors[3], drums, fed[3], end - fed[3]);
            fed[0] = fed[3] = end;

            for (; fed[1] < end; ++fed[1])
                write (detectors[1], drums, fed[1], 1);

            while (fed[2] < end)
            {
                const auto count = std::min (end - fed[2], (std::size_t) uniform (random, 0.0, 700.0));
                write (detectors[2], drums, fed[2], count);
                fed[2] += count;
            }

            for (const auto newSamples : { intervalAt48k, historyAt48k })
            {
                const auto found = detectors[0].find (newSamples);
                onsets += found >= 0 ? 1 : 0;

                for (std::size_t d = 1; d < detectors.size(); ++d)
                    ASSERT_EQ (detectors[d].find (newSamples), found) << "detector " << d << " at " << end;
            }
        }

        EXPECT_GE (onsets, 10);
    }

    // Where a hit is found does not depend on where the look that finds it falls: looks at the
    // newest interval ending 400 to 560 samples after the hit's start (so that each holds the
    // same blocks around the hit) find it at the same sample, within a short block of its start.
    TEST (OnsetDetectorRules, AHitIsFoundAtTheSameSampleWhereverTheLookFalls)
    {
        const std::vector<std::size_t> hits { 6000, 11003, 16009, 21014 };
        MultiChannel x (1, std::vector<float> (hits.back() + 2000));
        Random random (42);

        for (std::size_t n = 0; n < x[0].size(); ++n)
        {
            double v = uniform (random, -0.001, 0.001);

            for (const auto hit : hits)
                if (n >= hit)
                    v += 0.5 * std::exp (-(double) (n - hit) / 300.0) * uniform (random, -1.0, 1.0);

            x[0][n] = (float) v;
        }

        for (const auto hit : hits)
        {
            std::vector<std::size_t> where;

            for (const std::size_t after : { 400, 401, 407, 413, 450, 560 })
            {
                OnsetDetector detector;
                detector.configure (1, blockAt48k, historyAt48k);
                write (detector, x, 0, hit + after);
                const auto found = detector.find (intervalAt48k);
                ASSERT_GE (found, 0) << "hit at " << hit << ", look " << after << " samples after it";
                where.push_back (hit + after - 1 - (std::size_t) found);
            }

            EXPECT_NEAR ((double) where[0], (double) hit, (double) shortAt48k) << "hit at " << hit;

            for (const auto w : where)
                EXPECT_EQ (w, where[0]) << "hit at " << hit;
        }
    }

    // A low note with sharp crests rises past the limit once a period, well before the hit that
    // follows it among the same new samples: what is found is the hit, where it begins, since
    // that is what the engine puts in place.
    TEST (OnsetDetectorStrongest, AHitIsFoundRatherThanACrestBeforeIt)
    {
        constexpr std::size_t hitAt = 5600; // 364 samples after a crest (every 872.7 samples from 0)
        MultiChannel x (1, std::vector<float> (2 * historyAt48k));
        Random random (41);

        for (std::size_t n = 0; n < x[0].size(); ++n)
        {
            // Partials in phase: a pulse-like wave whose crests hold most of its energy.
            const auto t = (double) n / 48000.0;
            double v = 0.0;

            for (int h = 1; h <= 12; ++h)
                v += 0.03 * std::cos (2.0 * std::numbers::pi * 55.0 * h * t);

            if (n >= hitAt)
                v += 0.8 * std::exp (-(double) (n - hitAt) / 300.0) * uniform (random, -1.0, 1.0);

            x[0][n] = (float) v;
        }

        OnsetDetector beforeTheHit, withTheHit;
        beforeTheHit.configure (1, blockAt48k, historyAt48k);
        withTheHit.configure (1, blockAt48k, historyAt48k);
        write (beforeTheHit, x, 0, hitAt);
        write (withTheHit, x, 0, hitAt + 100);

        // The crests alone count as onsets among the interval's samples before the hit.
        ASSERT_GE (beforeTheHit.find (intervalAt48k - 100), 0);
        ASSERT_LT (beforeTheHit.find (intervalAt48k - 100), 400);

        const auto found = withTheHit.find (intervalAt48k);
        ASSERT_GE (found, 0);
        EXPECT_NEAR ((double) (hitAt + 100 - 1 - (std::size_t) found), (double) hitAt, (double) shortAt48k);
    }

} // namespace
} // namespace velmora
