#pragma once

// Direct double-precision evaluations of the transforms' defining sums, the truth the FFT tests
// compare against, and the error measure they use.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace velmora::test
{

using ComplexD = std::complex<double>;

/** exp (sign 2 pi i j / period) for j = 0 .. period - 1, in double precision. */
inline std::vector<ComplexD> unitRoots (std::size_t period, double sign)
{
    std::vector<ComplexD> roots (period);

    for (std::size_t j = 0; j < period; ++j)
        roots[j] = std::polar (1.0, sign * 2.0 * std::numbers::pi * static_cast<double> (j) / static_cast<double> (period));

    return roots;
}

/** (index + step) mod period, for index and step below period. */
inline std::size_t wrapAdd (std::size_t index, std::size_t step, std::size_t period)
{
    index += step;
    return index >= period ? index - period : index;
}

/** sum += a b, written out (the library's complex product checks for infinities and is slow). */
inline void addProduct (ComplexD& sum, std::complex<float> a, ComplexD b)
{
    const double ar = a.real(), ai = a.imag();
    sum += ComplexD (ar * b.real() - ai * b.imag(), ar * b.imag() + ai * b.real());
}

/** X[k] = sum over n of x[n] exp (-2 pi i (k + 0.5) n / N), k = 0 .. N/2 - 1. */
inline std::vector<ComplexD> directShiftedForward (const std::vector<float>& x)
{
    const std::size_t n = x.size();
    const auto roots = unitRoots (2 * n, -1.0); // (k + 0.5) n / N = (2k + 1) n / 2N
    std::vector<ComplexD> result (n / 2);

    for (std::size_t k = 0; k < n / 2; ++k)
    {
        ComplexD sum;
        std::size_t index = 0;

        for (std::size_t t = 0; t < n; ++t)
        {
            sum += static_cast<double> (x[t]) * roots[index];
            index = wrapAdd (index, 2 * k + 1, 2 * n);
        }

        result[k] = sum;
    }

    return result;
}

/** y[n] = 2 Re (sum over k of X[k] exp (+2 pi i (k + 0.5) n / N)), n = 0 .. N-1, N = 2 X.size(). */
inline std::vector<double> directShiftedInverse (const std::vector<std::complex<float>>& spectrum)
{
    const std::size_t n = 2 * spectrum.size();
    const auto roots = unitRoots (2 * n, 1.0);
    std::vector<double> result (n);

    for (std::size_t t = 0; t < n; ++t)
    {
        ComplexD sum;
        std::size_t index = t; // (2k + 1) t mod 2N, starting at k = 0

        for (std::size_t k = 0; k < n / 2; ++k)
        {
            addProduct (sum, spectrum[k], roots[index]);
            index = wrapAdd (index, 2 * t, 2 * n);
        }

        result[t] = 2.0 * sum.real();
    }

    return result;
}

/** Z[k] = sum over m of z[m] exp (sign 2 pi i k m / M). */
inline std::vector<ComplexD> directComplexDft (const std::vector<std::complex<float>>& z, double sign)
{
    const std::size_t m = z.size();
    const auto roots = unitRoots (m, sign);
    std::vector<ComplexD> result (m);

    for (std::size_t k = 0; k < m; ++k)
    {
        ComplexD sum;
        std::size_t index = 0;

        for (std::size_t t = 0; t < m; ++t)
        {
            addProduct (sum, z[t], roots[index]);
            index = wrapAdd (index, k, m);
        }

        result[k] = sum;
    }

    return result;
}

/** sqrt (sum |actual - expected|^2 / sum |expected|^2). */
template <typename Actual, typename Expected>
double relativeRmsError (const std::vector<Actual>& actual, const std::vector<Expected>& expected)
{
    double error = 0.0, reference = 0.0;

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        error += std::norm (ComplexD (actual[i]) - ComplexD (expected[i]));
        reference += std::norm (ComplexD (expected[i]));
    }

    return std::sqrt (error / reference);
}

/** The accuracy asked of a single-precision FFT of size n: a small multiple of the float epsilon
    times log2 n (the number of rounding stages grows with log2 n). */
inline double fftTolerance (std::uint64_t n)
{
    return 2.0 * FLT_EPSILON * std::max (1.0, std::log2 (static_cast<double> (n)));
}

/** Uniform values in [-1, 1) from a fixed seed. */
inline std::vector<float> randomSignal (std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> values (count);

    for (auto& v : values)
        v = distribution (generator);

    return values;
}

/** Complex values with both parts uniform in [-1, 1) from a fixed seed. */
inline std::vector<std::complex<float>> randomComplex (std::size_t count, std::uint32_t seed)
{
    const auto parts = randomSignal (2 * count, seed);
    std::vector<std::complex<float>> values (count);

    for (std::size_t i = 0; i < count; ++i)
        values[i] = { parts[2 * i], parts[2 * i + 1] };

    return values;
}

} // namespace velmora::test
