#include "engine/SimdPath.h"

namespace velmora
{

namespace
{
    // The eight-lane kernels exist only in builds that compile them (VELMORA_AVX2_KERNELS, set
    // by the engine's CMakeLists.txt); the processor must also have AVX2 and FMA, with the
    // operating system saving the 256-bit registers, which GCC's feature flags take into account.
    bool hasAvx2Kernels() noexcept
    {
#if VELMORA_AVX2_KERNELS
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
        return false;
#endif
    }
}

SimdPath resolveSimdPath (SimdPath requested) noexcept
{
    if (requested == SimdPath::baseline)
        return SimdPath::baseline;

    return hasAvx2Kernels() ? SimdPath::avx2 : SimdPath::baseline;
}

const char* simdPathName (SimdPath path) noexcept
{
    switch (path)
    {
        case SimdPath::best:
            return "best";
        case SimdPath::baseline:
            return "baseline";
        case SimdPath::avx2:
            return "avx2";
    }

    return "unknown";
}

} // namespace velmora
