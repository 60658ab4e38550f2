// The measures on a processor's output. The delay is found on the rises of the energy envelopes,
// where notes start, so that it does not depend on any processor's own spectra or latency report.

#include "PeerMeasures.h"

#include "reference/ReferenceFft.h"
#include "reference/SpuriousEnergy.h"
#include "reference/ToneFrequency.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace velmora::bench
{

namespace
{

    /** Frequency of the dominant component near expectedHz, by the reference tone estimator. */
    double measureFrequency (const std::vector<float>& x, std::size_t begin, std::size_t end, double expectedHz)
    {
        return velmora::reference::measureToneFrequency (x, begin, end, expectedHz, sampleRate);
    }

    /** Log energies (both channels) of 256-sample frames on a grid of hop samples, floored 60 dB below
        the loudest frame so that silence before an output starts does not look like a huge onset. */
    std::vector<double> energyEnvelope (const StereoAudio& a, std::size_t hop)
    {
        // Running sums of the squares: square[i] is the energy of the samples before i, so a frame
        // costs one subtraction whatever the overlap. At a hop of 4, 64 frames cover each sample.
        // The extra entry, zero at the front, lets the frame at position 0 use the same formula.
        constexpr std::size_t frame = 256;
        std::vector<double> square (a.size() + 1);
        for (std::size_t i = 0; i < a.size(); ++i)
            square[i + 1] = square[i] + (double) a.left[i] * a.left[i] + (double) a.right[i] * a.right[i];

        std::vector<double> envelope;
        for (std::size_t pos = 0; pos + frame <= a.size(); pos += hop)
            envelope.push_back (square[pos + frame] - square[pos]);

        // Needs at least one frame, so a signal of 256 samples or more.
        const auto loudest = *std::max_element (envelope.begin(), envelope.end());
        // The added 1e-30 keeps the logarithm finite when the whole signal is zero; the envelope
        // is then flat and has no rises.
        for (auto& e : envelope)
            e = std::log (std::max (e, 1e-6 * loudest) + 1e-30);

        return envelope;
    }

    /** Rises of an envelope: where notes start. */
    std::vector<double> onsets (const std::vector<double>& envelope)
    {
        // Entry 0 has no predecessor and stays 0. Falls are dropped, so that only attacks can
        // match: 1, 3, 2 becomes 0, 2, 0.
        std::vector<double> o (envelope.size());
        for (std::size_t i = 1; i < envelope.size(); ++i)
            o[i] = std::max (0.0, envelope[i] - envelope[i - 1]);
        return o;
    }

    /** The lag (in grid steps, within [first, last]) at which the onsets of y best match those of r,
        ignoring the first second of the reference, where an output may still be starting up. */
    std::size_t bestLag (const std::vector<double>& r, const std::vector<double>& y, std::size_t hop, std::size_t first, std::size_t last)
    {
        // One second in grid steps, for example 750 at 48 kHz with a hop of 64.
        const auto skip = (std::size_t) (sampleRate / (double) hop);
        std::size_t best = first;
        // Onsets are never negative, so neither is a score, and the first lag always replaces this
        // start value. A tie keeps the smaller lag, and without any matching rise the result is
        // first.
        double bestScore = -1.0;

        for (auto lag = first; lag <= last; ++lag)
        {
            double score = 0.0;
            for (auto i = skip; i < r.size() && i + lag < y.size(); ++i)
                score += r[i] * y[i + lag];

            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }

        return best;
    }

    /** Energy of both channels over [begin, end), clipped to the signal. */
    double energyBetween (const StereoAudio& a, long begin, long end)
    {
        // Signed bounds, because a window placed before a hit may begin ahead of sample 0. A range
        // wholly outside the signal gives 0.
        double sum = 0.0;
        for (auto i = std::max (begin, 0L); i < std::min (end, (long) a.size()); ++i)
            sum += (double) a.left[(std::size_t) i] * a.left[(std::size_t) i] + (double) a.right[(std::size_t) i] * a.right[(std::size_t) i];
        return sum;
    }

} // namespace

double sinePitchErrorCents (const StereoAudio& y, double expectedHz)
{
    // Only the left channel is measured. The end is clipped for an output that is shorter than the
    // span.
    const auto measured = measureFrequency (y.left, (std::size_t) (1.5 * sampleRate),
                                            std::min (y.size(), (std::size_t) (3.8 * sampleRate)), expectedHz);
    // Signed, positive when the output is sharp: 441 Hz against 440 Hz is about +3.9 cents.
    return 1200.0 * std::log2 (measured / expectedHz);
}

double sineSpuriousEnergyDb (const StereoAudio& y, double expectedHz)
{
    return velmora::reference::spuriousEnergyDb (y.left, (std::size_t) (1.5 * sampleRate), y.size(), expectedHz, sampleRate);
}

std::size_t findDelay (const StereoAudio& reference, const StereoAudio& out)
{
    // bestLag counts grid steps, so its result is scaled back to samples. Searching the whole half
    // second on the 4-sample grid would take 16 times the lags over 16 times the entries.
    const auto coarse = 64 * bestLag (onsets (energyEnvelope (reference, 64)), onsets (energyEnvelope (out, 64)), 64, 0, (std::size_t) (0.5 * sampleRate) / 64);
    // The fine search spans two coarse steps either side: coarse = 640 gives steps 128 to 192,
    // which is 512 to 768 samples. The test keeps the unsigned subtraction from wrapping below
    // 128.
    const auto first = coarse >= 128 ? (coarse - 128) / 4 : 0;
    return 4 * bestLag (onsets (energyEnvelope (reference, 4)), onsets (energyEnvelope (out, 4)), 4, first, (coarse + 128) / 4);
}

double logSpectralDistance (const StereoAudio& reference, const StereoAudio& out, std::size_t delay)
{
    constexpr std::size_t frame = 2048, hop = 512;
    // The bin at 20 kHz, 853 at 48 kHz. The sums run from bin 1 to kMax - 1, leaving out DC.
    const auto kMax = (std::size_t) (20000.0 / sampleRate * frame);
    std::vector<double> window (frame);
    for (std::size_t j = 0; j < frame; ++j)
        window[j] = 0.5 - 0.5 * std::cos (2.0 * pi * ((double) j + 0.5) / frame);

    // The loudest frame is known only after the last one, so each distance is kept with its energy
    // and chosen afterwards.
    struct Frame
    {
        double energy;
        double distance;
    };
    std::vector<Frame> frames;
    std::vector<std::complex<double>> a (frame), b (frame);

    // Each channel counts as a frame of its own. The loop stops as soon as either signal, with out
    // read delay samples later, cannot fill a frame.
    for (std::size_t pos = 0; pos + frame <= reference.size() && pos + delay + frame <= out.size(); pos += hop)
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& r = channel == 0 ? reference.left : reference.right;
            const auto& y = channel == 0 ? out.left : out.right;
            for (std::size_t j = 0; j < frame; ++j)
            {
                a[j] = window[j] * r[pos + j];
                b[j] = window[j] * y[pos + delay + j];
            }

            velmora::reference::referenceFft (a);
            velmora::reference::referenceFft (b);

            double energy = 0.0, peak = 0.0;
            for (std::size_t k = 1; k < kMax; ++k)
            {
                energy += std::norm (a[k]);
                peak = std::max (peak, std::norm (a[k]));
            }

            // The same floor, taken from the reference, goes on both powers. Bins far below it in
            // both signals then differ by about 0 dB instead of comparing noise, and a bin missing
            // from out at the reference's peak counts as about 60 dB, not infinity.
            const auto floor = 1e-6 * peak + 1e-30;
            double sum = 0.0;
            for (std::size_t k = 1; k < kMax; ++k)
            {
                const auto d = 10.0 * std::log10 ((std::norm (b[k]) + floor) / (std::norm (a[k]) + floor));
                sum += d * d;
            }

            frames.push_back ({ energy, std::sqrt (sum / (double) (kMax - 1)) });
        }

    double loudest = 0.0;
    for (const auto& f : frames)
        loudest = std::max (loudest, f.energy);

    double total = 0.0;
    int counted = 0;
    // The loudest frame is sought over both channels, so a much quieter channel may contribute
    // nothing.
    for (const auto& f : frames)
        if (f.energy >= 1e-4 * loudest)
        {
            total += f.distance;
            ++counted;
        }

    // The loudest frame passes its own test, so the count is 0 only when no frame fitted.
    return counted > 0 ? total / counted : 0.0;
}

double preEcho (const StereoAudio& out, std::size_t delay, const std::vector<double>& hitStarts)
{
    const auto ms = sampleRate / 1000.0;
    double sum = 0.0;
    int counted = 0;

    for (const auto start : hitStarts)
    {
        // Hits in the first second are left out, as in bestLag, because an output may still be
        // starting up.
        if (start < 1.0)
            continue;

        const auto there = (long) (start * sampleRate) + (long) delay;
        // The window stops 0.5 ms short of the hit: the delay is known only to a 4-sample grid,
        // and a small error must not count the attack itself as pre-echo.
        const auto before = energyBetween (out, there - (long) (10 * ms), there - (long) (0.5 * ms));
        const auto after = energyBetween (out, there, there + (long) (10 * ms));
        // Lower is better. The small terms keep the ratio finite, and silence on both sides gives
        // 0 dB.
        sum += 10.0 * std::log10 ((before + 1e-20) / (after + 1e-20));
        ++counted;
    }

    return sum / std::max (counted, 1);
}

HarmonicErrors measureHarmonic (const StereoAudio& y, double fundamental)
{
    double worst = 0.0, mean = 0.0, level = 0.0;
    for (int h = 1; h <= harmonicPartials; ++h)
    {
        // The partial's place after retuning; the errors are taken against this, not against the
        // input's frequency.
        const auto expected = h * fundamental * (double) retuneFactor;
        const auto m = velmora::reference::measureTone (y.left, (std::size_t) (2.0 * sampleRate), std::min (y.size(), (std::size_t) (5.5 * sampleRate)),
                                                        expected, sampleRate, 0.4);
        const auto cents = std::abs (1200.0 * std::log2 (m.frequency / expected));
        worst = std::max (worst, cents);
        mean += cents / harmonicPartials;
        // Partial h should come out at 0.3 / h. The third, expected at 0.1 but measured at 0.09,
        // is off by about 0.9 dB, and too loud counts like too quiet.
        level = std::max (level, std::abs (20.0 * std::log10 (m.amplitude / (0.3 / h))));
    }
    return { worst, mean, level };
}

UnevenErrors measureUneven (const std::vector<UnevenTone>& set, const UnevenOutput& output)
{
    double worstCents = 0.0, worstLevel = 0.0;
    for (const auto& tone : set)
    {
        // The same amplitudes go to the output function and serve below as the expected levels, so
        // the processor must neither raise nor lower a partial. Partials count from 1, hence the
        // index h - 1.
        const auto amplitudes = unevenPartials (tone);
        const auto y = output (tone, amplitudes);
        for (std::size_t h = 1; h <= amplitudes.size(); ++h)
        {
            const auto expected = (double) h * tone.fundamental * (double) retuneFactor;
            const auto m = velmora::reference::measureTone (y.left, (std::size_t) (2.0 * sampleRate),
                                                            std::min (y.size(), (std::size_t) (5.5 * sampleRate)), expected, sampleRate, 0.4);
            worstCents = std::max (worstCents, std::abs (1200.0 * std::log2 (m.frequency / expected)));
            worstLevel = std::max (worstLevel, std::abs (20.0 * std::log10 (m.amplitude / amplitudes[h - 1])));
        }
    }
    return { worstCents, worstLevel };
}

PairErrors measurePair (const StereoAudio& y, std::pair<double, double> pair)
{
    double worst = 0.0, found[2];
    for (int i = 0; i < 2; ++i)
    {
        const auto expected = (i == 0 ? pair.first : pair.second) * (double) retuneFactor;
        found[i] = velmora::reference::measureTone (y.left, (std::size_t) (1.5 * sampleRate), y.size(), expected, sampleRate, 0.4).frequency;
        worst = std::max (worst, std::abs (1200.0 * std::log2 (found[i] / expected)));
    }
    // The beat error keeps its sign, negative when the beat is too slow. With a factor of 1.5,
    // tones at 440 and 444 Hz should lie 6 Hz apart; found at 660.1 and 665.9 Hz they give -0.2
    // Hz, though each is off by less than 0.3 cents.
    return { worst, found[1] - found[0] - (pair.second - pair.first) * (double) retuneFactor };
}

} // namespace velmora::bench
