#include "Mp4GaplessTag.h"

#include "TagLibFileName.h"

#include <taglib/mp4file.h>

namespace velmora::render
{

juce::String writeMp4GaplessTag (const juce::File& file, juce::int64 priming, juce::int64 padding, juce::int64 length)
{
    TagLib::MP4::File mp4 (TagLibFileName (file), false);

    if (! mp4.isValid())
        return "the gapless tag cannot be written into " + file.getFileName();

    // As iTunes writes it: zero, the delay, the padding, the length, then eight words of zeros.
    auto text = juce::String::formatted (" 00000000 %08X %08X %016llX", (unsigned int) priming, (unsigned int) padding,
                                         (unsigned long long) length);

    for (int i = 0; i < 8; ++i)
        text << " 00000000";

    mp4.tag()->setItem (mp4GaplessItem, TagLib::MP4::Item (TagLib::StringList (TagLib::String (text.toRawUTF8()))));
    return mp4.save() ? juce::String() : "the gapless tag could not be saved into " + file.getFileName();
}

} // namespace velmora::render
