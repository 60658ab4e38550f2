// The same AVX2 kernel as LeakingKernelAvx2.cpp written as the engine's are: its inner function in an
// anonymous namespace, so that only the entry point is visible to the linker.

#include <immintrin.h>

namespace velmora::test
{
namespace
{
    [[gnu::noinline]] inline float sumOfEight (const float* x) noexcept
    {
        const auto v = _mm256_loadu_ps (x);
        const auto four = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        const auto two = _mm_add_ps (four, _mm_movehl_ps (four, four));
        return _mm_cvtss_f32 (_mm_add_ss (two, _mm_movehdup_ps (two)));
    }
}

float isolatedEntry (const float* x) noexcept
{
    return sumOfEight (x);
}

} // namespace velmora::test
