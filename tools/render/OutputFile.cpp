/*
 * Writes audio through a format's writer into a temporary file and moves that into place at the
 * end. The calls go in order: write() for each block, close(), then commit(). The stream beneath
 * the writer records failures in streamFailed, a flag shared with OutputFile, because some writes
 * happen where no result can be returned, such as in the writer's destructor. write() and close()
 * turn that flag into a RenderError.
 */
#include "OutputFile.h"

#include "FinishingWriter.h"
#include "IntegerSamples.h"
#include "RenderError.h"

namespace velmora::render
{

/** A file stream without a buffer of its own (the writers hand it whole blocks), which notes
    every write or seek that fails, whoever makes it. */
class OutputFile::Stream final : public juce::FileOutputStream
{
public:
    Stream (const juce::File& target, bool& failedFlag) : juce::FileOutputStream (target, 0),
                                                          failed (failedFlag) {}

    bool write (const void* data, size_t numBytes) override
    {
        return note (juce::FileOutputStream::write (data, numBytes));
    }

    bool setPosition (juce::int64 position) override
    {
        return note (juce::FileOutputStream::setPosition (position));
    }

private:
    // The flag is never cleared here, so one failure sticks even if later writes succeed. The
    // caller still gets the result of its own call.
    bool note (bool ok)
    {
        failed = failed || ! ok || getStatus().failed();
        return ok;
    }

    bool& failed;
};

// For "song.flac" written as FLAC the temporary file is ".song.flac.velmora-render.flac" in the
// same folder, so commit() has no need to move it to another one.
OutputFile::OutputFile (const juce::File& o, juce::AudioFormat& format, double sampleRate, int numChannels,
                        int bitsPerSample, int qualityOptionIndex, const juce::StringPairArray& writerOptions)
    : output (o),
      temporary (o.getSiblingFile ("." + o.getFileName() + ".velmora-render" + format.getFileExtensions()[0]))
{
    // A temporary file left by a render that was killed would be appended to: start afresh.
    if (! temporary.deleteFile())
        throw RenderError { "cannot write " + quoted (output) + ": the leftover file " + quoted (temporary) + " cannot be removed" };

    auto stream = std::make_unique<Stream> (temporary, streamFailed);

    // Thrown from here, the destructor does not run: the file goes first, closed.
    const auto fail = [&] (const juce::String& message) {
        stream.reset();
        temporary.deleteFile();
        return RenderError { message };
    };

    if (stream->failedToOpen())
        throw fail ("cannot write " + quoted (output) + ": " + stream->getStatus().getErrorMessage());

    // The writer takes the stream over only if it is created; on a null result the stream still
    // belongs to this function, which is why release() waits until after the check.
    writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, writerOptions,
                                          qualityOptionIndex));

    // A null writer has two causes, told apart by the flag: the disk refused a write, or the
    // format does not support this combination.
    if (writer == nullptr)
        throw fail (streamFailed ? failure()
                                 : "cannot write " + quoted (output) + ": " + format.getFormatName() + " cannot store "
                                       + juce::String (numChannels) + "-channel " + juce::String (bitsPerSample) + "-bit audio at "
                                       + juce::String (sampleRate, 0) + " Hz");

    stream.release(); // now owned by the writer
}

OutputFile::~OutputFile()
{
    // Closes the file before it is deleted. It also has to happen while streamFailed exists, since
    // the closing writes may still set it and that member is declared after the writer.
    writer.reset();

    if (! committed)
        temporary.deleteFile();
}

juce::String OutputFile::failure() const
{
    return "cannot write " + quoted (output) + ": writing failed (disk full?)";
}

void OutputFile::write (const juce::AudioBuffer<float>& audio)
{
    const auto numChannels = audio.getNumChannels();
    const auto numSamples = audio.getNumSamples();
    auto ok = true;

    if (writer->isFloatingPoint())
    {
        ok = writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    }
    else
    {
        // One buffer holds the channels one after another: with 2 channels of 512 samples, the
        // second starts at index 512. It is sized before pointers into it are taken, as resizing
        // could move it.
        integers.resize ((size_t) (numChannels * numSamples));
        std::vector<const int*> channels;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* destination = integers.data() + c * numSamples;
            toIntegerSamples (audio.getReadPointer (c), destination, numSamples, writer->getBitsPerSample());
            channels.push_back (destination);
        }

        channels.push_back (nullptr); // the writers read the channel list up to a null pointer
        ok = writer->write (channels.data(), numSamples);
    }

    if (! ok || streamFailed)
        throw RenderError { failure() };
}

void OutputFile::close()
{
    // An empty function means that no last step is needed, while an empty optional, which finish()
    // may return, means failure.
    std::optional<FinishingWriter::Step> step = FinishingWriter::Step();

    if (auto* finishing = dynamic_cast<FinishingWriter*> (writer.get()))
        step = finishing->finish();

    // Destroying the writer flushes what it holds and closes the file, so the flag can be judged
    // only after this, and the step below finds a closed file.
    writer.reset();

    if (streamFailed || ! step.has_value())
        throw RenderError { failure() };

    if (*step)
        if (const auto error = (*step) (temporary); error.isNotEmpty())
            throw RenderError { "cannot write " + quoted (output) + ": " + error };
}

void OutputFile::commit()
{
    if (! temporary.moveFileTo (output))
        throw RenderError { "cannot write " + quoted (output) + ": the finished file could not be moved into place" };

    // If the move fails this stays false, and the destructor removes the temporary file.
    committed = true;
}

} // namespace velmora::render
