#pragma once

#include <juce_core/juce_core.h>

#include <taglib/tiostream.h>

namespace velmora::render
{

/** A file's name as TagLib opens it: UTF-8 on Linux, UTF-16 on Windows (where a char name would
    be read in the ANSI code page). Keeps the text alive for as long as TagLib needs it. */
struct TagLibFileName
{
    explicit TagLibFileName (const juce::File& file) : path (file.getFullPathName()) {}

#ifdef _WIN32
    operator TagLib::FileName() const
    {
        return path.toWideCharPointer();
    }
#else
    operator TagLib::FileName() const
    {
        return path.toRawUTF8();
    }
#endif

    juce::String path;
};

} // namespace velmora::render
