#pragma once

// Material on which where each hit lands shows at once: noise hits over a faint floor.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace velmora::test
{

/** Two channels of the given length: noise hits (the same in both channels), each decaying over
    600 samples (12.5 ms at 48 kHz), every half second from 0.25 s, over a floor of faint noise
    (-80 dB), so that nothing in it is silent and nothing starts afresh between the hits. */
inline std::vector<std::vector<float>> noiseHitsOverAFloor (double seconds, double rate)
{
    std::vector<std::vector<float>> x (2, std::vector<float> ((std::size_t) (seconds * rate)));
    std::mt19937 random (3);
    std::normal_distribution<double> normal;

    for (auto& channel : x)
        for (auto& v : channel)
            v = (float) (1e-4 * normal (random));

    for (auto start = 0.25; start < seconds; start += 0.5)
    {
        const auto first = (std::size_t) (start * rate);

        for (auto n = first; n < std::min (first + 4000, x[0].size()); ++n)
        {
            const auto v = (float) (0.2 * std::exp (-(double) (n - first) / 600.0) * normal (random));
            x[0][n] += v;
            x[1][n] += v;
        }
    }

    return x;
}

} // namespace velmora::test
