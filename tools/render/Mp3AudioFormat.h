#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{

/**
    MP3 files: decoded with libmpg123 and encoded with libmp3lame.

    The reader is gapless: it takes the encoder's delay and padding from the file's LAME/Info
    header and leaves them out, so a file this writer wrote reads back exactly as long as the
    audio given to it and aligned with it. The writer writes constant bit rate MPEG-1/2 layer III
    at the bit rate of the quality option chosen (getQualityOptions() lists bitRates() in kbps)
    and puts that LAME/Info header in front of the audio. Samples are floats both ways.
*/
class Mp3AudioFormat final : public juce::AudioFormat
{
public:
    Mp3AudioFormat();

    /** The constant bit rates MP3 output can have, in kbps, in ascending order. (Defined here, as
        the options of every build check --mp3-bitrate against it, MP3 or not.) */
    static const juce::Array<int>& bitRates()
    {
        static const juce::Array<int> rates { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
        return rates;
    }

    /** Key of the reader's metadata that holds the stream's bit rate in kbps, as the frames say. */
    static constexpr const char* bitRateMetadataKey = "bitrate";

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
