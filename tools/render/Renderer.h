#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{

/** Thrown for every failure that ends a run; the text is the one-line message for the user. */
struct RenderError
{
    juce::String message;
};

/**
    Runs one render: reads INPUT, drives the plug-in in host blocks with its latency compensated,
    and writes OUTPUT through a temporary file beside it that replaces OUTPUT only on success, so a
    failure leaves no half-written file and an existing OUTPUT as it was.
*/
class Renderer
{
public:
    Renderer (const RenderOptions& options, juce::File defaultPlugin);

    /** Renders and returns the one-line summary; throws RenderError. */
    juce::String run();

    /** Prints the dominant frequency, RMS and peak per channel of a file; throws RenderError. */
    static juce::String analyse (const juce::File& file);

    /** Opens an audio file for reading, with the errors a user should see. */
    static std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file);

private:
    juce::AudioFormat& outputFormat (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader) const;
    std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::AudioFormatReader& reader,
                                                           juce::AudioFormat& format,
                                                           const juce::File& file) const;
    double inputBitRate (const juce::AudioFormatReader& reader) const;
    void copyTagsInto (const juce::File& rendered, const juce::String& inputExtension) const;

    RenderOptions options;
    juce::File plugin;
};

} // namespace velmora::render
