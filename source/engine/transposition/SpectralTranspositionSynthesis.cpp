/*
 * Multiplies each channel's spectrum by the bins' rotations for one slice of the bins, then runs
 * the tone synthesis over the same slice. The rotations are only read here, so they must be set
 * before the first part runs.
 */
#include "engine/detail/Float4.h"
#include "engine/transposition/SpectralTransposition.h"
#include "engine/transposition/detail/SpectralMath.h"

namespace velmora
{

using namespace detail;

void SpectralTransposition::synthesiseRange (int part) noexcept
{
    // Every channel's input turned by its bin's rotation: the same turn for every channel keeps
    // the phase relations between the channels.
    const auto begin = (int) ((std::int64_t) bins * part / synthesisParts);
    // Same formula as the next part's begin, so slices meet without gap or overlap: 10 bins in 4
    // parts split at 0, 2, 5, 7, 10.
    const auto end = (int) ((std::int64_t) bins * (part + 1) / synthesisParts);
    const auto* rotation = rotations.data();

    for (int c = 0; c < channels; ++c)
    {
        const auto* x = channelData (inputs, c);
        auto* y = outputs.data() + (std::size_t) c * 2 * (std::size_t) bins;
        int b = begin;

        for (; b + 4 <= end; b += 4)
        {
            Float4 xr, xi, ur, ui;
            loadDeinterleaved (x + 2 * b, xr, xi);
            loadDeinterleaved (rotation + 2 * b, ur, ui);
            storeInterleaved (y + 2 * b, xr * ur - xi * ui, xr * ui + xi * ur);
        }

        // The up to three bins left over when the slice's length is no multiple of four.
        for (; b < end; ++b)
        {
            const auto xr = x[2 * b], xi = x[2 * b + 1];
            const auto ur = rotation[2 * b], ui = rotation[2 * b + 1];
            y[2 * b] = xr * ur - xi * ui;
            y[2 * b + 1] = xr * ui + xi * ur;
        }
    }

    // Comes last because the loops above assign the outputs and would overwrite anything already
    // there.
    synthesiseTones (begin, end);
}

} // namespace velmora
