/*
 * Runs SpectralTransposition next to the double-precision ReferenceModel and compares them
 * interval by interval. The class processes an interval in one go, while the model is run in two
 * halves, mapInterval and finishInterval, with peaks, smoothed energies and maps compared in
 * between and energies and outputs afterwards. Equal seeds give both sides the same random offsets
 * for as long as they draw equally often. The cases vary channel count, spectrum size, interval
 * length and interval flags.
 */
#include "SpectralTestSupport.h"
#include "SpectralReferenceModel.h"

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
struct ModelCase
{
    const char* name;
    int channels;
    int bins;
    int interval;
    std::vector<IntervalParameters> intervals;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo (const ModelCase& c, std::ostream* os) { *os << c.name; }

class SpectralTranspositionModel : public testing::TestWithParam<ModelCase> {};

// Intervals of music-like input agree with the double-precision model. Each interval starts the
// model from the state the class carried over, so rounding does not compound across intervals, and
// the model's later steps follow the class's map once the two maps have been compared, so that a
// position differing by rounding on a steep slope does not mask a real disagreement.
TEST_P (SpectralTranspositionModel, AgreesWithDoublePrecision)
{
    const auto& c = GetParam();
    const auto fftSize = 2 * c.bins;
    const Analyser analyser (fftSize, fftSize * 15 / 16);

    SpectralTransposition t;
    t.configure (c.channels, c.bins, (std::uint64_t) fftSize, (std::uint64_t) c.interval);
    t.getRandomGenerator().seed (99);
    std::mt19937 modelGenerator (99);
    ReferenceModel model (c.channels, c.bins, fftSize, c.interval);

    double start = 0.0;

    for (const auto& p : c.intervals)
    {
        if (p.newSpectrum)
        {
            // Advancing before the analysis leaves room for the previous spectra: with an interval
            // of 600, the first input starts at 600 and its predecessor at 0.
            start += c.interval;
            std::vector<std::vector<ComplexFloat>> spectra, previous;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                spectra.push_back (analyser.spectrum (musicLike (ch, fftSize), start));
                previous.push_back (analyser.spectrum (musicLike (ch, fftSize), start - c.interval));
            }

            setInputs (t, c.bins, spectra);
            if (p.reanalysePrevious)
                setInputs (t, c.bins, previous, true);
        }

        // This copy belongs after the inputs are set and before runInterval, which replaces the
        // outputs and predicted energies the model needs as its starting point.
        for (size_t i = 0; i < model.size(); ++i)
        {
            const auto& state = t.getBinStates()[i];
            model.input[i] = toDouble (state.input);
            model.previousInput[i] = toDouble (state.previousInput);
            model.output[i] = toDouble (state.output);
            model.predictedEnergy[i] = t.getPredictions()[i].energy;
        }

        runInterval (t, p);
        model.mapInterval (p);

        // Without mapping the model has no peaks and leaves its smoothed energies untouched, so
        // only the map, then the identity, is compared.
        if (p.mapFrequencies)
        {
            ASSERT_EQ (t.getPeaks().size(), model.peaks.size());
            for (size_t j = 0; j < model.peaks.size(); ++j)
            {
                // The tolerance grows with position as float spacing does: at bin 1000 it is 5e-7
                // * 1000 + 1e-5, or 5.1e-4.
                EXPECT_NEAR (t.getPeaks()[j].inputPosition, model.peaks[j].first, 5e-7 * model.peaks[j].first + 1e-5);
                EXPECT_NEAR (t.getPeaks()[j].outputPosition, model.peaks[j].second, 5e-7 * model.peaks[j].second + 1e-5);
            }
            for (int b = 0; b < c.bins; ++b)
                ASSERT_NEAR (t.getSmoothedEnergy()[(size_t) b], model.smoothed[(size_t) b], 1e-5 * model.smoothed[(size_t) b]) << b;
        }

        for (int b = 0; b < c.bins; ++b)
        {
            auto& entry = t.getFrequencyMap()[(size_t) b];
            ASSERT_NEAR (entry.sourceBin, model.sourceBin[(size_t) b], 1e-6 * b + 1e-5) << b;
            ASSERT_NEAR (entry.gradient, model.gradient[(size_t) b], 2e-7 * b + 1e-5) << b;
            model.sourceBin[(size_t) b] = entry.sourceBin;
            model.gradient[(size_t) b] = entry.gradient;
        }

        model.finishInterval (p, modelGenerator);
        // Equal generator states show that both sides drew the same number of values; after a
        // mismatch, later intervals would use different offsets.
        ASSERT_TRUE (modelGenerator == t.getRandomGenerator());

        // The loudest output sets an absolute floor for bins too quiet for a relative tolerance.
        // Energies use its square: a scale of 1000 allows 1e-3 in amplitude and 1e-6 in energy.
        double scale = 0.0;
        for (size_t i = 0; i < model.size(); ++i)
            scale = std::max (scale, std::abs (model.output[i]));

        for (size_t i = 0; i < model.size(); ++i)
        {
            const auto expectedEnergy = model.predictedEnergy[i];
            ASSERT_NEAR (t.getPredictions()[i].energy, expectedEnergy, 1e-5 * expectedEnergy + 1e-12 * scale * scale) << i;

            const auto error = std::abs (toDouble (t.getBinStates()[i].output) - model.output[i]);
            ASSERT_LE (error, 1e-3 * std::abs (model.output[i]) + 1e-6 * scale)
                << "channel " << i / (size_t) c.bins << " bin " << i % (size_t) c.bins << " interval " << (&p - c.intervals.data())
                << " model " << model.output[i] << " class " << toDouble (t.getBinStates()[i].output) << " energy " << model.predictedEnergy[i];
        }
    }

}

// Builds one interval whose time factor is the whole interval length, with the previous input
// reanalysed, followed by steady ones at factor 1. afterReset (600, 3) thus gives four intervals,
// of which only the first exceeds factor 2 and draws random offsets.
std::vector<IntervalParameters> afterReset (int interval, int steadyIntervals)
{
    auto first = intervalWith ((float) interval);
    first.reanalysePrevious = true;
    std::vector<IntervalParameters> list { first };
    list.insert (list.end(), (size_t) steadyIntervals, intervalWith (1.0f));
    return list;
}

// The sizes give the model different long steps, the rounded ratio of FFT size to interval: 2560 /
// 600 gives 4, while 2560 / 551 and 512 / 100 give 5. The case names become test names, so they
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (Cases, SpectralTranspositionModel,
    testing::Values (ModelCase { "Mono48k", 1, 1280, 600, afterReset (600, 3) },
                     ModelCase { "Stereo44k", 2, 1280, 551, afterReset (551, 3) },
                     ModelCase { "ThreeChannelsMixed", 3, 1280, 600, mixedIntervals() },
                     ModelCase { "StereoUnshifted", 2, 1280, 600, { intervalWith (600.0f, true, false), intervalWith (1.0f, true, false),
                                                                    intervalWith (3.0f, true, false) } },
                     ModelCase { "Stereo8k", 2, 256, 100, mixedIntervals() }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace velmora
