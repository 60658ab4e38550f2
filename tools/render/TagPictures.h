#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tfile.h>
#include <taglib/tstring.h>

#include <vector>

namespace TagLib::ID3v2
{
class Tag;
}

namespace TagLib::APE
{
class Tag;
}

namespace TagLib::Ogg
{
class XiphComment;
}

namespace velmora::render
{

/** An embedded picture as every tag format can store it (MP4 keeps only the data and its kind). */
struct TagPicture
{
    TagLib::String mimeType, description;
    int type = 3; ///< ID3v2's and FLAC's picture types: 3 is the front cover
    TagLib::ByteVector data;
};

/**
    The pictures embedded in a file's tags, whatever its format: ID3v2 APIC frames (MP3, WAV,
    AIFF), FLAC picture blocks, Vorbis comments' METADATA_BLOCK_PICTURE (Ogg Vorbis and Opus),
    MP4 cover art (covr), ASF WM/Picture attributes and APE cover items (WavPack, Monkey's Audio).
*/
std::vector<TagPicture> picturesOf (TagLib::File& file);

/** Adds pictures to a file's tags in its format's own way (see picturesOf). */
void addPictures (TagLib::File& file, const std::vector<TagPicture>& pictures);

/** The tag holding ID3v2 frames, created where the format has one (MP3, WAV, AIFF). */
TagLib::ID3v2::Tag* id3v2Of (TagLib::File& file, bool create);

/** The Vorbis comments of an Ogg Vorbis or Opus file (FLAC keeps its own), or nullptr. */
TagLib::Ogg::XiphComment* oggCommentsOf (TagLib::File& file);

/** The APE tag of a WavPack or Monkey's Audio file, created if asked for, or nullptr. */
TagLib::APE::Tag* apeTagOf (TagLib::File& file, bool create);

} // namespace velmora::render
