/*
 * Encodes float samples with LAME chunk by chunk, then goes back to fill in the header at the
 * front. The constructor leaves the encoder null if set-up fails, and write() then refuses all
 * audio. The destructor calls finish() while the stream still exists, as the base class deletes it
 * afterwards. A failed write() clears ok for good, and finish() then writes nothing more.
 */
#include "Mp3Writer.h"

#include <lame/lame.h>

namespace velmora::render
{

Mp3Writer::Mp3Writer (juce::OutputStream* stream, double rate, unsigned int channels, int kbps)
    : juce::AudioFormatWriter (stream, "MP3 file", rate, channels, 32)
{
    usesFloatingPointData = true;
    // Taken before any output, so finish() finds the header even in a stream that did not begin at
    // 0.
    start = stream->getPosition();
    encoder = lame_init();

    if (encoder == nullptr)
        return;

    lame_set_in_samplerate (encoder, (int) rate);
    lame_set_out_samplerate (encoder, (int) rate);
    lame_set_num_channels (encoder, (int) channels);
    lame_set_mode (encoder, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR (encoder, vbr_off);
    lame_set_brate (encoder, kbps);
    lame_set_quality (encoder, 2); // the slower, better of LAME's searches
    lame_set_bWriteVbrTag (encoder, 1); // the LAME/Info header with delay and padding
    lame_set_write_id3tag_automatic (encoder, 0);

    if (lame_init_params (encoder) < 0)
    {
        lame_close (encoder);
        encoder = nullptr;
    }
}

Mp3Writer::~Mp3Writer()
{
    if (encoder != nullptr)
    {
        finish();
        lame_close (encoder);
    }
}

bool Mp3Writer::write (const int** samples, int numSamples)
{
    if (encoder == nullptr || ! ok || samples == nullptr || samples[0] == nullptr)
        return false;

    const auto* left = reinterpret_cast<const float*> (samples[0]);
    // Mono input, or a missing second channel, passes the left samples twice, so LAME gets no null
    // pointer.
    const auto* right = numChannels > 1 && samples[1] != nullptr ? reinterpret_cast<const float*> (samples[1]) : left;

    // LAME's worst case for n samples: 1.25 n + 7200 bytes.
    constexpr int chunk = 8192;
    // For 8192 samples this is 8192 + 2048 + 7200 = 17440 bytes, enough for each pass of the loop:
    // 20000 samples go in as 8192, 8192 and 3616.
    encoded.resize ((size_t) (chunk + chunk / 4 + 7200));

    for (int done = 0; done < numSamples;)
    {
        const auto n = std::min (chunk, numSamples - done);
        const auto bytes = lame_encode_buffer_ieee_float (encoder, left + done, right + done, n,
                                                          encoded.data(), (int) encoded.size());

        if (bytes < 0 || ! output->write (encoded.data(), (size_t) bytes))
            return ok = false;

        done += n;
    }

    return true;
}

bool Mp3Writer::finish()
{
    encoded.resize (16384);
    const auto bytes = lame_encode_flush (encoder, encoded.data(), (int) encoded.size());

    if (! ok || bytes < 0 || ! output->write (encoded.data(), (size_t) bytes))
        return false;

    // The header frame LAME reserved at the start, now with the stream's real delay and padding.
    const auto end = output->getPosition();
    const auto tagBytes = lame_get_lametag_frame (encoder, encoded.data(), encoded.size());

    // LAME returns 0 when there is no header to write, and the size it needs when the buffer is
    // too small; in both cases the bytes at the start stay as they are.
    if (tagBytes > 0 && tagBytes <= encoded.size())
    {
        if (! output->setPosition (start) || ! output->write (encoded.data(), tagBytes))
            return false;

        output->setPosition (end);
    }

    output->flush();
    return true;
}

} // namespace velmora::render
