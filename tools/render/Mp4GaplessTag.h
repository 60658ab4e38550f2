#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{

/**
    Writes the iTunes gapless tag (the freeform item "iTunSMPB" of an MP4 file's iTunes metadata)
    into an AAC file: the encoder's delay (priming), the padding after the audio and the audio's
    length in samples, which players that do not read the edit list leave out by. Returns an error
    text, empty on success.
*/
juce::String writeMp4GaplessTag (const juce::File& file, juce::int64 priming, juce::int64 padding, juce::int64 length);

/** The name of that item as TagLib names MP4 items. */
constexpr const char* mp4GaplessItem = "----:com.apple.iTunes:iTunSMPB";

} // namespace velmora::render
