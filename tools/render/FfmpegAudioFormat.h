#pragma once

#include "FfmpegDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{

/**
    A container read (and, where FFmpeg has an encoder for it, written) through FFmpeg's
    libraries: FfmpegReader and FfmpegWriter. One instance per container of containers(): M4A
    (AAC, ALAC), Opus, WMA, WavPack, Monkey's Audio, AIFF-C and CAF.

    The writer takes its encoding from the metadata given to createWriterFor (see the keys below):
    the encoder, the muxer, the bit rate and the length to come; what is missing is the
    container's default (AAC in M4A, Opus, WavPack, ...).
*/
class FfmpegAudioFormat final : public juce::AudioFormat
{
public:
    /** A container this program reads through FFmpeg. */
    struct Container
    {
        juce::String formatName; ///< "M4A file", ...
        juce::StringArray extensions; ///< the first is the one written
        const char* demuxer; ///< FFmpeg's demuxer
        juce::StringArray codecs; ///< the codecs read from it; empty: any
        juce::String muxer; ///< FFmpeg's muxer; empty where nothing is written
        juce::String encoder; ///< the default encoder
        juce::Array<int> bitDepths; ///< what its writer stores
        juce::Array<int> sampleRates; ///< what its writer stores; empty: any
    };

    /** Every container of this kind this program knows. */
    static const std::vector<Container>& containers();

    explicit FfmpegAudioFormat (const Container& container);

    static constexpr const char* encoderKey = "encoder";
    static constexpr const char* muxerKey = "muxer";
    static constexpr const char* kbpsKey = "kbps";
    static constexpr const char* lengthKey = "length";

    /** The container's stream of a file, found without decoding it (for choosing an output
        before a render); nothing where the file is not of this container. */
    std::optional<FfmpegStreamInfo> probe (const juce::File& file) const;

    bool canWrite() const { return container.muxer.isNotEmpty(); }

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override { return container.bitDepths; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                              int bitsPerSample, const juce::StringPairArray& metadata,
                                              int qualityOptionIndex) override;

private:
    bool accepts (const FfmpegStreamInfo& info) const;

    Container container;
};

} // namespace velmora::render
