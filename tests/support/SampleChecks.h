#pragma once

// The check every test that feeds the plug-in hostile or random input makes on what comes out.

#include <cmath>

namespace velmora::test
{

/** The most a sample handed to the host may be, whatever came in: the output stage holds music
    under full scale, and nothing may ever be infinite, NaN or wildly out of range. */
constexpr float saneSampleLimit = 4.0f;

/** True for a finite sample within [-saneSampleLimit, saneSampleLimit]. */
inline bool isSaneSample (float x) noexcept
{
    return std::isfinite (x) && std::abs (x) <= saneSampleLimit;
}

} // namespace velmora::test
