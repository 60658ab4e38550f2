/*
 * Opens a FLAC stream by building a FlacReader, whose constructor already scans the whole file,
 * and returns it only if that succeeded.
 */
#include "FlacAudioFormat.h"

#include "FlacReader.h"

namespace velmora::render
{

juce::AudioFormatReader* FlacAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<FlacReader> (source);

    if (reader->isValid())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps the stream

    return nullptr;
}

} // namespace velmora::render
