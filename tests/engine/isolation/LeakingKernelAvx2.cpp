// An AVX2 kernel written the way the engine's must not be, for the test of
// cmake/CheckIsolatedObjects.cmake: its inner function is inline, with external linkage, which
// the compiler emits out of line as a weak symbol (compiled for AVX2) that the linker could pick
// for a caller built for any processor.

#include <immintrin.h>

namespace velmora::test
{

[[gnu::noinline]] inline float sumOfEight (const float* x) noexcept
{
    const auto v = _mm256_loadu_ps (x);
    const auto four = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    const auto two = _mm_add_ps (four, _mm_movehl_ps (four, four));
    return _mm_cvtss_f32 (_mm_add_ss (two, _mm_movehdup_ps (two)));
}

float leakingEntry (const float* x) noexcept
{
    return sumOfEight (x);
}

} // namespace velmora::test
