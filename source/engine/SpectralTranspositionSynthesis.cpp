/*
 * Gives each output bin its phase and magnitude for one interval, in two passes over the shared
 * binStates and predictions. The first pass turns a channel's last output by the phase its input
 * gained and stores the energy and input expected at each bin. Once all channels have that, the
 * second pass rebuilds the loudest channel of each bin from neighbouring bins and derives the
 * other channels from it. Both passes read the positions located with the frequency map, so the
 * map is built first.
 */
#include "engine/SpectralTransposition.h"
#include "engine/detail/SpectralMath.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

using namespace detail;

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

        // Read before the new energy overwrites it below; the divisor needs both.
        const auto previousEnergy = predicted[b].energy;
        // The gradient goes negative where the map folds back: a slope of -1 gives -0.5 halfway
        // between two peaks. Clamping to zero keeps a negative energy from reaching the square
        // roots of the synthesis.
        const auto newEnergy = std::max (map[b].gradient, 0.0f) * lerp (lower.inputEnergy, upper.inputEnergy, t);
        const auto source = lerp (lower.input, upper.input, t);
        const auto sourceBefore = lerp (lower.previousInput, upper.previousInput * back, t) * sourceTurn[(size_t) b];

        predicted[b].energy = newEnergy;
        predicted[b].input = source;
        // The larger energy as divisor keeps a steady bin's magnitude: with energy 4 before and
        // now, 2 * (2 * 2) / 4 = 2. At an onset from energy 1 to 100 it gives 1 * (10 * 1) / 100 =
        // 0.1, so a bin with little phase history weighs little in its neighbours' sums. No bin
        // reads another bin's output in this pass, so it can be overwritten in place.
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

        // Both i and i + 1 have to be valid, so i may be at most bins - 2. The unsigned cast turns
        // a negative index into a huge value, which lets one comparison catch both ends. One index
        // out of range sends all four bins through the scalar path.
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

    // The last bins % 4 bins.
    for (; b < bins; ++b)
        predictBin (b);
}

// Parts have to run in ascending order after the prediction of all channels: the first bins of a
// part read final outputs of the part before it, and its last bins read predictions of the part
// after it.
void SpectralTransposition::synthesiseRange (int part, const IntervalParameters& interval) noexcept
{
    // Each part ends where the next begins, so no bin is skipped or done twice: 10 bins in 4 parts
    // split at 0, 2, 5, 7 and 10. The product is taken in 64 bits so that it can't overflow an
    // int.
    const auto begin = (int) ((std::int64_t) bins * part / synthesisParts);
    const auto end = (int) ((std::int64_t) bins * (part + 1) / synthesisParts);
    // Has to match the clamp and the limit of 2 in locateSources, which fills the near and far
    // tables only up to that limit; the fixed-offset variant reads them.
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
    // For T = 3 the range is [1, 3); its middle is 2 for any T.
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

    // Ascending order matters: the sums below rely on finished outputs under b and predicted ones
    // above it.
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

        // Neighbours are read from the leader's channel only, even where another channel leads at
        // those bins.
        auto* states = binStates.data() + (size_t) leader * numBins;
        const auto* predicted = predictions.data() + (size_t) leader * numBins;
        const auto here = predicted[b].input;
        ComplexFloat acc;

        // Lower neighbours already hold this interval's final values.
        if (b >= 1)
        {
            // One draw serves both the near and the far neighbour.
            const auto d = draw();
            // Carries the finished output below up to this bin by the phase the input gains over d
            // bins. Each term keeps its neighbour's magnitude, so louder neighbours steer the
            // phase more.
            acc = acc + states[b - 1].output * (here * conj (inputAt (states, bins, nearAt (b, d))));

            if (b >= longStep)
                acc = acc + states[b - longStep].output * (here * conj (inputAt (states, bins, farAt (b, d))));
        }

        // Upper neighbours still hold the values of the prediction step.
        if (b < bins - 1)
        {
            const auto d = draw();
            // The same step seen from the upper neighbour: the input's phase gain is measured
            // below that bin's own source position, and the conjugate applies it downwards. The
            // bin's own prediction is not part of the sum; it acts only through lower bins that
            // have already read it.
            acc = acc + states[b + 1].output * conj (predicted[b + 1].input * conj (inputAt (states, bins, nearAt (b + 1, d))));

            if (b < bins - longStep)
                acc = acc + states[b + longStep].output
                                * conj (predicted[b + longStep].input * conj (inputAt (states, bins, farAt (b + longStep, d))));
        }

        auto n = norm (acc);

        // With silent neighbours, as on the first sound after silence, the sum has no usable phase
        // and the input's own phase is taken. The added floor keeps the division below from being
        // by zero.
        if (n <= divisionFloor)
        {
            acc = here;
            n = norm (here) + divisionFloor;
        }

        // Only the phase of the sum survives. With a squared magnitude of 4 and energy 9 the
        // factor is 1.5, so magnitude 2 becomes 3, whose square is 9.
        const auto led = acc * std::sqrt (leaderEnergy / n);
        states[b].output = led;

        // The other channels keep their phase offset to the leader and their own energy.
        for (int c = 0; c < channels; ++c)
        {
            if (c == leader)
                continue;

            auto& state = binStates[(size_t) c * numBins + (size_t) b];
            const auto& prediction = predictions[(size_t) c * numBins + (size_t) b];
            // If the leader's input is at 30 degrees, this channel's at 75 and the leader's output
            // at 10, this output lands at 55 degrees.
            auto v = led * (prediction.input * conj (here));
            auto vn = norm (v);

            // Without a usable offset, because either input or the leader's output is near
            // silence, the channel falls back to its own input phase.
            if (vn <= divisionFloor)
            {
                v = prediction.input;
                vn = norm (v) + divisionFloor;
            }

            state.output = v * std::sqrt (prediction.energy / vn);
        }
    }
}

} // namespace velmora
