/*
 * Compares a complex Fourier transform with direct sums over a list of sizes and SIMD paths.
 * Random complex input is split into separate real and imaginary arrays, transformed, then joined
 * again so the error can be measured against a tolerance that depends on the size. The row-layout
 * entry points get the same treatment, with the test doing the reordering itself. Two further
 * tests cover size zero and heap allocation. A transform object needs its size and path set before
 * its first transform.
 */
#include "engine/fft/ComplexFft.h"

#include "FftReference.h"
#include "support/AllocationCounter.h"
#include "support/SimdPathCases.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <tuple>
#include <vector>

namespace velmora
{
namespace
{

    struct SplitBuffers
    {
        // Parentheses pick the length constructor, so both arrays start as size zeros; braces
        // would select the initializer-list form instead.
        explicit SplitBuffers (std::size_t size) : re (size),
                                                   im (size) {}

        explicit SplitBuffers (const std::vector<std::complex<float>>& values) : re (values.size()),
                                                                                 im (values.size())
        {
            for (std::size_t i = 0; i < values.size(); ++i)
            {
                re[i] = values[i].real();
                im[i] = values[i].imag();
            }
        }

        std::vector<std::complex<float>> toComplex() const
        {
            std::vector<std::complex<float>> values (re.size());
            for (std::size_t i = 0; i < re.size(); ++i)
                values[i] = { re[i], im[i] };
            return values;
        }

        std::vector<float> re, im;
    };

    // Powers of two; 3 and 5 times a power of two (the dedicated butterflies, with inner sizes below
    // and above four); other odd outer sizes (direct summation); odd sizes (inner size 1).
    const std::vector<std::uint64_t> complexSizes {
        1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
        3, 6, 12, 24, 48, 96, 384, 768, 1536, 3072,
        5, 10, 20, 40, 80, 160, 320, 640, 1280, 2560, 5120,
        14, 56, 448, 18, 72, 576, 30, 240, 44, 176, 100,
        7, 9, 11, 15, 21, 25, 27, 45, 105, 225
    };

    // Strips factors of two and leaves the odd part: 1280 gives 5, 448 gives 7 and 4096 gives 1.
    // The argument must be nonzero, since zero stays even and the loop would not end.
    std::uint64_t outerSizeOf (std::uint64_t m)
    {
        while (m % 2 == 0)
            m /= 2;
        return m;
    }

    // Every size on every path.
    class ComplexFftSizes : public test::OnSimdPath<std::tuple<std::uint64_t, SimdPath>>
    {
    protected:
        std::uint64_t size() const { return std::get<0> (GetParam()); }
    };

    TEST_P (ComplexFftSizes, ForwardAndInverseMatchDirectSums)
    {
        const auto m = size();
        ComplexFft fft;
        fft.setSize (m, path());
        ASSERT_EQ (fft.getSize(), m);

        // Seeding with the size makes a failure repeatable and gives the different paths of one
        // size the same input.
        const auto z = test::randomComplex (m, static_cast<std::uint32_t> (m));
        const SplitBuffers in (z);
        SplitBuffers forwardOut (m), inverseOut (m);
        fft.forward (in.re.data(), in.im.data(), forwardOut.re.data(), forwardOut.im.data());
        fft.inverse (in.re.data(), in.im.data(), inverseOut.re.data(), inverseOut.im.data());

        // Both directions start from z rather than from each other's output, so an error in one
        // cannot be cancelled by the other.
        EXPECT_LE (test::relativeRmsError (forwardOut.toComplex(), test::directComplexDft (z, -1.0)), test::fftTolerance (m));
        EXPECT_LE (test::relativeRmsError (inverseOut.toComplex(), test::directComplexDft (z, 1.0)), test::fftTolerance (m));
        EXPECT_EQ (in.toComplex(), z) << "the input is only read";
    }

    // Row layout: element m = r + outer s at r inner + s.
    std::vector<std::complex<float>> toRows (const std::vector<std::complex<float>>& natural, std::uint64_t outer)
    {
        // The outer size must divide the length. With six elements and outer 3, inner is 2 and the
        // rows hold elements 0, 3, 1, 4, 2, 5.
        const auto inner = natural.size() / outer;
        std::vector<std::complex<float>> rows (natural.size());
        for (std::size_t r = 0; r < outer; ++r)
            for (std::size_t s = 0; s < inner; ++s)
                rows[r * inner + s] = natural[r + outer * s];
        return rows;
    }

    // Undoes toRows when given the same outer size, by swapping the two index expressions.
    std::vector<std::complex<float>> fromRows (const std::vector<std::complex<float>>& rows, std::uint64_t outer)
    {
        const auto inner = rows.size() / outer;
        std::vector<std::complex<float>> natural (rows.size());
        for (std::size_t r = 0; r < outer; ++r)
            for (std::size_t s = 0; s < inner; ++s)
                natural[r + outer * s] = rows[r * inner + s];
        return natural;
    }

    TEST_P (ComplexFftSizes, RowLayoutEntriesMatchDirectSums)
    {
        const auto m = size();
        ComplexFft fft;
        fft.setSize (m, path());
        // The expected split is worked out from the size alone: the odd part is the outer size,
        // and the remaining power of two is the inner size.
        const auto outer = outerSizeOf (m);
        ASSERT_EQ (fft.getOuterSize(), outer);
        ASSERT_EQ (fft.getInnerSize() * outer, m);

        const auto z = test::randomComplex (m, static_cast<std::uint32_t> (m + 3));
        const SplitBuffers rowsIn (toRows (z, outer));
        SplitBuffers forwardOut (m);
        fft.forwardFromRows (rowsIn.re.data(), rowsIn.im.data(), forwardOut.re.data(), forwardOut.im.data());
        EXPECT_LE (test::relativeRmsError (forwardOut.toComplex(), test::directComplexDft (z, -1.0)), test::fftTolerance (m));

        // Here the layouts are the other way round: input in natural order, output in rows, which
        // must be reordered before the comparison.
        const SplitBuffers naturalIn (z);
        SplitBuffers rowsOut (m);
        fft.inverseToRows (naturalIn.re.data(), naturalIn.im.data(), rowsOut.re.data(), rowsOut.im.data());
        EXPECT_LE (test::relativeRmsError (fromRows (rowsOut.toComplex(), outer), test::directComplexDft (z, 1.0)), test::fftTolerance (m));
    }

    // Sizes and paths are fully crossed. The name joins both, so a size repeated in the list would
    // produce duplicate test names, which GoogleTest rejects.
    INSTANTIATE_TEST_SUITE_P (Sizes, ComplexFftSizes, ::testing::Combine (::testing::ValuesIn (complexSizes), ::testing::ValuesIn (test::simdPaths)),
                              [] (const auto& info) { return "M" + std::to_string (std::get<0> (info.param)) + "_" + test::pathTestName (std::get<1> (info.param)); });

    class ComplexFftOnPath : public test::OnSimdPath<SimdPath>
    {
    };

    TEST_P (ComplexFftOnPath, SizeZeroHasNoStepsAndTouchesNothing)
    {
        ComplexFft fft;
        // A real size comes first, so that setting zero has to replace an existing setup; leftover
        // steps for 1280 would run past the four-element buffers below.
        fft.setSize (1280, path());
        fft.setSize (0, path());
        EXPECT_EQ (fft.getSize(), 0u);

        // Input and output hold different values, so even a plain copy of the input would be
        // noticed.
        std::vector<float> in (4, 1.0f), out (4, 2.0f);
        fft.forward (in.data(), in.data(), out.data(), out.data());
        fft.inverseToRows (in.data(), in.data(), out.data(), out.data());
        EXPECT_EQ (out, std::vector<float> (4, 2.0f));
    }

    TEST_P (ComplexFftOnPath, TransformsDoNotAllocate)
    {
        // The sizes cover different splits: 5 times 256, a pure power of two, 7 times 64, and an
        // odd size with inner size 1.
        for (const std::uint64_t m : { 1280, 4096, 448, 45 })
        {
            ComplexFft fft;
            fft.setSize (m, path());
            const SplitBuffers in (test::randomComplex (m, 9));
            SplitBuffers out (m);

            // Created after the setup and the buffers, which may allocate, so that just the four
            // transforms are measured.
            test::AllocationCounter counter;
            fft.forward (in.re.data(), in.im.data(), out.re.data(), out.im.data());
            fft.inverse (in.re.data(), in.im.data(), out.re.data(), out.im.data());
            // The input is not reordered into rows here, because the output values are not
            // checked.
            fft.forwardFromRows (in.re.data(), in.im.data(), out.re.data(), out.im.data());
            fft.inverseToRows (in.re.data(), in.im.data(), out.re.data(), out.im.data());
            EXPECT_EQ (counter.count(), 0u) << "M " << m;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Paths, ComplexFftOnPath, ::testing::ValuesIn (test::simdPaths),
                              [] (const auto& info) { return test::pathTestName (info.param); });

} // namespace
} // namespace velmora
