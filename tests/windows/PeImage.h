#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test
{

/**
    The parts of a Windows executable or DLL (PE32+ file) that the Windows loader and a VST3 host
    read: the machine, whether it is a DLL, the names it exports and the DLLs it imports. Parsed
    from the file's bytes, independently of any toolchain; an unreadable or malformed file gives
    an error text and empty lists.
*/
struct PeImage
{
    std::string error; ///< empty when the file parsed
    std::uint16_t machine = 0; ///< 0x8664 for x86-64
    bool isDll = false;
    bool is64Bit = false; ///< a PE32+ optional header
    std::vector<std::string> exports; ///< exported names, in the table's (sorted) order
    std::vector<std::string> imports; ///< imported DLL names, in the table's order

    static PeImage read (const std::string& path);
};

} // namespace velmora::test
