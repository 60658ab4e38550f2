#pragma once

#include "engine/SimdPath.h"
#include "engine/fft/ComplexFft.h"

#include <cstdint>
#include <vector>

namespace velmora
{
namespace detail
{
    struct RealFftKernels;
}

/**
    Real-input FFT of an even size N on a frequency grid shifted by half a bin.

    forward:  X[k] = sum over n = 0 .. N-1 of x[n] exp (-2 pi i (k + 0.5) n / N), k = 0 .. N/2 - 1
    inverse:  y[n] = 2 Re (sum over k = 0 .. N/2 - 1 of X[k] exp (+2 pi i (k + 0.5) n / N))

    Bin k is centred on (k + 0.5) cycles per N samples: there is no bin at 0 Hz and none at the
    Nyquist frequency, and all N/2 bins are ordinary complex values. Neither direction scales, so
    inverse (forward (x)) = N x. Because exp (-2 pi i (k + 0.5)) = -1, a sample moved by N
    positions changes sign: a frame rotated to put an origin sample at index 0 must have the
    samples that wrap round to its end negated.

    Spectra are interleaved (re, im, re, im, ...); arrays need no particular alignment, and the
    time and spectrum arrays of one call must not overlap.

    Inside, the N samples are packed in pairs into N/2 complex values, pre-rotated, transformed by
    a ComplexFft of size N/2 and split into the N/2 bins; the inverse merges, transforms back and
    unpacks. Packing writes straight into the complex transform's row layout.

    setSize allocates every table and work buffer and chooses the instruction set (SimdPath). forward, inverse and the step functions
    allocate nothing, take no lock and only read the tables: they are real-time safe. Not
    thread-safe: one transform at a time per object.
*/
class RealFft
{
public:
    /** Builds the plan, the tables and the work buffers for an even size N (a multiple of 4 in
        the engine), with the kernels of the path; 0 leaves an empty plan on which the transforms
        do nothing. Allocates. */
    void setSize (std::uint64_t fftSize, SimdPath path = SimdPath::best);

    /** The transform size N. */
    std::uint64_t getSize() const noexcept { return size; }

    /** The number of complex bins, N / 2. */
    std::uint64_t getBins() const noexcept { return bins; }

    /** Transforms N floats from time into N/2 interleaved complex bins in spectrum. Unscaled. */
    void forward (const float* time, float* spectrum) noexcept;

    /** Transforms N/2 interleaved complex bins from spectrum into N floats in time. Unscaled:
        inverse (forward (x)) = N x. */
    void inverse (const float* spectrum, float* time) noexcept;

    /** Steps in one transform (either direction): 3 (packing, the complex transform, splitting;
        or merging, the complex transform, unpacking), 0 for an empty plan. */
    int stepCount() const noexcept;

    /** Runs step number step (0 .. stepCount() - 1) of forward; running every step in order, with
        the same arrays, equals forward. */
    void forwardStep (int step, const float* time, float* spectrum) noexcept;

    /** Runs step number step of inverse; running every step in order equals inverse. */
    void inverseStep (int step, const float* spectrum, float* time) noexcept;

private:
    std::uint64_t size = 0;
    std::uint64_t bins = 0;
    ComplexFft complexFft;
    const detail::RealFftKernels* kernels = nullptr;

    // Split-complex work arrays of N/2 elements: the packed, pre-rotated samples (in the complex
    // transform's row layout) and the half-size complex spectrum (in natural order).
    std::vector<float> packedRe, packedIm;
    std::vector<float> halfSpectrumRe, halfSpectrumIm;

    // exp (-2 pi i m / N) for m = 0 .. N/2 - 1, in the row layout of the packed samples
    std::vector<float> packTwiddleRe, packTwiddleIm;

    // exp (-i (2 pi (k + 0.5) / N + pi / 2)) for k = 0 .. N/4
    std::vector<float> splitTwiddleRe, splitTwiddleIm;
};

} // namespace velmora
