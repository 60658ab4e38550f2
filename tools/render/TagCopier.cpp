/*
 * Carries the tags and pictures of a source audio file into a rendered one and adds a "RETUNED"
 * marker. copyTags() picks one of three routes from the two file kinds: MP3 to MP3 works on raw
 * bytes first, equal kinds copy their tag structures item by item, and different kinds share
 * common properties and pictures. The marker goes in after the copying, as parts of the copying
 * clear what the destination held. Errors travel back as text, and an empty string means success,
 * including the case where a kind has no tags to handle.
 */
#include "TagCopier.h"

#include "Id3v2Block.h"
#include "Mp4GaplessTag.h"
#include "TagLibFileName.h"
#include "TagPictures.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace velmora::render
{

namespace
{
    /** The audio files TagLib opens, by the extension this program gives them. */
    enum class Kind
    {
        mp3,
        flac,
        ogg,
        opus,
        wav,
        aiff,
        mp4,
        asf,
        wavPack,
        ape,
        // Stands for an extension missing from the table in kindOf(); open() gives null for it and
        // copyTags() treats it as nothing to do.
        other
    };

    // Ignores case, and expects the leading dot that the table's keys have.
    Kind kindOf (const juce::String& extension)
    {
        static const std::map<juce::String, Kind> kinds {
            { ".mp3", Kind::mp3 },
            { ".flac", Kind::flac },
            { ".ogg", Kind::ogg },
            { ".opus", Kind::opus },
            { ".wav", Kind::wav },
            { ".aif", Kind::aiff },
            { ".aiff", Kind::aiff },
            { ".aifc", Kind::aiff },
            { ".m4a", Kind::mp4 },
            { ".m4b", Kind::mp4 },
            { ".mp4", Kind::mp4 },
            { ".wma", Kind::asf },
            { ".wv", Kind::wavPack },
            { ".ape", Kind::ape },
        };
        const auto found = kinds.find (extension.toLowerCase());
        return found != kinds.end() ? found->second : Kind::other;
    }

    // Returns null both for a kind without a TagLib class and for a file TagLib finds invalid, so
    // callers have one check to make. The false passed to each constructor skips reading the audio
    // properties, which copying tags does not need.
    std::unique_ptr<TagLib::File> open (const juce::File& f, Kind kind)
    {
        const TagLibFileName name (f); // TagLib keeps a copy of the name
        std::unique_ptr<TagLib::File> file;

        switch (kind)
        {
            case Kind::mp3:
                file = std::make_unique<TagLib::MPEG::File> (name, false);
                break;
            case Kind::flac:
                file = std::make_unique<TagLib::FLAC::File> (name, false);
                break;
            case Kind::ogg:
                file = std::make_unique<TagLib::Ogg::Vorbis::File> (name, false);
                break;
            case Kind::wav:
                file = std::make_unique<TagLib::RIFF::WAV::File> (name, false);
                break;
            case Kind::aiff:
                file = std::make_unique<TagLib::RIFF::AIFF::File> (name, false);
                break;
            case Kind::opus:
                file = std::make_unique<TagLib::Ogg::Opus::File> (name, false);
                break;
            case Kind::mp4:
                file = std::make_unique<TagLib::MP4::File> (name, false);
                break;
            case Kind::asf:
                file = std::make_unique<TagLib::ASF::File> (name, false);
                break;
            case Kind::wavPack:
                file = std::make_unique<TagLib::WavPack::File> (name, false);
                break;
            case Kind::ape:
                file = std::make_unique<TagLib::APE::File> (name, false);
                break;
            case Kind::other:
                break;
        }

        return file != nullptr && file->isValid() ? std::move (file) : nullptr;
    }

    // ------------------------------------------------------------------ ID3v2

    void copyFrames (const TagLib::ID3v2::Tag& from, TagLib::ID3v2::Tag& to)
    {
        for (auto* frame : to.frameList())
            to.removeFrame (frame, true);

        // Each frame rendered as it was read and parsed back: frames of every kind, the ones
        // TagLib does not interpret included, come over with the same contents.
        const auto* factory = TagLib::ID3v2::FrameFactory::instance();

        // createFrame() can return null, and such a frame is left out. addFrame() takes ownership,
        // which is why the source's own frame pointers cannot be handed over.
        for (auto* frame : from.frameList())
            if (auto* copy = factory->createFrame (frame->render(), from.header()))
                to.addFrame (copy);
    }

    constexpr const char* retunedTagName = "RETUNED";

    TagLib::String retunedText()
    {
        return TagLib::String (retunedTagValue().toRawUTF8(), TagLib::String::UTF8);
    }

    // The tag owns the frame once it is added, so there is no delete here.
    void markRetuned (TagLib::ID3v2::Tag& tag)
    {
        auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame (TagLib::String::UTF8);
        frame->setDescription (retunedTagName);
        frame->setText (retunedText());
        tag.addFrame (frame);
    }

    /** The version a tag is saved in: 2.3 stays 2.3, anything else is written as 2.4. */
    TagLib::ID3v2::Version versionOf (const TagLib::ID3v2::Tag& tag)
    {
        return tag.header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    }

    // ------------------------------------------------------------------ Vorbis comments

    TagLib::Ogg::XiphComment* xiphOf (TagLib::File& file, bool create)
    {
        if (auto* f = dynamic_cast<TagLib::FLAC::File*> (&file))
            return f->xiphComment (create);

        return oggCommentsOf (file);
    }

    // ------------------------------------------------------------------ copying

    /** Same format: every tag structure carried over as it is. Returns the ID3v2 version to save. */
    TagLib::ID3v2::Version copyAsIs (TagLib::File& from, TagLib::File& to)
    {
        auto version = TagLib::ID3v2::v4;

        if (auto* source = id3v2Of (from, false))
        {
            // Remembered for save(), so that a 2.3 source does not come out as 2.4.
            version = versionOf (*source);
            copyFrames (*source, *id3v2Of (to, true));
        }

        if (auto* source = xiphOf (from, false))
        {
            auto* dest = xiphOf (to, true);
            // Clears whatever comments the writer of the new file put there, which would otherwise
            // mix with the source's.
            dest->removeAllFields();
            dest->removeAllPictures();

            for (const auto& [key, values] : source->fieldListMap())
                for (const auto& value : values)
                    dest->addField (key, value, false);

            for (auto* p : source->pictureList())
                dest->addPicture (new TagLib::FLAC::Picture (p->render()));
        }

        // FLAC keeps pictures in metadata blocks of their own, apart from those in the comment
        // handled above.
        if (auto* f = dynamic_cast<TagLib::FLAC::File*> (&from))
        {
            auto& dest = dynamic_cast<TagLib::FLAC::File&> (to);
            dest.removePictures();

            for (auto* p : f->pictureList())
                dest.addPicture (new TagLib::FLAC::Picture (p->render()));
        }

        if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*> (&from); f != nullptr && f->hasInfoTag())
            for (const auto& [id, text] : f->InfoTag()->fieldListMap())
                dynamic_cast<TagLib::RIFF::WAV::File&> (to).InfoTag()->setFieldText (id, text);

        // MP4: every iTunes item (cover art and freeform items included) but the gapless tag,
        // which describes the stream and is the new file's own.
        if (auto* f = dynamic_cast<TagLib::MP4::File*> (&from))
            for (const auto& [key, item] : f->tag()->itemMap())
                if (key != mp4GaplessItem)
                    dynamic_cast<TagLib::MP4::File&> (to).tag()->setItem (key, item);

        if (auto* source = apeTagOf (from, false))
            for (const auto& [key, item] : source->itemListMap())
                apeTagOf (to, true)->setItem (key, item);

        return version;
    }

    /** MP3 to MP3, the raw part: the ID3v2 tag at the start and an ID3v1 tag at the end carried
        over as bytes, so that every frame stays exactly as it was. Sets marked when the ID3v2 tag
        took the "RETUNED" frame. Returns false when the file could not be written. */
    bool copyRawMp3Tags (const juce::File& source, const juce::File& destination, bool& marked)
    {
        juce::MemoryBlock audio;

        // Takes the rendered file whole into memory, as the new tag has to go in front of it.
        if (! destination.loadFileAsData (audio))
            return false;

        juce::MemoryBlock result;
        marked = false;

        if (auto block = Id3v2Block::read (source))
        {
            // The marker has to be added before the bytes are appended, since result holds a copy.
            // A false result leaves the job to copyMp3Tags().
            marked = block->addUserText (retunedTagName, retunedTagValue());
            result.append (block->bytes.getData(), block->bytes.getSize());
        }

        result.append (audio.getData(), audio.getSize());

        // An ID3v1 tag is a fixed 128 bytes at the very end and begins with "TAG". In a source of
        // 5,000,000 bytes it would start at 4,999,872; a shorter file than 128 bytes cannot hold
        // one.
        if (juce::FileInputStream in (source); in.openedOk() && in.getTotalLength() >= 128)
        {
            char v1[128];
            in.setPosition (in.getTotalLength() - 128);

            if (in.read (v1, 128) == 128 && std::memcmp (v1, "TAG", 3) == 0)
                result.append (v1, 128);
        }

        return destination.replaceWithData (result.getData(), result.getSize());
    }

    /** MP3 to MP3: the raw tags, then through TagLib the APE items and, where the raw ID3v2 tag
        could not take it (or there was none), the "RETUNED" frame. */
    juce::String copyMp3Tags (const juce::File& source, const juce::File& destination)
    {
        auto marked = false;

        if (! copyRawMp3Tags (source, destination, marked))
            return "the tags could not be written into " + destination.getFileName();

        TagLib::MPEG::File from (TagLibFileName (source), false);

        // With the marker in place and no APE items to bring, the raw copy is the whole job, and
        // TagLib does not rewrite the file.
        if (marked && ! from.hasAPETag())
            return {};

        TagLib::MPEG::File to (TagLibFileName (destination), false);

        if (! to.isValid())
            return "the tags could not be written into " + destination.getFileName();

        // Collects the tag types to save. ID3v2 joins when the marker had to be added through
        // TagLib; otherwise the raw tag stays out of the save, which would render its frames anew.
        auto tags = 0;

        if (! marked)
        {
            markRetuned (*to.ID3v2Tag (true));
            tags |= TagLib::MPEG::File::ID3v2;
        }

        if (from.isValid() && from.hasAPETag())
        {
            for (const auto& [key, item] : from.APETag()->itemListMap())
                to.APETag (true)->setItem (key, item);

            tags |= TagLib::MPEG::File::APE;
        }

        // StripNone keeps tag types left out of the mask, such as the raw ID3v2 tag and the ID3v1
        // tag at the end. DoNotDuplicate stops TagLib from filling ID3v1 and ID3v2 from each
        // other.
        return to.save (tags, TagLib::File::StripNone, versionOf (*to.ID3v2Tag (true)), TagLib::File::DoNotDuplicate)
                   ? juce::String()
                   : "the tags could not be saved into " + destination.getFileName();
    }

    /** Between formats: the common text properties and the pictures. */
    void copyAcross (TagLib::File& from, TagLib::File& to)
    {
        // setProperties() returns the properties the destination's format cannot hold; they are
        // dropped without an error.
        to.setProperties (from.properties());
        addPictures (to, picturesOf (from));
    }

    /** Adds the "RETUNED" tag in the destination's format. */
    void markRetuned (TagLib::File& file)
    {
        if (auto* x = xiphOf (file, true))
            x->addField (retunedTagName, retunedText());
        else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (&file))
            mp4->tag()->setItem (juce::String ("----:com.apple.iTunes:" + juce::String (retunedTagName)).toRawUTF8(),
                                 TagLib::MP4::Item (TagLib::StringList (retunedText())));
        else if (auto* ape = apeTagOf (file, true))
            ape->addValue (retunedTagName, retunedText());
        else if (auto* tag = id3v2Of (file, true))
            markRetuned (*tag);
    }

    // The base class's save() takes no ID3v2 version, so the types that can write either version
    // are picked out first. An MP3 arrives here when its source was another kind, as MP3 to MP3
    // saves for itself.
    bool save (TagLib::File& file, TagLib::ID3v2::Version version)
    {
        if (auto* f = dynamic_cast<TagLib::MPEG::File*> (&file))
            return f->save (TagLib::MPEG::File::AllTags, TagLib::File::StripOthers, version, TagLib::File::DoNotDuplicate);

        if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*> (&file))
            return f->save (TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, version);

        if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*> (&file))
            return f->save (version);

        return file.save();
    }
}

// Shared by the raw MP3 route and the TagLib one, so the marker reads the same whichever wrote it.
juce::String retunedTagValue()
{
    return "A=440 Hz tuning raised 15.65 cents to C=528 Hz by Velmora";
}

// The destination's kind comes from its file name, so a temporary file must carry the extension of
// its format; with an unknown one this returns success without copying or marking anything.
juce::String copyTags (const juce::File& source, const juce::String& sourceExtension, const juce::File& destination)
{
    const auto sourceKind = kindOf (sourceExtension);
    const auto destinationKind = kindOf (destination.getFileExtension());

    if (sourceKind == Kind::mp3 && destinationKind == Kind::mp3)
        return copyMp3Tags (source, destination);

    // Formats TagLib has no tags for (CAF): nothing to copy, nowhere to copy it.
    if (sourceKind == Kind::other || destinationKind == Kind::other)
        return {};

    const auto from = open (source, sourceKind);
    const auto to = open (destination, destinationKind);

    if (from == nullptr)
        return "its tags cannot be read";

    if (to == nullptr)
        return "the tags cannot be written into " + destination.getFileName();

    auto version = TagLib::ID3v2::v4;

    if (sourceKind == destinationKind)
        version = copyAsIs (*from, *to);
    else
        copyAcross (*from, *to);

    // Has to follow the copying: copyAsIs() clears the destination's comment fields and would take
    // the marker with them.
    markRetuned (*to);
    return save (*to, version) ? juce::String() : "the tags could not be saved into " + destination.getFileName();
}

} // namespace velmora::render
