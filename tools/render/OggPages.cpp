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

    /** An Opus packet's samples at 48 kHz, from its table-of-contents byte (and, for code 3, the frame count). */
    int opusPacketSamples (const unsigned char* packet, int size)
    {
        if (size < 1)
            return 0;

        const int config = packet[0] >> 3;
        const int frame = config < 12   ? (int[]) { 480, 960, 1920, 2880 }[config % 4]
                          : config < 16 ? (config % 2 == 0 ? 480 : 960)
                                        : (int[]) { 120, 240, 480, 960 }[config % 4];
        const int code = packet[0] & 3;
        const int frames = code == 0 ? 1 : code < 3 ? 2
                                                    : (size > 1 ? packet[1] & 0x3f : 0);
        return frame * frames;
    }

    /** The durations of the packets that start and end on a page whose header and lacing are at page. */
    juce::int64 opusSamplesStartedAndEnded (const unsigned char* page)
    {
        const int segments = page[26];
        const auto* lacing = page + 27;
        const auto* body = page + 27 + segments;
        auto continued = (page[5] & 1) != 0;
        juce::int64 samples = 0;
        int offset = 0, start = 0;

        for (int i = 0; i < segments; ++i)
        {
            offset += lacing[i];

            if (lacing[i] < 255)
            {
                if (! continued)
                    samples += opusPacketSamples (body + start, offset - start);

                continued = false;
                start = offset;
            }
        }

        return samples;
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

        if (pages.opusPreSkip >= 0 && pages.endGranule > 0)
            pages.opusPageStarts[at] = pages.endGranule - pages.opusPreSkip - opusSamplesStartedAndEnded (page);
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
