/*
 * Checks which code path resolveSimdPath picks, against an expectation formed without asking the
 * engine: a compile-time flag set from VELMORA_AVX2_KERNELS, joined with a processor query made at
 * run time. Only when both hold may the result be avx2. A separate test ties the flag to compiler
 * and platform, and the last one fixes the printed names.
 */
#include "engine/SimdPath.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
 #include <cpuid.h>
#endif

namespace velmora
{
namespace
{

    /** AVX2 and FMA, read from the processor's identification directly, with the operating
        system saving the 256-bit registers (OSXSAVE, and XCR0 bits 1 and 2). */
    bool processorHasAvx2AndFma()
    {
#if defined(__x86_64__)
        unsigned a = 0, b = 0, c = 0, d = 0;

        if (! __get_cpuid (1, &a, &b, &c, &d))
            return false;

        const bool fma = (c & (1u << 12)) != 0, osxsave = (c & (1u << 27)) != 0, avx = (c & (1u << 28)) != 0;

        // OSXSAVE has to be confirmed before xgetbv runs, because without it the instruction
        // raises an invalid-opcode fault.
        if (! (fma && osxsave && avx))
            return false;

        unsigned xcr0 = 0, xcr0High = 0;
        __asm__("xgetbv"
                : "=a"(xcr0), "=d"(xcr0High)
                : "c"(0));

        // Both bits must be set: an xcr0 of 7 passes, while 3 (no upper register halves saved)
        // fails.
        if ((xcr0 & 6u) != 6u || ! __get_cpuid_count (7, 0, &a, &b, &c, &d))
            return false;

        // The second query has overwritten b, which now holds EBX of leaf 7, where bit 5 reports
        // AVX2.
        return (b & (1u << 5)) != 0;
#else
        return false;
#endif
    }

#if VELMORA_AVX2_KERNELS
    constexpr bool buildHasAvx2Kernels = true;
#else
    constexpr bool buildHasAvx2Kernels = false;
#endif

    TEST (SimdPath, Avx2IsTakenExactlyWhereTheProcessorAndTheBuildHaveIt)
    {
        const auto fastest = buildHasAvx2Kernels && processorHasAvx2AndFma() ? SimdPath::avx2 : SimdPath::baseline;
        EXPECT_EQ (resolveSimdPath (SimdPath::best), fastest);
        // Asking for avx2 where it is unavailable must fall back to baseline.
        EXPECT_EQ (resolveSimdPath (SimdPath::avx2), fastest);
        EXPECT_EQ (resolveSimdPath (SimdPath::baseline), SimdPath::baseline);
    }

    TEST (SimdPath, GccBuildsForX86WithSimdHaveTheAvx2Kernels)
    {
        // Otherwise every test on the AVX2 path would be skipped without a word.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(VELMORA_NO_SIMD)
        EXPECT_TRUE (buildHasAvx2Kernels);
#else
        EXPECT_FALSE (buildHasAvx2Kernels);
#endif
    }

    TEST (SimdPath, Names)
    {
        for (const auto& [path, name] : std::vector<std::pair<SimdPath, std::string>> {
                 { SimdPath::best, "best" }, { SimdPath::baseline, "baseline" }, { SimdPath::avx2, "avx2" } })
            EXPECT_EQ (simdPathName (path), name);
    }

} // namespace
} // namespace velmora
