/*
 * Decodes a FLAC stream twice with libFLAC. The constructor makes a first pass over the whole
 * stream, which keeps no audio but finds the real length and fills the report of damage, gaps and
 * checksum; it then rewinds for the pass that readSamples draws on, one frame at a time. libFLAC
 * pushes data through the callbacks, which leave the latest frame and its position in the reader's
 * fields. Both passes go through accept, so they take and refuse frames by the same rules, and
 * start must reset its state before each pass.
 */
#include "FlacReader.h"

#include <algorithm>
#include <cstring>

namespace velmora::render
{

// libFLAC takes plain function pointers, so these static functions get the reader back from the
// client pointer that start passes as this. Being nested, they can reach its private fields.
struct FlacReader::Callbacks
{
    static FlacReader& reader (void* self) { return *static_cast<FlacReader*> (self); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto* input = reader (self).input;

        if (*bytes == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;

        // The request is capped at 1048576 bytes so that it fits an int; libFLAC asks again for
        // the rest. A negative result counts as zero bytes.
        const auto got = input->read (buffer, (int) std::min<size_t> (*bytes, 1 << 20));
        *bytes = (size_t) std::max (0, got);
        // Data comes first, so a short last read is still delivered; the end is reported on the
        // next call. No data before the end of the input is a read error and aborts.
        return got > 0                ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
               : input->isExhausted() ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                                      : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
    {
        // Seek, tell and length all count from the beginning of the input, so their values agree
        // with each other.
        return reader (self).input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                       : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        *offset = (FLAC__uint64) reader (self).input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
    {
        const auto total = reader (self).input->getTotalLength();

        // A negative total means the input does not know its length, and libFLAC then works
        // without one.
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

        *length = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* self)
    {
        return reader (self).input->isExhausted();
    }

    // Runs during every start, since each pass reads the metadata again.
    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& r = reader (self);
        const auto& info = block->data.stream_info;
        r.sampleRate = info.sample_rate;
        r.numChannels = info.channels;
        r.bitsPerSample = info.bits_per_sample;
        r.announced = (juce::int64) info.total_samples;
        // The bit depth limits keep the shift in write between 0 and 28.
        r.valid = info.sample_rate > 0 && info.channels > 0 && info.bits_per_sample >= 4 && info.bits_per_sample <= 32;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* self)
    {
        auto& r = reader (self);
        const auto& header = frame->header;
        const auto start = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? (juce::int64) header.number.sample_number
                               : (juce::int64) header.number.frame_number * (juce::int64) header.blocksize;
        const auto length = (int) header.blocksize;

        // The channel count is tested first, so that a frame with the wrong one does not move
        // acceptedEnd. A refused frame does not stop the decoding; its place is treated as a gap
        // when a later frame is accepted.
        if (header.channels != r.numChannels || ! r.accept (start, length))
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

        if (r.scanning)
        {
            // What libFLAC could not decode it sends as silent frames, once it is in step again:
            // the frame that failed its checksum, and the frames it lost (which it fills in when
            // it finds the next frame whose number it can read). The silent frames that follow an
            // error are the damage; the first frame with sound ends it.
            if (r.errorPending)
            {
                // Silent means that every sample in every channel is zero, so a frame that was
                // recorded as silence right after an error is counted as damage too.
                const auto silent = std::all_of (buffer, buffer + header.channels, [&] (const FLAC__int32* samples) {
                    return std::all_of (samples, samples + length, [] (FLAC__int32 x) { return x == 0; });
                });

                if (silent)
                    r.report.errors.back().silenced += length;
                else
                    r.errorPending = false;
            }

            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // Left-justified to 32 bits, as the framework's integer readers give their samples.
        const auto shift = 32 - (int) r.bitsPerSample;
        r.frame.resize (r.numChannels);

        // A 16-bit sample of 1 becomes 65536. The shift is done unsigned because samples may be
        // negative.
        for (size_t c = 0; c < r.frame.size(); ++c)
        {
            auto& samples = r.frame[c];
            samples.resize ((size_t) length);

            for (int i = 0; i < length; ++i)
                samples[(size_t) i] = (int) ((juce::uint32) buffer[c][i] << shift);
        }

        r.frameStart = start;
        r.frameLength = length;
        // Ends the loop in decodeNextFrame; a refused frame returns earlier and leaves it running.
        r.frameArrived = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        reader (self).noteError (status);
    }
};

FlacReader::FlacReader (juce::InputStream* source) : ScanningAudioFormatReader (source, "FLAC file")
{
    if (input == nullptr)
        return;

    // The stream may not begin at position 0 of the input, so both passes return to this place.
    streamStart = input->getPosition();
    decoder = FLAC__stream_decoder_new();

    // The order matters: valid describes this stream only after start has read its metadata.
    if (decoder == nullptr || ! start (true) || ! valid)
    {
        valid = false;
        return;
    }

    scan();
    // The scan leaves the decoder finished at the end of the stream, so it has to be started again
    // before any sample can be read. The checksum was dealt with in the scan.
    valid = start (false);
}

FlacReader::~FlacReader()
{
    if (decoder != nullptr)
    {
        FLAC__stream_decoder_finish (decoder);
        FLAC__stream_decoder_delete (decoder);
    }
}

// Puts decoder and reader back to the first frame, with the metadata already read. The report and
// lengthInSamples stay as the scan left them.
bool FlacReader::start (bool checkMd5)
{
    // A decoder in use can be neither configured nor initialised again, and finishing also resets
    // its settings, so the checksum option has to be set after this.
    FLAC__stream_decoder_finish (decoder);

    if (! input->setPosition (streamStart))
        return false;

    FLAC__stream_decoder_set_md5_checking (decoder, checkMd5);
    // With an old acceptedEnd, accept would refuse the frames of the new pass as going backwards.
    acceptedEnd = 0;
    errorPending = false;
    frameArrived = false;
    frameStart = 0;
    frameLength = 0;
    position = 0;

    return FLAC__stream_decoder_init_stream (decoder, Callbacks::read, Callbacks::seek, Callbacks::tell, Callbacks::length,
                                             Callbacks::eof, Callbacks::write, Callbacks::metadata, Callbacks::error, this)
               == FLAC__STREAM_DECODER_INIT_STATUS_OK
           && FLAC__stream_decoder_process_until_end_of_metadata (decoder);
}

void FlacReader::scan()
{
    scanning = true;
    FLAC__stream_decoder_process_until_end_of_stream (decoder);
    scanning = false;

    // The length is where the last accepted frame ends, not what the header says. A header total
    // of 0 means unknown in FLAC and is reported as -1.
    report.length = lengthInSamples = acceptedEnd;
    report.announcedLength = announced > 0 ? announced : -1;

    // The frame a cut went through fails to decode where the audio ends: that is the cut, which
    // the report tells as such, and no damage.
    if (report.isCutShort() && ! report.errors.empty() && report.errors.back().sample >= report.length)
        report.errors.pop_back();

    // libFLAC compares the audio with the header's checksum (where there is one) when a stream
    // decoded from start to end is finished.
    report.checksumMismatch = ! FLAC__stream_decoder_finish (decoder) && ! report.isCutShort();
}

bool FlacReader::accept (juce::int64 start, int length)
{
    // Frames may leave gaps but never overlap or run past the announced length. With 10000 samples
    // announced, a frame at 8192 may hold 1808 samples, while one of 4096 would end at 12288 and
    // is refused.
    if (length <= 0 || start < acceptedEnd || (announced > 0 && start + length > announced))
        return false;

    // Frames lost without libFLAC filling them in leave a gap, which reads as silence.
    if (scanning && start > acceptedEnd)
    {
        // If acceptedEnd is 8192 and the next frame starts at 16384, 8192 samples are missing from
        // 8192 on. An entry whose stretch ends just there is extended instead of starting a second
        // one.
        if (report.errors.empty() || report.errors.back().sample + report.errors.back().silenced != acceptedEnd)
            report.errors.push_back ({ acceptedEnd, "frames missing", 0 });

        report.errors.back().silenced += start - acceptedEnd;
    }

    acceptedEnd = start + length;
    return true;
}

void FlacReader::noteError (FLAC__StreamDecoderErrorStatus status)
{
    // The reading pass meets the same errors again, and the scan has already reported them.
    if (! scanning)
        return;

    errorPending = true;

    const auto what = status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC            ? "lost sync"
                      : status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER         ? "bad frame header"
                      : status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH ? "frame checksum mismatch"
                      : status == FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM ? "data it cannot parse"
                                                                                       : "bad metadata";

    // One entry per place: errors met before the next frame is decoded are where it starts, and
    // errors right after a stretch that could not be decoded belong to that stretch.
    auto& errors = report.errors;

    // An entry at 8192 with 4096 samples silenced reaches 12288, so an error met at 12288 joins
    // it, and its text is added only if the entry does not have it yet.
    if (errors.empty() || errors.back().sample + errors.back().silenced != acceptedEnd)
        errors.push_back ({ acceptedEnd, what, 0 });
    else if (! errors.back().what.contains (what))
        errors.back().what << ", " << what;
}

bool FlacReader::decodeNextFrame()
{
    frameArrived = false;

    // One step of libFLAC may yield only an error or a refused frame, so it is repeated until
    // write has stored one. The state has to be tested each time, because a step at the end of the
    // stream succeeds without delivering anything.
    while (! frameArrived)
    {
        const auto state = FLAC__stream_decoder_get_state (decoder);

        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state >= FLAC__STREAM_DECODER_OGG_ERROR
            || ! FLAC__stream_decoder_process_single (decoder))
            return false;
    }

    return true;
}

// The caller keeps from and count inside the current frame. Channels passed as null are skipped.
void FlacReader::copyFrame (int* const* destChannels, int numDestChannels, int destOffset, juce::int64 from, int count) const
{
    for (int c = 0; c < std::min (numDestChannels, (int) frame.size()); ++c)
        if (destChannels[c] != nullptr)
            std::memcpy (destChannels[c] + destOffset, frame[(size_t) c].data() + (from - frameStart), sizeof (int) * (size_t) count);
}

bool FlacReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples)
{
    if (! valid)
        return false;

    // Going back means decoding again from the first frame; going forward just decodes and drops
    // the frames in between.
    if (startSampleInFile < position && ! start (false))
        return false;

    const auto silence = [&] (int offset, int count) {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::memset (destChannels[c] + startOffsetInDestBuffer + offset, 0, sizeof (int) * (size_t) count);
    };

    // Each turn fills a stretch or fetches a frame. With frames of 4096, a request for 200 samples
    // at 4000 copies 96 from the first frame, decodes the next and copies the other 104.
    for (int done = 0; done < numSamples;)
    {
        const auto at = startSampleInFile + done;
        const auto frameEnd = frameStart + frameLength;

        if (at >= lengthInSamples)
        {
            silence (done, numSamples - done);
            break;
        }

        if (at >= frameEnd)
        {
            if (! decodeNextFrame())
            {
                // Nothing decodes past here any more (the scan found the same): silence, as
                // every reader gives past the end.
                frameStart = lengthInSamples;
                // An empty frame at the end makes all that remains a gap before it, so the loop
                // fills it with silence and finishes.
                frameLength = 0;
            }

            continue;
        }

        // Before the frame: a gap left by frames that were lost.
        const auto count = (int) std::min<juce::int64> (numSamples - done, at < frameStart ? frameStart - at : frameEnd - at);

        if (at < frameStart)
            silence (done, count);
        else
            copyFrame (destChannels, numDestChannels, startOffsetInDestBuffer + done, at, count);

        done += count;
    }

    // The next request counts as going back only if it starts before this point, so consecutive
    // reads never restart the decoder.
    position = startSampleInFile + numSamples;
    return true;
}

} // namespace velmora::render
