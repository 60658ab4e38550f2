#pragma once

// A library of every format a music library holds, made by Debian's encoders, and FFmpeg's own
// programs (ffprobe, ffmpeg) to read back what the renderer wrote: the renderer's tests and the
// Windows build's checks share them.

#include "ReferenceFiles.h"

#include <juce_graphics/juce_graphics.h>

#include <taglib/asffile.h>

#include <gtest/gtest.h>

namespace rendertest
{

/** A file's container, first audio stream and tags as ffprobe reports them. */
struct Probe
{
    juce::String container, codec;
    double sampleRate = 0.0;
    int channels = 0, bits = 0;
    double kbps = 0.0; ///< the audio stream's bit rate, from its packets where the container states none
    juce::StringPairArray tags; ///< the container's and the audio stream's, by lower-case key

    juce::String tag (const juce::String& key) const { return tags.getValue (key.toLowerCase(), {}); }

    static Probe of (const juce::File& file)
    {
        Probe p;
        const auto r = run ({ "ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", file.getFullPathName() });
        const auto json = juce::JSON::parse (r.output);
        const auto addTags = [&] (const juce::var& tags) {
            if (auto* object = tags.getDynamicObject())
                for (const auto& [key, value] : object->getProperties())
                    p.tags.set (key.toString().toLowerCase(), value.toString());
        };

        p.container = json["format"]["format_name"].toString();
        addTags (json["format"]["tags"]);

        if (auto* streams = json["streams"].getArray())
            for (const auto& stream : *streams)
                if (stream["codec_type"] == "audio")
                {
                    p.codec = stream["codec_name"].toString();
                    p.sampleRate = stream["sample_rate"].toString().getDoubleValue();
                    p.channels = (int) stream["channels"];
                    p.bits = stream["bits_per_raw_sample"].toString().getIntValue();
                    p.kbps = stream["bit_rate"].toString().getDoubleValue() / 1000.0;
                    addTags (stream["tags"]);
                    break;
                }

        if (p.kbps <= 0.0)
        {
            const auto packets = juce::JSON::parse (run ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                           "packet=size,duration_time", "-of", "json", file.getFullPathName() })
                                                        .output);
            auto bytes = 0.0, seconds = 0.0;

            if (auto* list = packets["packets"].getArray())
                for (const auto& packet : *list)
                {
                    seconds += packet["duration_time"].toString().getDoubleValue();
                    bytes += packet["size"].toString().getDoubleValue();
                }

            p.kbps = seconds > 0.0 ? bytes * 8.0 / seconds / 1000.0 : 0.0;
        }

        return p;
    }
};

/** The audio of any file as ffmpeg decodes it, through a 32-bit float WAV file. */
inline Audio decodeWithFfmpeg (const juce::File& file, const juce::File& wav)
{
    wav.deleteFile();
    const auto r = run ({ "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-map", "0:a:0", "-c:a", "pcm_f32le",
                          wav.getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return readAudio (wav);
}

/** The audio of a file as ffmpeg decodes it, as raw 32-bit integers (exact for 16 and 24 bits). */
inline juce::MemoryBlock pcmOf (const juce::File& file, const juce::File& raw)
{
    raw.deleteFile();
    run ({ "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-map", "0:a:0", "-f", "s32le", raw.getFullPathName() });
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    return bytes;
}

/** The bytes of a file's embedded cover, as ffmpeg finds it (empty where it finds none). */
inline juce::MemoryBlock coverOf (const juce::File& file, const juce::File& picture)
{
    picture.deleteFile();
    run ({ "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-map", "0:v:0", "-c", "copy", "-frames:v", "1", "-f",
           "image2", picture.getFullPathName() });
    juce::MemoryBlock bytes;
    picture.loadFileAsData (bytes);
    return bytes;
}

/** A copy of an Ogg file with one byte flipped in the body of a page (0: the first page after the
    two header pages), which then fails its checksum. */
inline juce::File damagedOpusPage (const juce::File& file, int page, const juce::File& to)
{
    juce::MemoryBlock all;
    file.loadFileAsData (all);
    auto* b = static_cast<unsigned char*> (all.getData());
    size_t at = 0;

    for (int index = -2; at + 27 < all.getSize(); ++index)
    {
        const int segments = b[at + 26];
        size_t body = 0;

        for (int i = 0; i < segments; ++i)
            body += b[at + 27 + (size_t) i];

        if (index == page)
        {
            b[at + 27 + (size_t) segments + body / 2] ^= 0x20;
            break;
        }

        at += 27 + (size_t) segments + body;
    }

    to.replaceWithData (all.getData(), all.getSize());
    return to;
}

/**
    The library: one file of every format, 1.5 s of a 440 Hz tone in both channels, tagged
    (title, artist) and, where the encoder can embed one, with a cover; 44.1 kHz, Opus 48 kHz.
*/
struct FormatLibrary
{
    /** One file of the library and what its output must be. */
    struct Entry
    {
        juce::String name, outputName, title;
        juce::String container, codec; ///< of the output, as ffprobe names them
        double sampleRate = 44100.0;
        int length = 0; ///< of the output, as ffmpeg decodes it
        double kbps = 0.0; ///< lossy outputs: the input's bit rate
        bool hasTags = true, hasCover = false;
    };

    static constexpr int length44 = 66150, length48 = 72000;

    /** Makes the files named in only (all where it is empty). */
    explicit FormatLibrary (const juce::File& root, const juce::StringArray& only = {}) : top (root.getChildFile ("Music")),
                                                                                          wanted (only)
    {
        const auto wav44 = root.getChildFile ("source-44.wav"), wav48 = root.getChildFile ("source-48.wav");
        const auto wav24 = root.getChildFile ("source-24.wav");
        juce::WavAudioFormat wav;
        EXPECT_TRUE (writeAudio (wav44, wav, tone (2, length44, 440.0, 44100.0, 0.3f), 44100.0, 16));
        EXPECT_TRUE (writeAudio (wav24, wav, tone (2, length44, 440.0, 44100.0, 0.3f), 44100.0, 24));
        EXPECT_TRUE (writeAudio (wav48, wav, tone (2, length48, 440.0, 48000.0, 0.3f), 48000.0, 16));
        coverFile = root.getChildFile ("cover.png");
        coverFile.replaceWithData (cover.getData(), cover.getSize());

        for (const auto* folder : { "Store", "Rips", "Stream", "Windows", "Other" })
            top.getChildFile (folder).createDirectory();

        const auto s44 = wav44.getFullPathName(), s24 = wav24.getFullPathName(), s48 = wav48.getFullPathName();
        const juce::StringArray withCover { "-i", coverFile.getFullPathName(), "-map", "0", "-map", "1", "-c:v", "copy",
                                            "-disposition:v", "attached_pic" };

        ffmpeg ("Store/01 AAC.m4a", s44, withCover, { "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart" });
        ffmpeg ("Rips/02 ALAC.m4a", s44, withCover, { "-c:a", "alac" });
        ffmpeg ("Rips/03 ALAC 24-bit.m4a", s24, withCover, { "-c:a", "alac", "-sample_fmt", "s32p" });
        encode ("Stream/04 Opus.opus", { "opusenc", "--quiet", "--bitrate", "96", "--title", title ("Stream/04 Opus.opus"), "--artist",
                                         artist, "--picture", coverFile.getFullPathName(), s48, path ("Stream/04 Opus.opus") });
        ffmpeg ("Windows/05 WMA.wma", s44, {}, { "-c:a", "wmav2", "-b:a", "128k" });

        if (isWanted ("Windows/05 WMA.wma"))
            addWmaPicture (top.getChildFile ("Windows/05 WMA.wma"));
        ffmpeg ("Rips/06 WavPack.wv", s44, {}, { "-c:a", "wavpack" });
        ffmpeg ("Rips/07 AIFF-C.aifc", s44, withCover, { "-c:a", "pcm_s16le", "-write_id3v2", "1", "-f", "aiff" });
        ffmpeg ("Rips/08 CAF.caf", s44, {}, { "-c:a", "pcm_s16le" });
        encode ("Other/09 MP3.mp3", { "lame", "--quiet", "-b", "192", "--tt", title ("Other/09 MP3.mp3"), "--ta", artist, "--ti",
                                      coverFile.getFullPathName(), s44, path ("Other/09 MP3.mp3") });
        encode ("Other/10 FLAC.flac", { "flac", "--silent", "-f", "-T", "TITLE=" + title ("Other/10 FLAC.flac"), "-T", "ARTIST=" + artist,
                                        "--picture=" + coverFile.getFullPathName(), "-o", path ("Other/10 FLAC.flac"), s44 });
        encode ("Other/11 Vorbis.ogg", { "oggenc", "-Q", "-b", "160", "-t", title ("Other/11 Vorbis.ogg"), "-a", artist, "-o",
                                         path ("Other/11 Vorbis.ogg"), s44 });

        const auto wmaLength = isWanted ("Windows/05 WMA.wma")
                                   ? decodeWithFfmpeg (top.getChildFile ("Windows/05 WMA.wma"), root.getChildFile ("wma.wav")).samples.getNumSamples()
                                   : 0;
        entries = {
            { "Store/01 AAC.m4a", {}, {}, "mov", "aac", 44100.0, length44, 128.0, true, true },
            { "Rips/02 ALAC.m4a", {}, {}, "mov", "alac", 44100.0, length44, 0.0, true, true },
            { "Rips/03 ALAC 24-bit.m4a", {}, {}, "mov", "alac", 44100.0, length44, 0.0, true, true },
            { "Stream/04 Opus.opus", {}, {}, "ogg", "opus", 48000.0, length48, 96.0, true, true },
            { "Windows/05 WMA.wma", "Windows/05 WMA.m4a", {}, "mov", "aac", 44100.0, wmaLength, 128.0, true, true },
            { "Rips/06 WavPack.wv", {}, {}, "wv", "wavpack", 44100.0, length44, 0.0, true, false },
            { "Rips/07 AIFF-C.aifc", {}, {}, "aiff", "pcm_s16le", 44100.0, length44, 0.0, true, true },
            { "Rips/08 CAF.caf", {}, {}, "caf", "pcm_s16le", 44100.0, length44, 0.0, false, false },
            { "Other/09 MP3.mp3", {}, {}, "mp3", "mp3", 44100.0, length44, 192.0, true, true },
            { "Other/10 FLAC.flac", {}, {}, "flac", "flac", 44100.0, length44, 0.0, true, true },
            { "Other/11 Vorbis.ogg", {}, {}, "ogg", "vorbis", 44100.0, length44, 160.0, true, false },
        };

        for (auto& e : entries)
        {
            e.outputName = e.outputName.isEmpty() ? e.name : e.outputName;
            e.title = title (e.name);
        }

        entries.erase (std::remove_if (entries.begin(), entries.end(), [this] (const Entry& e) { return ! isWanted (e.name); }), entries.end());
    }

    const std::vector<Entry>& files() const { return entries; }

    juce::File top, coverFile;
    juce::MemoryBlock cover = coverArt();
    const juce::String artist = "Velmora Test Artist";

private:
    static juce::MemoryBlock coverArt()
    {
        juce::Image image (juce::Image::RGB, 32, 32, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::teal);
        g.setColour (juce::Colours::gold);
        g.fillEllipse (6.0f, 6.0f, 20.0f, 20.0f);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        return png.getMemoryBlock();
    }

    static juce::String title (const juce::String& name) { return "Song " + name.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false); }

    juce::String path (const juce::String& name) const { return top.getChildFile (name).getFullPathName(); }

    bool isWanted (const juce::String& name) const { return wanted.isEmpty() || wanted.contains (name); }

    void encode (const juce::String& name, const juce::StringArray& command) const
    {
        if (! isWanted (name))
            return;

        const auto r = run (command);
        EXPECT_EQ (r.exitCode, 0) << name << ": " << command.joinIntoString (" ") << "\n"
                                  << r.output;
    }

    void ffmpeg (const juce::String& name, const juce::String& source, const juce::StringArray& extraInputs, const juce::StringArray& codec) const
    {
        juce::StringArray command { "ffmpeg", "-v", "error", "-y", "-i", source };
        command.addArray (extraInputs);
        command.addArray (codec);
        command.addArray ({ "-metadata", "title=" + title (name), "-metadata", "artist=" + artist, path (name) });
        encode (name, command);
    }

    /** FFmpeg's ASF muxer stores no WM/Picture: the cover goes in as Windows Media Player puts it. */
    void addWmaPicture (const juce::File& file) const
    {
        TagLib::ASF::File wma (file.getFullPathName().toRawUTF8());
        TagLib::ASF::Picture picture;
        picture.setMimeType ("image/png");
        picture.setType (TagLib::ASF::Picture::FrontCover);
        picture.setPicture (TagLib::ByteVector (static_cast<const char*> (cover.getData()), (unsigned int) cover.getSize()));
        wma.tag()->addAttribute ("WM/Picture", TagLib::ASF::Attribute (picture));
        EXPECT_TRUE (wma.save());
    }

    juce::StringArray wanted;
    std::vector<Entry> entries;
};

} // namespace rendertest
