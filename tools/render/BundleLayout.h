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

/** The plug-in to load when none is named: the Velmora.vst3 bundle of the program's own build,
    at buildRelativePath from the program's folder, when it is there; otherwise the installed
    bundle, in the first of the platform's VST3 folders that holds one (~/.vst3, /usr/local/lib/vst3,
    /usr/lib/vst3 on Linux; the common VST3 folder on Windows); otherwise where it would be installed
    (the first of those folders), so that the error names it. */
juce::File findDefaultPlugin (const juce::File& program, const juce::String& buildRelativePath);

} // namespace velmora::render
