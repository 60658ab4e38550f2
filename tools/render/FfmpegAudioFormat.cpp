/*
 * Fits FFmpeg's demuxers and encoders into JUCE's audio format interface, driven by a table with
 * one row per container. Reading and probing hand the same acceptance test to the decoder, so both
 * judge a stream by one rule. Writing checks its arguments against the row, then lets metadata
 * entries replace the row's defaults.
 */
#include "FfmpegAudioFormat.h"

#include "FfmpegReader.h"
#include "FfmpegWriter.h"

extern "C"
{
#include <libavutil/log.h>
}

namespace velmora::render
{

const std::vector<FfmpegAudioFormat::Container>& FfmpegAudioFormat::containers()
{
    const juce::Array<int> anyDepth { 8, 16, 24, 32 };
    // Built once, on the first call, so the returned reference stays valid while the program runs.
    static const std::vector<Container> list {
        // Not .mp4 (mostly video, which an audio file would lose) nor .m4b (audiobooks, whose
        // chapter tracks the tag library does not carry): a library run leaves them alone.
        { "M4A file", { ".m4a" }, "mov", { "aac", "alac" }, "ipod", "aac", { 16, 24 }, {} },
        { "Opus file", { ".opus" }, "ogg", { "opus" }, "ogg", "libopus", { 16, 24, 32 }, { 8000, 12000, 16000, 24000, 48000 } },
        { "WMA file", { ".wma" }, "asf", { "wmav1", "wmav2", "wmapro", "wmalossless", "wmavoice" }, {}, {}, {}, {} },
        { "WavPack file", { ".wv" }, "wv", { "wavpack" }, "wv", "wavpack", anyDepth, {} },
        { "Monkey's Audio file", { ".ape" }, "ape", { "ape" }, {}, {}, {}, {} },
        { "AIFF-C file", { ".aifc" }, "aiff", {}, "aiff", "pcm_s16le", anyDepth, {} },
        { "CAF file", { ".caf" }, "caf", {}, "caf", "alac", anyDepth, {} },
    };
    return list;
}

// Keeps its own copy of the row. The log level is global to FFmpeg, so it holds for the whole
// process.
FfmpegAudioFormat::FfmpegAudioFormat (const Container& c)
    : juce::AudioFormat (c.formatName, c.extensions),
      container (c)
{
    // FFmpeg's libraries print nothing: what goes wrong reaches the user as this program's messages.
    av_log_set_level (AV_LOG_QUIET);
}

bool FfmpegAudioFormat::accepts (const FfmpegStreamInfo& info) const
{
    // An empty list skips this test, so CAF takes any codec, while an M4A holding mp3 is refused.
    if (! container.codecs.isEmpty() && ! container.codecs.contains (info.codec))
        return false;

    // FFmpeg's AIFF demuxer reads both forms: plain AIFF is the framework's.
    return container.formatName != "AIFF-C file" || info.compressionForm;
}

juce::Array<int> FfmpegAudioFormat::getPossibleSampleRates()
{
    if (! container.sampleRates.isEmpty())
        return container.sampleRates;

    // Stands in for "any" rate, but createWriterFor checks against it too: 37800 Hz is refused
    // even for WavPack.
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000, 352800, 384000 };
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<FfmpegReader> (source, container.formatName, container.demuxer,
                                                  [this] (const FfmpegStreamInfo& info) { return accepts (info); });

    if (reader->isValid())
        return reader.release();

    // The base reader's destructor deletes its input, so the pointer must be cleared before the
    // reader goes out of scope.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps the stream

    return nullptr;
}

std::optional<FfmpegStreamInfo> FfmpegAudioFormat::probe (const juce::File& file) const
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return std::nullopt;

    // The decoder reads from the local stream and is destroyed before it; the result is returned
    // by value.
    if (const auto decoder = FfmpegDecoder::open (stream, container.demuxer, [this] (const FfmpegStreamInfo& info) { return accepts (info); }))
        return decoder->info();

    return std::nullopt;
}

juce::AudioFormatWriter* FfmpegAudioFormat::createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                                             int bitsPerSample, const juce::StringPairArray& metadata, int)
{
    // Refusing here leaves the stream untouched with the caller. Opus at 44100 Hz ends here, as
    // its row does not list that rate.
    if (stream == nullptr || ! canWrite() || numChannels < 1 || numChannels > 2
        || ! getPossibleSampleRates().contains ((int) sampleRate) || ! getPossibleBitDepths().contains (bitsPerSample))
        return nullptr;

    FfmpegWriter::Encoding encoding;
    // With no metadata, an M4A writer gets muxer ipod, encoder aac, 0 kbps and length -1.
    encoding.muxer = metadata.getValue (muxerKey, container.muxer);
    encoding.codec = metadata.getValue (encoderKey, container.encoder);
    encoding.kbps = metadata.getValue (kbpsKey, "0").getIntValue();
    encoding.bits = bitsPerSample;
    encoding.length = metadata.getValue (lengthKey, "-1").getLargeIntValue();

    auto writer = std::make_unique<FfmpegWriter> (stream, container.formatName, sampleRate, numChannels, encoding);

    if (! writer->isValid())
    {
        writer->releaseStream(); // a writer that could not be made leaves the stream to the caller
        return nullptr;
    }

    return writer.release();
}

} // namespace velmora::render
