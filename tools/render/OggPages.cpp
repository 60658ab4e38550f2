#include "OggPages.h"

#include <array>

namespace velmora::render
{

namespace
{
    /** Ogg's CRC-32: polynomial 0x04c11db7, most significant bit first, no inversion. */
    std::uint32_t oggCrc (const unsigned char* data, size_t size, std::uint32_t crc = 0)
    {
        static const auto table = [] {
            std::array<std::uint32_t, 256> t {};

            for (std::uint32_t i = 0; i < 256; ++i)
            {
                auto r = i << 24;

                for (int b = 0; b < 8; ++b)
                    r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;

                t[i] = r;
            }

            return t;
        }();

        for (size_t i = 0; i < size; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];

        return crc;
    }

    /** The position of the next "OggS" at or after from, or -1. */
    juce::int64 findCapture (juce::InputStream& stream, juce::int64 from)
    {
        constexpr int chunk = 1 << 16;
        juce::HeapBlock<char> buffer (chunk + 3);

        for (auto at = from; stream.setPosition (at);)
        {
            const auto n = stream.read (buffer, chunk + 3);

            for (int i = 0; i + 4 <= n; ++i)
                if (std::memcmp (buffer + i, "OggS", 4) == 0)
                    return at + i;

            if (n < chunk + 3)
                return -1;

            at += chunk;
        }

        return -1;
    }
}

OggPages OggPages::of (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto size = stream.getTotalLength();
    OggPages pages;
    auto at = start;
    auto lastClosed = false, lastWhole = true, lastDamaged = false;
    juce::HeapBlock<unsigned char> page (27 + 255 + 255 * 255);

    // A page: "OggS", version, flags (4: end of stream), granule, serial, sequence, CRC, the
    // number of segments and their lengths, then the body.
    while (at >= 0 && at < size)
    {
        if (at + 27 > size || ! stream.setPosition (at) || stream.read (page, 27) != 27)
        {
            lastWhole = false;
            break;
        }

        if (std::memcmp (page, "OggS", 4) != 0)
        {
            at = findCapture (stream, at + 1);
            continue;
        }

        const int segments = page[26];
        auto body = 0;

        if (stream.read (page + 27, segments) == segments)
            for (int i = 0; i < segments; ++i)
                body += page[27 + i];

        const auto length = 27 + segments + body;

        if (at + length > size || stream.read (page + 27 + segments, body) != body)
        {
            lastWhole = false;
            break;
        }

        const auto stored = juce::ByteOrder::littleEndianInt (page + 22);
        std::memset (page + 22, 0, 4);

        lastDamaged = oggCrc (page, (size_t) length) != stored;

        if (lastDamaged)
        {
            ++pages.damaged;
            at = findCapture (stream, at + 1);
            continue;
        }

        if (pages.opusPreSkip < 0 && body >= 12 && std::memcmp (page + 27 + segments, "OpusHead", 8) == 0)
            pages.opusPreSkip = (int) juce::ByteOrder::littleEndianShort (page + 27 + segments + 10);

        pages.endGranule = (juce::int64) juce::ByteOrder::littleEndianInt64 (page + 6);
        lastClosed = (page[5] & 4) != 0;
        at += length;
    }

    // A damaged last page may have closed the stream: only a missing or incomplete one says it was cut.
    pages.endsEarly = ! lastWhole || (! lastClosed && ! lastDamaged);
    stream.setPosition (start);
    return pages;
}

juce::int64 OggPages::opusLength() const noexcept
{
    return endsEarly || opusPreSkip < 0 || endGranule < opusPreSkip ? -1 : endGranule - opusPreSkip;
}

} // namespace velmora::render
