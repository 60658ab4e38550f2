/*
 * Builds the list of audio formats and answers questions about it by name. One registration
 * routine fills whichever manager it is given, so the names in error messages come from the same
 * list that opens files. Lookups walk that manager and hand out pointers it owns, which live no
 * longer than the manager does.
 */
#include "AudioFormats.h"

#if VELMORA_RENDER_FLAC
 #include "FlacAudioFormat.h"
#endif

#if VELMORA_RENDER_MP3
 #include "Mp3AudioFormat.h"
#endif

namespace velmora::render
{

// The manager takes ownership of each format. WAV is flagged as the default one.
void registerFormats (juce::AudioFormatManager& formats)
{
    // The framework's basic formats, in its order, with FLAC read by a reader of this program's own.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

#if VELMORA_RENDER_FLAC
    formats.registerFormat (new FlacAudioFormat(), false);
#endif

#if JUCE_USE_OGGVORBIS
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
#endif

#if VELMORA_RENDER_MP3
    formats.registerFormat (new Mp3AudioFormat(), false);
#endif
}

juce::String readableFormatNames()
{
    juce::AudioFormatManager formats;
    registerFormats (formats);
    juce::StringArray names;

    // "Ogg-Vorbis file" becomes "Ogg Vorbis"; a name without " file" at its end stays whole.
    for (auto* format : formats)
        names.add (format->getFormatName().upToLastOccurrenceOf (" file", false, false).replace ("-", " "));

    // The last name is joined with "or", so two names give "WAV or AIFF".
    return names.size() < 2 ? names.joinIntoString ("")
                            : names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
}

juce::AudioFormat* formatNamed (juce::AudioFormatManager& formats, const juce::String& formatName)
{
    for (auto* format : formats)
        if (format->getFormatName() == formatName)
            return format;

    return nullptr;
}

juce::String extensionOfFormat (juce::AudioFormatManager& formats, const juce::String& formatName)
{
    // An unknown name gives an empty string.
    auto* format = formatNamed (formats, formatName);
    return format != nullptr ? format->getFileExtensions()[0] : juce::String();
}

bool canCopyTags()
{
    return VELMORA_RENDER_TAGS != 0;
}

juce::String requestedOutputFormat (bool floatOutput, const juce::String& format)
{
    // Float output overrides the format asked for.
    return floatOutput ? juce::String ("wav") : format;
}

} // namespace velmora::render
