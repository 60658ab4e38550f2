#pragma once

namespace velmora
{

/**
    The instruction sets on which the engine's FFT kernels, its resampler and the tone model's
    fit run. A path is chosen once, when an object is configured (PitchShiftEngine::configure,
    Stft::configure, RealFft::setSize, Resampler::configure, LobeFit::configure ...), and
    stored: processing only follows it, through a function pointer.

    best takes the fastest path the processor and the build offer. Within one path the output is
    the same to the bit on every run and however the input is cut into calls. Across paths the
    rounding differs (avx2 fuses multiplications with additions and sums in another order): the
    transforms keep the same error bound against exact ones, the resampler's samples agree within
    1e-6 at full scale, and so does the engine's output with the spectra passed through; the
    fit's amplitudes agree within about 1e-14 of the loudest. The transposition's decisions
    (which peaks anchor the phases, which tones are steady) can tip on such differences, after
    which a partial's output differs for the rest of its note: on music, by up to about 1e-3 per
    sample, the difference 50 dB or more under the signal.
*/
enum class SimdPath
{
    best, ///< avx2 where the processor and the build have it, baseline otherwise
    baseline, ///< four lanes: SSE2 on x86-64, which every such processor has; plain arrays with VELMORA_NO_SIMD
    avx2 ///< eight lanes with fused multiply-add: x86-64 processors with AVX2 and FMA, GCC builds with SIMD
};

/** The path that a request gives on this processor and build: best becomes the fastest there
    is, and avx2 becomes baseline where it is missing. Never returns best. Reads the processor's
    feature flags: for configuration, not for the audio thread. */
SimdPath resolveSimdPath (SimdPath requested) noexcept;

/** "best", "baseline" or "avx2". */
const char* simdPathName (SimdPath path) noexcept;

} // namespace velmora
