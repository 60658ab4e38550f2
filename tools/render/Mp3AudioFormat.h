#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{

/**
    MP3 files: decoded with libmpg123 and encoded with libmp3lame.

    The reader is gapless: it takes the encoder's delay and padding from the file's LAME/Info
    header and leaves them out, so a file this writer wrote reads back exactly as long as the
    audio given to it and aligned with it. The writer writes constant bit rate MPEG-1/2 layer III
    at the bit rate of the quality option chosen (getQualityOptions() lists mp3BitRates() in kbps)
    and puts that LAME/Info header in front of the audio. Samples are floats both ways.
*/
class Mp3AudioFormat final : public juce::AudioFormat
{
public:
    Mp3AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate,
                                              unsigned int numChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadata, int qualityOptionIndex) override;
};

} // namespace velmora::render
