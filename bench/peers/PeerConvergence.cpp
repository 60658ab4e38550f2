/*
 * Retunes material through fresh shifter instances and scores, in decibels, how well outputs that
 * ought to match do match. Both measures run the shifter over a prelude, the material and trailing
 * silence, then cut out the stretch belonging to the material using the processor's delay. One
 * measure compares sample sums in the time domain, the other compares band energies from a Fourier
 * transform. Two splitters produce the pairs of equal-length parts that the second measure takes.
 */
#include "PeerConvergence.h"

#include "reference/ReferenceFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <tuple>
#include <utility>

namespace velmora::bench
{

namespace
{
    // 19200 samples at 48 kHz. Padded to 32768 points, the bins lie about 1.46 Hz apart, which
    // leaves the narrowest band, 40 to 50.4 Hz, seven bins.
    constexpr std::size_t windowSamples = (std::size_t) (0.4 * sampleRate);
    constexpr std::size_t transformSize = 32768; // a window, zero-padded

    /** before, then x, then a second of silence for the output to come out. */
    StereoAudio joined (const StereoAudio& before, const StereoAudio& x)
    {
        StereoAudio y = before;
        y.left.insert (y.left.end(), x.left.begin(), x.left.end());
        y.right.insert (y.right.end(), x.right.begin(), x.right.end());
        y.left.resize (y.size() + (std::size_t) sampleRate);
        y.right.resize (y.size() + (std::size_t) sampleRate);
        return y;
    }

    /** The output of x alone, its sample n aligned with x's sample n (zero past the output's end). */
    StereoAudio retuned (const Peer& peer, const StereoAudio& before, const StereoAudio& x, std::size_t delay)
    {
        // A new instance per call, so that the only history the shifter has is the prelude passed
        // in.
        auto shifter = peer.make();
        const auto out = run (*shifter, joined (before, x));
        StereoAudio y;
        y.left.assign (x.size(), 0.0f);
        y.right.assign (x.size(), 0.0f);

        // The second condition stops at the end of a short output; the samples not reached keep
        // the zeros assigned above, so the result has the length of x in any case.
        for (std::size_t n = 0; n < x.size() && before.size() + delay + n < out.size(); ++n)
        {
            y.left[n] = out.left[before.size() + delay + n];
            y.right[n] = out.right[before.size() + delay + n];
        }

        return y;
    }

    // Eight harmonics of 196 Hz with a 20 ms fade-in and no fade-out. Its 48623 samples end 495
    // samples into a 512-sample block, while the 31000 of faintNoise end 280 into one, so the
    // music starts at a different place in the host blocks after each.
    StereoAudio heldNote()
    {
        StereoAudio x;
        x.left.resize (48623);
        x.right.resize (x.left.size());

        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const auto t = (double) n / sampleRate;
            double v = 0.0;

            for (int h = 1; h <= 8; ++h)
                v += 0.2 / h * std::sin (2.0 * pi * 196.0 * h * t + h);

            v *= std::min (1.0, t / 0.02);
            x.left[n] = (float) v;
            x.right[n] = (float) (0.8 * v);
        }

        return x;
    }

    // The fixed seed repeats the same noise on each run; left and right take alternate draws, so
    // the channels differ.
    StereoAudio faintNoise()
    {
        std::mt19937 random (5);
        std::normal_distribution<double> normal (0.0, 0.02);
        StereoAudio x;

        for (std::size_t n = 0; n < 31000; ++n)
        {
            x.left.push_back ((float) normal (random));
            x.right.push_back ((float) normal (random));
        }

        return x;
    }

    /** Per 400 ms window, the energy of each channel's spectrum in each third-octave band. */
    std::vector<std::vector<double>> bandEnergies (const StereoAudio& x, std::vector<double>& bandEdgesHz)
    {
        bandEdgesHz.clear();

        // Gives 26 edges and so 25 bands, the last edge being about 12.9 kHz, since the next step
        // would pass 16 kHz.
        for (auto f = 40.0; f < 16000.0; f *= std::pow (2.0, 1.0 / 3.0))
            bandEdgesHz.push_back (f);

        std::vector<std::vector<double>> energies;

        // A remainder shorter than a window is dropped, and input shorter than one window yields
        // an empty result.
        for (std::size_t start = 0; start + windowSamples <= x.size(); start += windowSamples)
        {
            std::vector<double> bands (bandEdgesHz.size() - 1, 0.0);

            for (const auto* channel : { &x.left, &x.right })
            {
                std::vector<std::complex<double>> spectrum (transformSize);

                for (std::size_t n = 0; n < windowSamples; ++n)
                    spectrum[n] = (*channel)[start + n];

                reference::referenceFft (spectrum);

                for (std::size_t b = 0; b + 1 < bandEdgesHz.size(); ++b)
                {
                    // Neighbouring bands round their shared edge the same way, so no bin is
                    // skipped or counted twice: 40 Hz falls at 27.3 and 50.4 Hz at 34.4, giving
                    // the first band bins 28 to 34.
                    const auto first = (std::size_t) std::ceil (bandEdgesHz[b] / sampleRate * (double) transformSize);
                    const auto end = (std::size_t) std::ceil (bandEdgesHz[b + 1] / sampleRate * (double) transformSize);

                    for (auto k = first; k < end; ++k)
                        bands[b] += std::norm (spectrum[k]);
                }
            }

            energies.push_back (bands);
        }

        return energies;
    }

    // b must be at least as long as a, whose length sets the loop.
    StereoAudio added (const StereoAudio& a, const StereoAudio& b)
    {
        StereoAudio y = a;

        for (std::size_t n = 0; n < y.size(); ++n)
        {
            y.left[n] += b.left[n];
            y.right[n] += b.right[n];
        }

        return y;
    }
}

AgreementFigures historyAgreement (const Peer& peer, const StereoAudio& music, std::size_t delay)
{
    const auto a = retuned (peer, heldNote(), music, delay);
    const auto b = retuned (peer, faintNoise(), music, delay);
    AgreementFigures figures;
    int windows = 0;

    for (std::size_t start = 0; start + windowSamples <= music.size(); start += windowSamples, ++windows)
    {
        double together = 0.0, doubled = 0.0;

        for (auto n = start; n < start + windowSamples; ++n)
        {
            together += std::pow ((double) a.left[n] + b.left[n], 2.0) + std::pow ((double) a.right[n] + b.right[n], 2.0);
            doubled += 4.0 * (std::pow ((double) a.left[n], 2.0) + std::pow ((double) a.right[n], 2.0));
        }

        // The floors make a window silent in both outputs count as 0 dB rather than dividing zero
        // by zero.
        const auto db = 10.0 * std::log10 (std::max (together, 1e-30) / std::max (doubled, 1e-30));
        // Starts from 0, so a window above 0 dB, possible when b is louder than a, leaves the
        // worst figure alone but still enters the mean.
        figures.worstDb = std::min (figures.worstDb, db);
        figures.meanDb += db;
    }

    figures.meanDb /= std::max (windows, 1);
    return figures;
}

// first and second must be equally long: they are summed sample by sample, and the window indices
// of one result are used on the other.
std::pair<AgreementFigures, AgreementFigures> splitAgreement (const Peer& peer, const StereoAudio& first, const StereoAudio& second,
                                                              std::size_t delay, double lowHz)
{
    const StereoAudio nothing;
    const auto apart = added (retuned (peer, nothing, first, delay), retuned (peer, nothing, second, delay));
    const auto together = retuned (peer, nothing, added (first, second), delay);

    std::vector<double> edges;
    const auto apartBands = bandEnergies (apart, edges);
    const auto togetherBands = bandEnergies (together, edges);
    AgreementFigures all, low;
    int counted = 0, lowCounted = 0;

    for (std::size_t b = 0; b + 1 < edges.size(); ++b)
    {
        double loudest = 0.0;

        for (const auto& window : togetherBands)
            loudest = std::max (loudest, window[b]);

        for (std::size_t w = 0; w < togetherBands.size(); ++w)
        {
            // 1e-4 in energy is 40 dB below the band's loudest window. Passing the test also means
            // the divisor below is above zero.
            if (! (togetherBands[w][b] > 1e-4 * loudest && loudest > 0.0))
                continue;

            // The magnitude keeps a gain in one window from offsetting a loss in another in the
            // mean.
            const auto db = std::abs (10.0 * std::log10 (std::max (apartBands[w][b], 1e-30) / togetherBands[w][b]));
            all.worstDb = std::max (all.worstDb, db);
            all.meanDb += db;
            ++counted;

            if (edges[b] < lowHz)
            {
                low.worstDb = std::max (low.worstDb, db);
                low.meanDb += db;
                ++lowCounted;
            }
        }
    }

    all.meanDb /= std::max (counted, 1);
    low.meanDb /= std::max (lowCounted, 1);
    return { all, low };
}

std::pair<StereoAudio, StereoAudio> splitByBand (const StereoAudio& x, double crossoverHz)
{
    // A second-order Butterworth low-pass (bilinear transform, prewarped); the high part is what
    // it leaves, so the two add up to the material (to float rounding).
    const auto k = std::tan (pi * crossoverHz / sampleRate);
    // At 12 kHz, for example, k is 1, so norm and b0 are 0.293, a1 is 0 and a2 is 0.172.
    // crossoverHz must lie between 0 and half the sample rate, where the tangent is positive and
    // finite.
    const auto norm = 1.0 / (1.0 + std::sqrt (2.0) * k + k * k);
    const auto b0 = k * k * norm, b1 = 2.0 * b0, b2 = b0;
    const auto a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - std::sqrt (2.0) * k + k * k) * norm;
    std::pair<StereoAudio, StereoAudio> parts { x, x };

    for (auto [input, low, high] : { std::tuple { &x.left, &parts.first.left, &parts.second.left },
                                     std::tuple { &x.right, &parts.first.right, &parts.second.right } })
    {
        // Cleared for each channel, so that the end of the left does not ring into the start of
        // the right.
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        for (std::size_t n = 0; n < input->size(); ++n)
        {
            const auto v = (double) (*input)[n];
            const auto y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The older value moves first; the other way round, both would hold the newest sample.
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            (*low)[n] = (float) y;
            (*high)[n] = (float) (v - y);
        }
    }

    return parts;
}

std::pair<StereoAudio, StereoAudio> splitByDelay (const StereoAudio& x, std::size_t delaySamples)
{
    std::pair<StereoAudio, StereoAudio> parts { x, x };

    // Comparing before subtracting keeps the unsigned index from wrapping. With a delay of 48,
    // sample 48 of the copy is 0.7 times sample 0; the length is unchanged, so the last 48 input
    // samples are missing from the copy.
    for (auto [input, later] : { std::pair { &x.left, &parts.second.left }, std::pair { &x.right, &parts.second.right } })
        for (std::size_t n = 0; n < input->size(); ++n)
            (*later)[n] = n >= delaySamples ? 0.7f * (*input)[n - delaySamples] : 0.0f;

    return parts;
}

} // namespace velmora::bench
