#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{

/**
    What a host learns of a VST3 bundle before it creates the plug-in: the description that JUCE's
    VST3 hosting reads from the bundle (name, vendor, version, category), then every class that the
    module's factory lists, with its class ID as the 16 bytes the module hands the host (on Windows
    in the SDK's COM-compatible order). One line per item; throws RenderError.
*/
juce::String describeModule (const juce::File& bundle);

} // namespace velmora::render
