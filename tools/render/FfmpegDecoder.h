#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velmora::render
{

/** What a container's stream is, as FFmpeg's demuxer and decoder see it. */
struct FfmpegStreamInfo
{
    juce::String demuxer; ///< FFmpeg's short name of the container ("mov,mp4,m4a,3gp,3g2,mj2", "ogg", ...)
    juce::String codec; ///< FFmpeg's name of the codec ("aac", "alac", "opus", "wmav2", ...)
    bool lossless = false;
    int bitsPerSample = 0; ///< of a lossless or PCM stream (16, 24, ...); 0 for lossy streams
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 announcedLength = -1; ///< samples the container announces, where it announces them exactly
    bool compressionForm = false; ///< AIFF: the AIFF-C form, whose header names a compression type
    double nominalKbps = 0.0; ///< the bit rate the container's header states, where it states one
};

/**
    One pass over the audio stream of a file, decoded with FFmpeg's libavformat and libavcodec,
    from the start of a juce::InputStream: pieces of audio, each placed at its sample in the
    stream by the timestamps the container gives (the encoder's delay and padding are left out as
    FFmpeg leaves them out, so positions and lengths are those FFmpeg counts).

    A packet the decoder refuses, or data the demuxer lost (a damaged Ogg page, say), leaves a gap
    that next() reports as a silent piece with the decoder's or demuxer's words, so that what
    follows stays in its place; a stream that ends in the middle of a packet or page sets
    endsMidStream().
*/
class FfmpegDecoder
{
public:
    /** Decides from the stream's description whether to take it (the container and codec a format accepts). */
    using Acceptor = std::function<bool (const FfmpegStreamInfo&)>;

    /** Opens the stream at its current position with the demuxer of that short name (e.g. "mov",
        "ogg"); nullptr when it is not such a stream, holds no audio that decodes, or accept refuses it. */
    static std::unique_ptr<FfmpegDecoder> open (juce::InputStream& stream, const char* demuxer, const Acceptor& accept);
    ~FfmpegDecoder();

    const FfmpegStreamInfo& info() const noexcept { return streamInfo; }

    /** What the container's own pages say where FFmpeg's demuxer cannot (an Ogg stream whose pages
        fail their checksum, which the demuxer drops): the stream starts at sample 0, whatever
        its first frame's timestamp, and is length samples long, what is missing at its end lost
        (a silent stretch with that text) rather than never written. */
    void expectDamage (juce::int64 length, const juce::String& lost);

    /** Where the first packet starting on each page (by its position in the file) begins, for a
        stream whose pages were lost: the demuxer numbers the packets after a lost page as if
        nothing were missing, and these put them back in their place. */
    void placePages (std::map<juce::int64, juce::int64> starts, int preSkip);

    /** A piece of the stream: samples per channel starting at sample start, or a stretch that
        could not be decoded (silent, with what went wrong). */
    struct Piece
    {
        juce::int64 start = 0;
        int length = 0;
        std::vector<std::vector<float>> channels; ///< empty for a stretch lost
        juce::String lost; ///< what went wrong, for a stretch lost
    };

    /** The next piece; false at the end of the stream. */
    bool next (Piece& piece);

    /** Errors that cost no samples (a packet the decoder refused whose audio came out all the
        same), with where they happened, since the last call. */
    std::vector<std::pair<juce::int64, juce::String>> takeQuietErrors();

    /** After the end: the stream stopped in the middle of a packet or a page. */
    bool endsMidStream() const noexcept { return truncated; }

    /** After the end: the bytes of every packet of the audio stream, for its average bit rate. */
    juce::int64 packetBytes() const noexcept { return bytes; }

private:
    struct State;
    explicit FfmpegDecoder (std::unique_ptr<State>);

    bool receive (Piece& piece);
    bool sendNextPacket();
    bool placeFrame (Piece& piece);

    std::unique_ptr<State> state;
    FfmpegStreamInfo streamInfo;
    juce::int64 position = 0; ///< the sample after the last one delivered
    juce::int64 bytes = 0;
    bool truncated = false;
    juce::String lostAtEnd; ///< what a stretch missing at the end of a damaged stream is called
    std::map<juce::int64, juce::int64> pageStarts;
    juce::int64 pagePlaced = -1; ///< the page whose first packet was placed last
    int pagesPreSkip = 0; ///< what the decoder leaves out of the first packet it decodes
};

} // namespace velmora::render
