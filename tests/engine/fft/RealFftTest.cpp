/*
 * Checks a real FFT whose bins sit half a bin up, at k + 0.5, so that N real samples give N/2
 * complex bins with no separate DC or Nyquist value. One fixture runs each listed size on each
 * SIMD path with random data against direct sums; the other runs chosen sizes on signals with
 * known spectra and checks the handling of plans. A plan is set with setSize, then used whole
 * through forward and inverse or step by step. Neither direction scales, so a round trip
 * multiplies the input by N.
 */
#include "engine/fft/RealFft.h"

#include "FftReference.h"
#include "support/AllocationCounter.h"
#include "support/SimdPathCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace velmora
{
namespace
{

    using Spectrum = std::vector<std::complex<float>>;

    // Exactly representable in a float, so it can be compared with ==. No forward bin can reach
    // it: with samples in [-1, 1) and at most 10240 of them, a bin's magnitude is at most 10240.
    constexpr float sentinel = 12345.0f;

    // The standard lets an array of std::complex<float> be read as floats, with the real part of
    // element i at 2i and the imaginary part at 2i + 1. The const overload serves spectra that are
    // only input to the inverse.
    float* interleaved (Spectrum& s) { return reinterpret_cast<float*> (s.data()); }
    const float* interleaved (const Spectrum& s) { return reinterpret_cast<const float*> (s.data()); }

    // Every size the engine chooses between 8 kHz and 192 kHz (4 x 2^k x m, m in 5, 6, 8), small sizes
    // that reach the scalar tails, outer sizes that take the direct-summation butterfly (M = 7, 9, 11,
    // 15, 25 times a power of two) and odd M (N = 2 x odd).
    const std::vector<std::uint64_t> realSizes {
        512, 640, 768, 1024, 1280, 1536, 2048, 2560, 3072, 4096, 5120, 6144, 8192, 10240,
        4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 96, 160, 192, 320,
        28, 56, 896, 1792, 36, 576, 1152, 352, 480, 200,
        2, 6, 10, 14, 18, 30, 42, 90, 126, 210, 450
    };

    // Every size on every path.
    class RealFftSizes : public test::OnSimdPath<std::tuple<std::uint64_t, SimdPath>>
    {
    protected:
        std::uint64_t size() const { return std::get<0> (GetParam()); }
    };

    // The spectrum gets two bins more than the transform should write, filled with the sentinel.
    // The first of them must survive, and both are cut off before the comparison.
    TEST_P (RealFftSizes, ForwardMatchesDirectSum)
    {
        const auto n = size();
        RealFft fft;
        fft.setSize (n, path());
        ASSERT_EQ (fft.getSize(), n);
        ASSERT_EQ (fft.getBins(), n / 2);

        const auto x = test::randomSignal (n, static_cast<std::uint32_t> (n));
        Spectrum spectrum (n / 2 + 2, { sentinel, sentinel });
        fft.forward (x.data(), interleaved (spectrum));

        EXPECT_EQ (spectrum[n / 2], std::complex<float> (sentinel, sentinel)) << "wrote past the last bin";
        spectrum.resize (n / 2);
        EXPECT_LE (test::relativeRmsError (spectrum, test::directShiftedForward (x)), test::fftTolerance (n));
    }

    // The time buffer has four spare samples, the first of which is checked. The reference takes
    // twice the real part of the half spectrum's sum, which stands for the other half, the
    // conjugate mirror of the given bins.
    TEST_P (RealFftSizes, InverseMatchesDirectSum)
    {
        const auto n = size();
        RealFft fft;
        fft.setSize (n, path());

        const auto spectrum = test::randomComplex (n / 2, static_cast<std::uint32_t> (n + 1));
        std::vector<float> time (n + 4, sentinel);
        fft.inverse (interleaved (spectrum), time.data());

        EXPECT_EQ (time[n], sentinel) << "wrote past the last sample";
        time.resize (n);
        EXPECT_LE (test::relativeRmsError (time, test::directShiftedInverse (spectrum)), test::fftTolerance (n));
    }

    // Bins k and N - 1 - k are conjugates for real input, so the inverse's doubled real part
    // amounts to the sum over all N bins, which is N times the sample. The tolerance is doubled
    // because the rounding of two transforms adds up.
    TEST_P (RealFftSizes, RoundTripGivesNTimesInput)
    {
        const auto n = size();
        RealFft fft;
        fft.setSize (n, path());

        const auto x = test::randomSignal (n, static_cast<std::uint32_t> (n + 2));
        Spectrum spectrum (n / 2);
        std::vector<float> y (n);
        fft.forward (x.data(), interleaved (spectrum));
        fft.inverse (interleaved (spectrum), y.data());

        std::vector<double> expected (n);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = static_cast<double> (n) * x[i];

        EXPECT_LE (test::relativeRmsError (y, expected), 2.0 * test::fftTolerance (n));
    }

    // Names look like N2560_ followed by the path's name. GoogleTest requires them to be unique,
    // so a size may appear only once in realSizes.
    INSTANTIATE_TEST_SUITE_P (Sizes, RealFftSizes, ::testing::Combine (::testing::ValuesIn (realSizes), ::testing::ValuesIn (test::simdPaths)),
                              [] (const auto& info) { return "N" + std::to_string (std::get<0> (info.param)) + "_" + test::pathTestName (std::get<1> (info.param)); });

    class RealFftOnPath : public test::OnSimdPath<SimdPath>
    {
    };

    // A few sizes of each kind (powers of two, outer 5 and 3, direct summation, odd M) for the
    // exact synthetic cases.
    const std::vector<std::uint64_t> syntheticSizes { 512, 2560, 1536, 896, 90, 12 };

    // The cosine is half the sum of two exponentials. The one at k + 0.5 adds up to N/2 in bin k,
    // and its mirror cancels in every bin, because k + j + 1 lies between 1 and N - 1 and is never
    // a multiple of N.
    TEST_P (RealFftOnPath, BinCentreCosineLandsInItsBinOnly)
    {
        for (const auto n : syntheticSizes)
        {
            const std::uint64_t bins = n / 2;

            // The two lowest bins, a middle one and the last; for N = 12 these are 0, 1, 3 and 5.
            for (const auto k : { std::uint64_t { 0 }, std::uint64_t { 1 }, bins / 2, bins - 1 })
            {
                std::vector<float> x (n);
                for (std::size_t t = 0; t < n; ++t)
                    x[t] = static_cast<float> (std::cos (2.0 * std::numbers::pi * (static_cast<double> (k) + 0.5) * static_cast<double> (t) / static_cast<double> (n)));

                RealFft fft;
                fft.setSize (n, path());
                Spectrum spectrum (bins);
                fft.forward (x.data(), interleaved (spectrum));

                // The full weight N/2 lands in bin k; the rest is rounding, bounded by the relative
                // accuracy of the whole spectrum.
                const double peak = static_cast<double> (n) / 2.0;
                // For N = 512 the peak is 256 and the tolerance 18 float epsilons, which allows
                // about 5.5e-4 per bin.
                const double allowed = test::fftTolerance (n) * peak;
                EXPECT_NEAR (spectrum[k].real(), peak, allowed) << "N " << n << ", bin " << k;
                EXPECT_NEAR (spectrum[k].imag(), 0.0, allowed) << "N " << n << ", bin " << k;

                for (std::size_t j = 0; j < bins; ++j)
                {
                    if (j != k)
                        EXPECT_LE (std::abs (spectrum[j]), allowed) << "N " << n << ", bin " << k << ", leak into " << j;
                }
            }
        }
    }

    // With a single bin set to 1 + 0i and the rest zero, the inverse reduces to 2 cos (2 pi (k +
    // 0.5) t / N). The factor 2 with no 1/N pins down the scaling independently of the forward
    // transform.
    TEST_P (RealFftOnPath, InverseOfUnitBinIsShiftedCosine)
    {
        for (const auto n : syntheticSizes)
        {
            const std::uint64_t bins = n / 2;

            for (const auto k : { std::uint64_t { 0 }, bins / 3, bins - 1 })
            {
                Spectrum spectrum (bins);
                spectrum[k] = 1.0f;
                RealFft fft;
                fft.setSize (n, path());
                std::vector<float> y (n);
                fft.inverse (interleaved (spectrum), y.data());

                std::vector<double> expected (n);
                for (std::size_t t = 0; t < n; ++t)
                    expected[t] = 2.0 * std::cos (2.0 * std::numbers::pi * (static_cast<double> (k) + 0.5) * static_cast<double> (t) / static_cast<double> (n));

                EXPECT_LE (test::relativeRmsError (y, expected), test::fftTolerance (n)) << "N " << n << ", bin " << k;
            }
        }
    }

    // The samples' sum is a geometric series with a numerator of magnitude 2, as the exponential
    // over N samples turns by an odd number of half circles. For N = 2560 bin 0 is about 1629.7
    // and bin 1 about 543.2.
    TEST_P (RealFftOnPath, ConstantSpreadsOverLowBinsWithBinZeroLargest)
    {
        // For x = 1, |X[k]| = 1 / sin (pi (2k + 1) / 2N): largest in bin 0, a third of it in bin 1.
        const std::uint64_t n = 2560;
        RealFft fft;
        fft.setSize (n, path());
        const std::vector<float> x (n, 1.0f);
        Spectrum spectrum (n / 2);
        fft.forward (x.data(), interleaved (spectrum));

        for (std::size_t k = 0; k < 4; ++k)
        {
            const double expected = 1.0 / std::sin (std::numbers::pi * (2.0 * static_cast<double> (k) + 1.0) / (2.0 * static_cast<double> (n)));
            EXPECT_NEAR (std::abs (spectrum[k]), expected, expected * 1e-5) << "bin " << k;
        }

        for (std::size_t k = 1; k < n / 2; ++k)
            EXPECT_LT (std::abs (spectrum[k]), std::abs (spectrum[0])) << "bin " << k;
    }

    // Covers both a newly made object and one that had a plan, since setting size 0 must drop the
    // earlier size and steps. Input and output hold the same sentinel, so a write of any other
    // value to either buffer shows.
    TEST_P (RealFftOnPath, SizeZeroIsAnEmptyPlanThatTouchesNothing)
    {
        RealFft fft;
        EXPECT_EQ (fft.getSize(), 0u);
        EXPECT_EQ (fft.stepCount(), 0);

        fft.setSize (2560, path());
        fft.setSize (0, path());
        EXPECT_EQ (fft.getSize(), 0u);
        EXPECT_EQ (fft.getBins(), 0u);
        EXPECT_EQ (fft.stepCount(), 0);

        std::vector<float> time (8, sentinel), spectrum (8, sentinel);
        fft.forward (time.data(), spectrum.data());
        fft.inverse (spectrum.data(), time.data());
        EXPECT_EQ (time, std::vector<float> (8, sentinel));
        EXPECT_EQ (spectrum, std::vector<float> (8, sentinel));
    }

    // Shrinks and then grows the plan, so tables or lengths left over from 10240 or 640 would
    // spoil the result for 896, which is checked against the direct sum.
    TEST_P (RealFftOnPath, SetSizeReplacesThePreviousPlan)
    {
        RealFft fft;
        fft.setSize (10240, path());
        fft.setSize (640, path());
        fft.setSize (896, path());

        const auto x = test::randomSignal (896, 7);
        Spectrum spectrum (448);
        fft.forward (x.data(), interleaved (spectrum));
        EXPECT_LE (test::relativeRmsError (spectrum, test::directShiftedForward (x)), test::fftTolerance (896));
    }

    // The comparison is exact, without a tolerance, so the steps must do the very same arithmetic
    // as the whole transform. Every step gets the same input and output pointers, and the output
    // is complete only after the last one.
    TEST_P (RealFftOnPath, StepsRunInOrderEqualTheWholeTransform)
    {
        for (const std::uint64_t n : { 2048, 2560, 1536, 896, 90, 40 })
        {
            RealFft fft;
            fft.setSize (n, path());
            EXPECT_EQ (fft.stepCount(), 3) << "N " << n;

            const auto x = test::randomSignal (n, 11);
            Spectrum whole (n / 2), stepped (n / 2);
            fft.forward (x.data(), interleaved (whole));
            for (int s = 0; s < fft.stepCount(); ++s)
                fft.forwardStep (s, x.data(), interleaved (stepped));
            EXPECT_EQ (whole, stepped) << "N " << n;

            std::vector<float> wholeTime (n), steppedTime (n);
            // Both inverses read the spectrum of the whole forward run, so a fault in the forward
            // steps can't carry over. This also relies on the inverse leaving its input unchanged.
            fft.inverse (interleaved (whole), wholeTime.data());
            for (int s = 0; s < fft.stepCount(); ++s)
                fft.inverseStep (s, interleaved (whole), steppedTime.data());
            EXPECT_EQ (wholeTime, steppedTime) << "N " << n;
        }
    }

    // The first counter shows that allocations are seen at all, without which the zero at the end
    // would prove nothing. Its block ends before the second one starts.
    TEST_P (RealFftOnPath, TransformsDoNotAllocate)
    {
        for (const std::uint64_t n : { 2560, 10240, 896, 90 })
        {
            RealFft fft;
            {
                test::AllocationCounter counter;
                fft.setSize (n, path());
                EXPECT_GT (counter.count(), 0u) << "the counter sees the allocations of setSize";
            }

            const auto x = test::randomSignal (n, 3);
            Spectrum spectrum (n / 2);
            std::vector<float> y (n);

            // Created after x, spectrum and y, whose own allocations would otherwise be counted.
            test::AllocationCounter counter;
            fft.forward (x.data(), interleaved (spectrum));
            fft.inverse (interleaved (spectrum), y.data());
            for (int s = 0; s < fft.stepCount(); ++s)
                fft.forwardStep (s, x.data(), interleaved (spectrum));
            for (int s = 0; s < fft.stepCount(); ++s)
                fft.inverseStep (s, interleaved (spectrum), y.data());
            EXPECT_EQ (counter.count(), 0u) << "N " << n;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Paths, RealFftOnPath, ::testing::ValuesIn (test::simdPaths),
                              [] (const auto& info) { return test::pathTestName (info.param); });

} // namespace
} // namespace velmora
