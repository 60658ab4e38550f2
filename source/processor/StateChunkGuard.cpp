#include "StateChunkGuard.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace velmora
{
namespace
{
    std::uint32_t readLittleEndian32 (const unsigned char* bytes) noexcept
    {
        return (std::uint32_t) bytes[0] | (std::uint32_t) bytes[1] << 8 | (std::uint32_t) bytes[2] << 16
               | (std::uint32_t) bytes[3] << 24;
    }
}

bool isSafeToParse (const void* chunk, int sizeInBytes, int maxOpeningBrackets) noexcept
{
    constexpr std::uint32_t wrappedXmlMagic = 0x21324356;

    if (chunk == nullptr || sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const unsigned char*> (chunk);
    const auto lengthField = (std::int32_t) readLittleEndian32 (bytes + 4);

    if (readLittleEndian32 (bytes) != wrappedXmlMagic || lengthField <= 0)
        return true;

    const std::string_view text (reinterpret_cast<const char*> (bytes + 8),
                                 (size_t) std::min (sizeInBytes - 8, lengthField));

    return std::count (text.begin(), text.end(), '<') <= maxOpeningBrackets;
}

} // namespace velmora
