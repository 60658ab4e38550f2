#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{

/** The module binary inside a VST3 bundle folder, where a host of this platform looks for it
    (a single-file Windows module is its own binary). */
juce::File moduleBinary (const juce::File& bundle);

/** What to hand JUCE's VST3 hosting for a bundle: the bundle itself, except on Windows, where
    JUCE 7.0.5 opens the path it is given as a DLL and so needs the module binary inside. */
juce::File hostablePath (const juce::File& bundle);

} // namespace velmora::render
