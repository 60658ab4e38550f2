#pragma once

#include "FinishingWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace velmora::render
{

/**
    Encodes with one of FFmpeg's encoders (libavcodec) and writes the container with its muxer
    (libavformat) into the stream: AAC or ALAC in M4A, Opus in Ogg, WavPack, PCM in AIFF-C or CAF.

    Samples are floats. Integer codecs (ALAC, WavPack, PCM) get each sample rounded to the nearest
    step of their bit depth at the scale the readers use, so audio read from a file of that depth
    is written back as the same integers.

    Exact length: the containers carry the encoder's delay and padding (MP4 in its edit list,
    Ogg Opus as the pre-skip and the last page's granule position), and FFmpeg leaves them out
    when it decodes. FFmpeg decodes the last AAC frame of an MP4 file whole, so an AAC stream of a
    known length starts with as many samples of silence more as make the delay and the audio a
    whole number of frames: the edit list and the iTunes gapless tag (iTunSMPB, written by
    finish()'s step) leave them out with the delay, and the stream ends on a frame's end.

    The stream must allow seeking back (a file does); the muxer writes no encoder version or
    creation time, so the same audio gives the same bytes.
*/
class FfmpegWriter final : public juce::AudioFormatWriter,
                           public FinishingWriter
{
public:
    struct Encoding
    {
        juce::String muxer; ///< FFmpeg's short name: "ipod", "mp4", "opus", "wv", "aiff", "caf"
        juce::String codec; ///< FFmpeg's encoder: "aac", "alac", "libopus", "wavpack", "pcm_s16be", ...
        int kbps = 0; ///< lossy codecs' bit rate
        int bits = 16; ///< integer codecs' bit depth
        juce::int64 length = -1; ///< the samples that will be written, where known in advance
    };

    FfmpegWriter (juce::OutputStream* stream, const juce::String& formatName, double sampleRate, unsigned int numChannels,
                  const Encoding& encoding);
    ~FfmpegWriter() override;

    bool isValid() const noexcept { return state != nullptr; }

    /** Gives the stream back to the caller instead of deleting it (for a writer that is not valid). */
    void releaseStream() noexcept { output = nullptr; }

    bool write (const int** samples, int numSamples) override;

    std::optional<Step> finish() override;

private:
    struct State;

    bool open (const Encoding& encoding);
    bool encodeFrames (bool all);
    bool encode (int count, size_t from);
    bool drain();

    std::unique_ptr<State> state;
    std::vector<std::vector<float>> pending; ///< samples not yet encoded, per channel
    bool ok = true, finished = false;
};

} // namespace velmora::render
