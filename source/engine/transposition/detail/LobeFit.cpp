#include "engine/transposition/detail/LobeFit.h"
#include "engine/transposition/detail/SpectralMath.h"

#include <algorithm>
#include <cmath>

namespace velmora::detail
{

namespace
{
    /** Fits and position updates in turn, at most: each update moves a tone to where its two fitted
        values' turn says, which the next fit takes up. They stop once no tone moved further than
        settledMove bins (tones the last interval placed are where they were). */
    constexpr int refinements = 6;
    constexpr double settledMove = 0.01;

    /** A position update moving a tone further than this, in bins, has lost it to another tone. */
    constexpr double maxPositionMove = 1.0;

    /** Tones looked for under the others' lobes, at most, per fit. */
    constexpr int maxBuriedTones = 4;

    /** What a fit may leave over in a bin, relative to the fitted energy there: the lobes of steady
        tones are fitted far closer than that. */
    constexpr double modelErrorFloor = 1e-4;

    /** A buried tone's bin holds this many times more than the fit may leave over... */
    constexpr double buriedToneStandOut = 4.0;

    /** ...and this many times the mean of what is left over across the span (noise is left over
        everywhere)... */
    constexpr double buriedToneOverMean = 8.0;

    /** ...and what it holds turns as a tone at most this many bins from it would. */
    constexpr double maxBuriedToneOffset = 1.0;

    /** The fitted lobes' energy may exceed the span's by this factor at most (overlapping lobes of
        tones in phase share energy): a fit beyond it has split one lobe into two huge ones. */
    constexpr double maxFittedOverSpan = 2.0;

    /** A small multiple of the mean diagonal added to it keeps the fit of two near tones solvable. */
    constexpr double ridge = 1e-6;

    void shapes (const ComplexFloat* table, std::size_t points, double position, int first, int last, ComplexFloat* lobe) noexcept
    {
        for (int b = first; b < last; ++b)
            lobe[b - first] = lobeTableValue (table, points, (double) b - position);
    }

    /** The inner products four at a time (a group short of four repeats its first), for four
        independent sums in flight, each over the bins in order. */
    void products (const ComplexFloat* a, int length, const ComplexFloat* const* others, int count, ComplexDouble* out) noexcept
    {
        for (int first = 0; first < count; first += 4)
        {
            const auto grouped = std::min (4, count - first);
            const ComplexFloat* b[4];
            double re[4] = {}, im[4] = {};

            for (int g = 0; g < 4; ++g)
                b[g] = others[first + (g < grouped ? g : 0)];

            for (int bin = 0; bin < length; ++bin)
            {
                const auto ar = (double) a[bin].re, ai = (double) a[bin].im;

                for (int g = 0; g < 4; ++g)
                {
                    re[g] += ar * b[g][bin].re + ai * b[g][bin].im;
                    im[g] += ar * b[g][bin].im - ai * b[g][bin].re;
                }
            }

            for (int g = 0; g < grouped; ++g)
                out[first + g] = { re[g], im[g] };
        }
    }

    void solve (const LobeSystem& system, const ComplexFloat* const* spectra, int count, ComplexDouble* const* amplitudes) noexcept
    {
        const auto at = [&system] (int row, int column) { return system.factor[(std::size_t) row * system.factorStride + (std::size_t) column]; };
        const auto tones = system.tones;

        // The projections of the spectra on each lobe, two spectra in one pass over its bins
        // (each sum still runs over the bins in order).
        for (int j = 0; j < tones; ++j)
        {
            const auto begin = system.lobeBegin[j], end = system.lobeEnd[j];
            const auto* lobe = system.lobes + (std::size_t) j * system.lobeStride - begin;

            for (int first = 0; first < count; first += 2)
            {
                const auto* x = spectra[first];
                const auto* y = spectra[std::min (first + 1, count - 1)];
                double xr = 0.0, xi = 0.0, yr = 0.0, yi = 0.0;

                for (int b = begin; b < end; ++b)
                {
                    const auto lr = (double) lobe[b].re, li = (double) lobe[b].im;
                    xr += lr * x[b].re + li * x[b].im;
                    xi += lr * x[b].im - li * x[b].re;
                    yr += lr * y[b].re + li * y[b].im;
                    yi += lr * y[b].im - li * y[b].re;
                }

                amplitudes[first][j] = { xr, xi };

                if (first + 1 < count)
                    amplitudes[first + 1][j] = { yr, yi };
            }
        }

        // The two triangular solves for up to four of the spectra at once: each factor entry is
        // read once for all of them (the same operations on each as one at a time).
        constexpr int together = 4;

        for (int group = 0; group < count; group += together)
        {
            const auto n = std::min (together, count - group);
            ComplexDouble* rows[together] {};

            for (int r = 0; r < n; ++r)
                rows[r] = amplitudes[group + r];

            for (int j = 0; j < tones; ++j)
            {
                ComplexDouble sums[together];

                for (int r = 0; r < n; ++r)
                    sums[r] = rows[r][j];

                for (int k = system.firstShared[j]; k < j; ++k)
                {
                    const auto l = at (j, k);

                    for (int r = 0; r < n; ++r)
                    {
                        sums[r].re -= l.re * rows[r][k].re - l.im * rows[r][k].im;
                        sums[r].im -= l.re * rows[r][k].im + l.im * rows[r][k].re;
                    }
                }

                for (int r = 0; r < n; ++r)
                    rows[r][j] = { sums[r].re / system.diagonal[j], sums[r].im / system.diagonal[j] };
            }

            for (int j = tones - 1; j >= 0; --j)
            {
                ComplexDouble sums[together];

                for (int r = 0; r < n; ++r)
                    sums[r] = rows[r][j];

                for (int k = j + 1; k < tones; ++k)
                {
                    if (j < system.firstShared[k])
                        continue;

                    // conj (at (k, j)) times the amplitudes of tone k
                    const auto l = at (k, j);

                    for (int r = 0; r < n; ++r)
                    {
                        sums[r].re -= l.re * rows[r][k].re + l.im * rows[r][k].im;
                        sums[r].im -= l.re * rows[r][k].im - l.im * rows[r][k].re;
                    }
                }

                for (int r = 0; r < n; ++r)
                    rows[r][j] = { sums[r].re / system.diagonal[j], sums[r].im / system.diagonal[j] };
            }
        }
    }

    const LobeFitKernels baselineKernels { &shapes, &products, &solve };

    const LobeFitKernels& kernelsFor (SimdPath path) noexcept
    {
#if VELMORA_AVX2_KERNELS
        if (resolveSimdPath (path) == SimdPath::avx2)
            return avx2LobeFitKernels();
#else
        (void) path;
#endif
        return baselineKernels;
    }
}

void LobeFit::configure (const std::vector<float>& window, std::uint64_t newFftSize, int numChannels, int maxTones, SimdPath path)
{
    kernels = &kernelsFor (path);
    fftSize = newFftSize;
    channels = numChannels;
    maxFitTones = maxTones;

    // The transform about the window's first sample, in double, its phase turned by a recurrence
    // from sample to sample.
    const auto points = (std::size_t) (2 * tableReach * lobeSteps + 1);
    windowShape.resize (points);
    table.resize (points);
    energies.resize (points);

    for (std::size_t k = 0; k < points; ++k)
    {
        const auto distance = (double) k / lobeSteps - tableReach;
        const auto step = std::polar (1.0, -2.0 * pi * distance / (double) fftSize);
        std::complex<double> turn { 1.0, 0.0 }, sum;

        for (std::size_t n = 0; n < window.size(); ++n, turn *= step)
            sum += (double) window[n] * turn;

        windowShape[k] = std::complex<float> (sum);
    }

    lobeBegin.assign ((std::size_t) maxFitTones, 0);
    lobeEnd.assign ((std::size_t) maxFitTones, 0);
    lobes.assign ((std::size_t) maxFitTones * lobeStride + lobeTail, {});
    gram.assign ((std::size_t) (maxFitTones * maxFitTones), {});
    diagonal.assign ((std::size_t) maxFitTones, 0.0);
    firstShared.assign ((std::size_t) maxFitTones, 0);
    leftover.assign ((std::size_t) (fftSize / 2), 0.0);
    spanModels.assign ((std::size_t) channels * (std::size_t) (fftSize / 2), {});
    tonePeaks.assign ((std::size_t) maxFitTones, 0.0);
    sharingLobes.assign ((std::size_t) maxFitTones, nullptr);
    sharingTones.assign ((std::size_t) maxFitTones, 0);
    sharedProducts.assign ((std::size_t) maxFitTones, {});
    solveScratch.assign ((std::size_t) (8 * maxFitTones), 0.0);
    solveSpectra.assign ((std::size_t) (2 * channels), nullptr);
    solveAmplitudes.assign ((std::size_t) (2 * channels), nullptr);

    latestAmplitudes.assign ((std::size_t) (channels * maxFitTones), {});
    previousAmplitudes.assign ((std::size_t) (channels * maxFitTones), {});

    setOrigin (0);
}

void LobeFit::setOrigin (std::uint64_t origin) noexcept
{
    // Time measured from the origin instead of the first sample turns the transform at distance d
    // by 2 pi origin d / fftSize.
    const auto centre = (double) windowShape[windowShape.size() / 2].real();

    for (std::size_t k = 0; k < windowShape.size(); ++k)
    {
        const auto distance = (double) k / lobeSteps - tableReach;
        const auto value = std::complex<double> (windowShape[k]) * std::polar (1.0 / centre, 2.0 * pi * (double) origin * distance / (double) fftSize);
        table[k] = { (float) value.real(), (float) value.imag() };
        energies[k] = (float) std::norm (value);
    }
}

float LobeFit::energy (double distance) const noexcept
{
    const auto x = std::min ((std::abs (distance) + tableReach) * lobeSteps, (double) (energies.size() - 1));
    const auto i = std::min ((std::size_t) x, energies.size() - 2);
    const auto t = (float) (x - (double) i);
    return energies[i] + (energies[i + 1] - energies[i]) * t;
}

int LobeFit::fit (const SpectrumSet& latest, const SpectrumSet& previous, int begin, int end, double advance, float floor,
                  double* positions, int count, int maxCount, int maxRounds) noexcept
{
    spanBegin = begin;
    spanEnd = end;
    maxCount = std::min (maxCount, maxFitTones);
    rounds = 0;
    std::fill (latestAmplitudes.begin(), latestAmplitudes.end(), Value {});
    std::fill (previousAmplitudes.begin(), previousAmplitudes.end(), Value {});

    const auto given = count;

    if (maxRounds <= 1)
    {
        tabulate (count, positions);
        rounds = 1;

        if (! factorise (count))
            return 0;

        solveAll (latest, previous, count);

        if (! plausible (latest, count))
            return 0;

        auto moved = count;
        refine (moved, given, advance, positions);
        return count;
    }

    for (int buried = 0;; ++buried)
    {
        for (int round = 0; round < refinements && rounds < maxRounds; ++round)
        {
            tabulate (count, positions);
            ++rounds;

            if (! factorise (count))
                return 0;

            solveAll (latest, previous, count);

            if (round + 1 < refinements && rounds < maxRounds && refine (count, given, advance, positions) <= settledMove)
                break;
        }

        double found = 0.0;

        if (buried == maxBuriedTones || count == maxCount || rounds >= maxRounds
            || ! findBuriedTone (latest, previous, count, advance, floor, positions, found))
            return plausible (latest, count) ? count : 0;

        positions[count++] = found;
    }
}

void LobeFit::tabulate (int tones, const double* positions) noexcept
{
    for (int j = 0; j < tones; ++j)
    {
        const auto p = positions[j];
        const auto first = std::max (spanBegin, (int) std::ceil (p - modelReach));
        const auto last = std::max (first, std::min (spanEnd, (int) std::floor (p + modelReach) + 1));
        lobeBegin[(std::size_t) j] = first;
        lobeEnd[(std::size_t) j] = last;

        // Zeros past its end up to the padding (which holds nothing else), so that a product with a
        // lobe that ends sooner reads zeros there.
        auto* lobe = lobes.data() + (std::size_t) j * lobeStride + lobePad;
        kernels->shapes (table.data(), table.size(), p, first, last, lobe);
        std::fill (lobe + (last - first), lobe + lobeWidth, ComplexFloat {});
    }
}

bool LobeFit::factorise (int tones) noexcept
{
    // The lobes' inner products (row j, column k <= j: the sum over the bins of conj (lobe j) times
    // lobe k), then their Cholesky factor in place. Each product runs over the bins of lobe j; the
    // other lobe's padding gives zero terms outside its own bins, which leave the sums as the
    // shared bins alone make them.
    const auto at = [this] (int row, int column) -> Value& { return gram[(std::size_t) (row * maxFitTones + column)]; };
    const auto shares = [this] (int j, int k) {
        return lobeBegin[(std::size_t) k] < lobeEnd[(std::size_t) j] && lobeBegin[(std::size_t) j] < lobeEnd[(std::size_t) k];
    };
    double trace = 0.0;

    for (int j = 0; j < tones; ++j)
    {
        const auto begin = lobeBegin[(std::size_t) j], end = lobeEnd[(std::size_t) j];
        auto shared = 0;

        for (int k = 0; k <= j; ++k)
        {
            if (! shares (j, k))
            {
                at (j, k) = {};
                continue;
            }

            sharingTones[(std::size_t) shared] = k;
            sharingLobes[(std::size_t) shared++] = lobe (k) + (begin - lobeBegin[(std::size_t) k]);
        }

        kernels->products (lobe (j), end - begin, sharingLobes.data(), shared, sharedProducts.data());

        for (int g = 0; g < shared; ++g)
            at (j, sharingTones[(std::size_t) g]) = sharedProducts[(std::size_t) g];

        // Tones far apart share no bins: their products are zero, and so are the factor's entries
        // left of each row's first product that is not (the factor fills in nothing outside that
        // profile). The loops below skip those zeros, whose terms would add nothing.
        firstShared[(std::size_t) j] = shared > 0 ? sharingTones[0] : j;
        trace += at (j, j).re;
    }

    const auto added = ridge * trace / tones;

    for (int j = 0; j < tones; ++j)
    {
        auto d = at (j, j).re + added;

        for (int k = firstShared[(std::size_t) j]; k < j; ++k)
            d -= at (j, k).re * at (j, k).re + at (j, k).im * at (j, k).im;

        if (! (d > 0.0))
            return false;

        d = std::sqrt (d);
        diagonal[(std::size_t) j] = d;

        for (int i = j + 1; i < tones; ++i)
        {
            if (j < firstShared[(std::size_t) i])
                continue;

            auto sum = at (i, j);

            for (int k = std::max (firstShared[(std::size_t) i], firstShared[(std::size_t) j]); k < j; ++k)
            {
                // at (i, k) times conj (at (j, k))
                const auto& x = at (i, k);
                const auto& y = at (j, k);
                sum.re -= x.re * y.re + x.im * y.im;
                sum.im -= x.im * y.re - x.re * y.im;
            }

            at (i, j) = { sum.re / d, sum.im / d };
        }
    }

    return true;
}

void LobeFit::solveAll (const SpectrumSet& latest, const SpectrumSet& previous, int tones) noexcept
{
    // Every channel of both analyses at once: spectrum r is channel r % channels of the latest
    // analysis (r < channels) or of the previous one.
    const auto count = 2 * channels;

    for (int r = 0; r < count; ++r)
    {
        solveSpectra[(std::size_t) r] = (r < channels ? latest : previous).channel (r % channels);
        solveAmplitudes[(std::size_t) r] = (r < channels ? latestAmplitudes.data() : previousAmplitudes.data()) + (r % channels) * maxFitTones;
    }

    const LobeSystem system { lobes.data() + lobePad, lobeStride, lobeBegin.data(), lobeEnd.data(), gram.data(), (std::size_t) maxFitTones,
                              diagonal.data(), firstShared.data(), tones, solveScratch.data() };
    kernels->solve (system, solveSpectra.data(), count, solveAmplitudes.data());
}

double LobeFit::refine (int& tones, int given, double advance, double* positions) noexcept
{
    double largest = 0.0;
    auto dropped = false;

    for (int j = 0; j < tones; ++j)
    {
        double re = 0.0, im = 0.0;

        for (int c = 0; c < channels; ++c)
        {
            const auto& a = latestAmplitudes[(std::size_t) (c * maxFitTones + j)];
            const auto& b = previousAmplitudes[(std::size_t) (c * maxFitTones + j)];
            re += a.re * b.re + a.im * b.im;
            im += a.im * b.re - a.re * b.im;
        }

        if (! (re * re + im * im > 0.0) || std::isnan (positions[j]))
            continue;

        const auto moved = positionFromTurn (angleOf (im, re), advance, positions[j], fftSize);
        const auto move = std::abs (moved - positions[j]);

        if (! (move < maxPositionMove))
            continue;

        // Two tones moving onto one another would be fitted as one lobe split into two huge values
        // of opposite sign. A tone found under the others' lobes that meets another was that
        // tone's own lobe all along and goes; a given tone stays where it was instead.
        auto apart = true;

        for (int k = 0; k < tones && apart; ++k)
        {
            if (k == j || std::isnan (positions[k]) || std::abs (moved - positions[k]) >= minToneDistance)
                continue;

            if (std::max (j, k) < given)
                apart = false;
            else
            {
                positions[std::max (j, k)] = std::nan ("");
                dropped = true;
                apart = k > j;
            }
        }

        if (apart)
        {
            largest = std::max (largest, move);
            positions[j] = moved;
        }
    }

    if (dropped)
    {
        // The found tones come after the given ones, in any order.
        tones = (int) (std::remove_if (positions + given, positions + tones, [] (double p) { return std::isnan (p); }) - positions);
        return maxPositionMove;
    }

    return largest;
}

bool LobeFit::plausible (const SpectrumSet& latest, int tones) const noexcept
{
    // Two tones the spectrum cannot tell apart are fitted as two huge lobes of opposite sign,
    // which cancel only while both turn alike (noise makes such pairs now and then). The fitted
    // lobes may hold more than the bins do where they overlap, but not many times more.
    double fitted = 0.0, there = 0.0;

    for (int j = 0; j < tones; ++j)
    {
        double lobeEnergy = 0.0, amplitudeEnergy = 0.0;
        const auto* lobe = this->lobe (j);

        for (int k = 0; k < lobeEnd[(std::size_t) j] - lobeBegin[(std::size_t) j]; ++k)
            lobeEnergy += (double) lobe[k].re * lobe[k].re + (double) lobe[k].im * lobe[k].im;

        for (int c = 0; c < channels; ++c)
        {
            const auto& a = latestAmplitudes[(std::size_t) (c * maxFitTones + j)];
            amplitudeEnergy += a.re * a.re + a.im * a.im;
        }

        fitted += lobeEnergy * amplitudeEnergy;
    }

    for (int c = 0; c < channels; ++c)
        for (int b = spanBegin; b < spanEnd; ++b)
        {
            const auto x = latest.channel (c)[b];
            there += (double) x.re * x.re + (double) x.im * x.im;
        }

    return fitted <= maxFittedOverSpan * there;
}

LobeFit::Value LobeFit::modelAt (const Value* amplitudes, int tones, int bin) const noexcept
{
    Value sum;

    for (int j = 0; j < tones; ++j)
    {
        if (bin < lobeBegin[(std::size_t) j] || bin >= lobeEnd[(std::size_t) j])
            continue;

        const auto& l = lobe (j)[bin - lobeBegin[(std::size_t) j]];
        sum.re += amplitudes[j].re * l.re - amplitudes[j].im * l.im;
        sum.im += amplitudes[j].re * l.im + amplitudes[j].im * l.re;
    }

    return sum;
}

bool LobeFit::findBuriedTone (const SpectrumSet& latest, const SpectrumSet& previous, int tones, double advance, float floor,
                              const double* positions, double& found) const noexcept
{
    const auto norm2 = [] (double re, double im) { return re * re + im * im; };
    int best = -1;
    double bestRatio = buriedToneStandOut, bestLeft = 0.0, allLeft = 0.0;

    // The fitted model of the latest analysis over the span, each channel's lobes added tone by
    // tone (so each bin's sum runs over the tones in order, as modelAt's does), and the energy of
    // each tone near 0 Hz, whose mirror image lies in the span.
    const auto spanLength = (std::size_t) (spanEnd - spanBegin);
    std::fill (spanModels.begin(), spanModels.begin() + (long) ((std::size_t) channels * spanLength), Value {});

    for (int c = 0; c < channels; ++c)
    {
        auto* model = spanModels.data() + (std::size_t) c * spanLength - spanBegin;

        for (int j = 0; j < tones; ++j)
        {
            const auto& a = latestAmplitudes[(std::size_t) (c * maxFitTones + j)];
            const auto* lobe = this->lobe (j) - lobeBegin[(std::size_t) j];

            for (int b = lobeBegin[(std::size_t) j]; b < lobeEnd[(std::size_t) j]; ++b)
            {
                model[b].re += a.re * lobe[b].re - a.im * lobe[b].im;
                model[b].im += a.re * lobe[b].im + a.im * lobe[b].re;
            }
        }
    }

    for (int j = 0; j < tones; ++j)
    {
        double peak = 0.0;

        if (positions[j] < (double) tableReach)
            for (int c = 0; c < channels; ++c)
            {
                const auto& a = latestAmplitudes[(std::size_t) (c * maxFitTones + j)];
                peak += norm2 (a.re, a.im);
            }

        tonePeaks[(std::size_t) j] = peak;
    }

    for (int b = spanBegin; b < spanEnd; ++b)
    {
        double left = 0.0, fitted = 0.0, images = 0.0;

        for (int c = 0; c < channels; ++c)
        {
            const auto model = spanModels[(std::size_t) c * spanLength + (std::size_t) (b - spanBegin)];
            const auto x = latest.channel (c)[b];
            left += norm2 ((double) x.re - model.re, (double) x.im - model.im);
            fitted += norm2 (model.re, model.im);
        }

        // Near 0 Hz each tone's mirror image, which the fit leaves out, lies in what is left over.
        for (int j = 0; j < tones; ++j)
            if (positions[j] < (double) tableReach)
                images += tonePeaks[(std::size_t) j] * (double) energy ((double) b + positions[j] + 1.0);

        const auto ratio = left > (double) floor ? left / (modelErrorFloor * fitted + images + 1e-30) : 0.0;
        leftover[(std::size_t) b] = left;

        if (ratio > bestRatio)
        {
            bestRatio = ratio;
            bestLeft = left;
            best = b;
        }
    }

    if (best < 0)
        return false;

    // A buried tone is not the noise: it stands out of what is left over across the span, away
    // from its own lobe.
    int counted = 0;

    for (int b = spanBegin; b < spanEnd; ++b)
    {
        if (std::abs (b - best) <= 2)
            continue;

        allLeft += leftover[(std::size_t) b];
        ++counted;
    }

    if (! (counted == 0 || bestLeft > buriedToneOverMean * allLeft / counted))
        return false;

    // Where the bin's leftover moved from the previous analysis to the latest.
    double re = 0.0, im = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        const auto x = latest.channel (c)[best], y = previous.channel (c)[best];
        const auto nowModel = spanModels[(std::size_t) c * spanLength + (std::size_t) (best - spanBegin)];
        const auto beforeModel = modelAt (previousAmplitudes.data() + c * maxFitTones, tones, best);
        const auto nowRe = (double) x.re - nowModel.re, nowIm = (double) x.im - nowModel.im;
        const auto beforeRe = (double) y.re - beforeModel.re, beforeIm = (double) y.im - beforeModel.im;
        re += nowRe * beforeRe + nowIm * beforeIm;
        im += nowIm * beforeRe - nowRe * beforeIm;
    }

    found = positionFromTurn (angleOf (im, re), advance, (double) best, fftSize);

    if (! (std::abs (found - (double) best) <= maxBuriedToneOffset))
        return false;

    for (int j = 0; j < tones; ++j)
        if (std::abs (found - positions[j]) < minToneDistance)
            return false;

    return true;
}

} // namespace velmora::detail
