/*
 * Turns a VST3 bundle path into the path a host has to open, and picks a bundle when none is
 * named; a returned path may not exist, so the caller has to handle a failed load.
 */
#include "BundleLayout.h"

namespace velmora::render
{

juce::File moduleBinary (const juce::File& bundle)
{
#if JUCE_WINDOWS
    if (bundle.existsAsFile())
        return bundle;

    // The Windows binary keeps the bundle's whole name, extension included: Velmora.vst3 gives
    // Contents/x86_64-win/Velmora.vst3, where the other branch gives
    // Contents/x86_64-linux/Velmora.so.
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#else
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

juce::File findDefaultPlugin (const juce::File& program, const juce::String& buildRelativePath)
{
    const auto built = program.getParentDirectory().getChildFile (buildRelativePath);

    // True for a file as well as a folder, so a single-file module is found too.
    if (built.exists())
        return built;

#if JUCE_WINDOWS
    const juce::StringArray folders { juce::File (juce::SystemStats::getEnvironmentVariable ("COMMONPROGRAMFILES", "C:\\Program Files\\Common Files"))
                                          .getChildFile ("VST3")
                                          .getFullPathName() };
#else
    const juce::StringArray folders { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getFullPathName(),
                                      "/usr/local/lib/vst3", "/usr/lib/vst3" };
#endif

    for (const auto& folder : folders)
        if (const auto installed = juce::File (folder).getChildFile ("Velmora.vst3"); installed.exists())
            return installed;

    return juce::File (folders[0]).getChildFile ("Velmora.vst3");
}

} // namespace velmora::render
