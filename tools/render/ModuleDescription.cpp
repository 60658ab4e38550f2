/*
 * Describes a VST3 bundle in two passes. describeModule() lets JUCE's plug-in format read the
 * bundle and makes the headline from what it finds, then describeClasses() opens the module binary
 * itself and adds a line for each class its factory gives details of. The second pass keeps the
 * order a VST3 module needs: load, entry function, factory, release, exit function. Both passes
 * report failure by throwing RenderError, so a text that is returned has at least its headline.
 */
#include "ModuleDescription.h"

#include "BundleLayout.h"
#include "Renderer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

namespace velmora::render
{

namespace
{
    juce::String hexBytes (const Steinberg::TUID id)
    {
        // The size is taken from the type because the array parameter is really a pointer, whose
        // own size would be 8 on a 64-bit system. Group size 0 leaves out the spaces between
        // bytes: 0A FF becomes 0AFF, and a whole ID 32 digits.
        return juce::String::toHexString (reinterpret_cast<const unsigned char*> (id), (int) sizeof (Steinberg::TUID), 0)
            .toUpperCase();
    }

    /** The factory's classes, read through the module's own entry points as a host calls them. */
    juce::String describeClasses (const juce::File& binary)
    {
        juce::DynamicLibrary module;

        if (! module.open (binary.getFullPathName()))
            throw RenderError { "cannot open the module " + binary.getFullPathName() };

#if JUCE_WINDOWS
        using Enter = bool (*)();
        using Leave = bool (*)();
        const auto enter = reinterpret_cast<Enter> (module.getFunction ("InitDll"));
        const auto entered = enter != nullptr && enter();
#else
        using Enter = bool (*) (void*);
        using Leave = bool (*)();
        const auto enter = reinterpret_cast<Enter> (module.getFunction ("ModuleEntry"));
        const auto entered = enter != nullptr && enter (module.getNativeHandle());
#endif

        using GetFactory = Steinberg::IPluginFactory* (*) ();
        const auto getFactory = reinterpret_cast<GetFactory> (module.getFunction ("GetPluginFactory"));
        // A module without an entry function, or whose entry function returns false, is not asked
        // for its factory and ends in the error below.
        auto* factory = entered && getFactory != nullptr ? getFactory() : nullptr;

        if (factory == nullptr)
            throw RenderError { "the module " + binary.getFullPathName() + " offers no plug-in factory" };

        juce::String text;
        Steinberg::IPluginFactory2* factory2 = nullptr;

        // A successful query adds a reference, so factory2 is released separately from factory. A
        // factory without this interface adds no class lines.
        if (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)) == Steinberg::kResultOk
            && factory2 != nullptr)
        {
            for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
            {
                Steinberg::PClassInfo2 info {};

                // A class that gives no details is left out, but the others keep the factory's own
                // index, so the numbers shown can have gaps.
                if (factory2->getClassInfo2 (i, &info) != Steinberg::kResultOk)
                    continue;

                text << "\n  class " << juce::String (i) << ": " << info.category << ", \"" << info.name << "\" by "
                     << info.vendor << ", version " << info.version << ", sub-categories " << info.subCategories
                     << ", class ID " << hexBytes (info.cid);
            }

            factory2->release();
        }

        // The factory's code lives in the module, so it is let go before the exit function runs
        // and before the library is unloaded on return.
        factory->release();

#if JUCE_WINDOWS
        const auto leave = reinterpret_cast<Leave> (module.getFunction ("ExitDll"));
#else
        const auto leave = reinterpret_cast<Leave> (module.getFunction ("ModuleExit"));
#endif

        if (leave != nullptr)
            leave();

        return text;
    }
}

juce::String describeModule (const juce::File& bundle)
{
    if (! bundle.exists())
        throw RenderError { "cannot describe the plug-in: no such plug-in: " + bundle.getFullPathName() };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, hostablePath (bundle).getFullPathName());

    if (types.isEmpty())
        throw RenderError { "cannot describe the plug-in: not a loadable VST3 plug-in: " + bundle.getFullPathName() };

    const auto& d = *types[0];
    juce::String text;
    text << d.name << " by " << d.manufacturerName << ", version " << d.version << ", category " << d.category
         << ", " << d.pluginFormatName << (d.isInstrument ? " instrument" : " effect");

    return text + describeClasses (moduleBinary (bundle));
}

} // namespace velmora::render
