// velmora-render: renders audio files through the Velmora VST3 plug-in, as a host would.
#include "BundleLayout.h"
#include "LibraryRun.h"
#include "ModuleDescription.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>

#ifndef VELMORA_DEFAULT_PLUGIN
 #define VELMORA_DEFAULT_PLUGIN ""
#endif

int main (int argc, char** argv)
{
    using namespace velmora::render;

#ifdef SIGXFSZ
    // A file-size limit then makes a write fail, as a full disk does, and the render ends with its
    // message and without its temporary file, instead of the program being killed half-way.
    std::signal (SIGXFSZ, SIG_IGN);
#endif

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

        // The default plug-in is the bundle built beside this program in its build tree, or the
        // installed one.
        const auto defaultPlugin = findDefaultPlugin (program, VELMORA_DEFAULT_PLUGIN);

        if (options->mode == RenderOptions::Mode::describe)
        {
            std::cout << describeModule (options->plugin == juce::File() ? defaultPlugin : options->plugin) << std::endl;
            return 0;
        }

        // Warnings (an input cut short or damaged, rendered as far as it holds audio) go to the
        // error output after the summary, and leave the exit status at 0: the render is done.
        Renderer renderer (*options, defaultPlugin);
        const auto result = renderer.run();
        std::cout << result.summary << std::endl;

        if (result.fallback.isNotEmpty())
            std::cout << fallbackPrefix << quoted (options->input) << " is " << result.fallback << std::endl;

        for (const auto& warning : result.warnings)
            std::cerr << warningPrefix << warning << std::endl;

        return 0;
    }
    catch (const RenderError& e)
    {
        std::cerr << "velmora-render: " << e.message << std::endl;
        return 1;
    }
}
