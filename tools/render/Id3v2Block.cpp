/*
 * Copies the raw bytes of a leading ID3v2 tag out of a file and splices one more text frame into
 * them without parsing the frames already there. read() checks the ten-byte header and takes the
 * tag whole; addUserText() works on those bytes, finds where the frames begin, inserts the new one
 * there and then corrects the stored size. It relies on the header that read() has checked.
 */
#include "Id3v2Block.h"

namespace velmora::render
{

namespace
{
    // Seven bits from each of four bytes, the top bit ignored: 00 00 02 01 gives 2 * 128 + 1 =
    // 257.
    std::uint32_t synchsafe (const std::uint8_t* p)
    {
        return (std::uint32_t) (p[0] & 0x7f) << 21 | (std::uint32_t) (p[1] & 0x7f) << 14
               | (std::uint32_t) (p[2] & 0x7f) << 7 | (std::uint32_t) (p[3] & 0x7f);
    }

    void putSynchsafe (std::uint8_t* p, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (std::uint8_t) ((v >> (21 - 7 * i)) & 0x7f);
    }

    void putBigEndian (std::uint8_t* p, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (std::uint8_t) (v >> (24 - 8 * i));
    }

    constexpr std::uint8_t unsynchronised = 0x80, extendedHeader = 0x40, footer = 0x10;
}

std::optional<Id3v2Block> Id3v2Block::read (const juce::File& file)
{
    juce::FileInputStream in (file);
    std::uint8_t header[10] {};

    if (in.failedToOpen() || in.read (header, 10) != 10 || std::memcmp (header, "ID3", 3) != 0
        || header[3] < 2 || header[3] > 4 || (header[6] | header[7] | header[8] | header[9]) & 0x80)
        return std::nullopt;

    // The stored size leaves out the ten header bytes and, in 2.4, a ten-byte footer: a stored 257
    // makes 267 bytes, or 277 with the footer.
    const auto total = 10 + (juce::int64) synchsafe (header + 6) + (header[3] == 4 && (header[5] & footer) ? 10 : 0);

    if (total > in.getTotalLength())
        return std::nullopt;

    Id3v2Block block;
    // Back to the start, so that the block includes the header already read.
    in.setPosition (0);

    if (in.readIntoMemoryBlock (block.bytes, static_cast<ssize_t> (total)) != (size_t) total)
        return std::nullopt;

    return block;
}

bool Id3v2Block::addUserText (const juce::String& description, const juce::String& value)
{
    auto* tag = static_cast<std::uint8_t*> (bytes.getData());
    const auto version = tag[3];
    const auto flags = tag[5];

    if (version < 3 || (flags & unsynchronised) != 0)
        return false;

    // The frames start after the extended header, whose size is counted differently by the two
    // versions. A 2.4 extended header with a CRC or restrictions (flag bits 0x20, 0x10) is left alone.
    auto framesStart = (size_t) 10;

    if ((flags & extendedHeader) != 0)
    {
        if (bytes.getSize() < 16)
            return false;

        if (version == 3)
        {
            // Version 2.3 does not count the four size bytes themselves, hence the extra 4;
            // version 2.4 counts them in its size.
            framesStart += 4 + ((size_t) tag[10] << 24 | (size_t) tag[11] << 16 | (size_t) tag[12] << 8 | tag[13]);
        }
        else
        {
            if (bytes.getSize() < 16 || (tag[15] & 0x30) != 0)
                return false;

            framesStart += synchsafe (tag + 10);
        }

        if (framesStart > bytes.getSize())
            return false;
    }

    // TXXX: encoding 0 (ISO-8859-1), the description, a zero, the value.
    juce::MemoryBlock body;
    body.append ("\0", 1);
    body.append (description.toRawUTF8(), description.getNumBytesAsUTF8());
    body.append ("\0", 1);
    body.append (value.toRawUTF8(), value.getNumBytesAsUTF8());

    std::uint8_t frameHeader[10] { 'T', 'X', 'X', 'X' };

    // Frame sizes are synchsafe in 2.4 but plain big-endian in 2.3; up to 127 bytes the two look
    // the same.
    if (version == 4)
        putSynchsafe (frameHeader + 4, (std::uint32_t) body.getSize());
    else
        putBigEndian (frameHeader + 4, (std::uint32_t) body.getSize());

    juce::MemoryBlock frame (frameHeader, sizeof (frameHeader));
    frame.append (body.getData(), body.getSize());
    bytes.insert (frame.getData(), frame.getSize(), framesStart);

    // The insertion may have moved the data, so the pointer taken earlier can no longer be used.
    tag = static_cast<std::uint8_t*> (bytes.getData());
    const auto size = synchsafe (tag + 6) + (std::uint32_t) frame.getSize();
    putSynchsafe (tag + 6, size);

    if (version == 4 && (flags & footer) != 0)
        putSynchsafe (tag + bytes.getSize() - 4, size); // the footer repeats the size

    return true;
}

} // namespace velmora::render
