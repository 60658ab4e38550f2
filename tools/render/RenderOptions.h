#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velmora::render
{

/** What the command line asked for. */
struct RenderOptions
{
    enum class Mode
    {
        render,
        library,
        analyse,
        describe,
        help
    };

    Mode mode = Mode::render;
    juce::File input;
    juce::File output;
    juce::Array<juce::File> inputs; ///< library: the files and folders named
    juce::File outputDir; ///< library: where the results go, mirroring the inputs
    bool overwrite = false; ///< library: render again what is already in outputDir
    int jobs = 0; ///< library: files rendered at once (0: one per core)
    juce::String format; ///< one of requestableFormats(); empty: the input's
    int mp3BitRate = 0; ///< kbps of MP3 output; 0: the input's
    bool keepTags = false; ///< copy tags and pictures (always in a library run)
    juce::File plugin; ///< empty: the Velmora bundle of the same build
    int blockSize = 512;
    bool floatOutput = false;
    bool disabled = false;
    bool bypass = false;
    double abSeconds = 0.0; ///< > 0: the Enabled switch flips every abSeconds, starting on
};

/** Parses the arguments after the program name; on error returns nothing and sets error. */
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error);

/** The usage text printed for --help and after a usage error. */
juce::String usageText();

} // namespace velmora::render
