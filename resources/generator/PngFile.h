#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::artwork
{

/** Writes 8-bit RGB (colour type 2) or RGBA (colour type 6) pixels, row by row, as a
    non-interlaced PNG file with a 72 dpi physical-size chunk and, when a title is given, a
    compressed-text chunk. Throws std::runtime_error when the file cannot be written. */
void writePng (const std::string& path, int width, int height, bool withAlpha,
               const std::vector<std::uint8_t>& pixels, const std::string& title = {});

} // namespace velmora::artwork
