#include "OggPages.h"

namespace velmora::render
{

namespace
{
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

bool oggStreamEndsEarly (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto size = stream.getTotalLength();
    auto at = start;
    auto lastClosed = false, lastWhole = true;

    // A page: "OggS", version, flags (4: end of stream), granule, serial, sequence, CRC, the
    // number of segments and their lengths, then the body.
    while (at >= 0 && at + 27 <= size)
    {
        unsigned char header[27];

        if (! stream.setPosition (at) || stream.read (header, 27) != 27)
            break;

        if (std::memcmp (header, "OggS", 4) != 0)
        {
            at = findCapture (stream, at + 1);
            continue;
        }

        unsigned char lacing[255];
        const int segments = header[26];

        if (stream.read (lacing, segments) != segments)
        {
            lastWhole = false;
            break;
        }

        juce::int64 body = 0;

        for (int i = 0; i < segments; ++i)
            body += lacing[i];

        const auto end = at + 27 + segments + body;
        lastWhole = end <= size;
        lastClosed = (header[5] & 4) != 0;
        at = end;
    }

    if (at >= 0 && at < size && at + 27 > size)
        lastWhole = false; // a few bytes of a page header

    stream.setPosition (start);
    return ! lastWhole || ! lastClosed;
}

} // namespace velmora::render
