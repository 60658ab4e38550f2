#include "engine/SpectralTransposition.h"
#include "engine/detail/Float4.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

namespace
{
    constexpr float twoPi = 6.2831855f;
    constexpr float divisionFloor = 1e-15f;
    constexpr float drawScale = 1.0f / 16777216.0f; // 2^-24: a 24-bit draw becomes [0, 1)
    constexpr int synthesisParts = 8;
    constexpr std::uint64_t mappingSteps = 4;
    constexpr int fractionSteps = 256;

    /** A fractional bin position split into its floor and the fraction above it. Positions are
        first clamped to [-2, bins]: everything beyond that reads zeros either way, and the clamp
        keeps the integer conversion defined for any float, NaN included (NaN reads zeros too). */
    struct BinPosition
    {
        int index;
        float fraction;
    };

    inline BinPosition locate (float position, float upperClamp) noexcept
    {
        const auto p = position > -2.0f ? (position < upperClamp ? position : upperClamp) : -2.0f;
        auto i = (int) p;
        i -= (float) i > p ? 1 : 0;
        return { i, p - (float) i };
    }

    inline float lerp (float a, float b, float t) noexcept                      { return a + (b - a) * t; }
    inline ComplexFloat lerp (ComplexFloat a, ComplexFloat b, float t) noexcept { return { lerp (a.re, b.re, t), lerp (a.im, b.im, t) }; }

    /** A channel's input at a located position, reading zero outside 0 .. bins - 1. */
    inline ComplexFloat inputAt (const BinState* states, int bins, BinPosition at) noexcept
    {
        const auto i = at.index;

        if ((unsigned) i < (unsigned) (bins - 1))
            return lerp (states[i].input, states[i + 1].input, at.fraction);

        const auto lower = (i >= 0 && i < bins) ? states[i].input : ComplexFloat {};
        const auto upper = (i + 1 >= 0 && i + 1 < bins) ? states[i + 1].input : ComplexFloat {};
        return lerp (lower, upper, at.fraction);
    }

    inline ComplexFloat divide (ComplexFloat a, float d) noexcept { return { a.re / d, a.im / d }; }

    inline float mapFrequency (float f, const IntervalParameters& interval) noexcept
    {
        return f <= interval.tonalityLimit ? f * interval.transposeFactor
                                           : f + (interval.transposeFactor - 1.0f) * interval.tonalityLimit;
    }

    /** The bin index range helpers of the frequency map: clamped into [0, bins]; NaN gives 0. */
    inline int ceilToBin (float x, int bins) noexcept
    {
        const auto c = std::ceil (x);
        return c > 0.0f ? (c < (float) bins ? (int) c : bins) : 0;
    }

    inline int truncateToBin (float x, int bins) noexcept
    {
        return x > 0.0f ? (x < (float) bins ? (int) x : bins) : 0;
    }

    //==============================================================================
    // Four bins side by side, for the prediction: lane-wise IEEE arithmetic in the same order as
    // the scalar code, so that both give the same results bit for bit.
    using detail::Float4;

    struct Complex4
    {
        Float4 re, im;
    };

    inline Float4 divide4 (Float4 a, Float4 b) noexcept
    {
       #if VELMORA_FLOAT4_SSE
        return { _mm_div_ps (a.v, b.v) };
       #else
        return { { a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3] } };
       #endif
    }

    /** Lane-wise a > b ? a : b, which is std::max (b, a) for any inputs, NaN included. */
    inline Float4 max4 (Float4 a, Float4 b) noexcept
    {
       #if VELMORA_FLOAT4_SSE
        return { _mm_max_ps (a.v, b.v) };
       #else
        Float4 r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = a.v[k] > b.v[k] ? a.v[k] : b.v[k];
        return r;
       #endif
    }

    inline Float4 negate4 (Float4 a) noexcept
    {
       #if VELMORA_FLOAT4_SSE
        return { _mm_xor_ps (a.v, _mm_set1_ps (-0.0f)) };
       #else
        return { { -a.v[0], -a.v[1], -a.v[2], -a.v[3] } };
       #endif
    }

    inline Float4 gather4 (const float* a, const float* b, const float* c, const float* d) noexcept
    {
       #if VELMORA_FLOAT4_SSE
        return { _mm_setr_ps (*a, *b, *c, *d) };
       #else
        return { { *a, *b, *c, *d } };
       #endif
    }

    inline void scatter4 (float* a, float* b, float* c, float* d, Float4 x) noexcept
    {
        float lanes[4];
        store4 (lanes, x);
        *a = lanes[0];
        *b = lanes[1];
        *c = lanes[2];
        *d = lanes[3];
    }

    inline Complex4 gather4 (const ComplexFloat& a, const ComplexFloat& b, const ComplexFloat& c, const ComplexFloat& d) noexcept
    {
       #if VELMORA_FLOAT4_SSE
        const auto lo = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (&a)), reinterpret_cast<const __m64*> (&b));
        const auto hi = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (&c)), reinterpret_cast<const __m64*> (&d));
        return { { _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)) }, { _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)) } };
       #else
        return { { { a.re, b.re, c.re, d.re } }, { { a.im, b.im, c.im, d.im } } };
       #endif
    }

    inline void scatter4 (ComplexFloat& a, ComplexFloat& b, ComplexFloat& c, ComplexFloat& d, Complex4 x) noexcept
    {
       #if VELMORA_FLOAT4_SSE
        const auto lo = _mm_unpacklo_ps (x.re.v, x.im.v);
        const auto hi = _mm_unpackhi_ps (x.re.v, x.im.v);
        _mm_storel_pi (reinterpret_cast<__m64*> (&a), lo);
        _mm_storeh_pi (reinterpret_cast<__m64*> (&b), lo);
        _mm_storel_pi (reinterpret_cast<__m64*> (&c), hi);
        _mm_storeh_pi (reinterpret_cast<__m64*> (&d), hi);
       #else
        a = { x.re.v[0], x.im.v[0] };
        b = { x.re.v[1], x.im.v[1] };
        c = { x.re.v[2], x.im.v[2] };
        d = { x.re.v[3], x.im.v[3] };
       #endif
    }

    inline Complex4 operator* (Complex4 a, Complex4 b) noexcept { return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re }; }
    inline Complex4 conj (Complex4 a) noexcept                  { return { a.re, negate4 (a.im) }; }
    inline Float4 lerp (Float4 a, Float4 b, Float4 t) noexcept   { return a + (b - a) * t; }
    inline Complex4 lerp (Complex4 a, Complex4 b, Float4 t) noexcept { return { lerp (a.re, b.re, t), lerp (a.im, b.im, t) }; }
    inline Complex4 divide (Complex4 a, Float4 d) noexcept       { return { divide4 (a.re, d), divide4 (a.im, d) }; }
    inline Complex4 splat4 (ComplexFloat z) noexcept             { return { detail::splat4 (z.re), detail::splat4 (z.im) }; }
}

SpectralTransposition::SpectralTransposition()
    : randomGenerator (std::random_device {}())
{
}

void SpectralTransposition::configure (int numChannels, int numBins, std::uint64_t newFftSize, std::uint64_t newIntervalSamples)
{
    channels = numChannels;
    bins = numBins;
    fftSize = newFftSize;
    intervalSamples = newIntervalSamples;

    binStates.assign ((size_t) channels * (size_t) bins, BinState {});
    // Runs of peak bins are separated by at least one other bin, so half the bins (rounded up) is
    // the most the peak search can ever find.
    peaks.clear();
    peaks.reserve (((size_t) bins + 1) / 2);
    energy.resize ((size_t) bins);
    smoothedEnergy.resize ((size_t) bins);
    frequencyMap.resize ((size_t) bins);
    predictions.resize ((size_t) channels * (size_t) bins);

    const auto n = (float) fftSize;
    const auto h = (float) intervalSamples;
    smoothingWidth = n / h;
    longStep = (int) std::round (n / h);

    // The phase a sinusoid at the centre of bin k gains in one interval is 2 pi (k + 0.5) H / N.
    // The turns come from a complex recurrence in single precision, one multiplication per bin;
    // they depend only on N and H, so they are generated once here rather than every interval.
    const auto start = (0.5f / n) * h * twoPi;
    const auto step = (1.5f / n - 0.5f / n) * h * twoPi;
    const ComplexFloat stepTurn { std::cos (step), std::sin (step) };
    ComplexFloat turn { std::cos (start), std::sin (start) };

    binRotation.resize ((size_t) bins);

    for (auto& r : binRotation)
    {
        r = turn;
        turn = turn * stepTurn;
    }

    for (auto* v : { &sourceIndex, &nearIndex, &farIndex })
        v->resize ((size_t) bins);
    for (auto* v : { &sourceFraction, &nearFraction, &farFraction })
        v->resize ((size_t) bins);
    sourceTurn.resize ((size_t) bins);

    // The turn of a position j / fractionSteps of a bin above a bin centre, for the prediction.
    stepTurnBack = conj (stepTurn);
    fractionTurn.resize (fractionSteps + 1);

    for (int j = 0; j <= fractionSteps; ++j)
    {
        const auto angle = (double) step * j / fractionSteps;
        fractionTurn[(size_t) j] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
}

void SpectralTransposition::clearBinStates() noexcept
{
    std::fill (binStates.begin(), binStates.end(), BinState {});
}

std::uint64_t SpectralTransposition::spectrumStepCount (const IntervalParameters& interval) const noexcept
{
    return (std::uint64_t) channels + 9
         + (interval.newSpectrum ? (std::uint64_t) channels + 1 : 0)
         + (interval.mapFrequencies ? mappingSteps : 0);
}

void SpectralTransposition::processSpectrumStep (std::uint64_t step, const IntervalParameters& interval) noexcept
{
    const auto numChannels = (std::uint64_t) channels;

    if (interval.newSpectrum)
    {
        if (step < numChannels)
            return rotateChannel ((int) step);

        step -= numChannels;
    }

    if (interval.mapFrequencies)
    {
        switch (step)
        {
            case 0:  return sumEnergies();
            case 1:  return smoothEnergies();
            case 2:  return smoothEnergies();
            case 3:  return findPeaks (interval);
            default: break;
        }

        step -= mappingSteps;
    }

    if (step == 0)
        return buildFrequencyMap (interval);

    step -= 1;

    if (step < numChannels)
        return predictChannel ((int) step);

    step -= numChannels;

    if (step < (std::uint64_t) synthesisParts)
        return synthesiseRange ((int) step, interval);

    step -= (std::uint64_t) synthesisParts;

    if (interval.newSpectrum && step == 0)
        shiftInputs();
}

//==============================================================================
void SpectralTransposition::rotateChannel (int channel) noexcept
{
    auto* states = binStates.data() + (size_t) channel * (size_t) bins;
    const auto* rotation = binRotation.data();

    for (int b = 0; b < bins; ++b)
    {
        states[b].output = states[b].output * rotation[b];
        states[b].previousInput = states[b].previousInput * rotation[b];
    }
}

void SpectralTransposition::sumEnergies() noexcept
{
    std::fill (energy.begin(), energy.end(), 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        auto* states = binStates.data() + (size_t) c * (size_t) bins;

        for (int b = 0; b < bins; ++b)
        {
            states[b].inputEnergy = norm (states[b].input);
            energy[(size_t) b] += states[b].inputEnergy;
        }
    }

    std::copy (energy.begin(), energy.end(), smoothedEnergy.begin());
    smoothingCarry = 0.0f;
}

void SpectralTransposition::smoothEnergies() noexcept
{
    // A one-pole smoother run down and then up the bins; its last value carries into the next pass.
    const auto alpha = 1.0f / (smoothingWidth * 0.5f + 1.0f);
    auto* e = smoothedEnergy.data();
    auto v = smoothingCarry;

    for (int b = bins - 1; b >= 0; --b)
        e[b] = v = v + (e[b] - v) * alpha;

    for (int b = 0; b < bins; ++b)
        e[b] = v = v + (e[b] - v) * alpha;

    smoothingCarry = v;
}

void SpectralTransposition::findPeaks (const IntervalParameters& interval) noexcept
{
    peaks.clear();

    const auto n = (float) fftSize;
    const auto* e = energy.data();
    const auto* smoothed = smoothedEnergy.data();
    int b = 0;

    while (b < bins)
    {
        if (! (e[b] > smoothed[b]))
        {
            ++b;
            continue;
        }

        auto sum = 0.0f;
        auto weighted = 0.0f;
        int k = b;

        for (; k < bins && e[k] > smoothed[k]; ++k)
        {
            sum += e[k];
            weighted += (float) k * e[k];
        }

        const auto inputPosition = weighted / sum;
        const auto outputPosition = n * mapFrequency ((inputPosition + 0.5f) / n, interval) - 0.5f;

        if (peaks.size() < peaks.capacity())
            peaks.push_back ({ inputPosition, outputPosition });

        b = k + 1;
    }
}

void SpectralTransposition::buildFrequencyMap (const IntervalParameters& interval) noexcept
{
    auto* map = frequencyMap.data();

    if (! interval.mapFrequencies)
    {
        for (auto& s : binStates)
            s.inputEnergy = norm (s.input);
    }

    if (! interval.mapFrequencies || peaks.empty())
    {
        for (int b = 0; b < bins; ++b)
            map[b] = { (float) b, 1.0f };

        return locateSources (interval);
    }

    // Each peak moves as a whole by the offset that takes its centre to its mapped position;
    // between two peaks the offset follows a cubic with zero slope at both ends.
    const auto offsetOf = [] (const Peak& p) { return p.inputPosition - p.outputPosition; };

    const auto& first = peaks.front();
    const auto firstOffset = offsetOf (first);

    for (int b = 0, end = ceilToBin (first.outputPosition, bins); b < end; ++b)
        map[b] = { (float) b + firstOffset, 1.0f };

    for (size_t j = 1; j < peaks.size(); ++j)
    {
        const auto& lower = peaks[j - 1];
        const auto& upper = peaks[j];
        const auto lowerOffset = offsetOf (lower);
        const auto span = upper.outputPosition - lower.outputPosition;
        const auto rise = offsetOf (upper) - lowerOffset;
        const auto slope = rise / span;

        for (int b = ceilToBin (lower.outputPosition, bins), end = ceilToBin (upper.outputPosition, bins); b < end; ++b)
        {
            const auto t = ((float) b - lower.outputPosition) / span;
            map[b] = { (float) b + lowerOffset + rise * (t * t) * (3.0f - 2.0f * t),
                       1.0f + slope * (6.0f * t) * (1.0f - t) };
        }
    }

    // Above the last peak the offset stays constant. The range starts at the truncated position,
    // so a bin just below a fractional peak position is rewritten here with the constant offset.
    const auto& last = peaks.back();
    const auto lastOffset = offsetOf (last);

    for (int b = truncateToBin (last.outputPosition, bins); b < bins; ++b)
        map[b] = { (float) b + lastOffset, 1.0f };

    locateSources (interval);
}

void SpectralTransposition::locateSources (const IntervalParameters& interval) noexcept
{
    // Every channel's prediction reads at the same source positions, and with fixed offsets the
    // neighbour predictions of the synthesis do too, so they are located once here.
    const auto* map = frequencyMap.data();
    const auto upperClamp = (float) bins;

    for (int b = 0; b < bins; ++b)
    {
        const auto at = locate (map[b].sourceBin, upperClamp);
        sourceIndex[(size_t) b] = at.index;
        sourceFraction[(size_t) b] = at.fraction;

        // The previous input has been turned by each bin's own centre phase, so neighbouring bins
        // differ by one step turn. Interpolating the turned values directly would follow the
        // chord between the two turns instead of the arc and misjudge the phase between bin
        // centres by up to a tenth of a radian, enough to put a steady tone cents away from its
        // transposed frequency. So the prediction turns the upper neighbour back by one step,
        // interpolates the pair under the lower bin's turn, and turns the result on by the
        // fraction of a step the position lies above that bin (from a table, fine enough that its
        // linear interpolation is exact to a few parts in a million).
        const auto x = at.fraction * (float) fractionSteps;
        const auto j = std::min ((int) x, fractionSteps - 1);
        sourceTurn[(size_t) b] = lerp (fractionTurn[(size_t) j], fractionTurn[(size_t) j + 1], x - (float) j);
    }

    const auto timeScale = std::max (0.5f, interval.timeFactor);

    if (! (timeScale <= 2.0f))
        return;

    const auto farOffset = (float) longStep * timeScale;

    for (int b = 0; b < bins; ++b)
    {
        const auto nearAt = locate (map[b].sourceBin - timeScale, upperClamp);
        const auto farAt = locate (map[b].sourceBin - farOffset, upperClamp);
        nearIndex[(size_t) b] = nearAt.index;
        nearFraction[(size_t) b] = nearAt.fraction;
        farIndex[(size_t) b] = farAt.index;
        farFraction[(size_t) b] = farAt.fraction;
    }
}

void SpectralTransposition::predictChannel (int channel) noexcept
{
    auto* states = binStates.data() + (size_t) channel * (size_t) bins;
    auto* predicted = predictions.data() + (size_t) channel * (size_t) bins;
    const auto* map = frequencyMap.data();
    const auto back = stepTurnBack;

    // Turns last interval's output (already advanced by the bin's own rotation) by the phase the
    // input gained at the source position, and predicts the bin's energy and input.
    const auto predictBin = [&] (int b) noexcept
    {
        const auto i = sourceIndex[(size_t) b];
        const auto t = sourceFraction[(size_t) b];
        BinState lower, upper; // zero outside the bin range

        if (i >= 0 && i < bins)
            lower = states[i];
        if (i + 1 >= 0 && i + 1 < bins)
            upper = states[i + 1];

        const auto previousEnergy = predicted[b].energy;
        const auto newEnergy = std::max (map[b].gradient, 0.0f) * lerp (lower.inputEnergy, upper.inputEnergy, t);
        const auto source = lerp (lower.input, upper.input, t);
        const auto sourceBefore = lerp (lower.previousInput, upper.previousInput * back, t) * sourceTurn[(size_t) b];

        predicted[b].energy = newEnergy;
        predicted[b].input = source;
        states[b].output = divide (states[b].output * (source * conj (sourceBefore)),
                                   std::max (previousEnergy, newEnergy) + divisionFloor);
    };

    // The same, four bins at a time wherever all four read inside the bin range.
    const auto zero = detail::splat4 (0.0f);
    const auto floor4 = detail::splat4 (divisionFloor);
    const auto back4 = splat4 (back);
    const auto lastLower = (unsigned) (bins - 1);
    int b = 0;

    for (; b + 4 <= bins; b += 4)
    {
        const int i0 = sourceIndex[(size_t) b], i1 = sourceIndex[(size_t) b + 1];
        const int i2 = sourceIndex[(size_t) b + 2], i3 = sourceIndex[(size_t) b + 3];

        if ((unsigned) i0 >= lastLower || (unsigned) i1 >= lastLower || (unsigned) i2 >= lastLower || (unsigned) i3 >= lastLower)
        {
            for (int k = b; k < b + 4; ++k)
                predictBin (k);

            continue;
        }

        const auto t = detail::load4 (sourceFraction.data() + b);
        const auto& s0 = states[i0];
        const auto& s1 = states[i1];
        const auto& s2 = states[i2];
        const auto& s3 = states[i3];
        const auto& u0 = states[i0 + 1];
        const auto& u1 = states[i1 + 1];
        const auto& u2 = states[i2 + 1];
        const auto& u3 = states[i3 + 1];

        const auto gradient = gather4 (&map[b].gradient, &map[b + 1].gradient, &map[b + 2].gradient, &map[b + 3].gradient);
        const auto previousEnergy = gather4 (&predicted[b].energy, &predicted[b + 1].energy, &predicted[b + 2].energy, &predicted[b + 3].energy);
        const auto newEnergy = max4 (zero, gradient)
                             * lerp (gather4 (&s0.inputEnergy, &s1.inputEnergy, &s2.inputEnergy, &s3.inputEnergy),
                                     gather4 (&u0.inputEnergy, &u1.inputEnergy, &u2.inputEnergy, &u3.inputEnergy), t);
        const auto source = lerp (gather4 (s0.input, s1.input, s2.input, s3.input), gather4 (u0.input, u1.input, u2.input, u3.input), t);
        const auto turn = gather4 (sourceTurn[(size_t) b], sourceTurn[(size_t) b + 1], sourceTurn[(size_t) b + 2], sourceTurn[(size_t) b + 3]);
        const auto sourceBefore = lerp (gather4 (s0.previousInput, s1.previousInput, s2.previousInput, s3.previousInput),
                                        gather4 (u0.previousInput, u1.previousInput, u2.previousInput, u3.previousInput) * back4, t)
                                * turn;
        const auto output = gather4 (states[b].output, states[b + 1].output, states[b + 2].output, states[b + 3].output);

        scatter4 (&predicted[b].energy, &predicted[b + 1].energy, &predicted[b + 2].energy, &predicted[b + 3].energy, newEnergy);
        scatter4 (predicted[b].input, predicted[b + 1].input, predicted[b + 2].input, predicted[b + 3].input, source);
        scatter4 (states[b].output, states[b + 1].output, states[b + 2].output, states[b + 3].output,
                  divide (output * (source * conj (sourceBefore)), max4 (newEnergy, previousEnergy) + floor4));
    }

    for (; b < bins; ++b)
        predictBin (b);
}

void SpectralTransposition::synthesiseRange (int part, const IntervalParameters& interval) noexcept
{
    const auto begin = (int) ((std::int64_t) bins * part / synthesisParts);
    const auto end = (int) ((std::int64_t) bins * (part + 1) / synthesisParts);
    const auto timeScale = std::max (0.5f, interval.timeFactor);

    if (timeScale <= 2.0f)
        synthesiseBins<false> (begin, end, timeScale);
    else
        synthesiseBins<true> (begin, end, timeScale);
}

template <bool randomOffsets>
void SpectralTransposition::synthesiseBins (int begin, int end, float timeScale) noexcept
{
    // With a long input advance the phase differences are measured at offsets drawn uniformly
    // from [4 - T, T); otherwise at the fixed offset T, without touching the generator.
    const auto low = 4.0f - timeScale;
    const auto draw = [&]() noexcept
    {
        if constexpr (randomOffsets)
            return low + (float) (randomGenerator() >> 8) * drawScale * (timeScale - low);
        else
            return timeScale;
    };

    const auto* map = frequencyMap.data();
    const auto numBins = (size_t) bins;
    const auto longStepF = (float) longStep;
    const auto upperClamp = (float) bins;

    // Where the neighbour predictions of output bin k read the input: shifted down from its
    // source position by the offset d, or by longStep times d.
    const auto nearAt = [&] (int k, float d) noexcept
    {
        if constexpr (randomOffsets)
            return locate (map[k].sourceBin - d, upperClamp);
        else
            return BinPosition { nearIndex[(size_t) k], nearFraction[(size_t) k] };
    };

    const auto farAt = [&] (int k, float d) noexcept
    {
        if constexpr (randomOffsets)
            return locate (map[k].sourceBin - longStepF * d, upperClamp);
        else
            return BinPosition { farIndex[(size_t) k], farFraction[(size_t) k] };
    };

    for (int b = begin; b < end; ++b)
    {
        // The channel with the largest predicted energy leads; ties go to the lowest channel.
        int leader = 0;
        auto leaderEnergy = predictions[(size_t) b].energy;

        for (int c = 1; c < channels; ++c)
        {
            const auto e = predictions[(size_t) c * numBins + (size_t) b].energy;

            if (e > leaderEnergy)
            {
                leader = c;
                leaderEnergy = e;
            }
        }

        auto* states = binStates.data() + (size_t) leader * numBins;
        const auto* predicted = predictions.data() + (size_t) leader * numBins;
        const auto here = predicted[b].input;
        ComplexFloat acc;

        // Lower neighbours already hold this interval's final values.
        if (b >= 1)
        {
            const auto d = draw();
            acc = acc + states[b - 1].output * (here * conj (inputAt (states, bins, nearAt (b, d))));

            if (b >= longStep)
                acc = acc + states[b - longStep].output * (here * conj (inputAt (states, bins, farAt (b, d))));
        }

        // Upper neighbours still hold the values of the prediction step.
        if (b < bins - 1)
        {
            const auto d = draw();
            acc = acc + states[b + 1].output * conj (predicted[b + 1].input * conj (inputAt (states, bins, nearAt (b + 1, d))));

            if (b < bins - longStep)
                acc = acc + states[b + longStep].output
                                * conj (predicted[b + longStep].input * conj (inputAt (states, bins, farAt (b + longStep, d))));
        }

        auto n = norm (acc);

        if (n <= divisionFloor)
        {
            acc = here;
            n = norm (here) + divisionFloor;
        }

        const auto led = acc * std::sqrt (leaderEnergy / n);
        states[b].output = led;

        // The other channels keep their phase offset to the leader and their own energy.
        for (int c = 0; c < channels; ++c)
        {
            if (c == leader)
                continue;

            auto& state = binStates[(size_t) c * numBins + (size_t) b];
            const auto& prediction = predictions[(size_t) c * numBins + (size_t) b];
            auto v = led * (prediction.input * conj (here));
            auto vn = norm (v);

            if (vn <= divisionFloor)
            {
                v = prediction.input;
                vn = norm (v) + divisionFloor;
            }

            state.output = v * std::sqrt (prediction.energy / vn);
        }
    }
}

void SpectralTransposition::shiftInputs() noexcept
{
    for (auto& s : binStates)
        s.previousInput = s.input;
}

} // namespace velmora
