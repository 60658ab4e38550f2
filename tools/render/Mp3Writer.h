#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

struct lame_global_struct;

namespace velmora::render
{

/**
    Writes constant bit rate MP3 with libmp3lame. The first frame is a LAME/Info header, filled in
    when the writer is destroyed with the encoder's delay and padding, so that a gapless decoder
    gives back exactly the samples written. The stream must allow seeking back to where the
    writer started (a file does).
*/
class Mp3Writer final : public juce::AudioFormatWriter
{
public:
    Mp3Writer (juce::OutputStream* stream, double sampleRate, unsigned int numChannels, int kbps);
    ~Mp3Writer() override;

    bool isValid() const noexcept { return encoder != nullptr; }

    /** Gives the stream back to the caller instead of deleting it (for a writer that is not valid). */
    void releaseStream() noexcept { output = nullptr; }

    bool write (const int** samples, int numSamples) override;

private:
    bool finish();

    lame_global_struct* encoder = nullptr;
    juce::int64 start = 0;
    std::vector<unsigned char> encoded;
    bool ok = true;
};

} // namespace velmora::render
