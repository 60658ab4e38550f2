#pragma once

// The lobe fit's inner loops on one instruction set (the lobes read from the window's table, the
// sums over bins, the triangular solves): the baseline ones in LobeFit.cpp, the AVX2 + FMA ones in
// LobeFitAvx2.cpp. Internal to the engine.

#include "engine/transposition/SpectralRecords.h"

#include <cstddef>

namespace velmora::detail
{

/** The most bins of a lobe that the kernels fit: a multiple of four. */
inline constexpr int maxLobeBins = 20;

/** The tabulated transform of the analysis window: points of it per bin, and bins either side. */
inline constexpr int lobeTableSteps = 32;
inline constexpr int lobeTableReach = 16;

/** The tabulated transform at a distance in bins from its centre, interpolated linearly between
    the table's points (zero beyond the table). */
inline ComplexFloat lobeTableValue (const ComplexFloat* table, std::size_t points, double distance) noexcept
{
    const auto x = (distance + lobeTableReach) * lobeTableSteps;

    if (! (x >= 0.0 && x < (double) (points - 1)))
        return {};

    const auto i = (std::size_t) x;
    const auto t = (float) (x - (double) i);
    return { table[i].re + (table[i + 1].re - table[i].re) * t, table[i].im + (table[i + 1].im - table[i].im) * t };
}

/** A complex value in double, with plain arithmetic (no checks for values that are not numbers,
    which keeps the loops short). */
struct ComplexDouble
{
    double re = 0.0, im = 0.0;
};

/** A factorised fit: the tones' lobes and the Cholesky factor of their inner products. */
struct LobeSystem
{
    const ComplexFloat* lobes = nullptr; ///< tone j's lobe at lobes + j * lobeStride, from its first bin
    std::size_t lobeStride = 0;
    const int* lobeBegin = nullptr; ///< per tone, its lobe's first bin
    const int* lobeEnd = nullptr; ///< per tone, one past its lobe's last bin
    const ComplexDouble* factor = nullptr; ///< row j, column k < j at factor[j * factorStride + k]
    std::size_t factorStride = 0;
    const double* diagonal = nullptr; ///< the factor's diagonal
    const int* firstShared = nullptr; ///< per row, its first entry that is not zero
    int tones = 0;
    double* scratch = nullptr; ///< room for 8 x tones values
};

struct LobeFitKernels
{
    /** A tone's lobe from the table: lobe[b - first] = lobeTableValue (table, points, b - position)
        for the bins b in [first, last), at most maxLobeBins of them, to the bit. */
    using Shapes = void (const ComplexFloat* table, std::size_t points, double position, int first, int last,
                         ComplexFloat* lobe) noexcept;

    /** The inner products of lobe a (length values, at most maxLobeBins, followed by at least
        three zeros) with count other lobes, each given from a's first bin: out[g] = the sum over
        those bins of conj (a) times others[g]. Each other lobe may be read up to three values past
        a's length, which it holds. */
    using Products = void (const ComplexFloat* a, int length, const ComplexFloat* const* others, int count,
                           ComplexDouble* out) noexcept;

    /** Fits the system's lobes (each of at most maxLobeBins) to count spectra (indexed by bin):
        each lobe's projection on each spectrum, then the two triangular solves, L y = h and
        L^H a = y. amplitudes[r][j] receives tone j's amplitude in spectrum r. */
    using Solve = void (const LobeSystem& system, const ComplexFloat* const* spectra, int count,
                        ComplexDouble* const* amplitudes) noexcept;

    Shapes* shapes;
    Products* products;
    Solve* solve;
};

/** The AVX2 + FMA kernels; they exist in builds that define VELMORA_AVX2_KERNELS and may run only
    where resolveSimdPath gives SimdPath::avx2. */
const LobeFitKernels& avx2LobeFitKernels() noexcept;

} // namespace velmora::detail
