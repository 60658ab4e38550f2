/*
 * Tests a spectral transposition engine, first on inputs whose results can be worked out by hand,
 * then against a slow model in double precision. A test configures an instance, writes half-bin
 * spectra into its bin states, runs an interval's steps in ascending order, and then reads peaks,
 * map, predictions and outputs back. Output, previous input and predicted energies carry over from
 * one interval to the next, so the order of intervals matters. The random generator is part of
 * that state too: several tests compare it afterwards to prove how many draws were made.
 */
#include "engine/SpectralTransposition.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace velmora
{
namespace
{
using Complex = std::complex<double>;
using Signal = std::function<double (double)>;

constexpr float retuneFactor = 1.0090779f;
constexpr double pi = std::numbers::pi;

// The time factor decides whether synthesis draws random offsets: up to 2 it is used as it stands,
// above 2 offsets are drawn. The two flags decide which steps an interval has.
IntervalParameters intervalWith (float timeFactor, bool newSpectrum = true, bool mapFrequencies = true)
{
    IntervalParameters p;
    p.newSpectrum = newSpectrum;
    p.mapFrequencies = mapFrequencies;
    p.timeFactor = timeFactor;
    p.transposeFactor = mapFrequencies ? retuneFactor : 1.0f;
    // Frequencies here are in cycles per sample and stay below 0.5, so a limit of 1 is never
    // reached and each peak is multiplied by the factor.
    p.tonalityLimit = 1.0f;
    return p;
}

// The step count depends on the flags in p, so the same p must be used for the count and for the
// steps.
void runInterval (SpectralTransposition& t, const IntervalParameters& p)
{
    for (std::uint64_t s = 0, n = t.spectrumStepCount (p); s < n; ++s)
        t.processSpectrumStep (s, p);
}

Complex toDouble (ComplexFloat z) { return { z.re, z.im }; }

/** Hann-windowed frames of a test signal, framed like the engine (window centre rotated to time 0,
    the wrapped part negated) and transformed on the half-bin grid by a direct DFT in double. */
class Analyser
{
public:
    // The half-bin grid needs angles of pi * (2k + 1) * m / n, which are whole multiples of pi /
    // n. A table of 2n entries therefore covers the full circle and no angle has to be computed in
    // the inner loop.
    Analyser (int fftSize, int blockSamples) : n (fftSize), block (blockSamples), twiddles ((size_t) (2 * n)), window ((size_t) block)
    {
        for (int j = 0; j < 2 * n; ++j)
            twiddles[(size_t) j] = std::polar (1.0, -pi * j / n);

        // Sampling the window at j + 0.5 makes it symmetric about the middle of the block, with no
        // sample at exactly zero.
        for (int j = 0; j < block; ++j)
            window[(size_t) j] = 0.5 - 0.5 * std::cos (2.0 * pi * (j + 0.5) / block);
    }

    /** The spectrum of the block whose first sample is at time start. */
    std::vector<ComplexFloat> spectrum (const Signal& signal, double start) const
    {
        // A block shorter than the transform leaves zeros in the middle of the frame: with 2400 of
        // 2560 samples, the second half of the block fills 0 to 1199, the first half 1360 to 2559,
        // and 160 zeros lie between.
        std::vector<double> frame ((size_t) n, 0.0);
        const int origin = block / 2;

        for (int j = 0; j < block; ++j)
        {
            const auto v = window[(size_t) j] * signal (start + j);
            // Samples before the centre have negative time and wrap to the end of the frame. On
            // the half-bin grid a shift by n samples flips the sign of each basis function, since
            // exp (-i * pi * (2k + 1)) is -1, so the wrapped samples must be negated to keep their
            // phase.
            if (j < origin)
                frame[(size_t) (n - origin + j)] = -v;
            else
                frame[(size_t) (j - origin)] = v;
        }

        // For a real frame, bins k and n - 1 - k are conjugates, so the lower half holds the whole
        // spectrum.
        std::vector<ComplexFloat> result ((size_t) (n / 2));

        for (int k = 0; k < n / 2; ++k)
        {
            Complex sum;
            // The index follows (2k + 1) * m modulo 2n. The increment is at most n - 1, so a
            // single subtraction brings it back into the table.
            for (int m = 0, index = 0; m < n; ++m)
            {
                sum += frame[(size_t) m] * twiddles[(size_t) index];
                index += 2 * k + 1;
                index -= index >= 2 * n ? 2 * n : 0;
            }

            result[(size_t) k] = { (float) sum.real(), (float) sum.imag() };
        }

        return result;
    }

private:
    int n, block;
    std::vector<Complex> twiddles;
    std::vector<double> window;
};

/** A few partials at different levels and a quiet noise floor: a spectrum with both peaks and
    valleys, different for each channel so that the loudest channel changes from bin to bin. */
Signal musicLike (int channel, int fftSize)
{
    // The signal is copied along with its std::function, and the shared pointer lets the copies
    // use one table of 65536 samples instead of duplicating it.
    auto noise = std::make_shared<std::vector<double>> (1 << 16);
    // A fixed seed per channel gives each channel its own noise but the same noise on each call,
    // so overlapping blocks analysed by separate calls see one consistent signal.
    std::mt19937 gen (1234u + (unsigned) channel);
    std::normal_distribution<double> normal (0.0, 1e-3);
    for (auto& x : *noise)
        x = normal (gen);

    // The gain multiplies the first partial and divides the third: 1.0 and 0.3 in channel 0, 0.6
    // and 0.5 in the others. Channel 0 is thus louder near bin 37 and the others near bin 112.
    const double gain = channel == 0 ? 1.0 : 0.6;
    return [=] (double t)
    {
        // Positions are on the half-bin grid. In a 512-point transform bin 401.7 lies above half
        // the sample rate, so at whole sample times that partial folds down to 512 - 402.2 - 0.5,
        // which is bin 109.3.
        const auto bin = [&] (double b) { return 2.0 * pi * (b + 0.5) / fftSize; };
        // Noise is looked up by absolute time, not by place in the block, and repeats after 65536
        // samples.
        const auto i = (size_t) std::lround (t) & 0xffff;
        return gain * std::sin (bin (37.3) * t + 0.2 * channel)
             + 0.5 * std::sin (bin (74.6) * t + 1.0)
             + (0.3 / gain) * std::sin (bin (112.0) * t + 2.0 * channel)
             + 0.2 * std::sin (bin (401.7) * t)
             + (*noise)[i];
    };
}

// Only the chosen field is written. The outputs and the other input field keep what the last
// interval left in them, which is how a sequence of intervals builds on itself.
void setInputs (SpectralTransposition& t, int bins, const std::vector<std::vector<ComplexFloat>>& spectra, bool previous = false)
{
    for (size_t c = 0; c < spectra.size(); ++c)
        for (int b = 0; b < bins; ++b)
        {
            // Bin states lie channel after channel, so bin b of channel c is at c * bins + b.
            auto& state = t.getBinStates()[c * (size_t) bins + (size_t) b];
            (previous ? state.previousInput : state.input) = spectra[c][(size_t) b];
        }
}

//==============================================================================
/** The transposition as documented, in double precision and written for clarity: rotations from
    exact phases, no index tricks. Draws use the same generator formula so that runs can be compared. */
class ReferenceModel
{
public:
    // The vectors are sized by size(), which reads channels and bins. This works because those two
    // are declared before the vectors, and members are initialised in order of declaration.
    ReferenceModel (int numChannels, int numBins, double fftSize, double interval)
        : channels (numChannels), bins (numBins), n (fftSize), h (interval),
          input (size()), previousInput (size()), output (size()), predictedInput (size()),
          inputEnergy (size()), predictedEnergy (size()), energy ((size_t) bins), smoothed ((size_t) bins),
          sourceBin ((size_t) bins), gradient ((size_t) bins)
    {
    }

    size_t size() const { return (size_t) channels * (size_t) bins; }

    // Linear interpolation between two neighbouring bins, with zero beyond either end. At position
    // -0.912 it blends the zero at -1 with bin 0 and returns 0.088 of bin 0.
    template <typename T>
    T at (const std::vector<T>& v, int c, double p) const
    {
        // floor, not a cast, because positions below bin 0 occur and a cast would round them up
        // towards zero.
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
            // After the turn, neighbouring bins differ by an extra 2 * pi * h / n, about 84
            // degrees for 600 over 2560. Interpolating across that difference would partly cancel
            // the two values, so it is taken out first.
            return k >= 0 && k < bins ? previousInput[(size_t) c * (size_t) bins + (size_t) k] * std::polar (1.0, -turnAngle ((double) k))
                                      : Complex {};
        };
        // At a whole position the two turns cancel and the stored value comes back unchanged.
        return (get (i) + (get (i + 1) - get (i)) * (p - (double) i)) * std::polar (1.0, turnAngle (p));
    }

    /** The steps up to the frequency map: rotations, energies, smoothing, peaks and the map. */
    void mapInterval (const IntervalParameters& p)
    {
        // Without a new spectrum no time has passed in the input, so the carried-over phases stay
        // where they are.
        if (p.newSpectrum)
            for (size_t i = 0; i < size(); ++i)
            {
                const auto turn = std::polar (1.0, turnAngle ((double) (i % (size_t) bins)));
                output[i] *= turn;
                previousInput[i] *= turn;
            }

        // std::norm is the squared magnitude. These energies feed both the smoothing and the
        // predicted energies.
        for (size_t i = 0; i < size(); ++i)
            inputEnergy[i] = std::norm (input[i]);

        // Starting from an identity map means that an interval without mapping, or one without
        // peaks, leaves sourceBin at b and the gradient at 1.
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
                // The last interval's energy has to be saved before the next line overwrites it,
                // since the division below needs both.
                const auto previous = predictedEnergy[i];
                // The gradient scales the energy because a stretched part of the map spreads the
                // same input over more bins. It is held at zero or above, since a negative energy
                // would give NaN under the square root in synthesise.
                predictedEnergy[i] = std::max (gradient[(size_t) b], 0.0) * at (inputEnergy, c, sourceBin[(size_t) b]);
                predictedInput[i] = at (input, c, sourceBin[(size_t) b]);
                const auto q = previousAt (c, sourceBin[(size_t) b]);
                // Input times the conjugate of the previous input is the phase advance at the
                // source position, and it turns the old output on to the present. Dividing by the
                // larger of the old and new energies keeps the result from growing when the level
                // jumps, and the 1e-15 avoids 0 / 0 in silence.
                output[i] = output[i] * (predictedInput[i] * std::conj (q)) / (std::max (previous, predictedEnergy[i]) + 1e-15);
            }

        synthesise (p, gen);

        // This has to follow the loop above, which still reads the old previous input. An interval
        // without a new spectrum keeps the old one for the next interval.
        if (p.newSpectrum)
            previousInput = input;
    }

    // The fields are public because the test loads the class's state into them before an interval.
    // The complex vectors and the two channel energies hold channels * bins values; energy,
    // smoothed, sourceBin and gradient hold one value per bin, shared by the channels.
    int channels, bins;
    double n, h;
    std::vector<Complex> input, previousInput, output, predictedInput;
    std::vector<double> inputEnergy, predictedEnergy, energy, smoothed, sourceBin, gradient;
    // Each pair is the input position and the output position of a peak, in ascending order of
    // input position.
    std::vector<std::pair<double, double>> peaks;

private:
    // One map serves all channels: energies are summed, smoothed into a threshold, runs above the
    // threshold become peaks, and the peaks' offsets are spread over the bins.
    void buildMap (const IntervalParameters& p)
    {
        for (int b = 0; b < bins; ++b)
        {
            energy[(size_t) b] = 0.0;
            for (int c = 0; c < channels; ++c)
                energy[(size_t) b] += inputEnergy[(size_t) c * (size_t) bins + (size_t) b];
        }

        smoothed = energy;
        // The smoothing gets wider as the interval gets shorter relative to the transform: 2560
        // over 600 gives 1 / (4.267 * 0.5 + 1), about 0.319.
        const auto alpha = 1.0 / ((n / h) * 0.5 + 1.0);
        double v = 0.0;

        // Sweeping in both directions balances the lag a one-way filter would have, which would
        // push the threshold to one side of a peak. The value v carries over between sweeps, so
        // only the very first one starts from zero.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int b = bins - 1; b >= 0; --b)
                smoothed[(size_t) b] = v = v + (smoothed[(size_t) b] - v) * alpha;
            for (int b = 0; b < bins; ++b)
                smoothed[(size_t) b] = v = v + (smoothed[(size_t) b] - v) * alpha;
        }

        const double factor = p.transposeFactor, limit = p.tonalityLimit;
        // Above the limit the move is a constant shift instead of a multiple. The two branches
        // meet at the limit, because limit * factor equals limit + (factor - 1) * limit, so the
        // map has no jump there.
        const auto mapFrequency = [&] (double f) { return f <= limit ? f * factor : f + (factor - 1.0) * limit; };

        // A run is a stretch of bins strictly above the threshold. The strict comparison matters
        // in silence, where 0 > 0 is false and no peak is made.
        for (int b = 0; b < bins;)
        {
            double s = 0.0, w = 0.0;
            int k = b;
            for (; k < bins && energy[(size_t) k] > smoothed[(size_t) k]; ++k)
            {
                s += energy[(size_t) k];
                w += k * energy[(size_t) k];
            }

            if (k > b)
            {
                // The energy-weighted centre of the run. The sum s is above zero here, because the
                // bins in it exceed a threshold that is itself never negative.
                const auto in = w / s;
                // The position becomes cycles per sample, is mapped, and is turned back into a
                // bin. For bin 100 that is 1.0090779 * 100.5 - 0.5, or 100.912.
                peaks.emplace_back (in, n * mapFrequency ((in + 0.5) / n) - 0.5);
            }

            // Bin k has just failed the test, or is one past the end, so it cannot start the next
            // run. With an empty run k equals b, so the loop still moves on by one.
            b = k + 1;
        }

        if (peaks.empty())
            return;

        // Offsets lead from output to input, because the map is read per output bin. A peak going
        // from 100 to 100.912 has offset -0.912.
        const auto offset = [&] (size_t j) { return peaks[j].first - peaks[j].second; };
        // The upper bound is bins, not bins - 1, because the results serve as exclusive loop ends.
        // Peaks moved beyond the top bin are caught here.
        const auto clampBin = [&] (double x) { return std::clamp ((int) x, 0, bins); };

        for (int b = 0; b < clampBin (std::ceil (peaks[0].second)); ++b)
            sourceBin[(size_t) b] = b + offset (0);

        for (size_t j = 1; j < peaks.size(); ++j)
        {
            const auto lo = peaks[j - 1].second, hi = peaks[j].second, d = offset (j) - offset (j - 1);
            for (int b = clampBin (std::ceil (lo)); b < clampBin (std::ceil (hi)); ++b)
            {
                // t rises from 0 at the lower peak to 1 at the upper one, and the cubic has zero
                // slope at both ends, so the blend joins without a kink. With peaks at 100.912 and
                // 201.820, bin 150 has t = 0.486, a blend of 0.480, and reads from 150 - 0.912 -
                // 0.480 * 0.908 = 148.652.
                const auto t = (b - lo) / (hi - lo);
                sourceBin[(size_t) b] = b + offset (j - 1) + d * t * t * (3.0 - 2.0 * t);
                // The derivative of the line above with respect to b. In the same example it is 1
                // - 0.908 / 100.908 * 1.499, or 0.9865.
                gradient[(size_t) b] = 1.0 + d / (hi - lo) * 6.0 * t * (1.0 - t);
            }
        }

        // trunc instead of ceil makes this start at the bin just below the last peak, replacing
        // the value the blend wrote there. With the last peak at 201.820, bin 201 gets the plain
        // offset and a gradient of exactly 1.
        for (int b = clampBin (std::trunc (peaks.back().second)); b < bins; ++b)
        {
            sourceBin[(size_t) b] = b + offset (peaks.size() - 1);
            gradient[(size_t) b] = 1.0;
        }
    }

    // Works in place in ascending order: the outputs at b - 1 and b - longStep are already final,
    // while those at b + 1 and b + longStep still hold the predictions from finishInterval.
    // Changing the order of the bins would change the result.
    void synthesise (const IntervalParameters& p, std::mt19937& gen)
    {
        // Offsets and the positions they shift are single-precision quantities of the algorithm;
        // they are formed in float here too, so that both sides read the same positions.
        const float t = std::max (0.5f, p.timeFactor);
        // Up to 2 the offset is the time factor itself and the generator stays untouched. Above 2
        // it is spread evenly between 4 - t and t, with mean 2, so t = 3 draws from 1 to 3.
        // Shifting by 8 leaves 24 bits, which a float holds exactly.
        const auto draw = [&] { return t <= 2.0f ? t : (4.0f - t) + (float) (gen() >> 8) / 16777216.0f * (t - (4.0f - t)); };
        // The long step is the transform length in intervals, rounded: 4 for 2560 over 600, and 5
        // for 2560 over 551.
        const int longStep = (int) std::lround (n / h);
        const auto shifted = [&] (int k, float d) { return (double) ((float) sourceBin[(size_t) k] - d); };

        for (int b = 0; b < bins; ++b)
        {
            // The loudest channel leads the bin. The strict comparison keeps the lowest channel on
            // a tie.
            int m = 0;
            for (int c = 1; c < channels; ++c)
                if (predictedEnergy[(size_t) c * (size_t) bins + (size_t) b] > predictedEnergy[(size_t) m * (size_t) bins + (size_t) b])
                    m = c;

            const auto idx = [&] (int c, int k) { return (size_t) c * (size_t) bins + (size_t) k; };
            const auto e = [&] (int k) { return predictedInput[idx (m, k)]; };
            Complex acc;

            if (b >= 1)
            {
                // One draw serves both the short and the long step, so the long offset is exactly
                // longStep times the short one. It is made even where the long step does not fit,
                // which keeps the number of draws independent of longStep.
                const auto d = draw();
                // The input's phase difference over d bins estimates the step from one output bin
                // to the next. Applied to the finished output below, it gives a vote for the phase
                // of bin b.
                acc += output[idx (m, b - 1)] * (e (b) * std::conj (at (input, m, shifted (b, d))));
                if (b >= longStep)
                    acc += output[idx (m, b - longStep)] * (e (b) * std::conj (at (input, m, shifted (b, (float) longStep * d))));
            }

            if (b < bins - 1)
            {
                // Bin 0 skips the lower draw and the last bin skips this one, so a drawing
                // interval uses 2 * bins - 2 numbers.
                const auto d = draw();
                // This difference is measured at the upper bin and leads upwards, so its conjugate
                // is used to come back down to b.
                acc += output[idx (m, b + 1)] * std::conj (e (b + 1) * std::conj (at (input, m, shifted (b + 1, d))));
                if (b < bins - longStep)
                    acc += output[idx (m, b + longStep)]
                         * std::conj (e (b + longStep) * std::conj (at (input, m, shifted (b + longStep, (float) longStep * d))));
            }

            auto norm = std::norm (acc);
            // When the votes cancel or the neighbours are silent there is no phase to follow, so
            // the bin takes its input's phase. The added 1e-15 keeps the division below finite
            // when the input is zero as well.
            if (norm <= 1e-15)
            {
                acc = e (b);
                norm = std::norm (acc) + 1e-15;
            }

            // Only the phase of the sum matters; its length is replaced so that the bin carries
            // its predicted energy.
            output[idx (m, b)] = acc * std::sqrt (predictedEnergy[idx (m, b)] / norm);

            for (int c = 0; c < channels; ++c)
            {
                if (c == m)
                    continue;

                // The leader's output is turned by the phase difference between this channel's
                // input and the leader's, which keeps the phase relation between channels. The
                // scaling below uses the channel's own energy, so level differences survive too.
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

} // namespace

//==============================================================================
TEST (SpectralTransposition, StepCountAndStepsPastTheEnd)
{
    SpectralTransposition t;
    t.configure (2, 1280, 2560, 600);

    // Leaving out the new spectrum saves 3 steps and leaving out the map saves 4. The savings add
    // up: 18 - 3 - 4 = 11.
    EXPECT_EQ (t.spectrumStepCount (intervalWith (1.0f)), 18u);
    EXPECT_EQ (t.spectrumStepCount (intervalWith (1.0f, false, true)), 15u);
    EXPECT_EQ (t.spectrumStepCount (intervalWith (1.0f, true, false)), 14u);
    EXPECT_EQ (t.spectrumStepCount (intervalWith (1.0f, false, false)), 11u);

    const Analyser analyser (2560, 2400);
    setInputs (t, 1280, { analyser.spectrum (musicLike (0, 2560), 0.0), analyser.spectrum (musicLike (1, 2560), 0.0) });
    // A full interval first fills the state with nonzero values, so a step that wrongly did some
    // work again would show.
    runInterval (t, intervalWith (600.0f));

    // Steps past the end of a drawing interval change nothing and draw nothing.
    const std::vector<BinState> states (t.getBinStates(), t.getBinStates() + 2 * 1280);
    const auto generator = t.getRandomGenerator();

    // Both parameter sets keep a time factor of 600, so a repeated synthesis step would move the
    // generator even if it left the outputs alike.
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
    // 600 / 2560 reduces to 15 / 64, so its turns repeat every 64 bins. 551 / 2560 does not
    // reduce, so no two of the 1280 bins share a turn.
    for (const int interval : { 600, 551 })
    {
        SpectralTransposition t;
        t.configure (2, 1280, 2560, (std::uint64_t) interval);

        for (int i = 0; i < 2 * 1280; ++i)
        {
            // Known starting values, 1 and 2i, make each result show its turn directly and keep
            // the two fields distinguishable.
            t.getBinStates()[i].output = { 1.0f, 0.0f };
            t.getBinStates()[i].previousInput = { 0.0f, 2.0f };
        }

        const auto p = intervalWith (1.0f);
        t.processSpectrumStep (0, p);
        // Index 1280 + 7 is channel 1, which must still be unturned after the first step.
        EXPECT_EQ (t.getBinStates()[1280 + 7].output.re, 1.0f);

        t.processSpectrumStep (1, p);

        for (int i = 0; i < 2 * 1280; ++i)
        {
            const auto turn = std::polar (1.0, 2.0 * pi * (i % 1280 + 0.5) * interval / 2560.0);
            ASSERT_LT (std::abs (toDouble (t.getBinStates()[i].output) - turn), 1e-3) << i;
            // The tolerance is doubled because the starting value has magnitude 2.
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

    // Only the current input becomes silent; the previous input, the outputs and the predicted
    // energies are still those of the loud interval.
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
    // 3 + 4i has an energy of exactly 25, which the checks below divide between two bins.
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
    // Bin 101 reads from 100.088, so it gets 0.912 of the 25, about 22.8. Bin 100 reads from
    // 99.088 and gets the remaining 0.088, about 2.2, while bin 102 reads between two empty bins
    // and stays at exactly zero.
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
    // The range stops one bin short at either end so that both neighbours used for the slope lie
    // within the blend.
    for (int b = 102; b < 200; ++b)
    {
        const auto slope = (map[(size_t) b + 1].sourceBin - map[(size_t) b - 1].sourceBin) / 2.0;
        EXPECT_NEAR (map[(size_t) b].gradient, slope, 2e-4) << b;
        // The upper peak moves further than the lower one, so 100 input bins are stretched over
        // about 100.9 output bins and the map climbs by less than one bin per bin.
        EXPECT_LT (map[(size_t) b].gradient, 1.0f) << b;
    }
}

//==============================================================================
struct ToneCase
{
    double centreBin;   // where the tone sits on the half-bin grid
    int interval;
};

// GoogleTest finds this by argument type and uses it to name a failing parameter instead of
// dumping its bytes.
void PrintTo (const ToneCase& c, std::ostream* os) { *os << "tone at bin " << c.centreBin << ", interval " << c.interval; }

class SpectralTranspositionTone : public testing::TestWithParam<ToneCase> {};

// A steady tone comes out at the factor times its frequency: its peak moves to the mapped position
// with the input's energy, and once the phases have settled the output bins of the moved peak all
// advance together, by the transposed tone's phase per interval (within 0.05 cents; the shift is
// 15.65 cents).
TEST_P (SpectralTranspositionTone, OutputAdvancesAtTheTransposedFrequency)
{
    const auto [centre, interval] = GetParam();
    const double frequency = (centre + 0.5) / 2560.0;
    const Signal tone = [=] (double time) { return std::cos (2.0 * pi * frequency * time + 0.3); };
    const Analyser analyser (2560, 2400);

    SpectralTransposition t;
    t.configure (1, 1280, 2560, (std::uint64_t) interval);
    t.getRandomGenerator().seed (7);

    std::vector<Complex> last (1280);
    // The whole advance, not wrapped to one turn: a tone at bin 100 with an interval of 600
    // advances by about 23.77 turns.
    const auto expectedAdvance = 2.0 * pi * retuneFactor * frequency * interval;
    const auto outputPeak = retuneFactor * (centre + 0.5) - 0.5;

    for (int k = 0; k < 8; ++k)
    {
        const auto spectrum = analyser.spectrum (tone, (double) k * interval);
        setInputs (t, 1280, { spectrum });
        runInterval (t, intervalWith (k == 0 ? (float) interval : 1.0f));

        // The first five intervals let the phases settle. Their outputs are stored, so that the
        // checks at k = 5 have the interval before to compare with.
        if (k < 5)
        {
            for (int b = 0; b < 1280; ++b)
                last[(size_t) b] = toDouble (t.getBinStates()[b].output);
            continue;
        }

        // The window's side lobes make small peaks of their own; the main lobe's is the loudest.
        const auto& peaks = t.getPeaks();
        // The peak nearest to the tone's bin is taken as the main lobe's; its level is not looked
        // at.
        const auto main = std::min_element (peaks.begin(), peaks.end(), [&] (const Peak& a, const Peak& b)
                                            { return std::abs (a.inputPosition - centre) < std::abs (b.inputPosition - centre); });
        ASSERT_NE (main, peaks.end());
        EXPECT_NEAR (main->inputPosition, centre, 1e-3);
        EXPECT_NEAR (main->outputPosition, outputPeak, 1e-3);

        std::vector<double> advances;

        for (int b = (int) std::floor (outputPeak) - 1; b <= (int) std::ceil (outputPeak) + 1; ++b)
        {
            const auto now = toDouble (t.getBinStates()[b].output);
            // arg gives the advance only within one turn. Taking the remainder around the expected
            // value restores the whole turns, without which the ratio in cents below would mean
            // nothing.
            const auto advance = expectedAdvance + std::remainder (std::arg (now / last[(size_t) b]) - expectedAdvance, 2.0 * pi);
            advances.push_back (advance);

            // The magnitude is the input's at the source position, times the map's slope.
            const auto& entry = t.getFrequencyMap()[(size_t) b];
            const auto i = (int) std::floor (entry.sourceBin);
            const auto expected = entry.gradient * (norm (spectrum[(size_t) i])
                                  + (norm (spectrum[(size_t) i + 1]) - norm (spectrum[(size_t) i])) * (entry.sourceBin - i));
            EXPECT_NEAR (std::norm (now), expected, 1e-4 * expected) << b;
        }

        for (const auto advance : advances)
        {
            // The first check demands that the bins move together, the second that they move at
            // the right speed. A shared drift would pass the first and fail the second.
            EXPECT_NEAR (advance, advances.front(), 1e-3);
            EXPECT_NEAR (1200.0 * std::log2 (advance / expectedAdvance), 0.0, 0.05);
        }

        for (int b = 0; b < 1280; ++b)
            last[(size_t) b] = toDouble (t.getBinStates()[b].output);
    }
}

// Tones lie on bins and halfway between them, near the bottom and high up, with both intervals, so
// that the long step is 4 in some cases and 5 in others.
INSTANTIATE_TEST_SUITE_P (Tones, SpectralTranspositionTone,
                          testing::Values (ToneCase { 100.0, 600 }, ToneCase { 100.5, 600 }, ToneCase { 12.0, 600 },
                                           ToneCase { 900.5, 600 }, ToneCase { 100.0, 551 }, ToneCase { 333.5, 551 }));

//==============================================================================
TEST (SpectralTransposition, IdenticalChannelsStayIdentical)
{
    const Analyser analyser (2560, 2400);
    const auto music = musicLike (0, 2560);

    for (const int channels : { 2, 3 })
    {
        SpectralTransposition t;
        t.configure (channels, 1280, 2560, 600);

        for (int k = 0; k < 4; ++k)
        {
            const auto spectrum = analyser.spectrum (music, 600.0 * k);
            setInputs (t, 1280, std::vector<std::vector<ComplexFloat>> ((size_t) channels, spectrum));
            runInterval (t, intervalWith (k == 0 ? 600.0f : 1.0f));

            // Where the other channel's phase prediction (the leader's output times the squared
            // input magnitude) falls under the 1e-15 floor, it takes the input's own phase, so
            // there only the magnitudes must agree; such bins lie far below audibility.
            for (int b = 0; b < 1280; ++b)
            {
                // The channels' energies tie, so channel 0 leads and the others are derived from
                // it.
                const auto lead = toDouble (t.getBinStates()[b].output);
                for (int ch = 1; ch < channels; ++ch)
                {
                    const auto other = toDouble (t.getBinStates()[ch * 1280 + b].output);
                    ASSERT_NEAR (std::abs (other), std::abs (lead), 1e-5 * std::abs (lead) + 1e-12) << b;
                    const auto predicted = std::norm (toDouble (t.getPredictions()[(size_t) b].input));
                    // The left side is the squared length of the prediction for the other channel.
                    // The bound is ten times the 1e-15 floor, so bins where rounding could tip one
                    // side over the floor are left out of the phase check.
                    if (std::norm (lead) * predicted * predicted > 1e-14)
                        ASSERT_LE (std::abs (other - lead), 1e-5 * std::abs (lead)) << b;
                }
            }
        }
    }
}

// Channel 1 carries channel 0's spectrum with each bin conjugated, turned by 90 degrees or negated:
// every energy is bit-for-bit equal, the phase patterns differ. Channel 0 must lead every bin, so
// its output is exactly what channel 0 alone would give.
TEST (SpectralTransposition, TiesGoToChannelZero)
{
    const Analyser analyser (2560, 2400);
    const auto music = musicLike (0, 2560);
    SpectralTransposition stereo, mono, monoOfChannelOne;
    stereo.configure (2, 1280, 2560, 600);
    mono.configure (1, 1280, 2560, 600);
    monoOfChannelOne.configure (1, 1280, 2560, 600);

    double largestDifference = 0.0;

    for (int k = 0; k < 4; ++k)
    {
        const auto left = analyser.spectrum (music, 600.0 * k);
        auto right = left;
        for (size_t b = 0; b < right.size(); ++b)
        {
            const auto z = left[b];
            const ComplexFloat variants[] = { z, conj (z), { -z.im, z.re }, { -z.re, -z.im } };
            // Bins 0 to 3 take variants 3, 2, 1 and 0, and the pattern repeats, so neighbouring
            // bins always differ in variant and the phase steps between them are not those of
            // channel 0.
            right[b] = variants[(b * 7 + 3) % 4];
            ASSERT_EQ (norm (right[b]), norm (z));
        }

        setInputs (stereo, 1280, { left, right });
        setInputs (mono, 1280, { left });
        setInputs (monoOfChannelOne, 1280, { right });

        // A time factor of 1 draws nothing, so the three generators have no influence on the
        // comparison.
        for (auto* t : { &stereo, &mono, &monoOfChannelOne })
            runInterval (*t, intervalWith (1.0f));

        for (int b = 0; b < 1280; ++b)
        {
            ASSERT_EQ (stereo.getBinStates()[b].output.re, mono.getBinStates()[b].output.re) << b;
            ASSERT_EQ (stereo.getBinStates()[b].output.im, mono.getBinStates()[b].output.im) << b;
            largestDifference = std::max (largestDifference, (double) std::abs (toDouble (stereo.getBinStates()[1280 + b].output)
                                                                                 - toDouble (monoOfChannelOne.getBinStates()[b].output)));
        }
    }

    // Had channel 1 led, its output would have been its own mono result; it is not.
    EXPECT_GT (largestDifference, 1.0);
}

//==============================================================================
// Each synthesis step covers its eighth of the bins in ascending order, all eight cover every bin
// once, and random offsets are drawn (two per bin, one at either end) only when timeFactor exceeds 2.
TEST (SpectralTransposition, SynthesisStepsCoverEveryBinOnce)
{
    struct Case { int bins; float timeFactor; std::uint64_t draws; };

    // The bin counts are not multiples of 8, so the eighths differ in size: 1278 bins end at 159,
    // 319, 479 and so on. The factors include 2 itself, which must not draw.
    for (const auto& c : { Case { 1278, 3.0f, 2 * 1278 - 2 }, Case { 1276, 551.0f, 2 * 1276 - 2 }, Case { 250, 2.5f, 498 },
                           Case { 1278, 1.0f, 0 }, Case { 1278, 2.0f, 0 }, Case { 250, 0.25f, 0 } })
    {
        const auto fftSize = 2 * c.bins;
        const Analyser analyser (fftSize, fftSize * 15 / 16);
        SpectralTransposition t;
        t.configure (2, c.bins, (std::uint64_t) fftSize, (std::uint64_t) fftSize / 4);
        setInputs (t, c.bins, { analyser.spectrum (musicLike (0, fftSize), 0.0), analyser.spectrum (musicLike (1, fftSize), 0.0) });

        const auto p = intervalWith (c.timeFactor);
        // Nine steps come before synthesis, the first two being one rotation per channel, so this
        // sum holds for two channels with both flags set.
        const auto firstSynthesisStep = 2 + 4 + 1 + 2;
        const auto generator = t.getRandomGenerator();

        for (std::uint64_t s = 0; s < (std::uint64_t) firstSynthesisStep; ++s)
            t.processSpectrumStep (s, p);

        for (int q = 0; q < 8; ++q)
        {
            t.processSpectrumStep ((std::uint64_t) (firstSynthesisStep + q), p);
            const auto end = c.bins * (q + 1) / 8;

            for (int b = 0; b < c.bins; ++b)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (norm (t.getBinStates()[ch * c.bins + b].output) > 0.0f, b < end) << c.bins << " step " << q << " bin " << b;
        }

        // Advancing a copy by the expected number of draws and comparing whole states catches one
        // draw too many as well as one too few.
        auto expected = generator;
        expected.discard (c.draws);
        EXPECT_TRUE (expected == t.getRandomGenerator()) << c.bins << " " << c.timeFactor;
    }
}

//==============================================================================
struct ModelCase
{
    const char* name;
    int channels;
    int bins;
    int interval;
    // Run in the order given on one instance, so each interval meets the state left by the one
    // before.
    std::vector<IntervalParameters> intervals;
};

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
    // The model's generator starts from the same seed as the class's, and the two must stay in
    // step for the drawn offsets to match.
    std::mt19937 modelGenerator (99);
    ReferenceModel model (c.channels, c.bins, fftSize, c.interval);

    double start = 0.0;

    for (const auto& p : c.intervals)
    {
        // Without a new spectrum neither the time nor the inputs change, so the interval works
        // again on the last input.
        if (p.newSpectrum)
        {
            start += c.interval;
            std::vector<std::vector<ComplexFloat>> spectra, previous;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                spectra.push_back (analyser.spectrum (musicLike (ch, fftSize), start));
                // The block one interval earlier, written over the carried-over previous input
                // when the interval asks for a fresh one.
                previous.push_back (analyser.spectrum (musicLike (ch, fftSize), start - c.interval));
            }

            setInputs (t, c.bins, spectra);
            if (p.reanalysePrevious)
                setInputs (t, c.bins, previous, true);
        }

        // The copy has to be made before the interval runs, because outputs and predicted energies
        // are overwritten by it and the model needs their old values.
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

        if (p.mapFrequencies)
        {
            ASSERT_EQ (t.getPeaks().size(), model.peaks.size());
            for (size_t j = 0; j < model.peaks.size(); ++j)
            {
                // The tolerances grow with the position because the spacing of float values does.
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
            // From here on the model uses the class's positions. This must come after the
            // comparison, or the map would be checked against itself.
            model.sourceBin[(size_t) b] = entry.sourceBin;
            model.gradient[(size_t) b] = entry.gradient;
        }

        model.finishInterval (p, modelGenerator);
        // Equal states show that both sides made the same number of draws in this interval.
        ASSERT_TRUE (modelGenerator == t.getRandomGenerator());

        // The loudest output sets the absolute part of the tolerances, so that bins far below it
        // are not held to a relative precision that float cannot give. Energies use its square.
        double scale = 0.0;
        for (size_t i = 0; i < model.size(); ++i)
            scale = std::max (scale, std::abs (model.output[i]));

        for (size_t i = 0; i < model.size(); ++i)
        {
            const auto expectedEnergy = model.predictedEnergy[i];
            ASSERT_NEAR (t.getPredictions()[i].energy, expectedEnergy, 1e-5 * expectedEnergy + 1e-12 * scale * scale) << i;

            const auto error = std::abs (toDouble (t.getBinStates()[i].output) - model.output[i]);
            // p refers to an element of the vector, so the pointer difference in the message is
            // the index of the interval.
            ASSERT_LE (error, 1e-3 * std::abs (model.output[i]) + 1e-6 * scale)
                << "channel " << i / (size_t) c.bins << " bin " << i % (size_t) c.bins << " interval " << (&p - c.intervals.data())
                << " model " << model.output[i] << " class " << toDouble (t.getBinStates()[i].output) << " energy " << model.predictedEnergy[i];
        }
    }

}

// The first interval has a time factor equal to its length in samples and a freshly analysed
// previous input; the steady ones after it use factor 1 and carry their state over.
std::vector<IntervalParameters> afterReset (int interval, int steadyIntervals)
{
    auto first = intervalWith ((float) interval);
    first.reanalysePrevious = true;
    std::vector<IntervalParameters> list { first };
    list.insert (list.end(), (size_t) steadyIntervals, intervalWith (1.0f));
    return list;
}

std::vector<IntervalParameters> mixedIntervals()
{
    auto stalled = intervalWith (1.0f, false, true);
    auto slow = intervalWith (3.0f);
    slow.reanalysePrevious = true;
    // A factor of 0.3 lies below the floor of 0.5 that synthesis applies, so the clamp is
    // exercised as well.
    auto fast = intervalWith (0.3f);
    fast.reanalysePrevious = true;
    auto highPartsUnmoved = intervalWith (1.0f);
    // With 2560 points a limit of 0.05 lies at bin 127.5. Peaks above it move by a constant
    // 0.0090779 * 0.05 * 2560, or 1.16 bins.
    highPartsUnmoved.tonalityLimit = 0.05f;
    return { intervalWith (600.0f), intervalWith (1.0f), stalled, slow, fast, intervalWith (2.0f), highPartsUnmoved };
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P (Cases, SpectralTranspositionModel,
    testing::Values (ModelCase { "Mono48k", 1, 1280, 600, afterReset (600, 3) },
                     ModelCase { "Stereo44k", 2, 1280, 551, afterReset (551, 3) },
                     ModelCase { "ThreeChannelsMixed", 3, 1280, 600, mixedIntervals() },
                     ModelCase { "StereoUnshifted", 2, 1280, 600, { intervalWith (600.0f, true, false), intervalWith (1.0f, true, false),
                                                                    intervalWith (3.0f, true, false) } },
                     ModelCase { "Stereo8k", 2, 256, 100, mixedIntervals() }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (SpectralTransposition, StepsDoNotAllocate)
{
    const Analyser analyser (2560, 2400);
    SpectralTransposition t;
    t.configure (2, 1280, 2560, 551);
    const std::vector<std::vector<ComplexFloat>> spectra { analyser.spectrum (musicLike (0, 2560), 0.0),
                                                           analyser.spectrum (musicLike (1, 2560), 0.0) };
    // An unchanged capacity shows that the list of peaks had room from configure onwards and never
    // had to grow.
    const auto capacity = t.getPeaks().capacity();
    const auto intervals = mixedIntervals();

    // The counter comes after the spectra and the interval list, whose construction allocates.
    // Inside the loop setInputs only assigns through references, so a nonzero count points to the
    // steps.
    test::AllocationCounter counter;

    for (const auto& p : intervals)
    {
        setInputs (t, 1280, spectra);
        runInterval (t, p);
    }

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (t.getPeaks().capacity(), capacity);
}

} // namespace velmora
