// velmora-render on a small music library, as a listener retunes theirs. The files are made and
// checked with programs that share nothing with the renderer: lame, flac and oggenc write them
// (with their tags and cover art), mpg123, flac and oggdec decode the results.
#include "RenderToolSupport.h"
#include "reference/ToneFrequency.h"

#include <juce_graphics/juce_graphics.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <map>

using namespace rendertest;
using velmora::reference::measureToneFrequency;

namespace
{
// The rate the source WAV is written at; the main test also expects it back from each decoded
// output, so the retuning may not resample what it stores.
constexpr double rate = 44100.0;
// Three seconds, 132300 samples. The click positions and the MP3 length check depend on this
// value.
constexpr int length = 3 * 44100;
// About 443.994 Hz, nearly 4 Hz above the source tone. The frequency checks allow 0.02 Hz, so a
// file left at 440 Hz, or retuned by a slightly different ratio, fails them.
constexpr double retuned = 440.0 * 1.0090779;

/** Left: a 440 Hz tone. Right: a click every half second, by which alignment is checked. */
juce::AudioBuffer<float> toneAndClicks()
{
    // The tone is written to both channels, then the right one is emptied, so that it holds
    // nothing but the clicks and the tone can't blur the correlation in clickLag.
    auto audio = tone (2, length, 440.0, rate, 0.3f);
    audio.clear (1, 0, length);

    // Six single-sample clicks, at 11025, 33075, 55125, 77175, 99225 and 121275. They lie 22050
    // samples apart, far more than the 200 samples clickLag searches either way, so a click can't
    // be matched with its neighbour.
    for (int i = 11025; i < length; i += 22050)
        audio.setSample (1, i, 0.8f);

    return audio;
}

// Draws a small PNG in memory. The tests compare pictures with these exact bytes, so artwork that
// was decoded and encoded again may fail even where it looks the same.
juce::MemoryBlock coverArt()
{
    juce::Image image (juce::Image::RGB, 32, 32, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::darkorange);
    g.setColour (juce::Colours::navy);
    g.fillEllipse (4.0f, 4.0f, 24.0f, 24.0f);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    return png.getMemoryBlock();
}

// The fatal assertion returns from this helper alone: the caller goes on after a failed command,
// and its later checks may then fail as a consequence. The first reported failure, with the
// command's output, is the one to look at.
void expectRan (const Result& r, const juce::String& what)
{
    ASSERT_EQ (r.exitCode, 0) << what << ":\n"
                              << r.output;
}

/** The library of the tests: MP3 with ID3v2 text, a user frame and a cover; FLAC with Vorbis
    comments (one repeated) and a picture; Ogg Vorbis with comments; WAV; a text file; and
    an "MP3" that is a web page saved under that name. */
struct Library
{
    // Checks here are EXPECT or go through expectRan, because GoogleTest's fatal assertions can't
    // be used directly in a constructor. The cover member has its default initialiser run before
    // this body, so its bytes are ready to be written to cover.png.
    explicit Library (const juce::File& root) : top (root.getChildFile ("Music"))
    {
        // The source and the cover lie beside Music, not in it, so they are neither inputs of a
        // library run nor part of contents().
        const auto source = root.getChildFile ("source.wav");
        juce::WavAudioFormat wav;
        EXPECT_TRUE (writeAudio (source, wav, toneAndClicks(), rate, 16));
        const auto coverFile = root.getChildFile ("cover.png");
        coverFile.replaceWithData (cover.getData(), cover.getSize());

        for (const auto* folder : { "Artist/Album", "Artist/Live", "Other" })
            top.getChildFile (folder).createDirectory();

        const auto path = [this] (const char* name) { return top.getChildFile (name).getFullPathName(); };

        // In TXXX=MOOD=calm the first equals sign ends the frame name and the second parts
        // description from value: a user frame MOOD holding "calm", which the conversion test
        // looks for as a FLAC field named MOOD.
        expectRan (run ({ "lame", "--quiet", "-b", "192", "--id3v2-only", "--tt", "Song", "--ta", "Artist",
                          "--tl", "Album", "--ty", "1999", "--tn", "3/10", "--tv", "TXXX=MOOD=calm",
                          "--ti", coverFile.getFullPathName(), source.getFullPathName(), path ("Artist/Album/03 Song.mp3") }),
                   "lame");
        // COMMENT is given twice on purpose: a copy that keeps one value per field name would lose
        // "one" or "two".
        expectRan (run ({ "flac", "--silent", "-f", "-T", "TITLE=Live Song", "-T", "ARTIST=Artist", "-T", "COMMENT=one",
                          "-T", "COMMENT=two", "--picture=" + coverFile.getFullPathName(), "-o", path ("Artist/Live/01 Live.flac"),
                          source.getFullPathName() }),
                   "flac");
        expectRan (run ({ "oggenc", "-Q", "-b", "160", "-t", "Ogg Song", "-c", "CUSTOM=value", "-o", path ("Other/Ogg.ogg"),
                          source.getFullPathName() }),
                   "oggenc");
        // A plain copy of the source, so this input holds the 16-bit test signal without a lossy
        // coder in between.
        EXPECT_TRUE (source.copyFileTo (top.getChildFile ("Other/Plain.wav")));
        top.getChildFile ("Other/notes.txt").replaceWithText ("liner notes");
        top.getChildFile ("Other/Broken.mp3").replaceWithText ("<html><body>404 Not Found</body></html>\n");
    }

    // Kept in case-sensitive sorted order, since the main test compares it directly with a sorted
    // list of the outputs. A file added here also changes the counts expected in the renderer's
    // summary lines.
    juce::StringArray audio() const
    {
        return { "Artist/Album/03 Song.mp3", "Artist/Live/01 Live.flac", "Other/Ogg.ogg", "Other/Plain.wav" };
    }

    /** Every file of the library and its bytes. */
    std::map<juce::String, juce::MemoryBlock> contents() const
    {
        // Keyed by path relative to the top folder and filled through operator[], so comparing two
        // of these maps shows a file added, removed or renamed as well as one whose bytes changed.
        std::map<juce::String, juce::MemoryBlock> files;

        for (const auto& f : top.findChildFiles (juce::File::findFiles, true))
            f.loadFileAsData (files[f.getRelativePathFrom (top)]);

        return files;
    }

    juce::File top;
    juce::MemoryBlock cover = coverArt();
};

/** Decodes any file of the library with the format's own reference decoder. */
Audio decode (const juce::File& file, const juce::File& scratch)
{
    // One scratch name serves each decode. The old file is deleted first, so that a decoder which
    // fails can't leave the previous result to be read as its own.
    const auto wav = scratch.getChildFile ("decoded.wav");
    wav.deleteFile();
    const auto ext = file.getFileExtension();
    const auto in = file.getFullPathName(), out = wav.getFullPathName();

    // WAV needs no outside decoder and is read where it is; the scratch file is not used.
    if (ext == ".wav")
        return readAudio (file);

    const auto r = ext == ".mp3"    ? run ({ "mpg123", "-q", "-w", out, in })
                   : ext == ".flac" ? run ({ "flac", "-d", "-s", "-f", "-o", out, in })
                                    : run ({ "oggdec", "-Q", "-o", out, in });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return readAudio (wav);
}

// Copies one channel into a vector of its own, the form in which the tests hand samples to
// measureToneFrequency.
std::vector<float> channel (const Audio& a, int c)
{
    const auto* p = a.samples.getReadPointer (c);
    return { p, p + a.samples.getNumSamples() };
}

/** The lag (output against input, in samples) at which the click channels agree best. */
int clickLag (const Audio& in, const Audio& out)
{
    auto best = 0;
    auto bestScore = -1.0;

    // A plain cross-correlation: for each lag the two click channels are multiplied and summed,
    // and the highest sum wins. A click at 11025 that comes out at 11028 scores best at lag 3; a
    // positive result means the output is late.
    for (int lag = -200; lag <= 200; ++lag)
    {
        auto score = 0.0;

        // The margin of 1000 samples at both ends is wider than the largest lag, so for an input
        // of n samples i + lag stays between 800 and n - 801. The output must be about as long as
        // the input for that to be in range.
        for (int i = 1000; i + 1000 < in.samples.getNumSamples(); ++i)
            score += in.samples.getSample (1, i) * out.samples.getSample (1, i + lag);

        // Strictly greater, so the first of equal scores is kept. If the clicks are missing, each
        // sum is 0, the first one beats the starting -1, and the result is -200, which fails the
        // alignment check rather than passing as 0.
        if (score > bestScore)
            std::tie (best, bestScore) = std::tie (lag, score);
    }

    return best;
}

// Gathers the fields by name, with repeated values in their order. A null tag gives an empty map.
// The vendor string is not among the fields, so two files from different encoders can still
// compare equal.
std::map<juce::String, juce::StringArray> vorbisComments (TagLib::Ogg::XiphComment* tag)
{
    std::map<juce::String, juce::StringArray> fields;

    if (tag != nullptr)
        for (const auto& [key, values] : tag->fieldListMap())
            for (const auto& v : values)
                fields[juce::String::fromUTF8 (key.toCString (true))].add (juce::String::fromUTF8 (v.toCString (true)));

    return fields;
}

// Copies the data, so the result can be compared with the cover and doesn't depend on the TagLib
// file staying open.
juce::MemoryBlock bytes (const TagLib::ByteVector& v)
{
    return { v.data(), v.size() };
}
}

// The main path: a tree in, the same tree out, every file retuned, as long as before, aligned,
// with every tag and picture; the broken file reported, the rest done; the inputs untouched;
// a second run finds everything done.
TEST (LibraryRun, RetunesATreeKeepingTagsAndPictures)
{
    Folder folder;
    const Library library (folder.dir);
    // Taken before the run, the text file and the broken MP3 included, for the comparison
    // afterwards.
    const auto before = library.contents();
    const auto out = folder / "Retuned";

    const auto r = runRender ({ library.top.getFullPathName(), "--output-dir", out.getFullPathName(), "--jobs", "2" });
    EXPECT_EQ (r.exitCode, 1) << "one file failed, so the run did not fully succeed:\n"
                              << r.output;
    EXPECT_TRUE (r.output.contains ("skipped (not audio this build reads): Other/notes.txt")) << r.output;
    EXPECT_TRUE (r.output.contains ("FAILED Other/Broken.mp3")) << r.output;
    // The six files of the library, each counted once: 4 + 0 + 1 + 1.
    EXPECT_TRUE (r.output.contains ("4 retuned, 0 already there, 1 not audio, 1 failed")) << r.output;

    juce::StringArray written;

    // Hidden files are listed too, so a temporary file left behind in the output tree would make
    // the comparison fail.
    for (const auto& f : out.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        written.add (f.getRelativePathFrom (out));

    written.sort (false);
    EXPECT_EQ (written, library.audio()) << "the output tree mirrors the audio of the input tree, and nothing else";
    EXPECT_TRUE (library.contents() == before) << "the inputs are untouched";

    for (const auto& name : library.audio())
    {
        SCOPED_TRACE (name.toStdString());
        const auto input = decode (library.top.getChildFile (name), folder.dir);
        const auto output = decode (out.getChildFile (name), folder.dir);

        // Fatal, because clickLag reads channel 1 and would be out of range on a mono result.
        ASSERT_EQ (output.samples.getNumChannels(), 2);
        EXPECT_EQ (output.sampleRate, rate);
        EXPECT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples()) << "as long as the input";
        // A retuned click is re-synthesised, and its best match may sit a few samples off; the
        // faults this catches are a coder's delay (529 to 1105 samples) or the plug-in's latency.
        EXPECT_NEAR (clickLag (input, output), 0, 10) << "aligned with the input";
        EXPECT_NEAR (measureToneFrequency (channel (output, 0), 22050, 110250, retuned, rate), retuned, 0.02);
        EXPECT_EQ (readAudio (out.getChildFile (name)).format, readAudio (library.top.getChildFile (name)).format);
    }

    // ID3v2: every frame of the input, byte for byte, and one that says the file was retuned.
    {
        TagLib::MPEG::File in (library.top.getChildFile ("Artist/Album/03 Song.mp3").getFullPathName().toRawUTF8());
        TagLib::MPEG::File o (out.getChildFile ("Artist/Album/03 Song.mp3").getFullPathName().toRawUTF8());
        ASSERT_TRUE (in.hasID3v2Tag() && o.hasID3v2Tag());
        const auto& inFrames = in.ID3v2Tag()->frameList();
        const auto& outFrames = o.ID3v2Tag()->frameList();
        // Together with the search below, this leaves room for exactly one new frame. The search
        // alone would accept extra frames, or one output frame standing for two equal input
        // frames.
        EXPECT_EQ (outFrames.size(), inFrames.size() + 1);
        EXPECT_GE (inFrames.size(), 7u) << "title, artist, album, year, track, a user frame, a cover";

        for (auto* frame : inFrames)
            EXPECT_TRUE (std::any_of (outFrames.begin(), outFrames.end(),
                                      [&] (auto* f) { return f->render() == frame->render(); }))
                << frame->frameID().data() << " is missing or changed";

        const auto pictures = o.ID3v2Tag()->frameList ("APIC");
        // Fatal, because front() below needs a list that isn't empty.
        ASSERT_EQ (pictures.size(), 1u);
        EXPECT_EQ (bytes (dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*> (pictures.front())->picture()), library.cover);
        EXPECT_EQ (o.ID3v2Tag()->frameList ("TXXX").size(), 2u) << "MOOD, and RETUNED";
    }

    // FLAC: the Vorbis comments (a repeated one included) and the picture.
    {
        TagLib::FLAC::File in (library.top.getChildFile ("Artist/Live/01 Live.flac").getFullPathName().toRawUTF8());
        TagLib::FLAC::File o (out.getChildFile ("Artist/Live/01 Live.flac").getFullPathName().toRawUTF8());
        // The expected fields are the input's own plus the one added below, and the maps are
        // compared whole, so a lost, altered or unexpected extra field fails.
        auto expected = vorbisComments (in.xiphComment());
        expected["RETUNED"].add ("A=440 Hz tuning raised 15.65 cents to C=528 Hz by Velmora");
        EXPECT_EQ (vorbisComments (o.xiphComment()), expected);
        EXPECT_EQ (expected["COMMENT"].size(), 2);
        ASSERT_EQ (o.pictureList().size(), 1u);
        EXPECT_EQ (bytes (o.pictureList().front()->data()), library.cover);
        EXPECT_EQ (o.pictureList().front()->type(), in.pictureList().front()->type());
    }

    // Ogg Vorbis: the comments.
    {
        TagLib::Ogg::Vorbis::File in (library.top.getChildFile ("Other/Ogg.ogg").getFullPathName().toRawUTF8());
        TagLib::Ogg::Vorbis::File o (out.getChildFile ("Other/Ogg.ogg").getFullPathName().toRawUTF8());
        auto expected = vorbisComments (in.tag());
        expected["RETUNED"].add ("A=440 Hz tuning raised 15.65 cents to C=528 Hz by Velmora");
        EXPECT_EQ (vorbisComments (o.tag()), expected);
    }

    // Again: everything is there already, and nothing is written.
    std::map<juce::String, juce::Time> times;

    // Noted after the first run, so that a file written again by the second run shows by its
    // changed time.
    for (const auto& name : library.audio())
        times[name] = out.getChildFile (name).getLastModificationTime();

    const auto again = runRender ({ library.top.getFullPathName(), "--output-dir", out.getFullPathName() });
    EXPECT_TRUE (again.output.contains ("0 retuned, 4 already there")) << again.output;

    for (const auto& name : library.audio())
    {
        EXPECT_TRUE (again.output.contains ("kept (already rendered): " + name)) << again.output;
        EXPECT_EQ (out.getChildFile (name).getLastModificationTime(), times[name]) << name;
    }
}

// --format converts, carrying the text tags and the pictures across tag formats; MP3 output at
// the bit rate asked for.
TEST (LibraryRun, ConvertsFormatsWithTheirTags)
{
    Folder folder;
    const Library library (folder.dir);
    const auto out = folder / "Converted";
    const auto flac = library.top.getChildFile ("Artist/Live/01 Live.flac");
    const auto mp3 = library.top.getChildFile ("Artist/Album/03 Song.mp3");

    // The input is a single file here, not a folder, so the result lands directly in the output
    // folder as "01 Live.mp3", without the Artist/Live part of its path.
    expectRan (runRender ({ flac.getFullPathName(), "--output-dir", out.getFullPathName(), "--format", "mp3", "--mp3-bitrate", "128" }), "to mp3");
    expectRan (runRender ({ mp3.getFullPathName(), "--output-dir", out.getFullPathName(), "--format", "flac" }), "to flac");

    {
        const auto file = out.getChildFile ("01 Live.mp3");
        TagLib::MPEG::File o (file.getFullPathName().toRawUTF8());
        ASSERT_TRUE (o.isValid() && o.hasID3v2Tag());
        EXPECT_NEAR (o.audioProperties()->bitrate(), 128, 2) << "the average over the file, tags included";
        EXPECT_STREQ (o.ID3v2Tag()->title().toCString (true), "Live Song");
        EXPECT_STREQ (o.ID3v2Tag()->artist().toCString (true), "Artist");
        const auto pictures = o.ID3v2Tag()->frameList ("APIC");
        ASSERT_EQ (pictures.size(), 1u);
        EXPECT_EQ (bytes (dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*> (pictures.front())->picture()), library.cover);

        const auto decoded = decode (file, folder.dir);
        // An MP3 frame holds 1152 samples, and 132300 is 114 frames and 972 samples, so the coded
        // audio can't have this length by itself. The exact count depends on the file telling the
        // decoder how much delay and padding to cut.
        EXPECT_EQ (decoded.samples.getNumSamples(), length);
        EXPECT_NEAR (measureToneFrequency (channel (decoded, 0), 22050, 110250, retuned, rate), retuned, 0.02);
    }
    {
        const auto file = out.getChildFile ("03 Song.flac");
        TagLib::FLAC::File o (file.getFullPathName().toRawUTF8());
        ASSERT_TRUE (o.isValid());
        const auto fields = vorbisComments (o.xiphComment());
        // at() throws when a field is missing, so a lost tag fails the test instead of comparing
        // as an empty list.
        EXPECT_EQ (fields.at ("TITLE"), juce::StringArray { "Song" });
        EXPECT_EQ (fields.at ("ALBUM"), juce::StringArray { "Album" });
        EXPECT_EQ (fields.at ("MOOD"), juce::StringArray { "calm" });
        ASSERT_EQ (o.pictureList().size(), 1u);
        EXPECT_EQ (bytes (o.pictureList().front()->data()), library.cover);
        EXPECT_EQ (readAudio (file).bits, 16) << "decoded MP3 is stored as 16-bit FLAC";
    }
}

// Runs that would write among their inputs, and bad options, stop before anything is written.
TEST (LibraryRun, RefusesWhatWouldWriteAmongTheInputs)
{
    Folder folder;
    const auto music = folder / "Music";
    music.getChildFile ("Sub").createDirectory();
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (music.getChildFile ("a.wav"), wav, tone (1, 4410, 440.0, rate, 0.3f), rate, 16));

    // Exit code 2 goes with refusing the whole command line, 1 with the file that can't be
    // rendered. In that third case a.wav would be written to Music/a.wav, which is the input
    // itself.
    const struct
    {
        std::vector<juce::String> args;
        juce::String message;
        int exitCode;
    } cases[] = {
        { { music.getFullPathName(), "--output-dir", music.getChildFile ("Out").getFullPathName() }, "is inside the input folder", 2 },
        { { music.getChildFile ("Sub").getFullPathName(), "--output-dir", music.getFullPathName() }, "is inside the output folder", 2 },
        { { music.getChildFile ("a.wav").getFullPathName(), "--output-dir", music.getFullPathName() }, "would overwrite an input", 1 },
        { { music.getFullPathName(), "--output-dir", (folder / "o").getFullPathName(), "--jobs", "0" }, "--jobs needs", 2 },
        { { music.getFullPathName(), "--output-dir", (folder / "o").getFullPathName(), "--format", "wma" }, "--format needs", 2 },
        { { "--output-dir", (folder / "o").getFullPathName() }, "needs at least one INPUT", 2 },
        { { music.getChildFile ("a.wav").getFullPathName(), (folder / "b.wav").getFullPathName(), "--jobs", "2" }, "belong to library runs", 2 },
    };

    for (const auto& c : cases)
    {
        juce::StringArray args;

        for (const auto& a : c.args)
            args.add (a);

        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, c.exitCode) << args.joinIntoString (" ") << "\n"
                                           << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
    }

    // Checked once after the whole table: neither output folder was created, not even empty, and
    // a.wav is still the one file below Music, subfolders included.
    EXPECT_FALSE (music.getChildFile ("Out").exists());
    EXPECT_FALSE ((folder / "o").exists());
    EXPECT_EQ (music.findChildFiles (juce::File::findFiles, true).size(), 1);
}
