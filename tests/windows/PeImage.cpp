/*
 * Parses a PE32+ file held wholly in memory: the DOS header leads to the PE signature, then the
 * COFF and optional headers, the section table and lastly the export and import tables. Those
 * tables hold relative virtual addresses, which fileOffset turns into file positions, so the
 * sections must be read before them. Reads go through Bytes, whose overrun flag decides at the end
 * whether the lists are kept.
 */
#include "PeImage.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace velmora::test
{

namespace
{
    /** Little-endian reads with bounds checks: a read past the end marks the file malformed. */
    struct Bytes
    {
        std::vector<unsigned char> data;
        // Stays set once raised, so a run of reads can be checked once afterwards.
        bool overrun = false;

        std::uint32_t read (std::size_t offset, int size)
        {
            if (offset + (std::size_t) size > data.size())
            {
                overrun = true;
                return 0;
            }

            std::uint32_t value = 0;

            // From the highest byte down: the bytes 4d 5a give 0x5a, then 0x5a4d.
            for (int i = size - 1; i >= 0; --i)
                value = value << 8 | data[offset + (std::size_t) i];

            return value;
        }

        std::uint16_t u16 (std::size_t offset) { return (std::uint16_t) read (offset, 2); }
        std::uint32_t u32 (std::size_t offset) { return read (offset, 4); }

        std::string string (std::size_t offset)
        {
            std::string s;

            for (; offset < data.size() && data[offset] != 0; ++offset)
                s += (char) data[offset];

            if (offset >= data.size())
                overrun = true;

            return s;
        }
    };

    struct Section
    {
        std::uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
    };

    /** The file offset of a relative virtual address, through the section table; 0 if unmapped. */
    std::size_t fileOffset (const std::vector<Section>& sections, std::uint32_t rva)
    {
        for (const auto& s : sections)
        {
            const auto size = std::max (s.virtualSize, s.rawSize);

            // With a section at address 0x1000 and raw offset 0x400, address 0x1010 maps to 0x410.
            if (rva >= s.virtualAddress && rva < s.virtualAddress + size)
                return (std::size_t) s.rawOffset + (rva - s.virtualAddress);
        }

        return 0;
    }
}

PeImage PeImage::read (const std::string& path)
{
    PeImage image;
    std::ifstream file (path, std::ios::binary);

    if (! file)
    {
        image.error = "cannot open " + path;
        return image;
    }

    Bytes b { { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() } };

    if (b.u16 (0) != 0x5a4d) // "MZ"
    {
        image.error = "no DOS header";
        return image;
    }

    // An offset past the end makes the next read give 0, so it is reported as a missing signature.
    const std::size_t pe = b.u32 (0x3c);

    if (b.u32 (pe) != 0x00004550) // "PE\0\0"
    {
        image.error = "no PE signature";
        return image;
    }

    const auto coff = pe + 4;
    image.machine = b.u16 (coff);
    const auto sectionCount = b.u16 (coff + 2);
    const auto optionalSize = b.u16 (coff + 16);
    image.isDll = (b.u16 (coff + 18) & 0x2000) != 0;

    const auto optional = coff + 20;
    image.is64Bit = b.u16 (optional) == 0x20b;

    if (! image.is64Bit)
    {
        image.error = "not a PE32+ image";
        return image;
    }

    // PE32+: the data directories start 112 bytes into the optional header.
    const auto directories = optional + 112;
    // A directory is 8 bytes, an address and a size; exports come first, imports second. The count
    // keeps entries the header does not have from being read.
    const auto directoryCount = b.u32 (optional + 108);
    const auto exportRva = directoryCount > 0 ? b.u32 (directories) : 0u;
    const auto importRva = directoryCount > 1 ? b.u32 (directories + 8) : 0u;

    std::vector<Section> sections;
    // Placed by the header's own size field, since the number of directories can vary.
    const auto sectionTable = optional + optionalSize;

    for (std::size_t i = 0; i < sectionCount; ++i)
    {
        const auto s = sectionTable + 40 * i;
        // In the order of Section's fields, which differs from the order in the file.
        sections.push_back ({ b.u32 (s + 12), b.u32 (s + 8), b.u32 (s + 20), b.u32 (s + 16) });
    }

    if (exportRva != 0)
    {
        const auto dir = fileOffset (sections, exportRva);
        const auto nameCount = b.u32 (dir + 24);
        const auto names = fileOffset (sections, b.u32 (dir + 32));

        // A corrupt count cannot keep this running: the first read past the end stops it.
        for (std::uint32_t i = 0; i < nameCount && ! b.overrun; ++i)
            image.exports.push_back (b.string (fileOffset (sections, b.u32 (names + 4 * i))));
    }

    if (importRva != 0)
    {
        // Import descriptors of 20 bytes each, ended by an all-zero one; the name RVA is at 12.
        for (auto d = fileOffset (sections, importRva); ! b.overrun; d += 20)
        {
            // A read past the end also gives 0 and leaves the loop as the terminator does; the
            // overrun flag tells the two apart below.
            const auto nameRva = b.u32 (d + 12);

            if (nameRva == 0)
                break;

            image.imports.push_back (b.string (fileOffset (sections, nameRva)));
        }
    }

    // Partial lists are dropped, while machine, isDll and is64Bit keep what was read.
    if (b.overrun)
    {
        image.error = "malformed: a table points past the end of the file";
        image.exports.clear();
        image.imports.clear();
    }

    return image;
}

} // namespace velmora::test
