#include "AudioFormats.h"

#if VELMORA_RENDER_MP3
 #include "Mp3AudioFormat.h"
#endif

namespace velmora::render
{

void registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();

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
        names.add (format->getFormatName().upToLastOccurrenceOf (" file", false, false).replace ("-", " "));

    return names.size() < 2 ? names.joinIntoString ("")
                            : names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
}

juce::String extensionOfFormat (juce::AudioFormatManager& formats, const juce::String& formatName)
{
    for (auto* format : formats)
        if (format->getFormatName() == formatName)
            return format->getFileExtensions()[0];

    return {};
}

bool canCopyTags()
{
    return VELMORA_RENDER_TAGS != 0;
}

juce::String requestedOutputFormat (bool floatOutput, const juce::String& format)
{
    return floatOutput ? juce::String ("wav") : format;
}

} // namespace velmora::render
