/*
 * Checks a power-of-two complex FFT against directly evaluated sums, once for each SIMD path in
 * the suite. Input and output keep real and imaginary parts in separate arrays, and combine joins
 * them into complex values for the reference code. The reference is evaluated with sign -1 for
 * forward and +1 for inverse and no scaling, so both directions are expected unnormalised. Each
 * plan is sized before use, with the number of rows it may be asked to transform.
 */
#include "engine/fft/Pow2Fft.h"

#include "FftReference.h"
#include "support/SimdPathCases.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace velmora
{
namespace
{

    // Reads im up to the length of re, so both must have the same length.
    std::vector<std::complex<float>> combine (const std::vector<float>& re, const std::vector<float>& im)
    {
        std::vector<std::complex<float>> values (re.size());
        for (std::size_t i = 0; i < re.size(); ++i)
            values[i] = { re[i], im[i] };
        return values;
    }

    class Pow2FftOnPath : public test::OnSimdPath<SimdPath>
    {
    };

    // The direct sum costs a squared products per size, which 8192 keeps affordable. At a = 1 log2
    // is 0, and fftTolerance falls back to a factor of 1; at 8192 it allows 26 float epsilons,
    // about 3.1e-6.
    TEST_P (Pow2FftOnPath, MatchesDirectSumsForEveryPowerOfTwoUpTo8192)
    {
        // Even and odd powers (with and without the radix-2 level), and small sizes that the
        // vector kernels reach only partly or not at all.
        for (std::uint64_t a = 1; a <= 8192; a *= 2)
        {
            Pow2Fft fft;
            fft.setSize (a, 1, path());
            ASSERT_EQ (fft.getSize(), a);

            // Different seeds for the two parts, since equal parts would hide a mix-up of real and
            // imaginary.
            const auto re = test::randomSignal (a, static_cast<std::uint32_t> (a));
            const auto im = test::randomSignal (a, static_cast<std::uint32_t> (a + 1));
            const auto z = combine (re, im);
            std::vector<float> outRe (a), outIm (a);

            fft.forward (re.data(), im.data(), outRe.data(), outIm.data());
            EXPECT_LE (test::relativeRmsError (combine (outRe, outIm), test::directComplexDft (z, -1.0)), test::fftTolerance (a)) << "A " << a;

            fft.inverse (re.data(), im.data(), outRe.data(), outIm.data());
            EXPECT_LE (test::relativeRmsError (combine (outRe, outIm), test::directComplexDft (z, 1.0)), test::fftTolerance (a)) << "A " << a;
        }
    }

    // All rows come from one random stream and so differ, which makes a swapped or repeated row
    // fail.
    TEST_P (Pow2FftOnPath, RowsAreTransformedOneByOne)
    {
        // (size, rows): every row of a batch must equal the direct sums over that row alone.
        for (const auto& [a, rows] : std::vector<std::pair<std::uint64_t, std::uint64_t>> { { 256, 5 }, { 512, 3 }, { 8, 3 }, { 2, 5 }, { 1, 3 } })
        {
            Pow2Fft fft;
            fft.setSize (a, rows, path());
            const auto re = test::randomSignal (a * rows, 21);
            const auto im = test::randomSignal (a * rows, 22);
            std::vector<float> forwardRe (a * rows), forwardIm (a * rows), inverseRe (a * rows), inverseIm (a * rows);
            fft.forwardRows (re.data(), im.data(), forwardRe.data(), forwardIm.data(), rows);
            fft.inverseRows (re.data(), im.data(), inverseRe.data(), inverseIm.data(), rows);

            for (std::uint64_t row = 0; row < rows; ++row)
            {
                // Rows lie end to end without padding: for size 256, row 2 covers elements 512 to
                // 767.
                const auto first = static_cast<std::ptrdiff_t> (row * a), end = static_cast<std::ptrdiff_t> ((row + 1) * a);
                const auto slice = [&] (const std::vector<float>& v) { return std::vector<float> (v.begin() + first, v.begin() + end); };
                const auto z = combine (slice (re), slice (im));
                EXPECT_LE (test::relativeRmsError (combine (slice (forwardRe), slice (forwardIm)), test::directComplexDft (z, -1.0)), test::fftTolerance (a))
                    << "A " << a << ", row " << row;
                EXPECT_LE (test::relativeRmsError (combine (slice (inverseRe), slice (inverseIm)), test::directComplexDft (z, 1.0)), test::fftTolerance (a))
                    << "A " << a << ", row " << row;
            }
        }
    }

    // The buffers hold all three rows of 16, so even a partly run batch stays in bounds and shows.
    // Transforming a row of ones would give 16 in its first bin and about 0 elsewhere, never the 7
    // filled in beforehand.
    TEST_P (Pow2FftOnPath, MoreRowsThanPlannedForAreRefused)
    {
        Pow2Fft fft;
        fft.setSize (16, 2, path());
        const std::vector<float> in (48, 1.0f);
        std::vector<float> outRe (48, 7.0f), outIm (48, 7.0f);
        fft.forwardRows (in.data(), in.data(), outRe.data(), outIm.data(), 3);
        EXPECT_EQ (outRe, std::vector<float> (48, 7.0f));
        EXPECT_EQ (outIm, std::vector<float> (48, 7.0f));
    }

    INSTANTIATE_TEST_SUITE_P (Paths, Pow2FftOnPath, ::testing::ValuesIn (test::simdPaths),
                              [] (const auto& info) { return test::pathTestName (info.param); });

} // namespace
} // namespace velmora
