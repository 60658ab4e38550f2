#pragma once

// Tests that run on every SimdPath: the paths the build has, their names in test names, and a
// fixture that skips a path which the processor does not have (the AVX2 cases on a processor
// without AVX2 and FMA).

#include "engine/SimdPath.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace velmora::test
{

/** Every path of this build that a configure can be asked for by name (best is one of them). */
#if VELMORA_AVX2_KERNELS
inline const std::vector<SimdPath> simdPaths { SimdPath::baseline, SimdPath::avx2 };
#else
inline const std::vector<SimdPath> simdPaths { SimdPath::baseline };
#endif

/** Whether configure takes the path when asked for it here. */
inline bool isAvailable (SimdPath path) { return resolveSimdPath (path) == path; }

/** "Baseline" or "Avx2", for the names of parameterised tests. */
inline std::string pathTestName (SimdPath path) { return path == SimdPath::avx2 ? "Avx2" : "Baseline"; }

inline SimdPath pathOf (SimdPath path) { return path; }

template <typename Case>
SimdPath pathOf (const std::tuple<Case, SimdPath>& param)
{
    return std::get<1> (param);
}

/** A test parameterised by a path, or by a case and a path (a std::tuple, as
    ::testing::Combine (cases, ::testing::ValuesIn (simdPaths)) makes them), that is skipped
    where the path is not available. */
template <typename Param>
class OnSimdPath : public ::testing::TestWithParam<Param>
{
protected:
    void SetUp() override
    {
        if (! isAvailable (path()))
            GTEST_SKIP() << simdPathName (path()) << " is not available on this processor or in this build";
    }

    SimdPath path() const { return pathOf (this->GetParam()); }
};

} // namespace velmora::test
