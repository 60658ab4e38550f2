// The angle, turn and wrap the stages compute per anchor and tone, against the C library's exact
// functions: far below any error a partial's frequency or phase could show (a phase error of
// 1e-8 radians moves a tone's measured position by under 1e-8 bins).
#include "engine/transposition/detail/SpectralMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace velmora
{
namespace
{
    using detail::angleOf;
    using detail::cosSin;
    using detail::wrapAngle;

    constexpr double pi = 3.14159265358979323846;

    TEST (SpectralMath, AngleMatchesTheLibraryInEveryOctantAndScale)
    {
        // Every octant and its edges (the axes, the diagonals, either side of them), at scales from
        // the smallest normal numbers to the largest the spectra could hold, and random points.
        double worst = 0.0;

        for (int k = 0; k < 8 * 64; ++k)
        {
            const auto angle = -pi + 2.0 * pi * k / (8 * 64);

            for (const auto scale : { 1e-300, 1e-20, 1e-3, 1.0, 7.5e4, 1e30 })
                for (const auto nudge : { -1e-12, 0.0, 1e-12 })
                {
                    const auto x = scale * std::cos (angle + nudge), y = scale * std::sin (angle + nudge);
                    worst = std::max (worst, std::abs (angleOf (y, x) - std::atan2 (y, x)));
                }
        }

        std::mt19937 random (5);
        std::normal_distribution<double> normal;

        for (int k = 0; k < 100000; ++k)
        {
            const auto x = normal (random), y = normal (random);
            worst = std::max (worst, std::abs (angleOf (y, x) - std::atan2 (y, x)));
        }

        EXPECT_LT (worst, 1e-8);
    }

    TEST (SpectralMath, AngleOfZerosAndOfWhatIsNotANumberIsTheLibrarys)
    {
        const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

        for (const auto [y, x] : { std::pair { 0.0, 0.0 }, { -0.0, 0.0 }, { 0.0, -0.0 }, { -0.0, -0.0 }, { 0.0, -1.0 }, { -0.0, -1.0 }, { 1.0, -0.0 }, { inf, 1.0 }, { 1.0, -inf }, { inf, -inf } })
            EXPECT_EQ (angleOf (y, x), std::atan2 (y, x)) << y << ", " << x;

        EXPECT_TRUE (std::isnan (angleOf (nan, 1.0)));
        EXPECT_TRUE (std::isnan (angleOf (1.0, nan)));
    }

    TEST (SpectralMath, CosineAndSineMatchTheLibraryOverTheAnglesTurnedBy)
    {
        // The stages turn by up to a few thousand radians (a tone's gain over an interval, a delay
        // across the bins); quarter-turn edges are where a wrong reduction would show.
        double worst = 0.0;
        std::mt19937 random (9);
        std::uniform_real_distribution<double> uniform (-1e4, 1e4);

        for (int k = 0; k < 200000; ++k)
        {
            const auto angle = k < 4000 ? (k - 2000) * 0.25 * pi + (k % 3 - 1) * 1e-9 : uniform (random);
            const auto t = cosSin (angle);
            worst = std::max ({ worst, std::abs (t.cos - std::cos (angle)), std::abs (t.sin - std::sin (angle)) });
        }

        EXPECT_LT (worst, 1e-11);

        const auto t = cosSin (std::numeric_limits<double>::quiet_NaN());
        EXPECT_TRUE (std::isnan (t.cos) && std::isnan (t.sin));
    }

    TEST (SpectralMath, WrapMatchesTheExactRemainder)
    {
        double worst = 0.0;
        std::mt19937 random (3);
        std::uniform_real_distribution<double> uniform (-2e4, 2e4);

        for (int k = 0; k < 200000; ++k)
        {
            const auto angle = k < 2000 ? (k - 1000) * pi * (1.0 + 1e-12) : uniform (random);
            const auto wrapped = wrapAngle (angle);
            EXPECT_LE (std::abs (wrapped), pi + 1e-9);

            // Half a turn either way is the same turn: compare on the circle.
            worst = std::max (worst, std::abs (std::remainder (wrapped - std::remainder (angle, 2.0 * pi), 2.0 * pi)));
        }

        EXPECT_LT (worst, 1e-11);
        EXPECT_TRUE (std::isnan (wrapAngle (std::numeric_limits<double>::quiet_NaN())));
    }
}
} // namespace velmora
