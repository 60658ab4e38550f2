#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{

/**
    FLAC files: the framework's format, whose writer it keeps, with a reader of its own
    (FlacReader) that keeps every frame in its place and reports what it could not decode, where
    the framework's reader would leave damage and missing audio unsaid.
*/
class FlacAudioFormat final : public juce::FlacAudioFormat
{
public:
    using juce::FlacAudioFormat::createReaderFor;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};

} // namespace velmora::render
