/*
 * Works out where a VST3 bundle keeps its binary and which path a host opens.
 */
#include "BundleLayout.h"

namespace velmora::render
{

juce::File moduleBinary (const juce::File& bundle)
{
#if JUCE_WINDOWS
    if (bundle.existsAsFile())
        return bundle;

    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#else
    // Demo.vst3 gives Contents/x86_64-linux/Demo.so; whether that file exists is not checked here.
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
#endif
}

juce::File hostablePath (const juce::File& bundle)
{
#if JUCE_WINDOWS
    return moduleBinary (bundle);
#else
    return bundle;
#endif
}

} // namespace velmora::render
