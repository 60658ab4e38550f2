#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{

/** Thrown for every failure that ends a render; the text is the one-line message for the user. */
struct RenderError
{
    juce::String message;
};

/** A file's path in quotes, as messages name files. */
inline juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

} // namespace velmora::render
