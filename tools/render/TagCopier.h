#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{

/** What a retuned file says of itself: the value of the one tag the copy adds ("RETUNED"). */
juce::String retunedTagValue();

/**
    Copies every tag and embedded picture of an audio file into another, whose tags it replaces,
    and adds the "RETUNED" tag (an ID3v2 TXXX frame, a Vorbis comment in FLAC, Ogg Vorbis and
    Opus, an MP4 freeform item, an APE item in WavPack).

    Between files of one format the tags are copied as they are: every ID3v2 frame (pictures,
    chapters and frames this code does not know included) in the source's ID3v2 version, ID3v1 and
    APE tags, every Vorbis comment and picture, a WAV file's RIFF INFO, every MP4 item but the
    gapless tag (which describes the destination's own stream). Between formats (and from WMA and
    Monkey's Audio, which are never written) the text tags go through TagLib's common property
    names and the pictures are carried over with their type, description and bytes, as far as the
    destination's format stores them (MP4 keeps no type or description). Formats TagLib has no
    tags for (CAF) are left as they are.

    The source's format is given by its extension (".mp3", ".flac", ".ogg", ".opus", ".wav",
    ".aiff", ".aifc", ".m4a", ".wma", ".wv", ".ape", ...), the destination's by its file name's.
    Returns an error text, empty on success. The audio of the destination is not touched.
*/
juce::String copyTags (const juce::File& source, const juce::String& sourceExtension, const juce::File& destination);

} // namespace velmora::render
