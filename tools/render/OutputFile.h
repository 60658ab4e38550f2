#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace velmora::render
{

/**
    The file a render writes: a temporary file beside OUTPUT, written through a format's writer,
    that takes OUTPUT's place only when commit() is called. Destroyed before that, it deletes the
    temporary file, so a failed render leaves no half-written file and an existing OUTPUT as it was.

    Every write the writer makes reaches the disk unbuffered and is checked, the last ones made
    when the writer closes included, so a full disk (or a file-size limit) fails the render
    instead of leaving a short file behind. Integer formats get the samples rounded to their
    bit depth at the scale the framework's readers use (toIntegerSamples), so that audio read
    from a 16- or 24-bit file is written back to the same integers.

    Every failure throws RenderError with the message for the user.
*/
class OutputFile
{
public:
    /** Creates the temporary file (removing one left by a render that was killed) and its writer. */
    OutputFile (const juce::File& output, juce::AudioFormat& format, double sampleRate, int numChannels,
                int bitsPerSample, int qualityOptionIndex, const juce::StringPairArray& writerOptions = {});
    ~OutputFile();

    /** Appends the samples of every channel of audio. */
    void write (const juce::AudioBuffer<float>& audio);

    /** Closes the writer, which writes what it still holds (the header, the last frames), and
        takes the last step a FinishingWriter's file needs. */
    void close();

    /** The temporary file, named like OUTPUT with the format's extension (by which tags are
        written into it once it is closed). */
    const juce::File& temporaryFile() const noexcept { return temporary; }

    /** Moves the closed temporary file to OUTPUT, replacing what was there. */
    void commit();

private:
    class Stream;

    juce::String failure() const;

    juce::File output, temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool streamFailed = false;
    bool committed = false;
    std::vector<int> integers;
};

} // namespace velmora::render
