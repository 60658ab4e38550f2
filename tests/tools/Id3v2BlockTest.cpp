// The raw ID3v2 splice that carries an MP3's tag over byte for byte and adds the RETUNED frame:
// tags built by hand in each layout the format allows, the result read back by mpg123 and TagLib.
#include "Id3v2Block.h"
#include "RenderToolSupport.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

void append (Bytes& b, std::initializer_list<int> values)
{
    for (auto v : values)
        b.push_back ((unsigned char) v);
}

void appendText (Bytes& b, const std::string& s) { b.insert (b.end(), s.begin(), s.end()); }

Bytes size4 (std::size_t n, bool synchsafe)
{
    return synchsafe ? Bytes { (unsigned char) ((n >> 21) & 0x7f), (unsigned char) ((n >> 14) & 0x7f), (unsigned char) ((n >> 7) & 0x7f), (unsigned char) (n & 0x7f) }
                     : Bytes { (unsigned char) (n >> 24), (unsigned char) (n >> 16), (unsigned char) (n >> 8), (unsigned char) n };
}

/** A TIT2 frame (ISO-8859-1) of the given version. */
Bytes titleFrame (int version, const std::string& title)
{
    Bytes f;
    appendText (f, "TIT2");
    const auto size = size4 (title.size() + 1, version == 4);
    f.insert (f.end(), size.begin(), size.end());
    append (f, { 0, 0, 0 });
    appendText (f, title);
    return f;
}

struct Layout
{
    const char* name;
    int version;
    int flags; ///< 0x80 unsynchronised, 0x40 extended header, 0x10 footer (2.4)
    bool expectSpliced;
};

/** A whole tag: header, extended header where flagged, a title frame, 64 bytes of padding
    (none with a footer, which the format requires), footer where flagged. */
Bytes tag (const Layout& layout, const std::string& title)
{
    Bytes body;

    if ((layout.flags & 0x40) != 0)
    {
        if (layout.version == 3)
            append (body, { 0, 0, 0, 6, 0, 0, 0, 0, 0, 64 }); // size 6, no CRC, 64 bytes of padding
        else
            append (body, { 0, 0, 0, 6, 1, 0 }); // size 6 (itself included), no flags
    }

    const auto frame = titleFrame (layout.version, title);
    body.insert (body.end(), frame.begin(), frame.end());

    if ((layout.flags & 0x10) == 0)
        body.resize (body.size() + 64, 0);

    Bytes t;
    appendText (t, "ID3");
    append (t, { layout.version, 0, layout.flags });
    const auto size = size4 (body.size(), true);
    t.insert (t.end(), size.begin(), size.end());
    t.insert (t.end(), body.begin(), body.end());

    if ((layout.flags & 0x10) != 0)
    {
        appendText (t, "3DI");
        append (t, { layout.version, 0, layout.flags });
        t.insert (t.end(), size.begin(), size.end());
    }

    return t;
}

/** One silent MPEG-1 layer III frame (128 kbps, 44.1 kHz, stereo), so that TagLib sees an MP3. */
Bytes audioFrame()
{
    Bytes f { 0xff, 0xfb, 0x90, 0x00 };
    f.resize (417, 0);
    return f;
}

juce::File writeFile (const Bytes& tagBytes, const juce::String& name)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    Bytes all = tagBytes;

    for (int i = 0; i < 4; ++i)
    {
        const auto frame = audioFrame();
        all.insert (all.end(), frame.begin(), frame.end());
    }

    file.replaceWithData (all.data(), all.size());
    return file;
}
}

TEST (Id3v2Block, AddsTheRetunedFrameInEveryLayoutThatAllowsASplice)
{
    const Layout layouts[] = {
        { "2.3", 3, 0, true },
        { "2.3 with an extended header", 3, 0x40, true },
        { "2.4", 4, 0, true },
        { "2.4 with an extended header", 4, 0x40, true },
        { "2.4 with a footer", 4, 0x10, true },
        { "2.3 unsynchronised", 3, 0x80, false },
        { "2.2", 2, 0, false },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        const auto original = tag (layout, "Song");
        const auto source = writeFile (original, "velmora-id3-source.mp3");

        auto block = velmora::render::Id3v2Block::read (source);
        ASSERT_TRUE (block.has_value());
        ASSERT_EQ (block->bytes.getSize(), original.size()) << "the whole tag, footer included";
        EXPECT_EQ (std::memcmp (block->bytes.getData(), original.data(), original.size()), 0);

        const auto spliced = block->addUserText ("RETUNED", "yes");
        EXPECT_EQ (spliced, layout.expectSpliced);

        if (! spliced)
        {
            EXPECT_EQ (block->bytes.getSize(), original.size()) << "left as it was";
            EXPECT_EQ (std::memcmp (block->bytes.getData(), original.data(), original.size()), 0);
            continue;
        }

        // The frames as the format lays them out: the new TXXX first, right after the headers,
        // then the title frame exactly as it was; the tag's size grown by the new frame.
        const auto* bytes = static_cast<const unsigned char*> (block->bytes.getData());
        const auto framesStart = (std::size_t) 10 + ((layout.flags & 0x40) == 0 ? 0 : layout.version == 3 ? 10
                                                                                                          : 6);
        const auto body = std::string ("\0RETUNED\0yes", 12);
        ASSERT_EQ (block->bytes.getSize(), original.size() + 10 + body.size());
        EXPECT_EQ (std::memcmp (bytes, original.data(), 6), 0);
        EXPECT_EQ (std::memcmp (bytes + 6, size4 (((original[6] << 21) | (original[7] << 14) | (original[8] << 7) | original[9]) + 10 + body.size(), true).data(), 4), 0);
        EXPECT_EQ (std::memcmp (bytes + 10, original.data() + 10, framesStart - 10), 0) << "the extended header as it was";
        EXPECT_EQ (std::memcmp (bytes + framesStart, "TXXX", 4), 0);
        EXPECT_EQ (std::memcmp (bytes + framesStart + 4, size4 (body.size(), layout.version == 4).data(), 4), 0);
        EXPECT_EQ (std::memcmp (bytes + framesStart + 10, body.data(), body.size()), 0);
        EXPECT_EQ (std::memcmp (bytes + framesStart + 10 + body.size(), original.data() + framesStart, original.size() - framesStart - ((layout.flags & 0x10) != 0 ? 10 : 0)), 0)
            << "every byte after the new frame as it was";

        if ((layout.flags & 0x10) != 0)
            EXPECT_EQ (std::memcmp (bytes + block->bytes.getSize() - 4, bytes + 6, 4), 0) << "the footer repeats the new size";

        // And as readers see it: mpg123 reads the title behind the new frame in every layout;
        // TagLib finds both frames where it reads the layout right (1.13 misreads ID3v2.3 extended
        // headers, which count their size without its own four bytes, and subtracts a 2.4 footer
        // twice, so that it stops before the last frame).
        const auto result = writeFile (Bytes (bytes, bytes + block->bytes.getSize()), "velmora-id3-result.mp3");
        const auto shown = rendertest::run ({ "mpg123", "-t", "--long-tag", "-v", result.getFullPathName() });
        EXPECT_TRUE (shown.output.contains ("Title:   Song")) << shown.output;

        if (layout.flags == 0 || (layout.version == 4 && layout.flags == 0x40))
        {
            TagLib::MPEG::File file (result.getFullPathName().toRawUTF8());
            ASSERT_TRUE (file.isValid() && file.hasID3v2Tag());
            auto* id3 = file.ID3v2Tag();
            EXPECT_EQ (id3->header()->majorVersion(), (unsigned) layout.version);
            EXPECT_STREQ (id3->title().toCString (true), "Song");

            const auto frames = id3->frameList ("TXXX");
            ASSERT_EQ (frames.size(), 1u);
            auto* retuned = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*> (frames.front());
            ASSERT_NE (retuned, nullptr);
            EXPECT_STREQ (retuned->description().toCString (true), "RETUNED");
            EXPECT_STREQ (retuned->fieldList().back().toCString (true), "yes");
        }

        result.deleteFile();
        source.deleteFile();
    }
}

TEST (Id3v2Block, ReadsOnlyAWholeTagAtTheStart)
{
    const Layout plain { "2.3", 3, 0, true };
    const auto whole = tag (plain, "Song");

    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        { "no tag", audioFrame() },
        { "a tag longer than the file", Bytes (whole.begin(), whole.begin() + 20) },
        { "a size that is not synchsafe", [&] { auto b = whole; b[6] = 0x80; return b; }() },
        { "version 5", [&] { auto b = whole; b[3] = 5; return b; }() },
    };

    for (const auto& c : cases)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-id3-read.mp3");
        file.replaceWithData (c.bytes.data(), c.bytes.size());
        EXPECT_FALSE (velmora::render::Id3v2Block::read (file).has_value()) << c.name;
        file.deleteFile();
    }
}
