#pragma once

#include "InputReport.h"

#include <sys/types.h>
#include <vector>

struct mpg123_handle_struct;

namespace velmora::render
{

/**
    Reads an MP3 stream with libmpg123, gapless: the encoder's delay and padding, where the file's
    LAME/Info header gives them, and the decoder's own delay are left out. The whole stream is
    decoded once when it is opened, so the length is exact (that of the mpg123 decoder, for a
    stream cut short too), a stream with no decodable frame is refused, and the report holds the
    length the LAME/Info header announces and an error that ends the stream early. Samples are
    32-bit floats.
*/
class Mp3Reader final : public ScanningAudioFormatReader
{
public:
    explicit Mp3Reader (juce::InputStream* source);
    ~Mp3Reader() override;

    /** False when the stream holds no MP3 audio that can be decoded. */
    bool isValid() const noexcept { return handle != nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    bool open();
    juce::int64 countDecodedSamples();
    void close();

    static ssize_t readCallback (void* self, void* buffer, size_t bytes);
    static off_t seekCallback (void* self, off_t offset, int whence);

    mpg123_handle_struct* handle = nullptr;
    juce::int64 position = 0; ///< the next sample the decoder delivers
    std::vector<float> interleaved;
    bool failed = false;
};

} // namespace velmora::render
