#include "StateChunkGuard.h"

#include "XmlNestingDepth.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace velmora
{
namespace
{
    /** Whether text is well-formed UTF-8 up to its first zero byte, where the reader stops. */
    bool isWellFormedUtf8 (std::string_view text) noexcept
    {
        for (std::size_t i = 0; i < text.size();)
        {
            const auto lead = (unsigned char) text[i];

            if (lead == 0)
                return true;

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            std::size_t continuation = 0;
            std::uint32_t codePoint = 0;

            if (lead >= 0xc2 && lead <= 0xdf)
            {
                continuation = 1;
                codePoint = lead & 0x1fu;
            }
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                continuation = 2;
                codePoint = lead & 0x0fu;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                continuation = 3;
                codePoint = lead & 0x07u;
            }
            else
                return false;

            if (text.size() - i <= continuation)
                return false;

            for (std::size_t k = 1; k <= continuation; ++k)
            {
                const auto next = (unsigned char) text[i + k];

                if ((next & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            const auto overlong = (continuation == 2 && codePoint < 0x800) || (continuation == 3 && codePoint < 0x10000);
            const auto surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;

            if (overlong || surrogate || codePoint > 0x10ffff)
                return false;

            i += continuation + 1;
        }

        return true;
    }

    /** Whether a numeric character reference ("&#" digits ";" or "&#x" hex digits ";") starting
        at text[at] is well-formed and names a character (not zero, no surrogate, at most U+10FFFF). */
    bool isCharacterReference (std::string_view text, std::size_t at) noexcept
    {
        auto i = at + 2;
        const auto hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        i += hex ? 1 : 0;
        const auto firstDigit = i;
        std::uint32_t value = 0;

        for (; i < text.size(); ++i)
        {
            const auto c = (unsigned char) text[i];

            if (hex ? std::isxdigit (c) == 0 : std::isdigit (c) == 0)
                break;

            value = value * (hex ? 16u : 10u)
                    + (std::isdigit (c) != 0 ? (std::uint32_t) (c - '0') : (std::uint32_t) (std::tolower (c) - 'a' + 10));

            if (value > 0x10ffff)
                return false;
        }

        return i != firstDigit && i < text.size() && text[i] == ';' && value != 0 && (value < 0xd800 || value > 0xdfff);
    }

    /** Whether every '&' (up to the first zero byte) starts one of the five predefined entity
        references or a well-formed character reference, as XML without a document type
        definition requires. The reader steps over the end of the text after a cut-off
        reference, writes what it makes of a bad character reference into its strings as broken
        UTF-8, and parses the name of an unknown entity that starts with '<' as elements, all of
        which end in reading past its buffers. */
    bool hasOnlyWellFormedReferences (std::string_view text) noexcept
    {
        text = text.substr (0, text.find ('\0'));

        for (auto at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at + 1))
        {
            const auto rest = text.substr (at);
            const auto predefined = rest.substr (0, 5) == "&amp;" || rest.substr (0, 4) == "&lt;" || rest.substr (0, 4) == "&gt;"
                                    || rest.substr (0, 6) == "&quot;" || rest.substr (0, 6) == "&apos;";

            if (! predefined && ! (rest.substr (0, 2) == "&#" && isCharacterReference (text, at)))
                return false;
        }

        return true;
    }

    /** Whether a processing instruction ("<?") follows the XML declaration. Inside an element
        followed by text, one sends the reader round the same place for ever. */
    bool hasProcessingInstructionAfterTheDeclaration (std::string_view text) noexcept
    {
        auto start = text.find_first_not_of (" \t\r\n");

        if (start != std::string_view::npos && text.substr (start, 5) == "<?xml")
        {
            const auto end = text.find ("?>", start + 5);
            start = end == std::string_view::npos ? text.size() : end + 2;
        }
        else
        {
            start = 0;
        }

        return text.find ("<?", std::min (start, text.size())) != std::string_view::npos;
    }

    std::uint32_t readLittleEndian32 (const unsigned char* bytes) noexcept
    {
        return (std::uint32_t) bytes[0] | (std::uint32_t) bytes[1] << 8 | (std::uint32_t) bytes[2] << 16
               | (std::uint32_t) bytes[3] << 24;
    }
}

bool isSafeToParse (const void* chunk, int sizeInBytes, int maxOpeningBrackets, int maxDepth) noexcept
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

    // The depth is read last: it takes well-formed UTF-8 and references.
    if (std::count (text.begin(), text.end(), '<') > maxOpeningBrackets || ! isWellFormedUtf8 (text)
        || ! hasOnlyWellFormedReferences (text) || hasProcessingInstructionAfterTheDeclaration (text))
        return false;

    const auto depth = xmlNestingDepth (text);
    return depth >= 0 && depth <= maxDepth;
}

} // namespace velmora
