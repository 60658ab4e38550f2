#include "engine/PitchShiftEngine.h"

#include "EngineTestSignals.h"
#include "support/SimdPathCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

    using namespace velmora::test;

    constexpr double musicSeconds = 4.0;

    /** Four chords, a second each, of three harmonic notes over a bass note an octave below the
        root, on a noise floor at -60 dBFS. Every note rises in 10 ms and decays by half in about
        0.4 s; its eight partials have uneven levels drawn from a fixed seed, with their own in
        each channel, and the channels' phases differ. */
    MultiChannel musicLike (double sampleRate)
    {
        const std::vector<std::vector<double>> chords { { 261.63, 329.63, 392.0 }, { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 }, { 196.0, 246.94, 293.66 } };
        const auto length = (std::size_t) (sampleRate * musicSeconds);
        const auto chordLength = length / chords.size();
        std::mt19937 generator (528);
        std::uniform_real_distribution<double> level (0.1, 1.0), phase (0.0, 2.0 * std::numbers::pi);
        std::uniform_real_distribution<float> floorNoise (-0.001f, 0.001f);
        MultiChannel signal (2, std::vector<float> (length));

        for (std::size_t chord = 0; chord < chords.size(); ++chord)
        {
            auto notes = chords[chord];
            notes.push_back (notes[0] / 2.0);

            for (const auto fundamental : notes)
            {
                for (int partial = 1; partial <= 8; ++partial)
                {
                    const auto frequency = fundamental * partial;

                    for (auto& channel : signal)
                    {
                        const auto amplitude = 0.06 * level (generator) / partial;
                        const auto start = phase (generator);

                        for (std::size_t n = 0; n < chordLength && frequency < 0.45 * sampleRate; ++n)
                        {
                            const auto t = (double) n / sampleRate;
                            const auto envelope = std::min (1.0, t / 0.01) * std::exp (-t / 0.6);
                            channel[chord * chordLength + n] += (float) (amplitude * envelope * std::sin (2.0 * std::numbers::pi * frequency * t + start));
                        }
                    }
                }
            }
        }

        for (auto& channel : signal)
            for (auto& x : channel)
                x += floorNoise (generator);

        return signal;
    }

    MultiChannel transpose (const MultiChannel& input, double sampleRate, SimdPath path, const std::vector<int>& callLengths,
                            float factor = shiftFactor)
    {
        PitchShiftEngine engine;
        engine.configureDefault ((int) input.size(), sampleRate, path);
        engine.setTransposeFactor (factor);
        return processInCalls (engine, input, callLengths);
    }

    double rms (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (const auto v : x)
            sum += (double) v * v;
        return std::sqrt (sum / (double) x.size());
    }

    //==============================================================================
    // On each path the transposed music comes out the same to the bit in another instance and in
    // calls of any lengths.
    class EngineOnEveryPath : public OnSimdPath<SimdPath>
    {
    };

    TEST_P (EngineOnEveryPath, TransposedMusicIsTheSameToTheBitHoweverItIsCut)
    {
        const auto rate = 48000.0;
        const auto input = musicLike (rate);
        const auto reference = transpose (input, rate, path(), { 512 });
        ASSERT_GT (rms (reference[0]), 0.02) << "the music comes through";

        std::mt19937 generator (77);
        std::uniform_int_distribution<int> length (0, 2500);
        std::vector<int> mixed (97);
        for (auto& l : mixed)
            l = length (generator);

        for (const auto& calls : std::vector<std::vector<int>> { { 512 }, { 61 }, { 4096 }, mixed })
        {
            const auto output = transpose (input, rate, path(), calls);

            for (std::size_t c = 0; c < input.size(); ++c)
            {
                const auto differs = std::mismatch (output[c].begin(), output[c].end(), reference[c].begin());
                EXPECT_TRUE (differs.first == output[c].end())
                    << "calls of " << calls[0] << (calls.size() > 1 ? " and more" : "") << ": channel " << c
                    << " first differs at sample " << (differs.first - output[c].begin());
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Paths, EngineOnEveryPath, ::testing::ValuesIn (simdPaths),
                              [] (const auto& info) { return pathTestName (info.param); });

    //==============================================================================
    // Across paths the transforms and the resampler differ by rounding alone, which the framing
    // passes on unchanged: at a factor of 1 (the spectra passed through) every sample of the music
    // on the AVX2 path lies within 1e-6 of the baseline path's. Transposing, the transposition
    // decides, on every frame, which peaks anchor the phases and which tones count as steady,
    // against thresholds that a rounding difference can tip (a tone's position 3e-6 bins apart,
    // two bins' energies a few units in the last place apart); a tipped decision changes that
    // partial's output for the rest of its note. On 24 such pieces of music (other seeds, both
    // rates) that came to at most 4e-4 in a sample, the difference 58 dB under the music; where
    // nothing tips, 1e-6 and 100 dB. The bounds leave room over those.
    struct CrossPathCase
    {
        std::string name;
        double sampleRate;
        float factor;
        double largestDifference; ///< in any sample
        double differenceEnergyDb; ///< the difference's energy over the baseline output's
    };

    void PrintTo (const CrossPathCase& c, std::ostream* os) { *os << c.name; }

    class EngineAcrossPaths : public ::testing::TestWithParam<CrossPathCase>
    {
    };

    TEST_P (EngineAcrossPaths, Avx2OutputDiffersFromBaselineWithinTheBounds)
    {
        if (! isAvailable (SimdPath::avx2))
            GTEST_SKIP() << "AVX2 is not available on this processor or in this build";

        const auto& param = GetParam();
        const auto input = musicLike (param.sampleRate);
        const auto baseline = transpose (input, param.sampleRate, SimdPath::baseline, { 512 }, param.factor);
        const auto avx2 = transpose (input, param.sampleRate, SimdPath::avx2, { 512 }, param.factor);
        double largest = 0.0, differenceEnergy = 0.0, energy = 0.0;

        for (std::size_t c = 0; c < input.size(); ++c)
        {
            ASSERT_GT (rms (baseline[c]), 0.02) << "the music comes through";

            for (std::size_t i = 0; i < baseline[c].size(); ++i)
            {
                const auto difference = (double) avx2[c][i] - (double) baseline[c][i];
                largest = std::max (largest, std::abs (difference));
                differenceEnergy += difference * difference;
                energy += (double) baseline[c][i] * baseline[c][i];
            }
        }

        const auto differenceDb = 10.0 * std::log10 (differenceEnergy / energy);
        EXPECT_LE (largest, param.largestDifference);
        EXPECT_LE (differenceDb, param.differenceEnergyDb);

        // The paths round differently (fused multiply-adds): no difference at all would mean that
        // the AVX2 path was not taken.
        EXPECT_GT (largest, 0.0);
        std::ostringstream measured;
        measured << "largest difference " << largest << ", difference energy " << differenceDb << " dB";
        RecordProperty ("measured", measured.str());
    }

    INSTANTIATE_TEST_SUITE_P (Music, EngineAcrossPaths, ::testing::Values (CrossPathCase { "Framing44100", 44100.0, 1.0f, 1e-6, -110.0 }, CrossPathCase { "Framing48000", 48000.0, 1.0f, 1e-6, -110.0 }, CrossPathCase { "Transposed44100", 44100.0, shiftFactor, 1e-3, -50.0 }, CrossPathCase { "Transposed48000", 48000.0, shiftFactor, 1e-3, -50.0 }),
                              [] (const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora
