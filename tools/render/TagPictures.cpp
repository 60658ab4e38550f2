/*
 * Moves embedded pictures between a TagLib file object and a format-neutral TagPicture list.
 * Reading and writing both find the format by trying dynamic casts in turn, then hand the work to
 * the FLAC, MP4 or APE helpers, or handle ASF attributes and ID3v2 frames in place. The accessors
 * return a pointer into the open file's own tag, or null when the file is of another kind. Changes
 * stay in that in-memory tag: nothing here saves the file, so the caller has to.
 */
#include "TagPictures.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace velmora::render
{

namespace
{
    TagPicture fromFlac (const TagLib::FLAC::Picture& p)
    {
        return { p.mimeType(), p.description(), (int) p.type(), p.data() };
    }

    // Returns a heap object that must go straight to an addPicture call, since TagLib's FLAC file
    // and Vorbis comment both take ownership of it.
    TagLib::FLAC::Picture* toFlac (const TagPicture& p)
    {
        auto* picture = new TagLib::FLAC::Picture();
        picture->setMimeType (p.mimeType);
        picture->setDescription (p.description);
        picture->setType ((TagLib::FLAC::Picture::Type) p.type);
        picture->setData (p.data);
        return picture;
    }

    // MP4 stores a picture's kind, not its MIME type, and no type or description.
    const std::pair<TagLib::MP4::CoverArt::Format, const char*> mp4Kinds[] = {
        { TagLib::MP4::CoverArt::JPEG, "image/jpeg" },
        { TagLib::MP4::CoverArt::PNG, "image/png" },
        { TagLib::MP4::CoverArt::BMP, "image/bmp" },
        { TagLib::MP4::CoverArt::GIF, "image/gif" },
    };

    // Gives every cover type 3, as MP4 records none, and leaves the description empty. Art whose
    // format is not in mp4Kinds matches no row and is left out.
    std::vector<TagPicture> mp4Pictures (TagLib::MP4::Tag& tag)
    {
        std::vector<TagPicture> pictures;

        if (tag.contains ("covr"))
            for (const auto& art : tag.item ("covr").toCoverArtList())
                for (const auto& [format, mime] : mp4Kinds)
                    if (art.format() == format)
                        pictures.push_back ({ mime, {}, 3, art.data() });

        return pictures;
    }

    void addMp4Pictures (TagLib::MP4::Tag& tag, const std::vector<TagPicture>& pictures)
    {
        // Starts from the covers already present because setItem replaces the whole item; with one
        // existing cover and two new ones, the list written back holds three.
        auto list = tag.contains ("covr") ? tag.item ("covr").toCoverArtList() : TagLib::MP4::CoverArtList();

        for (const auto& p : pictures)
        {
            // The MIME type must equal a table entry exactly. Otherwise the format stays Unknown,
            // and the picture is still appended with its bytes.
            auto format = TagLib::MP4::CoverArt::Unknown;

            for (const auto& [f, mime] : mp4Kinds)
                if (p.mimeType == mime)
                    format = f;

            list.append (TagLib::MP4::CoverArt (format, p.data));
        }

        if (! list.isEmpty())
            tag.setItem ("covr", list);
    }

    // APE keeps the front and back covers as binary items: a file name, a zero byte, the data.
    const std::pair<int, const char*> apeCovers[] = { { 3, "Cover Art (Front)" }, { 4, "Cover Art (Back)" } };

    std::vector<TagPicture> apePictures (TagLib::APE::Tag& tag)
    {
        std::vector<TagPicture> pictures;
        const auto& items = tag.itemListMap();

        for (const auto& [type, key] : apeCovers)
            if (const auto item = items.find (key); item != items.end())
            {
                const auto bytes = item->second.binaryData();
                // Only the first zero byte separates name from data, so zeros within the image do
                // no harm. For "cover.png" it is at index 9 and the image starts at index 10.
                // Without one, find gives -1 and the item is skipped.
                const auto zero = bytes.find ('\0');

                if (zero >= 0)
                {
                    const auto name = TagLib::String (bytes.mid (0, (unsigned int) zero), TagLib::String::UTF8);
                    // The type is judged from the name alone, in upper case so that "Front.Png"
                    // matches too; any name without ".PNG" counts as JPEG.
                    const auto mime = name.upper().find (".PNG") >= 0 ? "image/png" : "image/jpeg";
                    pictures.push_back ({ mime, name, type, bytes.mid ((unsigned int) zero + 1) });
                }
            }

        return pictures;
    }

    void addApePictures (TagLib::APE::Tag& tag, const std::vector<TagPicture>& pictures)
    {
        for (const auto& p : pictures)
        {
            // Only type 4 goes to the back cover; any other type, such as 0, shares the front
            // cover's key.
            const TagLib::String key = p.type == 4 ? "Cover Art (Back)" : "Cover Art (Front)";

            if (tag.itemListMap().contains (key))
                continue;

            // The made-up file name carries the image kind, and the picture's own description is
            // not stored. Building from a C string leaves out its terminator, so the zero byte is
            // appended separately.
            TagLib::ByteVector bytes (p.mimeType == "image/png" ? "cover.png" : "cover.jpg");
            bytes.append ('\0');
            bytes.append (p.data);
            tag.setItem (key, TagLib::APE::Item (key, bytes, true));
        }
    }
}

TagLib::Ogg::XiphComment* oggCommentsOf (TagLib::File& file)
{
    if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*> (&file))
        return f->tag();

    if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*> (&file))
        return f->tag();

    return nullptr;
}

TagLib::APE::Tag* apeTagOf (TagLib::File& file, bool create)
{
    // The flag goes on to TagLib, so without create the result can be null for a file of the right
    // kind.
    if (auto* f = dynamic_cast<TagLib::WavPack::File*> (&file))
        return f->APETag (create);

    if (auto* f = dynamic_cast<TagLib::APE::File*> (&file))
        return f->APETag (create);

    return nullptr;
}

TagLib::ID3v2::Tag* id3v2Of (TagLib::File& file, bool create)
{
    if (auto* f = dynamic_cast<TagLib::MPEG::File*> (&file))
        return create || f->hasID3v2Tag() ? f->ID3v2Tag (create) : nullptr;

    // ID3v2Tag takes no create flag here, so hasID3v2Tag is what tells a missing tag from an empty
    // one.
    if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*> (&file))
        return create || f->hasID3v2Tag() ? f->ID3v2Tag() : nullptr;

    if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*> (&file))
        return create || f->hasID3v2Tag() ? f->tag() : nullptr;

    return nullptr;
}

std::vector<TagPicture> picturesOf (TagLib::File& file)
{
    std::vector<TagPicture> pictures;

    // FLAC comes first because its pictures hang on the file object, not on the comments that
    // oggCommentsOf looks for. An ASF file without WM/Picture falls through the remaining casts
    // and yields an empty list.
    if (auto* f = dynamic_cast<TagLib::FLAC::File*> (&file))
        for (auto* p : f->pictureList())
            pictures.push_back (fromFlac (*p));
    else if (auto* x = oggCommentsOf (file))
        for (auto* p : x->pictureList())
            pictures.push_back (fromFlac (*p));
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (&file))
        pictures = mp4Pictures (*mp4->tag());
    else if (auto* asf = dynamic_cast<TagLib::ASF::File*> (&file); asf != nullptr && asf->tag()->contains ("WM/Picture"))
        for (const auto& attribute : asf->tag()->attribute ("WM/Picture"))
        {
            const auto p = attribute.toPicture();
            pictures.push_back ({ p.mimeType(), p.description(), (int) p.type(), p.picture() });
        }
    else if (auto* ape = apeTagOf (file, false))
        pictures = apePictures (*ape);
    else if (auto* tag = id3v2Of (file, false))
        for (auto* frame : tag->frameList ("APIC"))
            if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*> (frame))
                pictures.push_back ({ apic->mimeType(), apic->description(), (int) apic->type(), apic->picture() });

    return pictures;
}

void addPictures (TagLib::File& file, const std::vector<TagPicture>& pictures)
{
    // Must come before the branches below, which ask for a tag to be created even if there were
    // nothing to put in it. ASF has no branch, so its pictures are never written.
    if (pictures.empty())
        return;

    if (auto* f = dynamic_cast<TagLib::FLAC::File*> (&file))
        for (const auto& p : pictures)
            f->addPicture (toFlac (p));
    else if (auto* x = oggCommentsOf (file))
        for (const auto& p : pictures)
            x->addPicture (toFlac (p));
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (&file))
        addMp4Pictures (*mp4->tag(), pictures);
    else if (auto* ape = apeTagOf (file, true))
        addApePictures (*ape, pictures);
    else if (auto* tag = id3v2Of (file, true))
        for (const auto& p : pictures)
        {
            // A new frame for each picture, because addFrame hands ownership to the tag; frames
            // already there are kept.
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
            frame->setMimeType (p.mimeType);
            frame->setDescription (p.description);
            frame->setType ((TagLib::ID3v2::AttachedPictureFrame::Type) p.type);
            frame->setPicture (p.data);
            tag->addFrame (frame);
        }
}

} // namespace velmora::render
