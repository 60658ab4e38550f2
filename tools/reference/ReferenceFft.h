#pragma once

// A textbook radix-2 FFT in double precision, for measurements that must not share anything with
// the engine's own transforms.

#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace velmora::reference
{

/** In-place forward transform (exp (-2 pi i k n / N)) of a power-of-two length. */
inline void referenceFft (std::vector<std::complex<double>>& a)
{
    const auto n = a.size();

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }

    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const auto step = std::polar (1.0, -2.0 * std::numbers::pi / (double) length);

        for (std::size_t i = 0; i < n; i += length)
        {
            std::complex<double> w (1.0);

            for (std::size_t k = 0; k < length / 2; ++k, w *= step)
            {
                const auto u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
}

} // namespace velmora::reference
