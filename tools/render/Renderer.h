#pragma once

#include "InputReport.h"
#include "OutputChoice.h"
#include "OutputFile.h"
#include "PluginHost.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "SignalStats.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{

/** How the program starts a warning line on its error output; a library run finds its workers'
    warnings by it. */
constexpr const char* warningPrefix = "velmora-render: warning: ";

/** What a render that succeeded gives back: its one-line summary, and the warnings about its
    input (a file cut short or damaged), each naming the file. */
struct RenderResult
{
    juce::String summary;
    juce::StringArray warnings;
    juce::String fallback; ///< where the output is not in the input's format or codec unasked: what it is and why
};

/** How the program starts the line that names a fallback; a library run finds it by it. */
constexpr const char* fallbackPrefix = "velmora-render: note: ";

/**
    Runs one render: reads the audio INPUT holds (no more than is there, however long its header
    says it is), drives the plug-in in host blocks with its latency compensated, and writes OUTPUT
    through a temporary file beside it that replaces OUTPUT only on success, so a failure leaves
    no half-written file and an existing OUTPUT as it was.
*/
class Renderer
{
public:
    Renderer (const RenderOptions& options, juce::File defaultPlugin);

    /** Renders; throws RenderError. */
    RenderResult run();

    /** Prints the dominant frequency, RMS and peak per channel of a file; throws RenderError. */
    static juce::String analyse (const juce::File& file);

private:
    /** Opens an audio file for reading, with the errors a user should see, and finds what it holds. */
    static std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                                InputReport& report);

    juce::AudioFormat& outputFormat (juce::AudioFormatManager& formats, const OutputChoice& choice) const;
    int outputBitDepth (const juce::AudioFormatReader& reader, juce::AudioFormat& format) const;
    int outputQuality (const juce::AudioFormatReader& reader, juce::AudioFormat& format) const;
    double inputBitRate (const juce::AudioFormatReader& reader) const;
    void copyTagsInto (const juce::File& rendered, const juce::String& inputExtension) const;

    /** Loads the plug-in with the options' switches, ready to process. */
    void loadPlugin (PluginHost& host, int numChannels, double sampleRate) const;

    /** The input's and the output's levels. */
    struct Levels
    {
        SignalStats input, output;
    };

    /** Runs the input's length through the plug-in in host blocks, its latency compensated, into output. */
    Levels process (PluginHost& host, juce::AudioFormatReader& reader, juce::int64 length, OutputFile& output) const;

    RenderOptions options;
    juce::File plugin;
};

} // namespace velmora::render
