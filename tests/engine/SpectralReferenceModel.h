/*
 * Recomputes one interval of the spectral transposition in double precision, as a yardstick for
 * the class under test. The caller loads input, previousInput, output and predictedEnergy, then
 * calls mapInterval and finishInterval in that order, since the second reads the inputEnergy and
 * the map left by the first. Between the calls the caller may overwrite sourceBin and gradient,
 * the only parts of the map that finishInterval uses. Spectra are stored channel after channel,
 * while the summed energy, its smoothed copy and the map have one entry per bin, shared by all
 * channels.
 */
#pragma once

#include "SpectralTestSupport.h"

#include <utility>

namespace velmora::test
{

/** The transposition as documented, in double precision and written for clarity: rotations from
    exact phases, no index tricks. Draws use the same generator formula so that runs can be compared. */
class ReferenceModel
{
public:
    ReferenceModel (int numChannels, int numBins, double fftSize, double interval)
        : channels (numChannels), bins (numBins), n (fftSize), h (interval),
          input (size()), previousInput (size()), output (size()), predictedInput (size()),
          inputEnergy (size()), predictedEnergy (size()), energy ((size_t) bins), smoothed ((size_t) bins),
          sourceBin ((size_t) bins), gradient ((size_t) bins)
    {
    }

    size_t size() const { return (size_t) channels * (size_t) bins; }

    // Interpolates linearly within one channel, counting bins outside the range as zero. Position
    // 100.25 gives 0.75 of bin 100 plus 0.25 of bin 101. Rounding down rather than towards zero
    // keeps the fraction positive below bin 0, so -0.5 gives half of bin 0.
    template <typename T>
    T at (const std::vector<T>& v, int c, double p) const
    {
        const auto i = (long) std::floor (p);
        const auto get = [&] (long k) { return k >= 0 && k < bins ? v[(size_t) c * (size_t) bins + (size_t) k] : T {}; };
        return get (i) + (get (i + 1) - get (i)) * (p - (double) i);
    }

    /** The phase a sinusoid at a (fractional) bin position gains in one interval. */
    double turnAngle (double position) const { return 2.0 * pi * (position + 0.5) * h / n; }

    /** The previous input at a fractional position: the turned values are turned back to their
        bins' own phase, interpolated, and turned by the phase of the position itself. */
    Complex previousAt (int c, double p) const
    {
        const auto i = (long) std::floor (p);
        const auto get = [&] (long k)
        {
            // Neighbouring bins were turned by different angles, 84.4 degrees apart for h = 600
            // and n = 2560, so interpolating them as stored would partly cancel them.
            return k >= 0 && k < bins ? previousInput[(size_t) c * (size_t) bins + (size_t) k] * std::polar (1.0, -turnAngle ((double) k))
                                      : Complex {};
        };
        return (get (i) + (get (i + 1) - get (i)) * (p - (double) i)) * std::polar (1.0, turnAngle (p));
    }

    /** The steps up to the frequency map: rotations, energies, smoothing, peaks and the map. */
    void mapInterval (const IntervalParameters& p)
    {
        if (p.newSpectrum)
            for (size_t i = 0; i < size(); ++i)
            {
                const auto turn = std::polar (1.0, turnAngle ((double) (i % (size_t) bins)));
                output[i] *= turn;
                previousInput[i] *= turn;
            }

        for (size_t i = 0; i < size(); ++i)
            inputEnergy[i] = std::norm (input[i]);

        // The identity map is the default, and it stays in place when mapping is off or no peak is
        // found.
        peaks.clear();
        for (int b = 0; b < bins; ++b)
        {
            sourceBin[(size_t) b] = b;
            gradient[(size_t) b] = 1.0;
        }

        if (p.mapFrequencies)
            buildMap (p);
    }

    /** The steps after the map: predictions, synthesis and the shift. */
    void finishInterval (const IntervalParameters& p, std::mt19937& gen)
    {
        for (int c = 0; c < channels; ++c)
            for (int b = 0; b < bins; ++b)
            {
                const auto i = (size_t) c * (size_t) bins + (size_t) b;
                // Kept before being overwritten, because the division below uses the larger of the
                // old and new energies.
                const auto previous = predictedEnergy[i];
                // The gradient can turn negative where the map runs backwards; clamping it keeps
                // the energy valid for the square roots in synthesise.
                predictedEnergy[i] = std::max (gradient[(size_t) b], 0.0) * at (inputEnergy, c, sourceBin[(size_t) b]);
                predictedInput[i] = at (input, c, sourceBin[(size_t) b]);
                const auto q = previousAt (c, sourceBin[(size_t) b]);
                output[i] = output[i] * (predictedInput[i] * std::conj (q)) / (std::max (previous, predictedEnergy[i]) + 1e-15);
            }

        // Synthesis needs the loop above finished for every bin, as it reads predictions and
        // outputs of bins above the current one.
        synthesise (p, gen);

        // Replaced only now, since previousAt still needed the older spectrum.
        if (p.newSpectrum)
            previousInput = input;
    }

    // These two come before the vectors because members are initialised in declaration order and
    // size() reads both.
    int channels, bins;
    double n, h;
    std::vector<Complex> input, previousInput, output, predictedInput;
    std::vector<double> inputEnergy, predictedEnergy, energy, smoothed, sourceBin, gradient;
    std::vector<std::pair<double, double>> peaks;

private:
    void buildMap (const IntervalParameters& p)
    {
        for (int b = 0; b < bins; ++b)
        {
            energy[(size_t) b] = 0.0;
            for (int c = 0; c < channels; ++c)
                energy[(size_t) b] += inputEnergy[(size_t) c * (size_t) bins + (size_t) b];
        }

        smoothed = energy;
        const auto alpha = 1.0 / ((n / h) * 0.5 + 1.0);
        double v = 0.0;

        // v carries over from sweep to sweep, and the opposite directions offset each other's lag.
        // For n = 2560 and h = 600, alpha is 1 / 3.133, about 0.319.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int b = bins - 1; b >= 0; --b)
                smoothed[(size_t) b] = v = v + (smoothed[(size_t) b] - v) * alpha;
            for (int b = 0; b < bins; ++b)
                smoothed[(size_t) b] = v = v + (smoothed[(size_t) b] - v) * alpha;
        }

        const double factor = p.transposeFactor, limit = p.tonalityLimit;
        // Above the limit the shift is constant, and the branches meet at the limit: with factor 2
        // and limit 0.1, 0.1 maps to 0.2 and 0.3 to 0.4.
        const auto mapFrequency = [&] (double f) { return f <= limit ? f * factor : f + (factor - 1.0) * limit; };

        for (int b = 0; b < bins;)
        {
            double s = 0.0, w = 0.0;
            int k = b;
            // The strict comparison means silence forms no run, and it makes s positive whenever a
            // run exists, so w / s is defined.
            for (; k < bins && energy[(size_t) k] > smoothed[(size_t) k]; ++k)
            {
                s += energy[(size_t) k];
                w += k * energy[(size_t) k];
            }

            if (k > b)
            {
                const auto in = centre (b, k, w / s);
                peaks.emplace_back (in, n * mapFrequency ((in + 0.5) / n) - 0.5);
            }

            b = k + 1;
        }

        if (peaks.empty())
            return;

        // Source minus target, so an upward shift is negative: a peak moving from 100 to 100.912
        // has offset -0.912.
        const auto offset = [&] (size_t j) { return peaks[j].first - peaks[j].second; };
        const auto clampBin = [&] (double x) { return std::clamp ((int) x, 0, bins); };

        for (int b = 0; b < clampBin (std::ceil (peaks[0].second)); ++b)
            sourceBin[(size_t) b] = b + offset (0);

        for (size_t j = 1; j < peaks.size(); ++j)
        {
            const auto lo = peaks[j - 1].second, hi = peaks[j].second, d = offset (j) - offset (j - 1);
            for (int b = clampBin (std::ceil (lo)); b < clampBin (std::ceil (hi)); ++b)
            {
                // A smooth step from one offset to the next, with gradient as its derivative. For
                // targets 100.912 and 201.820 with offsets -0.912 and -1.820, bin 150 has t =
                // 0.4865, source 148.652 and gradient 0.9865. Peaks with hi <= lo yield no bins,
                // so the division is never by zero.
                const auto t = (b - lo) / (hi - lo);
                sourceBin[(size_t) b] = b + offset (j - 1) + d * t * t * (3.0 - 2.0 * t);
                gradient[(size_t) b] = 1.0 + d / (hi - lo) * 6.0 * t * (1.0 - t);
            }
        }

        // Truncating takes in the bin just below the last peak, already written by the blend,
        // which is why the gradient is reset too: a peak at 201.820 starts this at bin 201.
        for (int b = clampBin (std::trunc (peaks.back().second)); b < bins; ++b)
        {
            sourceBin[(size_t) b] = b + offset (peaks.size() - 1);
            gradient[(size_t) b] = 1.0;
        }
    }

    /** A run's centre: the vertex of the parabola through the log energies of its loudest bin
        and that bin's neighbours, where the loudest bin is a strict maximum between two non-zero
        neighbours inside the range; otherwise the run's energy centroid. */
    double centre (int runBegin, int runEnd, double centroid) const
    {
        const auto top = (int) (std::max_element (energy.begin() + runBegin, energy.begin() + runEnd) - energy.begin());
        if (top == 0 || top == bins - 1)
            return centroid;

        const auto below = energy[(size_t) top - 1], here = energy[(size_t) top], above = energy[(size_t) top + 1];
        // Zero neighbours have no finite logarithm, and three equal values would make the
        // denominator below zero. One equal neighbour is accepted and puts the vertex halfway
        // between the two bins.
        if (below <= 0.0 || above <= 0.0 || below > here || above > here || (below == here && above == here))
            return centroid;

        const auto l0 = std::log (below), l1 = std::log (here), l2 = std::log (above);
        return top + 0.5 * (l0 - l2) / (l0 - 2.0 * l1 + l2);
    }

    void synthesise (const IntervalParameters& p, std::mt19937& gen)
    {
        // Offsets and the positions they shift are single-precision quantities of the algorithm;
        // they are formed in float here too, so that both sides read the same positions.
        const float t = std::max (0.5f, p.timeFactor);
        // Up to 2 the offset is t itself and the generator is untouched; above that it is spread
        // from 4 - t to t, so t = 3 gives 1 to 3. The number and order of draws must match the
        // class.
        const auto draw = [&] { return t <= 2.0f ? t : (4.0f - t) + (float) (gen() >> 8) / 16777216.0f * (t - (4.0f - t)); };
        const int longStep = (int) std::lround (n / h);
        const auto shifted = [&] (int k, float d) { return (double) ((float) sourceBin[(size_t) k] - d); };

        // Bins go upwards in place, so lower neighbours already hold final output while upper ones
        // still hold the phase-advanced estimate from finishInterval.
        for (int b = 0; b < bins; ++b)
        {
            int m = 0;
            for (int c = 1; c < channels; ++c)
                if (predictedEnergy[(size_t) c * (size_t) bins + (size_t) b] > predictedEnergy[(size_t) m * (size_t) bins + (size_t) b])
                    m = c;

            const auto idx = [&] (int c, int k) { return (size_t) c * (size_t) bins + (size_t) k; };
            const auto e = [&] (int k) { return predictedInput[idx (m, k)]; };
            Complex acc;

            if (b >= 1)
            {
                // One draw serves both the short and the long step. Each term carries a lower
                // bin's output phase up to b by the phase difference the input shows over the
                // shifted distance.
                const auto d = draw();
                acc += output[idx (m, b - 1)] * (e (b) * std::conj (at (input, m, shifted (b, d))));
                if (b >= longStep)
                    acc += output[idx (m, b - longStep)] * (e (b) * std::conj (at (input, m, shifted (b, (float) longStep * d))));
            }

            if (b < bins - 1)
            {
                const auto d = draw();
                // The difference is measured at the upper bin, so the conjugate carries its phase
                // down to b.
                acc += output[idx (m, b + 1)] * std::conj (e (b + 1) * std::conj (at (input, m, shifted (b + 1, d))));
                if (b < bins - longStep)
                    acc += output[idx (m, b + longStep)]
                         * std::conj (e (b + longStep) * std::conj (at (input, m, shifted (b + longStep, (float) longStep * d))));
            }

            auto norm = std::norm (acc);
            // A sum this weak has no usable phase, so the input's own is taken; the added 1e-15
            // keeps the division below finite.
            if (norm <= 1e-15)
            {
                acc = e (b);
                norm = std::norm (acc) + 1e-15;
            }

            // Only the phase of acc survives: 3 + 4i with energy 100 is scaled by sqrt (100 / 25)
            // to 6 + 8i.
            output[idx (m, b)] = acc * std::sqrt (predictedEnergy[idx (m, b)] / norm);

            for (int c = 0; c < channels; ++c)
            {
                if (c == m)
                    continue;

                // The other channels keep their input phase difference to the leader, so the
                // leader's output must be written first.
                auto v = output[idx (m, b)] * (predictedInput[idx (c, b)] * std::conj (e (b)));
                auto vn = std::norm (v);
                if (vn <= 1e-15)
                {
                    v = predictedInput[idx (c, b)];
                    vn = std::norm (v) + 1e-15;
                }
                output[idx (c, b)] = v * std::sqrt (predictedEnergy[idx (c, b)] / vn);
            }
        }
    }
};

} // namespace velmora::test
