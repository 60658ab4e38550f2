// velmora-render: renders audio files through the Velmora VST3 plug-in, as a host would.
#include "LibraryRun.h"
#include "ModuleDescription.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>

#ifndef VELMORA_DEFAULT_PLUGIN
 #define VELMORA_DEFAULT_PLUGIN ""
#endif

int main (int argc, char** argv)
{
    using namespace velmora::render;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = parseRenderOptions (args, error);

    if (! options)
    {
        std::cerr << "velmora-render: " << error << "\n\n"
                  << usageText();
        return 2;
    }

    if (options->mode == RenderOptions::Mode::help)
    {
        std::cout << usageText();
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    if (options->mode == RenderOptions::Mode::library)
        return runLibrary (*options, program);

    try
    {
        if (options->mode == RenderOptions::Mode::analyse)
        {
            std::cout << Renderer::analyse (options->input) << std::endl;
            return 0;
        }

        // The default plug-in is the bundle built beside this program, named by its absolute
        // path or, where the build tree's paths do not apply (Windows), relative to the program.
        const auto defaultPlugin = program.getParentDirectory().getChildFile (VELMORA_DEFAULT_PLUGIN);

        if (options->mode == RenderOptions::Mode::describe)
        {
            std::cout << describeModule (options->plugin == juce::File() ? defaultPlugin : options->plugin) << std::endl;
            return 0;
        }

        Renderer renderer (*options, defaultPlugin);
        std::cout << renderer.run() << std::endl;
        return 0;
    }
    catch (const RenderError& e)
    {
        std::cerr << "velmora-render: " << e.message << std::endl;
        return 1;
    }
}
