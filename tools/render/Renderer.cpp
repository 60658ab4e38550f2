/*
 * Renders one audio file through a hosted plug-in, or reports the levels and dominant frequency of
 * a file without a plug-in. A render starts in run(), which opens and checks the input, settles
 * the output's format, loads the plug-in and then sets up the output file. process() pumps the
 * samples through in blocks, drops the leading latency and gathers levels on both sides. Failures
 * are thrown as RenderError, and the commit comes after the last step that can reject the render,
 * so an existing output survives until then. analyse() is static and passes its file through the
 * same opening checks.
 */
#include "Renderer.h"

#include "AudioFormats.h"
#include "FfmpegAudioFormat.h"
#include "Mp3AudioFormat.h"
#include "OutputChoice.h"
#include "OutputFile.h"
#include "PluginHost.h"
#include "ProgressBar.h"
#include "SignalStats.h"
#include "reference/DominantFrequency.h"

#if VELMORA_RENDER_TAGS
 #include "TagCopier.h"
#endif

#include <filesystem>
#include <limits>
#include <numeric>

namespace velmora::render
{

namespace
{
    // Compares paths first, then asks the file system, so that a link or another spelling of the
    // input's path is recognised too. An output that does not exist yet cannot be the input and
    // gives false.
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        // With an error_code the call reports failure by returning false; the overload without one
        // would throw a filesystem_error, which is not a RenderError.
        std::error_code error;
        return a.exists() && b.exists()
               && std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }
}

Renderer::Renderer (const RenderOptions& o, juce::File defaultPlugin)
    : options (o),
      plugin (o.plugin == juce::File() ? defaultPlugin : o.plugin)
{
}

// Each check ends in its own message, and the order matters: the reader is dereferenced after the
// null check, and the report is made once channels and rate are known to be acceptable. The caller
// owns the reader and must use report.length as the amount of audio, not the length in the header.
std::unique_ptr<juce::AudioFormatReader> Renderer::openReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                               InputReport& report)
{
    if (! file.existsAsFile())
        throw RenderError { "cannot read " + quoted (file) + ": no such file" };

    auto stream = file.createInputStream();

    if (stream == nullptr)
        throw RenderError { "cannot read " + quoted (file) + ": the file cannot be opened" };

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        throw RenderError { "cannot read " + quoted (file) + ": not a supported audio file (" + readableFormatNames() + ")" };

    // The one or two channels guaranteed here are what the read calls in process() and analyse()
    // rely on: they pass just a left and a right flag.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError { quoted (file) + " has " + juce::String (reader->numChannels)
                            + " channels; only mono and stereo files can be rendered" };

    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw RenderError { quoted (file) + " has a sample rate of " + juce::String (reader->sampleRate)
                            + " Hz; rates from 8000 to 384000 Hz can be rendered" };

    report = inspectInput (*formatNamed (formats, reader->getFormatName()), *reader, file);

    // A header with nothing after it: no render of silence in its place.
    if (report.length <= 0 && report.isCutShort())
        throw RenderError { "cannot read " + quoted (file) + ": it is cut short before its first sample"
                            + (report.announcedLength > 0 ? " (its header announces " + juce::String (report.announcedLength) + " samples)"
                                                          : juce::String()) };

    return reader;
}

// Returns kbps, or 0 when nothing can be worked out, which makes outputQuality() settle on the
// first quality offered. It reads options.input again, so the reader must belong to that file.
double Renderer::inputBitRate (const juce::AudioFormatReader& reader) const
{
    // What the decoder read in the stream, or the nominal rate of an Ogg Vorbis file's header,
    // or else the file's size over its duration.
    if (const auto said = reader.metadataValues.getValue (Mp3AudioFormat::bitRateMetadataKey, {}); said.getIntValue() > 0)
        return said.getDoubleValue();

    if (reader.getFormatName() == "Ogg-Vorbis file")
    {
        // The identification header, in the first page: "\x01vorbis", version, channels, rate,
        // then the maximum, nominal and minimum bit rates (32-bit little-endian, bits per second).
        juce::MemoryBlock head;
        juce::FileInputStream (options.input).readIntoMemoryBlock (head, 4096);
        const auto* bytes = static_cast<const char*> (head.getData());
        const auto* end = bytes + head.getSize();
        const char magic[] = "\x01vorbis";
        const auto* found = std::search (bytes, end, magic, magic + 7);

        // Counted from the magic: 7 bytes of it, 4 of version, 1 of channels, 4 of rate and 4 of
        // maximum rate put the nominal rate at offset 20, and its 4 bytes need 24 in all. If the
        // magic is not found, found equals end and the test fails. A nominal rate of zero or below
        // falls through to the estimate.
        if (end - found >= 24)
            if (const auto nominal = (int) juce::ByteOrder::littleEndianInt (found + 20); nominal > 0)
                return nominal / 1000.0;
    }

    // The whole file counts, tags and pictures included, so this can come out above the audio's
    // own rate. 4,000,000 bytes over 200 s give 160 kbps.
    const auto seconds = (double) reader.lengthInSamples / reader.sampleRate;
    return seconds > 0.0 ? (double) options.input.getSize() * 8.0 / seconds / 1000.0 : 0.0;
}

// The reference belongs to the format manager, so formats must outlive it and any use made of it.
juce::AudioFormat& Renderer::outputFormat (juce::AudioFormatManager& formats, const OutputChoice& choice) const
{
    auto* format = formatNamed (formats, choice.formatName);

    if (format == nullptr)
        throw RenderError { "cannot write " + quoted (options.output) + ": this build has no writer for "
                            + choice.formatName.upToLastOccurrenceOf (" file", false, false) };

    return *format;
}

int Renderer::outputBitDepth (const juce::AudioFormatReader& reader, juce::AudioFormat& format) const
{
    // The input's bit depth where the format stores it; decoded lossy audio becomes 16 bits, other
    // depths the deepest the format has below them.
    const auto possible = format.getPossibleBitDepths();
    const auto bits = (int) reader.bitsPerSample;

    // Float output takes precedence over the depths the format lists; they are not consulted here.
    if (options.floatOutput)
        return 32;

    // A depth the format offers is kept unless the source is lossy and the output format is
    // compressed as well.
    if (possible.contains (bits) && (InputDescription::of (reader).lossless || ! format.isCompressed()))
        return bits;

    if (! InputDescription::of (reader).lossless && possible.contains (16))
        return 16;

    // Starts from the first depth offered and moves up to the deepest one not above the input's.
    // With 16 and 24 on offer, a 32-bit lossless input gives 24, while an 8-bit one stays at 16
    // because nothing lower exists.
    return std::accumulate (possible.begin(), possible.end(), possible.getFirst(),
                            [&] (int best, int b) { return b <= bits && b > best ? b : best; });
}

int Renderer::outputQuality (const juce::AudioFormatReader& reader, juce::AudioFormat& format) const
{
    // MP3 and Ogg Vorbis output at the input's bit rate (the lowest offered at or above it), or the
    // one asked for; from lossless input, the highest offered below 500 kbps.
    const auto qualities = format.getQualityOptions();

    // Formats whose qualities are not bit rates take index 0, as the kbps comparison below would
    // mean nothing for them.
    if (! format.isCompressed() || qualities.isEmpty() || ! qualities[0].endsWith ("kbps"))
        return 0;

    const auto input = InputDescription::of (reader);
    // The requested rate counts for MP3 output alone; other formats ignore it and follow the
    // input.
    const auto wanted = options.mp3BitRate > 0 && format.getFormatName() == "MP3 file" ? (double) options.mp3BitRate
                        : ! input.lossless                                             ? inputBitRate (reader)
                                                                                       : 320.0;
    const auto kbps = [&] (int i) { return qualities[i].getIntValue(); };
    auto quality = 0;

    // Climbs an ascending list until the rate is high enough, never stepping onto one above 320.
    // The 0.5 forgives small errors in an estimated rate: with 160, 192 and 224 on offer, a wanted
    // 192.3 stays at 192 and a wanted 193 goes on to 224.
    while (quality + 1 < qualities.size() && kbps (quality + 1) <= 320 && kbps (quality) < wanted - 0.5)
        ++quality;

    return quality;
}

void Renderer::loadPlugin (PluginHost& host, int numChannels, double sampleRate) const
{
    if (const auto error = host.load (plugin, numChannels, sampleRate, options.blockSize); error.isNotEmpty())
        throw RenderError { "cannot load the plug-in " + quoted (plugin) + ": " + error };

    // The switch is touched when the option asks for it, so a plug-in without one still loads in
    // an ordinary render.
    if (options.disabled && ! host.setEnabled (false))
        throw RenderError { "the plug-in has no 'Enabled' switch for --disabled" };

    if (options.bypass && ! host.setBypassed (true))
        throw RenderError { "the plug-in has no bypass switch for --bypass" };

    host.prepare();
}

// Blocks vary in size: one ends early at a flip or at the end of the run, and none exceeds
// blockSize. For length 1000, latency 700 and blocks of 512, the run covers 1700 samples: the
// first block is dropped, the second keeps its last 324, then 512 and 164 follow, 1000 in all.
Renderer::Levels Renderer::process (PluginHost& host, juce::AudioFormatReader& reader, juce::int64 length, OutputFile& output) const
{
    const auto numChannels = (int) reader.numChannels;
    const auto blockSize = options.blockSize;
    const auto latency = (juce::int64) host.getLatencySamples();
    Levels levels { SignalStats (numChannels), SignalStats (numChannels) };
    ProgressBar progress (length + latency);
    juce::AudioBuffer<float> block (numChannels, blockSize);

    // With --ab the switch flips every abSeconds of the output: at those points plus the latency
    // of the processing, with a block starting exactly there. The plug-in crossfades each flip.
    const auto abPeriod = (juce::int64) std::llround (options.abSeconds * reader.sampleRate);
    // Without a period the flip lies at the largest value, which pos does not reach and which
    // leaves the block size below unaffected. At 48000 Hz, a period of 2 s and a latency of 700
    // put the first flip at 96700.
    auto nextFlip = abPeriod > 0 ? latency + abPeriod : std::numeric_limits<juce::int64>::max();
    auto enabled = true;

    // Run length + latency samples through the plug-in (silence after the end of the input) and
    // keep the output from the latency on: sample i of the output lines up with sample i of the input.
    for (juce::int64 pos = 0; pos < length + latency;)
    {
        // Must come before the block size is computed: moving nextFlip on keeps nextFlip - pos
        // above zero, and a block of zero samples would never advance pos.
        if (pos == nextFlip)
        {
            enabled = ! enabled;
            host.setEnabled (enabled);
            nextFlip += abPeriod;
        }

        const auto n = (int) std::min ({ (juce::int64) blockSize, length + latency - pos, nextFlip - pos });
        // Refers to the memory of block without copying. Clearing it supplies the silence for the
        // part of a block beyond the input's end.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, n);
        view.clear();

        if (pos < length)
        {
            const auto toRead = (int) std::min<juce::int64> (n, length - pos);

            if (! reader.read (&view, 0, toRead, pos, true, numChannels > 1))
                throw RenderError { "cannot read " + quoted (options.input) + ": the file ends or fails at sample " + juce::String (pos) };

            // Measured before processBlock(), which overwrites the samples in place. Just the
            // samples read are counted, so the padding does not lower the input's RMS.
            levels.input.add (view.getArrayOfReadPointers(), numChannels, toRead);
        }

        host.processBlock (view);

        // The number of leading samples still inside the latency: the whole block while pos + n is
        // at or below it, 0 once pos has passed it.
        const auto keepFrom = (int) juce::jlimit<juce::int64> (0, n, latency - pos);

        if (const auto keep = n - keepFrom; keep > 0)
        {
            juce::AudioBuffer<float> kept (view.getArrayOfWritePointers(), numChannels, keepFrom, keep);
            levels.output.add (kept.getArrayOfReadPointers(), numChannels, keep);
            output.write (kept);
        }

        pos += n;
        progress.update (pos);
    }

    progress.finish();
    return levels;
}

RenderResult Renderer::run()
{
    // Checked before anything is opened, since the commit at the end would replace the input.
    if (sameFile (options.input, options.output))
        throw RenderError { "refusing to write the output over the input " + quoted (options.input) };

    juce::AudioFormatManager formats;
    registerFormats (formats);
    InputReport input;
    auto reader = openReader (formats, options.input, input);
    auto choice = chooseOutput (InputDescription::of (*reader), requestedOutputFormat (options.floatOutput, options.format));
    auto& format = outputFormat (formats, choice);

    const auto numChannels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;

    PluginHost host;
    loadPlugin (host, numChannels, sampleRate);

    if (! options.output.getParentDirectory().isDirectory())
        throw RenderError { "cannot write " + quoted (options.output) + ": the folder does not exist" };

    // MP4 files named .mp4 are written as MP4, the others as iTunes writes M4A.
    if (choice.formatName == "M4A file")
        choice.encoding.set (FfmpegAudioFormat::muxerKey, options.output.hasFileExtension (".mp4") ? "mp4" : "ipod");

    // The length found in the file, not the one its header announces, matching what process() will
    // write.
    choice.encoding.set (FfmpegAudioFormat::lengthKey, juce::String (input.length));

    // The framework's writers would read the encoding as metadata to store: only FFmpeg's take it.
    const auto encoding = dynamic_cast<FfmpegAudioFormat*> (&format) != nullptr ? choice.encoding : juce::StringPairArray();
    OutputFile output (options.output, format, sampleRate, numChannels, outputBitDepth (*reader, format),
                       outputQuality (*reader, format), encoding);
    // Taken after the plug-in has loaded, so the speed in the summary leaves loading out but
    // includes closing, tags and commit.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto levels = process (host, *reader, input.length, output);

    host.release();
    // The file has to be complete before tags go in, because the tag copier opens it by name and
    // rewrites it.
    output.close();

    if (options.keepTags)
        copyTagsInto (output.temporaryFile(), extensionOfFormat (formats, reader->getFormatName()));

    // Comes after the tags, so a failed tag copy throws first and leaves the existing output as it
    // was.
    output.commit();

    const auto seconds = (double) input.length / sampleRate;
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // Silence would be minus infinity in decibels; the floor prints it as -200.0 dBFS. A level of
    // 0.5 prints as -6.0.
    const auto toDb = [] (double v) { return juce::String (juce::Decibels::gainToDecibels (v, -200.0), 1) + " dBFS"; };

    return { juce::String (sampleRate, 0) + " Hz, " + juce::String (numChannels) + (numChannels == 1 ? " channel, " : " channels, ")
                 + juce::String (seconds, 2) + " s, latency " + juce::String (host.getLatencySamples()) + " samples"
                 + "; input RMS " + toDb (levels.input.rms()) + " peak " + toDb (levels.input.peak())
                 + "; output RMS " + toDb (levels.output.rms()) + " peak " + toDb (levels.output.peak())
                 + "; " + juce::String (elapsed > 0.0 ? seconds / elapsed : 0.0, 1) + "x real time",
             input.warnings (options.input, sampleRate),
             choice.fallback };
}

void Renderer::copyTagsInto (const juce::File& rendered, const juce::String& inputExtension) const
{
#if VELMORA_RENDER_TAGS
    // Takes the extension of the decoded format rather than the input's own, so a misnamed input
    // is still opened as what it is.
    if (const auto error = copyTags (options.input, inputExtension, rendered); error.isNotEmpty())
        throw RenderError { "cannot copy the tags of " + quoted (options.input) + ": " + error };
#else
    juce::ignoreUnused (rendered, inputExtension);
    throw RenderError { "this build cannot copy tags (--keep-tags): it has no TagLib" };
#endif
}

juce::String Renderer::analyse (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerFormats (formats);
    InputReport input;
    auto reader = openReader (formats, file, input);

    const auto numChannels = (int) reader->numChannels;
    // The whole file goes into one buffer indexed by int, so a longer input is analysed up to this
    // many samples, and the duration printed is that of the analysed part.
    const auto length = (int) std::min<juce::int64> (input.length, std::numeric_limits<int>::max() / 2);
    juce::AudioBuffer<float> audio (numChannels, length);

    if (! reader->read (&audio, 0, length, 0, true, numChannels > 1))
        throw RenderError { "cannot read " + quoted (file) + ": the file ends or fails early" };

    SignalStats stats (numChannels);
    stats.add (audio.getArrayOfReadPointers(), numChannels, length);

    std::vector<float> mix ((size_t) length, 0.0f);

    // Averages the channels into one signal for the frequency search. Dividing each sample by the
    // channel count keeps the mix within the range of its channels.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            mix[(size_t) i] += audio.getSample (c, i) / (float) numChannels;

    auto text = file.getFileName() + ": " + juce::String (reader->sampleRate, 0) + " Hz, "
                + juce::String ((double) length / reader->sampleRate, 2) + " s, dominant frequency "
                + juce::String (reference::dominantFrequency (mix, reader->sampleRate), 3) + " Hz";

    for (int c = 0; c < numChannels; ++c)
        text << "\n  channel " << (c + 1) << ": RMS " << juce::String (stats.rms (c), 6)
             << ", peak " << juce::String (stats.peak (c), 6);

    for (const auto& warning : input.warnings (file, reader->sampleRate))
        text << "\nwarning: " << warning;

    return text;
}

} // namespace velmora::render
