/*
 * Connects the MP3 reader and writer to JUCE's audio format interface. Both create functions build
 * the object first, ask it whether it is valid, and pass on ownership only if it is. The quality
 * options and the writer's bit rate come from the same list, so the index of an option picks the
 * rate it shows.
 */
#include "Mp3AudioFormat.h"

#include "Mp3Reader.h"
#include "Mp3Writer.h"

namespace velmora::render
{

Mp3AudioFormat::Mp3AudioFormat() : juce::AudioFormat ("MP3 file", ".mp3")
{
}

juce::Array<int> Mp3AudioFormat::getPossibleSampleRates()
{
    // MPEG-1, MPEG-2 and MPEG-2.5 layer III
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mp3AudioFormat::getPossibleBitDepths()
{
    return { 16, 24, 32 }; // accepted and ignored: MP3 stores no bit depth
}

juce::StringArray Mp3AudioFormat::getQualityOptions()
{
    juce::StringArray options;

    for (auto rate : bitRates())
        options.add (juce::String (rate) + " kbps");

    return options;
}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<Mp3Reader> (source);

    if (reader->isValid())
        return reader.release();

    // The reader's base class deletes its input when destroyed, so the pointer is cleared before
    // the reader goes out of scope.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps the stream

    return nullptr;
}

juce::AudioFormatWriter* Mp3AudioFormat::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                          unsigned int numChannels, int bitsPerSample,
                                                          const juce::StringPairArray&, int qualityOptionIndex)
{
    if (stream == nullptr || numChannels < 1 || numChannels > 2
        || ! getPossibleSampleRates().contains ((int) sampleRate) || ! getPossibleBitDepths().contains (bitsPerSample))
        return nullptr;

    const auto& rates = bitRates();
    // An index out of range is clamped, not refused: of the 14 rates, index 8 gives 128 kbps, -1
    // gives 32 and 99 gives 320.
    const auto kbps = rates[juce::jlimit (0, rates.size() - 1, qualityOptionIndex)];
    auto writer = std::make_unique<Mp3Writer> (stream, sampleRate, numChannels, kbps);

    if (! writer->isValid())
    {
        writer->releaseStream(); // a writer that could not be made leaves the stream to the caller
        return nullptr;
    }

    return writer.release();
}

} // namespace velmora::render
