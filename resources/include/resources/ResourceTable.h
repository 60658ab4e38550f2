#pragma once

#include <cstdint>

/**
    The pictures compiled into the plug-in: the frames of the two animated sequences and the logo,
    each the unchanged bytes of a PNG file, found by identifier.

    Identifiers: those of the frames of the two sequences (FrameRanges.h) and "Corvane_png" (the
    logo).

    The data is constant and lives as long as the plug-in's code is loaded; the functions keep no
    state and may be called from any thread.
*/
namespace velmora
{

/** The hash on which the lookup rests: h = h * 31 + b over the bytes up to the terminating zero,
    each byte taken as a signed 8-bit value, in wrapping unsigned 32-bit arithmetic.
    A null pointer hashes to 0. */
constexpr std::uint32_t resourceHash (const char* identifier) noexcept
{
    std::uint32_t h = 0;

    if (identifier != nullptr)
        for (auto* c = identifier; *c != 0; ++c)
            h = h * 31u + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<std::int8_t> (*c)));

    return h;
}

/** Finds a picture by identifier. Returns its first byte and sets sizeInBytes to its length, or
    returns nullptr and sets sizeInBytes to 0 when there is none (also for a null or empty
    identifier). Any text with the same hash as an entry's identifier finds that entry. */
const unsigned char* findResource (const char* identifier, int& sizeInBytes) noexcept;

} // namespace velmora
