#pragma once

#include "FfmpegDecoder.h"
#include "InputReport.h"
#include "OggPages.h"

namespace velmora::render
{

/**
    Reads the audio stream of a container through FFmpeg (FfmpegDecoder): M4A, Opus, WMA and the
    other formats of FfmpegAudioFormat.

    When it opens the stream it decodes all of it once, to find what it holds: its length as
    FFmpeg counts it (the encoder's delay and padding left out), the stretches that could not be
    decoded (silent in their place, so that the rest stays aligned), and whether the file is cut
    short (it holds less than an MP4 sample table announces, or ends in the middle of a packet
    or an Ogg page). Samples are 32-bit floats; bitsPerSample is the stream's own depth for
    lossless and PCM streams. The metadata holds the codec's name ("codec"), whether it is
    lossless ("lossless") and the stream's average bit rate in kbps over its packets ("bitrate").
    Reading goes forward; reading from an earlier position decodes again from the start.
*/
class FfmpegReader final : public ScanningAudioFormatReader
{
public:
    FfmpegReader (juce::InputStream* source, const juce::String& formatName, const char* demuxer,
                  const FfmpegDecoder::Acceptor& accept);
    ~FfmpegReader() override;

    /** False when the stream is not one of the format's, or holds no audio that decodes. */
    bool isValid() const noexcept { return valid; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    static constexpr const char* codecMetadataKey = "codec";
    static constexpr const char* losslessMetadataKey = "lossless";

private:
    bool restart();
    void scan();
    void noteLost (const FfmpegDecoder::Piece& piece);

    const char* demuxer;
    FfmpegDecoder::Acceptor accept;
    OggPages pages; ///< for Ogg streams: what their pages say
    juce::int64 streamStart = 0;
    bool valid = false;

    std::unique_ptr<FfmpegDecoder> decoder;
    FfmpegDecoder::Piece piece; ///< the piece decoded last in the read pass
    bool havePiece = false;
};

} // namespace velmora::render
