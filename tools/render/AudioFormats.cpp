#include "AudioFormats.h"

#if VELMORA_RENDER_FLAC
 #include "FlacAudioFormat.h"
#endif

#if VELMORA_RENDER_MP3
 #include "Mp3AudioFormat.h"
#endif

#if VELMORA_RENDER_FFMPEG
 #include "FfmpegAudioFormat.h"
#endif

namespace velmora::render
{

void registerFormats (juce::AudioFormatManager& formats)
{
    // The framework's basic formats, in its order, with FLAC read by a reader of this program's own.
    // AIFF-C files go to FFmpeg's reader, which reads every compression type, before the
    // framework's AIFF reader, which takes some of them too: plain AIFF stays the framework's.
    formats.registerFormat (new juce::WavAudioFormat(), true);

#if VELMORA_RENDER_FFMPEG
    for (const auto& container : FfmpegAudioFormat::containers())
        if (container.formatName == "AIFF-C file")
            formats.registerFormat (new FfmpegAudioFormat (container), false);
#endif

    formats.registerFormat (new juce::AiffAudioFormat(), false);

#if VELMORA_RENDER_FLAC
    formats.registerFormat (new FlacAudioFormat(), false);
#endif

#if JUCE_USE_OGGVORBIS
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
#endif

    // Then M4A, Opus, WMA and the rest through FFmpeg, whose demuxers know their containers by
    // their headers, before MP3, whose decoder finds frames in almost any bytes.
#if VELMORA_RENDER_FFMPEG
    for (const auto& container : FfmpegAudioFormat::containers())
        if (container.formatName != "AIFF-C file")
            formats.registerFormat (new FfmpegAudioFormat (container), false);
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

    for (auto* format : formats)
        names.add (format->getFormatName().upToLastOccurrenceOf (" file", false, false).replace ("Ogg-", "Ogg "));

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
