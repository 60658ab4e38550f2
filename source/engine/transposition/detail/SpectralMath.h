#pragma once

// Constants shared by the steps of the spectral transposition. Internal to the engine.

#include <cstdint>

namespace velmora::detail
{

inline constexpr float twoPi = 6.2831855f;
inline constexpr float divisionFloor = 1e-15f;
inline constexpr int synthesisParts = 8;

/** Energies, two smoothing passes, anchor search, regions. */
inline constexpr std::uint64_t anchorSteps = 5;

/** An anchor's energy must exceed this fraction of the smoothed energy at its bin: the peaks of
    harmonics whose main lobes overlap pass, the sidelobes of a loud tone do not. */
inline constexpr float anchorLevel = 0.3f;

/** The quietest peak, relative to the loudest, whose partial is told apart from another sharing
    its bins: -40 dB. Below that the error of one turn for both is masked, and the quiet floor
    between the partials of music holds most of the peaks. */
inline constexpr float pairSearchFloor = 1e-4f;

} // namespace velmora::detail
