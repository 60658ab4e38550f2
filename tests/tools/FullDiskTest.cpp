// An output disk that fills up: renders run under a limit on the size of the files they write
// (prlimit's RLIMIT_FSZ, which makes a write fail as a full disk does), at the start of a file, in
// its middle and on its very last byte. The file that failed is reported, nothing half-written
// stays behind, the exit status is 1, and the next run resumes.
#include "ReferenceFiles.h"

#include <gtest/gtest.h>

using namespace rendertest;

namespace
{
/** velmora-render run with every file it writes limited to bytes. */
Result renderWithFileSizeLimit (juce::int64 bytes, const juce::StringArray& args)
{
    juce::StringArray command { "prlimit", "--fsize=" + juce::String (bytes), VELMORA_RENDER_PROGRAM };
    command.addArray (args);
    return run (command);
}

/** Every file under a folder, hidden ones included, by its path below the folder. */
juce::StringArray everyFile (const juce::File& dir)
{
    juce::StringArray names;

    for (const auto& f : dir.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.add (f.getRelativePathFrom (dir));

    names.sort (false);
    return names;
}
}

TEST (FullDisk, ASingleRenderFailsWithoutLeavingAnythingBehind)
{
    Folder folder;
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (folder / "in.wav", wav, tone (2, 2 * 44100, 440.0, 44100.0, 0.5f), 44100.0, 16));
    const auto input = (folder / "in.wav").getFullPathName();

    for (const auto* format : { "wav", "flac", "mp3" })
    {
        SCOPED_TRACE (format);
        const auto complete = folder / (juce::String ("complete.") + format);
        ASSERT_EQ (runRender ({ "--format", format, input, complete.getFullPathName() }).exitCode, 0);
        const auto size = complete.getSize();

        for (const auto limit : { (juce::int64) 10, size / 2, size - 1 })
        {
            const auto output = folder / (juce::String ("out.") + format);
            output.replaceWithText ("keep me");
            const auto r = renderWithFileSizeLimit (limit, { "--format", format, input, output.getFullPathName() });

            EXPECT_EQ (r.exitCode, 1) << "limit " << limit << " of " << size << ":\n"
                                      << r.output;
            EXPECT_TRUE (r.output.contains ("cannot write '" + output.getFullPathName() + "': writing failed (disk full?)")) << r.output;
            EXPECT_EQ (output.loadFileAsString(), "keep me") << "limit " << limit;
            const juce::StringArray expected { juce::String ("complete.") + format, juce::String ("in.wav"), juce::String ("out.") + format };
            EXPECT_EQ (everyFile (folder.dir).joinIntoString (", "), expected.joinIntoString (", "))
                << "no temporary file stays behind, limit " << limit;
            output.deleteFile();
        }

        complete.deleteFile();
    }
}

TEST (FullDisk, ALibraryRunReportsTheFileThatFailedAndTheNextRunResumes)
{
    Folder folder;
    const auto music = folder / "Music";
    music.getChildFile ("Album").createDirectory();
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (music.getChildFile ("Album/small.wav"), wav, tone (2, 11025, 440.0, 44100.0, 0.5f), 44100.0, 16));
    ASSERT_TRUE (writeAudio (music.getChildFile ("Album/big.wav"), wav, tone (2, 3 * 44100, 440.0, 44100.0, 0.5f), 44100.0, 16));
    const auto out = folder / "Retuned";

    // Room for the small file (44 kB and its tags), not for the big one (529 kB).
    const auto r = renderWithFileSizeLimit (200000, { music.getFullPathName(), "--output-dir", out.getFullPathName(), "--jobs", "1" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("FAILED Album/big.wav")) << r.output;
    EXPECT_TRUE (r.output.contains ("writing failed (disk full?)")) << r.output;
    EXPECT_TRUE (r.output.contains ("1 retuned, 0 already there, 0 not audio, 1 failed")) << r.output;
    EXPECT_EQ (everyFile (out).joinIntoString (", "), "Album/small.wav") << "nothing of the file that failed";

    const auto again = runRender ({ music.getFullPathName(), "--output-dir", out.getFullPathName() });
    EXPECT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("kept (already rendered): Album/small.wav")) << again.output;
    EXPECT_TRUE (again.output.contains ("1 retuned, 1 already there, 0 not audio, 0 failed")) << again.output;
    EXPECT_EQ (everyFile (out).joinIntoString (", "), "Album/big.wav, Album/small.wav");
    EXPECT_EQ (readAudio (out.getChildFile ("Album/big.wav")).samples.getNumSamples(), 3 * 44100);
}
