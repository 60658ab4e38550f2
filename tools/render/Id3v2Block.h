#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velmora::render
{

/**
    The ID3v2 tag at the start of an MP3 file, as raw bytes, so that it can be carried into another
    file exactly as it was: every frame, its encoding, its order and its padding.
*/
struct Id3v2Block
{
    juce::MemoryBlock bytes;

    /** The tag at the start of the file, or nothing if it starts with none (or a damaged one). */
    static std::optional<Id3v2Block> read (const juce::File& file);

    /** Adds a user text frame (TXXX, ISO-8859-1) in front of the others. Returns false, changing
        nothing, for the tags where that needs more than splicing: ID3v2.2, unsynchronised tags,
        and ID3v2.4 tags whose extended header checks the frames with a CRC or restricts them. */
    bool addUserText (const juce::String& description, const juce::String& value);
};

} // namespace velmora::render
