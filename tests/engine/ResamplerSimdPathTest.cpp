#include "engine/Resampler.h"

#include "fft/FftReference.h"
#include "support/SimdPathCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace velmora
{
namespace
{

    using namespace velmora::test;

    constexpr float engineFactor = 1.0090779f;

    /** Two channels (x and x reversed) through a resampler on the path, in calls of the given
        lengths taken in turn; the two channels' outputs one after the other. */
    std::vector<float> resample (SimdPath path, float factor, const std::vector<float>& x, const std::vector<int>& callLengths)
    {
        const auto longest = *std::max_element (callLengths.begin(), callLengths.end());
        Resampler resampler;
        resampler.configure (2, longest, path);
        resampler.setFactor (factor);

        const std::vector<float> reversed (x.rbegin(), x.rend());
        std::vector<float> scratch (2 * (std::size_t) resampler.maxOutputSamples (longest));
        std::vector<float> output[2];

        for (std::size_t done = 0, call = 0; done < x.size(); ++call)
        {
            const auto count = (int) std::min (x.size() - done, (std::size_t) callLengths[call % callLengths.size()]);
            const float* in[2] = { x.data() + done, reversed.data() + done };
            float* out[2] = { scratch.data(), scratch.data() + scratch.size() / 2 };
            const auto produced = resampler.process (in, count, out);

            for (int c = 0; c < 2; ++c)
                output[c].insert (output[c].end(), out[c], out[c] + produced);

            done += (std::size_t) count;
        }

        output[0].insert (output[0].end(), output[1].begin(), output[1].end());
        return output[0];
    }

    const auto factors = ::testing::Values (engineFactor, 1.0f / engineFactor, 0.5f, 0.75f, 2.0f);

    std::string factorName (float factor) { return "Factor" + std::to_string ((int) std::lround (factor * 10000.0f)); }

    //==============================================================================
    // On each path, however the input is cut into calls, the output is the same to the bit.
    class ResamplerOnEveryPath : public OnSimdPath<std::tuple<float, SimdPath>>
    {
    };

    TEST_P (ResamplerOnEveryPath, SameOutputHoweverTheInputIsCut)
    {
        const auto factor = std::get<0> (GetParam());
        const auto x = randomSignal (20000, 9);
        const auto whole = resample (path(), factor, x, { 20000 });

        EXPECT_EQ (resample (path(), factor, x, { 1 }), whole);
        EXPECT_EQ (resample (path(), factor, x, { 513, 0, 1, 2047, 4096, 7, 64 }), whole);
    }

    INSTANTIATE_TEST_SUITE_P (Factors, ResamplerOnEveryPath, ::testing::Combine (factors, ::testing::ValuesIn (simdPaths)),
                              [] (const auto& info) { return factorName (std::get<0> (info.param)) + "_" + pathTestName (std::get<1> (info.param)); });

    //==============================================================================
    // Across paths the samples differ by rounding alone: on full-scale noise, every sample of the
    // AVX2 path within 1e-6 of the baseline path's (a few units in the last place of a sum of 32
    // products).
    class ResamplerAcrossPaths : public ::testing::TestWithParam<float>
    {
    };

    TEST_P (ResamplerAcrossPaths, Avx2IsWithinAMillionthOfBaseline)
    {
        if (! isAvailable (SimdPath::avx2))
            GTEST_SKIP() << "AVX2 is not available on this processor or in this build";

        const auto factor = GetParam();
        const auto x = randomSignal (20000, 12);
        const auto baseline = resample (SimdPath::baseline, factor, x, { 512 });
        const auto avx2 = resample (SimdPath::avx2, factor, x, { 512 });
        ASSERT_EQ (avx2.size(), baseline.size());

        for (std::size_t i = 0; i < baseline.size(); ++i)
            ASSERT_NEAR (avx2[i], baseline[i], 1e-6) << "sample " << i;
    }

    INSTANTIATE_TEST_SUITE_P (Factors, ResamplerAcrossPaths, factors,
                              [] (const auto& info) { return factorName (info.param); });

} // namespace
} // namespace velmora
