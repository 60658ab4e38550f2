/*
 * Encodes float audio with an FFmpeg encoder and muxes it into a juce::OutputStream. write()
 * appends to one queue per channel, encodeFrames() cuts the queues into frames, encode() sends
 * each to the encoder and drain() passes the finished packets to the muxer, whose bytes reach the
 * stream through Target. The first failure clears ok, which stops all later encoding. finish() has
 * to come last: it flushes queue, encoder and muxer, and for AAC in MP4 returns a step that writes
 * the gapless tag to the file.
 */
#include "FfmpegWriter.h"

#include "Mp4GaplessTag.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>

namespace velmora::render
{

namespace
{
    /** Where FFmpeg writes: the juce::OutputStream, from the position it had when the writer began. */
    struct Target
    {
        juce::OutputStream* stream;
        juce::int64 base;

        static int write (void* opaque, uint8_t* data, int size)
        {
            auto& t = *static_cast<Target*> (opaque);
            return t.stream->write (data, (size_t) size) ? size : AVERROR (EIO);
        }

        static int64_t seek (void* opaque, int64_t offset, int whence)
        {
            auto& t = *static_cast<Target*> (opaque);
            // The force bit may be combined with any mode, so it is removed before the
            // comparisons.
            whence &= ~AVSEEK_FORCE;

            if (whence == AVSEEK_SIZE || whence == SEEK_END)
                return AVERROR (ENOSYS);

            // FFmpeg counts offsets from base: with base 100, a seek to 40 moves the stream to 140
            // and returns 40. Targets before base are refused, which protects what the stream held
            // already.
            const auto target = whence == SEEK_CUR ? t.stream->getPosition() + offset : t.base + offset;
            return target >= t.base && t.stream->setPosition (target) ? target - t.base : AVERROR (EIO);
        }
    };

    /** The encoder's sample format for audio of that bit depth: floats for lossy codecs, else the
        smallest integers that hold the depth. */
    AVSampleFormat chooseSampleFormat (const AVCodec& encoder, int bits)
    {
        const auto* descriptor = avcodec_descriptor_get (encoder.id);
        // A codec marked both lossy and lossless counts as lossless here, and so does one without
        // a descriptor.
        const auto lossy = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) == 0
                           && (descriptor->props & AV_CODEC_PROP_LOSSY) != 0;
        const std::vector<AVSampleFormat> floats { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT };
        const std::vector<AVSampleFormat> integers = bits <= 8    ? std::vector { AV_SAMPLE_FMT_U8P, AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16 }
                                                     : bits <= 16 ? std::vector { AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32 }
                                                                  : std::vector { AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32 };

        // The order of preference decides, not the order of the encoder's own list. For 24 bits,
        // an encoder offering S16P and S32P gets S32P.
        for (const auto& preferred : lossy ? std::vector { floats, integers } : std::vector { integers, floats })
            for (auto format : preferred)
                for (const auto* f = encoder.sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
                    if (*f == format)
                        return format;

        return encoder.sample_fmts != nullptr ? encoder.sample_fmts[0] : AV_SAMPLE_FMT_NONE;
    }

    /** x rounded to the nearest of the b-bit integers, at the readers' scale (k = x * 2^(b-1)). */
    int64_t toInteger (float x, int bits)
    {
        const auto fullScale = std::ldexp (1.0, bits - 1);
        const auto scaled = (double) x * fullScale;
        // At 16 bits, 1.0 scales to 32768 and is clamped to 32767, while -1.0 gives exactly
        // -32768. NaN has to be caught first, since clamping would not remove it and its
        // conversion to an integer is undefined.
        return std::isnan (scaled) ? 0 : (int64_t) std::clamp (std::round (scaled), -fullScale, fullScale - 1.0);
    }

    void storeSample (AVFrame& frame, AVSampleFormat format, int bits, int channel, int index, float x)
    {
        const auto planar = av_sample_fmt_is_planar (format) != 0;
        auto* data = frame.extended_data[planar ? channel : 0];
        const auto i = planar ? index : index * frame.ch_layout.nb_channels + channel;

        switch (av_get_packed_sample_fmt (format))
        {
            case AV_SAMPLE_FMT_U8:
                // Unsigned 8-bit audio has its silence at 128, so -1.0 is stored as 0 and 0.0 as
                // 128.
                data[i] = (uint8_t) (toInteger (x, 8) + 128);
                break;
            case AV_SAMPLE_FMT_S16:
                reinterpret_cast<int16_t*> (data)[i] = (int16_t) toInteger (x, 16);
                break;
            case AV_SAMPLE_FMT_S32:
                // The value goes in the top bits: at 24 bits, 0.5 becomes 4194304, times 256 is
                // 1073741824. Scaling by bits rather than 32 rounds to the real depth and leaves
                // the low bits zero.
                reinterpret_cast<int32_t*> (data)[i] = (int32_t) (toInteger (x, bits) * (1ll << (32 - bits)));
                break;
            case AV_SAMPLE_FMT_FLT:
                reinterpret_cast<float*> (data)[i] = x;
                break;
            case AV_SAMPLE_FMT_DBL:
                reinterpret_cast<double*> (data)[i] = x;
                break;
            default:
                break;
        }
    }
}

struct FfmpegWriter::State
{
    ~State()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_free_context (format);

        // Freeing the AVIOContext does not free its buffer. It is taken from io because FFmpeg may
        // have replaced the one it was given.
        if (io != nullptr)
            av_freep (&io->buffer);

        avio_context_free (&io);
    }

    // io keeps a pointer to this member, so the State must not move while io exists.
    Target target;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int bits = 16;
    int frameSize = 4096;
    // Timestamp of the next frame, in samples; negative while the silence in front is being sent.
    int64_t nextPts = 0;

    // AAC in MP4: the silence put in front, the packets written and the audio's length, for the gapless tag.
    bool aacInMp4 = false;
    int64_t lead = 0, packets = 0, written = 0;
};

FfmpegWriter::FfmpegWriter (juce::OutputStream* stream, const juce::String& formatName, double rate, unsigned int channels,
                            const Encoding& encoding)
    : juce::AudioFormatWriter (stream, formatName, rate, channels, (unsigned int) encoding.bits)
{
    usesFloatingPointData = true;
    pending.resize (channels);

    // Without a state, write() and finish() refuse to do anything, so a failed open needs no other
    // flag.
    if (stream == nullptr || ! open (encoding))
        state.reset();
}

FfmpegWriter::~FfmpegWriter()
{
    // The step finish() returns is dropped here, so a caller who wants the gapless tag has to call
    // finish() itself. The base class still holds the output stream at this point.
    if (state != nullptr && ! finished)
        finish();
}

bool FfmpegWriter::open (const Encoding& encoding)
{
    state = std::make_unique<State>();
    auto& s = *state;
    const auto* encoder = avcodec_find_encoder_by_name (encoding.codec.toRawUTF8());
    s.target = { output, output->getPosition() };
    constexpr int bufferBytes = 1 << 16;
    s.io = avio_alloc_context (static_cast<unsigned char*> (av_malloc (bufferBytes)), bufferBytes, 1, &s.target, nullptr,
                               Target::write, Target::seek);

    if (encoder == nullptr || s.io == nullptr || s.frame == nullptr || s.packet == nullptr
        || avformat_alloc_output_context2 (&s.format, nullptr, encoding.muxer.toRawUTF8(), nullptr) < 0)
        return false;

    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_BITEXACT;
    s.codec = avcodec_alloc_context3 (encoder);
    s.sampleFormat = chooseSampleFormat (*encoder, encoding.bits);
    // The limits keep the shift by 32 - bits in storeSample() between 0 and 24.
    s.bits = std::clamp (encoding.bits, 8, 32);

    if (s.codec == nullptr || s.sampleFormat == AV_SAMPLE_FMT_NONE)
        return false;

    auto& c = *s.codec;
    c.sample_fmt = s.sampleFormat;
    c.sample_rate = (int) sampleRate;
    c.time_base = { 1, (int) sampleRate };
    c.flags |= AV_CODEC_FLAG_BITEXACT;
    av_channel_layout_default (&c.ch_layout, (int) numChannels);

    // Tells the encoder how many of the 32 bits carry audio, for example 24.
    if (av_get_bytes_per_sample (s.sampleFormat) == 4 && av_get_packed_sample_fmt (s.sampleFormat) == AV_SAMPLE_FMT_S32)
        c.bits_per_raw_sample = s.bits;

    if (encoding.kbps > 0)
        c.bit_rate = encoding.kbps * 1000;

    // Such muxers keep the codec's setup data in the file header, so the encoder must be told
    // before it is opened to produce it separately.
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // The parameters are copied only after the encoder is opened, because opening fills in the
    // setup data the muxer needs.
    if (avcodec_open2 (&c, encoder, nullptr) < 0 || (s.stream = avformat_new_stream (s.format, nullptr)) == nullptr
        || avcodec_parameters_from_context (s.stream->codecpar, &c) < 0)
        return false;

    // This is only a request: writing the header may change the stream's time base, which is why
    // drain() rescales every packet.
    s.stream->time_base = c.time_base;

    if (avformat_write_header (s.format, nullptr) < 0)
        return false;

    // Encoders with a fixed frame size must get exactly that many samples per frame, except in the
    // last; the others take blocks of 4096.
    s.frameSize = c.frame_size > 0 && (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) == 0 ? c.frame_size : 4096;

    // See the class comment: the delay and the audio made a whole number of AAC frames.
    s.aacInMp4 = encoding.codec == "aac" && juce::StringArray { "ipod", "mp4", "mov" }.contains (encoding.muxer);

    if (s.aacInMp4 && encoding.length >= 0)
    {
        // With 100000 samples and frames of 1024, the last frame would hold 672, so 352 go in
        // front and the total is 98 whole frames. The outer remainder turns 1024 into 0 when the
        // length already fits.
        s.lead = (s.frameSize - encoding.length % s.frameSize) % s.frameSize;

        for (auto& channel : pending)
            channel.assign ((size_t) s.lead, 0.0f);

        // The first real sample thus gets timestamp 0.
        s.nextPts = -s.lead;
    }

    return true;
}

bool FfmpegWriter::write (const int** samples, int numSamples)
{
    if (state == nullptr || finished || ! ok || samples == nullptr)
        return false;

    for (int c = 0; c < (int) numChannels; ++c)
    {
        // A missing channel is filled with a copy of the first.
        const auto* source = reinterpret_cast<const float*> (samples[c] != nullptr ? samples[c] : samples[0]);
        pending[(size_t) c].insert (pending[(size_t) c].end(), source, source + numSamples);
    }

    // Counts the caller's samples only, without the silence in front, as the gapless tag needs.
    state->written += numSamples;

    return encodeFrames (false);
}

bool FfmpegWriter::encodeFrames (bool all)
{
    const auto frameSize = (size_t) state->frameSize;
    size_t used = 0;

    // Every queue has the same length, so the first speaks for all. With 10000 samples and frames
    // of 4096, two frames go out and 1808 samples wait for the next call, unless all is set, which
    // sends them as a short last frame.
    while (ok && (pending[0].size() - used >= frameSize || (all && pending[0].size() > used)))
    {
        const auto count = (int) std::min (frameSize, pending[0].size() - used);
        ok = encode (count, used);
        used += (size_t) count;
    }

    for (auto& channel : pending)
        channel.erase (channel.begin(), channel.begin() + (std::ptrdiff_t) used);

    return ok;
}

bool FfmpegWriter::encode (int count, size_t from)
{
    auto& s = *state;
    auto& frame = *s.frame;
    frame.nb_samples = count;
    frame.format = s.sampleFormat;
    frame.sample_rate = (int) sampleRate;

    // The frame's size, format and layout must be set before its buffer is allocated. Each frame
    // gets a new buffer, as the encoder may still hold the previous one.
    if (av_channel_layout_copy (&frame.ch_layout, &s.codec->ch_layout) < 0 || av_frame_get_buffer (&frame, 0) < 0)
        return false;

    for (int c = 0; c < (int) numChannels; ++c)
        for (int i = 0; i < count; ++i)
            storeSample (frame, s.sampleFormat, s.bits, c, i, pending[(size_t) c][from + (size_t) i]);

    frame.pts = s.nextPts;
    s.nextPts += count;
    const auto sent = avcodec_send_frame (s.codec, &frame);
    av_frame_unref (&frame);
    // Draining after each frame leaves the encoder ready to accept the next.
    return sent >= 0 && drain();
}

bool FfmpegWriter::drain()
{
    auto& s = *state;

    for (;;)
    {
        const auto result = avcodec_receive_packet (s.codec, s.packet);

        // The encoder wants more input or, after the flush in finish(), has nothing left; neither
        // is a failure.
        if (result == AVERROR (EAGAIN) || result == AVERROR_EOF)
            return true;

        if (result < 0)
            return false;

        ++s.packets;
        av_packet_rescale_ts (s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;

        // This call takes over the packet's data and leaves the packet blank, so it can be reused
        // without an unref.
        if (av_interleaved_write_frame (s.format, s.packet) < 0)
            return false;
    }
}

std::optional<FinishingWriter::Step> FfmpegWriter::finish()
{
    if (state == nullptr || finished)
        return std::nullopt;

    // Set before the work, so that the destructor does not try again after a failure.
    finished = true;
    auto& s = *state;
    // The order matters: the queued rest, the null frame that makes the encoder release what it
    // holds, those last packets, then the trailer. A failure skips all that follows it.
    ok = ok && encodeFrames (true) && avcodec_send_frame (s.codec, nullptr) >= 0 && drain()
         && av_write_trailer (s.format) >= 0;
    // Bytes still in FFmpeg's buffer are written now, so the check below sees their errors too.
    avio_flush (s.io);
    ok = ok && s.io->error >= 0;

    if (! ok)
        return std::nullopt;

    if (! s.aacInMp4)
        return Step();

    // The delay is the silence put in front and the encoder's own; the padding what the last
    // frame holds past the audio.
    const auto priming = s.lead + s.codec->initial_padding;
    // For 100000 samples of unknown length beforehand, frames of 1024 and an encoder delay of
    // 1024, 99 packets hold 101376 samples, which leaves 352 of padding.
    const auto padding = s.packets * s.frameSize - priming - s.written;
    const auto length = s.written;
    // The step captures copies of the numbers and nothing of the writer, so it can run after the
    // writer is gone.
    return Step ([=] (const juce::File& file) { return writeMp4GaplessTag (file, priming, std::max<int64_t> (0, padding), length); });
}

} // namespace velmora::render
