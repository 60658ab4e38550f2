/*
 * Maps what a render reads to what it writes. InputDescription::of condenses a reader into format,
 * codec, losslessness, rate and channels; chooseOutput turns that and the requested value into a
 * format name and, for formats written through FFmpeg, encoder settings. outputExtension answers
 * the matching question from the file's name, probing just .wma files. The two decide separately,
 * so a change to one's cases has to be carried over to the other: both send Monkey's Audio to FLAC
 * and WMA to FLAC or M4A, for instance.
 */
#include "OutputChoice.h"

#include "FfmpegAudioFormat.h"
#include "FfmpegReader.h"

namespace velmora::render
{

namespace
{
    /** The codecs of AIFF-C and CAF files that FFmpeg also encodes, and so are written back as they are. */
    const juce::StringArray& pcmCodecs()
    {
        // chooseOutput passes these names on as encoder names, so a codec belongs here only if
        // FFmpeg's encoder for it has the same name.
        static const juce::StringArray codecs { "pcm_s16be", "pcm_s16le", "pcm_s24be", "pcm_s24le", "pcm_s32be", "pcm_s32le",
                                                "pcm_f32be", "pcm_f32le", "pcm_f64be", "pcm_f64le", "pcm_alaw", "pcm_mulaw" };
        return codecs;
    }

    /** The bit rate of lossy output: the input's where it is lossy, else a rate transparent for the codec. */
    int lossyKbps (const InputDescription& input, int stereoDefault, int lo, int hi)
    {
        // A lossy input at 128 kbps keeps 128. A lossless one, or one whose rate is unknown (0),
        // gets the stereo default scaled by channels: for AAC, mono gives 256 * 1 / 2 = 128, and
        // six channels give 768, which the clamp cuts to 320.
        const auto kbps = ! input.lossless && input.kbps > 0.0 ? juce::roundToInt (input.kbps)
                                                               : stereoDefault * std::max (1, input.numChannels) / 2;
        return std::clamp (kbps, lo, hi);
    }

    OutputChoice ffmpeg (const juce::String& formatName, const juce::String& encoder, int kbps = 0)
    {
        OutputChoice choice { formatName, {}, {} };
        choice.encoding.set (FfmpegAudioFormat::encoderKey, encoder);

        // Without a rate the key is left out, and kbps() then reads 0, the mark of a lossless
        // choice.
        if (kbps > 0)
            choice.encoding.set (FfmpegAudioFormat::kbpsKey, juce::String (kbps));

        return choice;
    }

    OutputChoice aac (const InputDescription& input) { return ffmpeg ("M4A file", "aac", lossyKbps (input, 256, 24, 320)); }
    OutputChoice opus (const InputDescription& input) { return ffmpeg ("Opus file", "libopus", lossyKbps (input, 192, 6, 510)); }

    /** The formats without an encoder, and the containers whose codec has none. */
    OutputChoice fallback (const InputDescription& input)
    {
        if (input.formatName == "WMA file" || input.formatName == "Monkey's Audio file")
        {
            const auto what = input.formatName == "WMA file" ? (input.lossless ? "WMA Lossless" : "WMA") : "Monkey's Audio";

            if (input.lossless)
                return { "FLAC file", {}, juce::String ("written as FLAC: there is no ") + what + " encoder" };

            // The message takes the rate back from the choice, so it names the one left after
            // clamping.
            auto choice = aac (input);
            choice.fallback = "written as AAC in M4A at " + juce::String (choice.kbps()) + " kbps: there is no " + what + " encoder";
            return choice;
        }

        // The container is kept here whether or not the input is lossless: CAF gets ALAC, AIFF-C
        // gets 16-bit PCM.
        const auto caf = input.formatName == "CAF file";
        auto choice = ffmpeg (input.formatName, caf ? "alac" : "pcm_s16le");
        choice.fallback = juce::String ("written as ") + (caf ? "ALAC in CAF" : "16-bit PCM in AIFF-C") + ": there is no "
                          + input.codec + " encoder";
        return choice;
    }
}

InputDescription InputDescription::of (const juce::AudioFormatReader& reader)
{
    InputDescription input;
    input.formatName = reader.getFormatName();
    input.codec = reader.metadataValues.getValue (FfmpegReader::codecMetadataKey, {});
    // A reader without the metadata key counts as lossless, so these two lossy formats are
    // recognised by name instead.
    input.lossless = input.formatName == "MP3 file" || input.formatName == "Ogg-Vorbis file"
                         ? false
                         : reader.metadataValues.getValue (FfmpegReader::losslessMetadataKey, "1") == "1";
    // A missing bit rate becomes 0, which lossyKbps takes as unknown.
    input.kbps = reader.metadataValues.getValue ("bitrate", "0").getDoubleValue();
    input.numChannels = (int) reader.numChannels;
    return input;
}

int OutputChoice::kbps() const
{
    return encoding.getValue (FfmpegAudioFormat::kbpsKey, "0").getIntValue();
}

const juce::StringArray& requestableFormats()
{
    static const juce::StringArray formats { "wav", "flac", "mp3", "ogg", "aac", "alac", "opus" };
    return formats;
}

OutputChoice chooseOutput (const InputDescription& input, const juce::String& requested)
{
    if (requested == "aac")
        return aac (input);

    if (requested == "alac")
        return ffmpeg ("M4A file", "alac");

    if (requested == "opus")
        return opus (input);

    // Any value not matched by name ends as Ogg Vorbis, so requested has to be one of
    // requestableFormats().
    if (requested.isNotEmpty())
    {
        const auto name = requested == "wav"    ? "WAV file"
                          : requested == "flac" ? "FLAC file"
                          : requested == "mp3"  ? "MP3 file"
                                                : "Ogg-Vorbis file";
        return { name, {}, {} };
    }

    if (input.formatName == "M4A file")
        return input.codec == "alac" ? ffmpeg (input.formatName, "alac") : aac (input);

    if (input.formatName == "Opus file")
        return opus (input);

    if (input.formatName == "WavPack file")
        return ffmpeg (input.formatName, "wavpack");

    // This has to come before the fallback, which takes whatever is left of the same two
    // containers. A CAF file in pcm_s24le or alac stays as it is; an AIFF-C file in another codec
    // falls through.
    if (input.formatName == "AIFF-C file" || input.formatName == "CAF file")
        if (pcmCodecs().contains (input.codec) || (input.formatName == "CAF file" && input.codec == "alac"))
            return ffmpeg (input.formatName, input.codec);

    if (input.formatName == "WMA file" || input.formatName == "Monkey's Audio file" || input.formatName == "AIFF-C file"
        || input.formatName == "CAF file")
        return fallback (input);

    return { input.formatName, {}, {} };
}

juce::String outputExtension (const juce::File& input, const juce::String& requested)
{
    // Both codecs are stored in M4A, so here the extension is not the requested word itself.
    if (requested == "aac" || requested == "alac")
        return ".m4a";

    if (requested.isNotEmpty())
        return "." + requested;

    const auto extension = input.getFileExtension().toLowerCase();

    if (extension == ".ape")
        return ".flac";

    // Where the probe finds nothing, control reaches the end and the input's extension is kept.
    if (extension == ".wma")
        for (const auto& container : FfmpegAudioFormat::containers())
            if (container.formatName == "WMA file")
                if (const auto info = FfmpegAudioFormat (container).probe (input))
                    return info->lossless ? ".flac" : ".m4a";

    return {};
}

} // namespace velmora::render
