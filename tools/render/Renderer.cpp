#include "Renderer.h"

#include "PluginHost.h"
#include "ProgressBar.h"
#include "SignalStats.h"

#include <filesystem>
#include <limits>

namespace velmora::render
{

namespace
{
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        std::error_code error;
        return a.exists() && b.exists()
            && std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }

    juce::String quoted (const juce::File& f)
    {
        return "'" + f.getFullPathName() + "'";
    }

    /** Deletes the temporary file unless the render got as far as renaming it. */
    struct TemporaryFile
    {
        juce::File file;
        ~TemporaryFile() { file.deleteFile(); }
    };
}

Renderer::Renderer (const RenderOptions& o, juce::File defaultPlugin)
    : options (o), plugin (o.plugin == juce::File() ? defaultPlugin : o.plugin)
{
}

std::unique_ptr<juce::AudioFormatReader> Renderer::openReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! file.existsAsFile())
        throw RenderError { "cannot read " + quoted (file) + ": no such file" };

    auto stream = file.createInputStream();

    if (stream == nullptr)
        throw RenderError { "cannot read " + quoted (file) + ": the file cannot be opened" };

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        throw RenderError { "cannot read " + quoted (file) + ": not a supported audio file (WAV, AIFF, FLAC or Ogg Vorbis)" };

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError { quoted (file) + " has " + juce::String (reader->numChannels)
                            + " channels; only mono and stereo files can be rendered" };

    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw RenderError { quoted (file) + " has a sample rate of " + juce::String (reader->sampleRate)
                            + " Hz; rates from 8000 to 384000 Hz can be rendered" };

    return reader;
}

std::unique_ptr<juce::AudioFormatWriter> Renderer::createWriter (const juce::AudioFormatReader& reader,
                                                                 juce::AudioFormatManager& formats,
                                                                 const juce::File& file) const
{
    auto* format = options.floatOutput ? formats.findFormatForFileExtension ("wav")
                                       : formats.findFormatForFileExtension (options.input.getFileExtension());

    if (format == nullptr)
        throw RenderError { "cannot write " + quoted (options.output) + ": no writer for the input's format" };

    const auto bits = options.floatOutput ? 32 : (int) reader.bitsPerSample;
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        throw RenderError { "cannot write " + quoted (options.output) + ": " + stream->getStatus().getErrorMessage() };

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), reader.sampleRate,
                                                                              reader.numChannels, bits, {}, 0));

    if (writer == nullptr)
        throw RenderError { "cannot write " + quoted (options.output) + ": " + format->getFormatName()
                            + " cannot store " + juce::String (bits) + "-bit audio at this rate" };

    stream.release(); // now owned by the writer
    return writer;
}

juce::String Renderer::run()
{
    if (sameFile (options.input, options.output))
        throw RenderError { "refusing to write the output over the input " + quoted (options.input) };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = openReader (formats, options.input);

    const auto numChannels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    const auto length = (juce::int64) reader->lengthInSamples;
    const auto blockSize = options.blockSize;

    PluginHost host;

    if (const auto error = host.load (plugin, numChannels, sampleRate, blockSize); error.isNotEmpty())
        throw RenderError { "cannot load the plug-in " + quoted (plugin) + ": " + error };

    if (options.disabled && ! host.setEnabled (false))
        throw RenderError { "the plug-in has no 'Enabled' switch for --disabled" };

    if (options.bypass && ! host.setBypassed (true))
        throw RenderError { "the plug-in has no bypass switch for --bypass" };

    host.prepare();
    const auto latency = (juce::int64) host.getLatencySamples();

    if (! options.output.getParentDirectory().isDirectory())
        throw RenderError { "cannot write " + quoted (options.output) + ": the folder does not exist" };

    TemporaryFile temporary { options.output.getSiblingFile ("." + options.output.getFileName() + ".velmora-render.tmp") };
    auto writer = createWriter (*reader, formats, temporary.file);

    SignalStats inputStats (numChannels), outputStats (numChannels);
    ProgressBar progress (length + latency);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // With --ab the switch flips every abSeconds of the output: at those points plus the latency
    // of the processing, with a block starting exactly there. The plug-in crossfades each flip.
    const auto abPeriod = (juce::int64) std::llround (options.abSeconds * sampleRate);
    auto nextFlip = abPeriod > 0 ? latency + abPeriod : std::numeric_limits<juce::int64>::max();
    auto enabled = true;

    // Run length + latency samples through the plug-in (silence after the end of the input) and
    // keep the output from the latency on: sample i of the output lines up with sample i of the input.
    for (juce::int64 pos = 0; pos < length + latency;)
    {
        if (pos == nextFlip)
        {
            enabled = ! enabled;
            host.setEnabled (enabled);
            nextFlip += abPeriod;
        }

        const auto n = (int) std::min ({ (juce::int64) blockSize, length + latency - pos, nextFlip - pos });
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, n);
        view.clear();

        if (pos < length)
        {
            const auto toRead = (int) std::min<juce::int64> (n, length - pos);

            if (! reader->read (&view, 0, toRead, pos, true, numChannels > 1))
                throw RenderError { "cannot read " + quoted (options.input) + ": the file ends or fails at sample " + juce::String (pos) };

            inputStats.add (view.getArrayOfReadPointers(), numChannels, toRead);
        }

        host.processBlock (view);

        const auto keepFrom = (int) juce::jlimit<juce::int64> (0, n, latency - pos);
        const auto keep = n - keepFrom;

        if (keep > 0)
        {
            juce::AudioBuffer<float> kept (view.getArrayOfWritePointers(), numChannels, keepFrom, keep);
            outputStats.add (kept.getArrayOfReadPointers(), numChannels, keep);

            if (! writer->writeFromAudioSampleBuffer (kept, 0, keep))
                throw RenderError { "cannot write " + quoted (options.output) + ": writing failed (disk full?)" };
        }

        pos += n;
        progress.update (pos);
    }

    host.release();
    writer.reset(); // flushes and closes the temporary file
    progress.finish();

    if (! temporary.file.moveFileTo (options.output))
        throw RenderError { "cannot write " + quoted (options.output) + ": the finished file could not be moved into place" };

    const auto seconds = (double) length / sampleRate;
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto toDb = [] (double v) { return juce::String (juce::Decibels::gainToDecibels (v, -200.0), 1) + " dBFS"; };

    return juce::String (sampleRate, 0) + " Hz, " + juce::String (numChannels) + (numChannels == 1 ? " channel, " : " channels, ")
         + juce::String (seconds, 2) + " s, latency " + juce::String (latency) + " samples"
         + "; input RMS " + toDb (inputStats.rms()) + " peak " + toDb (inputStats.peak())
         + "; output RMS " + toDb (outputStats.rms()) + " peak " + toDb (outputStats.peak())
         + "; " + juce::String (elapsed > 0.0 ? seconds / elapsed : 0.0, 1) + "x real time";
}

juce::String Renderer::analyse (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = openReader (formats, file);

    const auto numChannels = (int) reader->numChannels;
    const auto length = (int) std::min<juce::int64> (reader->lengthInSamples, std::numeric_limits<int>::max() / 2);
    juce::AudioBuffer<float> audio (numChannels, length);

    if (! reader->read (&audio, 0, length, 0, true, numChannels > 1))
        throw RenderError { "cannot read " + quoted (file) + ": the file ends or fails early" };

    SignalStats stats (numChannels);
    stats.add (audio.getArrayOfReadPointers(), numChannels, length);

    std::vector<float> mix ((size_t) length, 0.0f);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            mix[(size_t) i] += audio.getSample (c, i) / (float) numChannels;

    auto text = file.getFileName() + ": " + juce::String (reader->sampleRate, 0) + " Hz, "
              + juce::String ((double) length / reader->sampleRate, 2) + " s, dominant frequency "
              + juce::String (dominantFrequency (mix, reader->sampleRate), 3) + " Hz";

    for (int c = 0; c < numChannels; ++c)
        text << "\n  channel " << (c + 1) << ": RMS " << juce::String (stats.rms (c), 6)
             << ", peak " << juce::String (stats.peak (c), 6);

    return text;
}

} // namespace velmora::render
