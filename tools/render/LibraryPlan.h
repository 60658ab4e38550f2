#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace velmora::render
{

/** One audio file of a library run and where its result goes. */
struct LibraryJob
{
    juce::File input;
    juce::File output;
    juce::String name; ///< the path shown to the user: relative to the folder named, or the file's name
    juce::String outputName; ///< the output's path, shown where its name is not the input's
};

/** What a library run will do, worked out before anything is rendered. */
struct LibraryPlan
{
    std::vector<LibraryJob> jobs; ///< audio files to render, in a stable order
    std::vector<LibraryJob> alreadyDone; ///< audio files whose output exists (kept)
    juce::StringArray notAudio; ///< files skipped: not audio this build reads
    std::vector<std::pair<juce::String, juce::String>> problems; ///< input, why it cannot be done
};

/**
    Walks the inputs (files, and folders recursively) and maps every audio file to a path under
    outputDir that mirrors its path below the folder named (a file named directly lands in
    outputDir itself). The extension becomes the one outputExtension gives for the file (".mp3",
    ".m4a", ...), where it gives one. audioExtensions are those this build reads (".wav", ...).

    Throws a juce::String for a plan that would write next to or over the inputs: an output folder
    that is one of the input folders, inside one, or holds one.
*/
LibraryPlan planLibrary (const juce::Array<juce::File>& inputs, const juce::File& outputDir,
                         const std::function<juce::String (const juce::File&)>& outputExtension,
                         const juce::StringArray& audioExtensions, bool overwrite);

} // namespace velmora::render
