#pragma once

#include "InputReport.h"

#include <FLAC/stream_decoder.h>

#include <vector>

namespace velmora::render
{

/**
    Reads a FLAC stream with libFLAC, damaged or cut short as it may be.

    When it opens the stream it decodes all of it once, to find what it holds: every frame in its
    place by the sample number in its header, the places where the decoder hit errors and the
    stretch from each that could not be decoded (libFLAC sends silence for a frame that fails
    its checksum and for frames it lost; frames lost without that leave a gap, which reads as
    silence), and whether the audio matches the checksum (MD5) in the stream's header.
    lengthInSamples is the end of the last frame that decodes, which is short of what the header
    announces when the file is cut short. A frame that would overlap the frames before it, run
    past the announced length or change the channel count is a damaged header that happened to
    pass its check, and is left out.

    Samples are integers, left-justified to 32 bits. Reading goes forward; reading from an
    earlier position decodes again from the start.
*/
class FlacReader final : public ScanningAudioFormatReader
{
public:
    explicit FlacReader (juce::InputStream* source);
    ~FlacReader() override;

    /** False when the stream holds no FLAC stream header. */
    bool isValid() const noexcept { return valid; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    bool start (bool checkMd5);
    void scan();
    bool decodeNextFrame();
    void copyFrame (int* const* destChannels, int numDestChannels, int destOffset, juce::int64 from, int count) const;

    /** Whether a frame of length samples at start is in its place; moves the end of the frames
        accepted so far past it. A gap before it counts as silenced while scanning. */
    bool accept (juce::int64 frameStart, int frameLength);
    void noteError (FLAC__StreamDecoderErrorStatus status);

    /** libFLAC's callbacks, with this reader as their client data. */
    struct Callbacks;

    FLAC__StreamDecoder* decoder = nullptr;
    juce::int64 streamStart = 0;
    bool valid = false;
    bool scanning = false;
    juce::int64 announced = 0; ///< total samples in the stream header; 0 where it does not say
    juce::int64 acceptedEnd = 0; ///< the end of the last frame accepted in this pass
    bool errorPending = false; ///< scanning: silent frames from here on are what could not be decoded

    // The read pass: the frame decoded last, and where the next read is expected.
    std::vector<std::vector<int>> frame;
    juce::int64 frameStart = 0;
    int frameLength = 0;
    bool frameArrived = false;
    juce::int64 position = 0;
};

} // namespace velmora::render
