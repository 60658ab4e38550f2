/*
 * Checks a complex FFT on separate real and imaginary arrays against directly summed DFTs, forward
 * and inverse, with a relative RMS tolerance that depends on the size.
 */
#include "engine/Pow2Fft.h"

#include "FftReference.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace velmora
{
namespace
{

// The length comes from re alone, so im must hold at least as many values.
std::vector<std::complex<float>> combine (const std::vector<float>& re, const std::vector<float>& im)
{
    std::vector<std::complex<float>> values (re.size());
    for (std::size_t i = 0; i < re.size(); ++i)
        values[i] = { re[i], im[i] };
    return values;
}

TEST (Pow2Fft, MatchesDirectSumsForEveryPowerOfTwoUpTo8192)
{
    // Even and odd powers (with and without the radix-2 level), and sizes below 16 that the
    // four-wide kernels do not reach.
    for (std::uint64_t a = 1; a <= 8192; a *= 2)
    {
        Pow2Fft fft;
        fft.setSize (a);
        ASSERT_EQ (fft.getSize(), a);

        // Seeds differ between the parts (8 and 9 for a = 8), so mixing up real and imaginary
        // shows.
        const auto re = test::randomSignal (a, static_cast<std::uint32_t> (a));
        const auto im = test::randomSignal (a, static_cast<std::uint32_t> (a + 1));
        const auto z = combine (re, im);
        std::vector<float> outRe (a), outIm (a);

        fft.forward (re.data(), im.data(), outRe.data(), outIm.data());
        EXPECT_LE (test::relativeRmsError (combine (outRe, outIm), test::directComplexDft (z, -1.0)), test::fftTolerance (a)) << "A " << a;

        // Starts from the original input, not the forward result, so errors in the two directions
        // cannot cancel out.
        fft.inverse (re.data(), im.data(), outRe.data(), outIm.data());
        EXPECT_LE (test::relativeRmsError (combine (outRe, outIm), test::directComplexDft (z, 1.0)), test::fftTolerance (a)) << "A " << a;
    }
}

} // namespace
} // namespace velmora
