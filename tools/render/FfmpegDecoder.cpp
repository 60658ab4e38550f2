#include "FfmpegDecoder.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace velmora::render
{

namespace
{
    juce::String errorText (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] {};
        av_strerror (code, text, sizeof (text));
        return juce::String (text).toLowerCase();
    }

    /** Where FFmpeg reads: the juce::InputStream, from the position it had when opened. */
    struct Source
    {
        juce::InputStream& stream;
        juce::int64 base;

        static int read (void* opaque, uint8_t* buffer, int size)
        {
            auto& s = *static_cast<Source*> (opaque);
            const auto n = s.stream.read (buffer, size);
            return n > 0 ? n : AVERROR_EOF;
        }

        static int64_t seek (void* opaque, int64_t offset, int whence)
        {
            auto& s = *static_cast<Source*> (opaque);
            const auto total = s.stream.getTotalLength();

            if ((whence & AVSEEK_SIZE) != 0)
                return total >= 0 ? total - s.base : -1;

            whence &= ~AVSEEK_FORCE;
            const auto target = whence == SEEK_CUR   ? s.stream.getPosition() + offset
                                : whence == SEEK_END ? total + offset
                                                     : s.base + offset;

            if (target < s.base || ! s.stream.setPosition (target))
                return -1;

            return s.stream.getPosition() - s.base;
        }
    };

    /** Whether FFmpeg's probe, on the stream's first bytes, takes it for that container (the
        demuxers themselves, given a stream of another kind, may search all of it). */
    bool looksLike (juce::InputStream& stream, const AVInputFormat& container)
    {
        constexpr int probeBytes = 1 << 16;
        const auto start = stream.getPosition();
        std::vector<unsigned char> head (probeBytes + AVPROBE_PADDING_SIZE, 0);
        const auto got = stream.read (head.data(), probeBytes);
        stream.setPosition (start);

        if (got <= 0)
            return false;

        AVProbeData probe {};
        probe.filename = "";
        probe.buf = head.data();
        probe.buf_size = got;
        auto score = 0;
        return av_probe_input_format2 (&probe, 1, &score) == &container;
    }

    /** A sample of any of FFmpeg's sample formats as a float, at the scale the framework reads integers. */
    float sampleAt (const AVFrame& frame, AVSampleFormat format, int channel, int index)
    {
        const auto planar = av_sample_fmt_is_planar (format) != 0;
        const auto packed = av_get_packed_sample_fmt (format);
        const auto* data = frame.extended_data[planar ? channel : 0];
        const auto i = planar ? index : index * frame.ch_layout.nb_channels + channel;

        switch (packed)
        {
            case AV_SAMPLE_FMT_U8:
                return ((float) data[i] - 128.0f) / 128.0f;
            case AV_SAMPLE_FMT_S16:
                return (float) reinterpret_cast<const int16_t*> (data)[i] / 32768.0f;
            case AV_SAMPLE_FMT_S32:
                return (float) ((double) reinterpret_cast<const int32_t*> (data)[i] / 2147483648.0);
            case AV_SAMPLE_FMT_S64:
                return (float) ((double) reinterpret_cast<const int64_t*> (data)[i] / 9223372036854775808.0);
            case AV_SAMPLE_FMT_FLT:
                return reinterpret_cast<const float*> (data)[i];
            case AV_SAMPLE_FMT_DBL:
                return (float) reinterpret_cast<const double*> (data)[i];
            default:
                return 0.0f;
        }
    }
}

struct FfmpegDecoder::State
{
    explicit State (juce::InputStream& s) : source { s, s.getPosition() } {}

    ~State()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);

        if (format != nullptr)
            avformat_close_input (&format);

        if (io != nullptr)
            av_freep (&io->buffer);

        avio_context_free (&io);
    }

    juce::int64 toSamples (int64_t timestamp) const
    {
        return av_rescale_q (timestamp, stream->time_base, AVRational { 1, codec->sample_rate });
    }

    Source source;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    juce::int64 origin = AV_NOPTS_VALUE; ///< the first frame's timestamp in samples: sample 0
    juce::int64 tolerance = 16; ///< timestamps this close to the expected sample are taken as it
    bool frameHeld = false; ///< a frame received and not yet delivered
    bool flushing = false, finished = false;

    juce::String pendingError; ///< what the decoder or demuxer said since the last frame
    juce::int64 pendingErrorAt = 0, pendingErrorEnd = -1; ///< where it happened; the end of the packets refused
    std::vector<std::pair<juce::int64, juce::String>> quietErrors;
};

FfmpegDecoder::FfmpegDecoder (std::unique_ptr<State> s) : state (std::move (s))
{
}

FfmpegDecoder::~FfmpegDecoder() = default;

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open (juce::InputStream& input, const char* demuxer, const Acceptor& accept)
{
    const auto* container = av_find_input_format (demuxer);

    if (container == nullptr || ! looksLike (input, *container))
        return nullptr;

    auto s = std::make_unique<State> (input);
    constexpr int bufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*> (av_malloc (bufferBytes));
    s->io = avio_alloc_context (buffer, bufferBytes, 0, &s->source, Source::read, nullptr, Source::seek);
    s->format = avformat_alloc_context();

    if (s->io == nullptr || s->format == nullptr || s->packet == nullptr || s->frame == nullptr)
        return nullptr;

    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    // On failure FFmpeg frees the context itself.
    if (avformat_open_input (&s->format, nullptr, container, nullptr) < 0 || avformat_find_stream_info (s->format, nullptr) < 0)
        return nullptr;

    const AVCodec* decoder = nullptr;
    const auto index = av_find_best_stream (s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);

    if (index < 0 || decoder == nullptr)
        return nullptr;

    // Cover art and any other stream are not read.
    for (unsigned int i = 0; i < s->format->nb_streams; ++i)
        s->format->streams[i]->discard = (int) i == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    s->stream = s->format->streams[index];
    s->codec = avcodec_alloc_context3 (decoder);

    if (s->codec == nullptr || avcodec_parameters_to_context (s->codec, s->stream->codecpar) < 0)
        return nullptr;

    s->codec->pkt_timebase = s->stream->time_base;

    if (avcodec_open2 (s->codec, decoder, nullptr) < 0 || s->codec->sample_rate <= 0 || s->codec->ch_layout.nb_channels <= 0)
        return nullptr;

    FfmpegStreamInfo info;
    const auto* descriptor = avcodec_descriptor_get (s->codec->codec_id);
    info.demuxer = s->format->iformat->name;
    info.codec = avcodec_get_name (s->codec->codec_id);
    info.lossless = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0;
    info.sampleRate = s->codec->sample_rate;
    info.numChannels = s->codec->ch_layout.nb_channels;
    info.compressionForm = info.demuxer == "aiff" && s->stream->codecpar->codec_tag != 0;
    info.nominalKbps = (double) s->stream->codecpar->bit_rate / 1000.0;

    if (info.lossless)
    {
        const auto* par = s->stream->codecpar;
        info.bitsPerSample = par->bits_per_raw_sample > 0     ? par->bits_per_raw_sample
                             : par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample
                                                              : av_get_bytes_per_sample (s->codec->sample_fmt) * 8;
    }

    // MP4's sample table and edit list give the length to the sample; other containers' lengths
    // are estimates (ASF's in milliseconds) or what is there (Ogg's last page).
    if (info.demuxer.startsWith ("mov") && s->stream->duration != AV_NOPTS_VALUE)
        info.announcedLength = s->toSamples (s->stream->duration);

    if (! accept (info))
        return nullptr;

    const auto tick = s->toSamples (1);
    s->tolerance = std::max<juce::int64> (16, 2 * tick);

    auto decoderPass = std::unique_ptr<FfmpegDecoder> (new FfmpegDecoder (std::move (s)));
    decoderPass->streamInfo = info;
    return decoderPass;
}

void FfmpegDecoder::expectDamage (juce::int64 length, const juce::String& lost)
{
    state->origin = 0;
    streamInfo.announcedLength = length;
    lostAtEnd = lost;
}

void FfmpegDecoder::placePages (std::map<juce::int64, juce::int64> starts, int preSkip)
{
    pageStarts = std::move (starts);
    pagesPreSkip = preSkip;
}

bool FfmpegDecoder::next (Piece& piece)
{
    auto& s = *state;

    for (;;)
    {
        if (receive (piece))
            return true;

        if (s.finished)
        {
            // Packets refused at the very end: their stretch, as the container gives it, is silent.
            if (s.pendingErrorEnd > position)
            {
                piece = { position, (int) (s.pendingErrorEnd - position), {}, s.pendingError };
                position = s.pendingErrorEnd;
                s.pendingError.clear();
                return true;
            }

            // Pages lost at the end of a stream that announces its length.
            if (lostAtEnd.isNotEmpty() && streamInfo.announcedLength > position)
            {
                piece = { position, (int) std::min<juce::int64> (streamInfo.announcedLength - position, 1 << 20), {}, lostAtEnd };
                position += piece.length;
                return true;
            }

            if (s.pendingError.isNotEmpty())
                s.quietErrors.emplace_back (s.pendingErrorAt, s.pendingError);

            s.pendingError.clear();
            return false;
        }

        if (! s.flushing && ! sendNextPacket())
        {
            s.flushing = true;
            avcodec_send_packet (s.codec, nullptr);
        }
    }
}

bool FfmpegDecoder::receive (Piece& piece)
{
    auto& s = *state;

    if (s.frameHeld)
        return placeFrame (piece);

    const auto result = avcodec_receive_frame (s.codec, s.frame);

    if (result == 0)
    {
        s.frameHeld = true;
        return placeFrame (piece);
    }

    if (result == AVERROR_EOF)
        s.finished = true;
    else if (result != AVERROR (EAGAIN) && s.pendingError.isEmpty())
        std::tie (s.pendingErrorAt, s.pendingError) = std::make_pair (position, "the decoder failed: " + errorText (result));

    return false;
}

bool FfmpegDecoder::sendNextPacket()
{
    auto& s = *state;
    const auto result = av_read_frame (s.format, s.packet);

    if (result < 0)
    {
        if (result != AVERROR_EOF)
            truncated = true;

        return false;
    }

    if (s.packet->stream_index != s.stream->index)
    {
        av_packet_unref (s.packet);
        return true;
    }

    // A packet the file holds only part of: the file is cut short there. Its audio is not decoded.
    if ((s.packet->flags & AV_PKT_FLAG_CORRUPT) != 0)
    {
        truncated = true;
        av_packet_unref (s.packet);
        return true;
    }

    bytes += s.packet->size;
    const auto result2 = avcodec_send_packet (s.codec, s.packet);

    if (result2 < 0 && result2 != AVERROR (EAGAIN))
    {
        if (s.pendingError.isEmpty())
            std::tie (s.pendingErrorAt, s.pendingError) = std::make_pair (position, "the decoder refused a packet: " + errorText (result2));

        if (s.packet->pts != AV_NOPTS_VALUE && s.origin != AV_NOPTS_VALUE)
            s.pendingErrorEnd = std::max (s.pendingErrorEnd, s.toSamples (s.packet->pts + s.packet->duration) - s.origin);
    }

    av_packet_unref (s.packet);
    return true;
}

bool FfmpegDecoder::placeFrame (Piece& piece)
{
    auto& s = *state;
    const auto& frame = *s.frame;
    const auto timestamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    auto start = position;

    if (timestamp != AV_NOPTS_VALUE)
    {
        const auto at = s.toSamples (timestamp);

        if (s.origin == AV_NOPTS_VALUE)
            s.origin = at - position;

        start = at - s.origin;
    }

    if (const auto page = pageStarts.find (frame.pkt_pos); page != pageStarts.end() && page->first != pagePlaced)
    {
        // The decoder leaves the pre-skip out of the first packet it sees, which is not the
        // stream's first where the first pages were lost: that packet's audio starts later.
        start = page->second + (pagePlaced < 0 && page->second > 0 ? pagesPreSkip : 0);
        pagePlaced = page->first;
    }

    // Audio missing before this frame (packets refused or lost): a silent stretch in its place.
    if (start > position + s.tolerance)
    {
        const auto what = s.pendingError.isNotEmpty() ? s.pendingError
                          : lostAtEnd.isNotEmpty()    ? lostAtEnd
                                                      : juce::String ("data lost before it (a damaged page or packet)");
        piece = { position, (int) std::min<juce::int64> (start - position, 1 << 20), {}, what };
        position += piece.length;
        s.pendingError.clear();
        return true;
    }

    if (s.pendingError.isNotEmpty())
        s.quietErrors.emplace_back (s.pendingErrorAt, s.pendingError);

    s.pendingError.clear();

    // The last frame of an MP4 track holds the encoder's padding past the length its sample table
    // gives (FFmpeg 5.1 decodes it whole): the audio ends where the track does.
    const auto end = streamInfo.announcedLength;
    const auto length = end >= 0 ? (int) juce::jlimit<juce::int64> (0, frame.nb_samples, end - position) : frame.nb_samples;

    piece.start = position;
    piece.length = length;
    piece.lost.clear();
    piece.channels.resize ((size_t) streamInfo.numChannels);
    const auto format = (AVSampleFormat) frame.format;
    const auto channels = std::min (streamInfo.numChannels, frame.ch_layout.nb_channels);

    for (int c = 0; c < streamInfo.numChannels; ++c)
    {
        auto& out = piece.channels[(size_t) c];
        out.resize ((size_t) length);

        for (int i = 0; i < length; ++i)
            out[(size_t) i] = c < channels ? sampleAt (frame, format, c, i) : 0.0f;
    }

    position += length;
    av_frame_unref (s.frame);
    s.frameHeld = false;
    return true;
}

std::vector<std::pair<juce::int64, juce::String>> FfmpegDecoder::takeQuietErrors()
{
    return std::exchange (state->quietErrors, {});
}

} // namespace velmora::render
