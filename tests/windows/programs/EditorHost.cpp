// Opens the plug-in's editor in a desktop window, as a Windows host does, for the checks that look
// at it and click it from outside:
//
//   velmora-editor-host MODULE STOP_FILE
//
// loads the module (the DLL inside the bundle: JUCE 7.0.5's VST3 hosting on Windows opens the
// path it is given with LoadLibrary) through JUCE's VST3 hosting, shows the editor at (40, 40) and prints
// "editor X Y WIDTH HEIGHT" with its screen bounds; afterwards prints "enabled on" or
// "enabled off" whenever the plug-in's Enabled parameter changes. Closes the editor and exits when
// STOP_FILE exists (or after two minutes).
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
int fail (const juce::String& message)
{
    std::printf ("error: %s\n", message.toRawUTF8());
    std::fflush (stdout);
    return 1;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (64) == name)
            return p;

    return nullptr;
}
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: velmora-editor-host MODULE STOP_FILE\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File module (juce::String::fromUTF8 (argv[1]));
    const juce::File stopFile (juce::String::fromUTF8 (argv[2]));

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, module.getFullPathName());

    if (types.isEmpty())
        return fail ("not a loadable VST3 plug-in: " + module.getFullPathName());

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);

    if (instance == nullptr)
        return fail ("cannot create the plug-in: " + error);

    auto* enabled = findParameter (*instance, "Enabled");

    if (enabled == nullptr)
        return fail ("the plug-in has no Enabled parameter");

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

    if (editor == nullptr)
        return fail ("the plug-in has no editor");

    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);

    const auto bounds = editor->getScreenBounds();
    std::printf ("editor %d %d %d %d\n", bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight());
    std::fflush (stdout);

    auto wasOn = enabled->getValue() > 0.5f;
    const auto end = juce::Time::getMillisecondCounter() + 120000u;

    while (! stopFile.exists() && juce::Time::getMillisecondCounter() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        if (const auto on = enabled->getValue() > 0.5f; on != wasOn)
        {
            wasOn = on;
            std::printf ("enabled %s\n", on ? "on" : "off");
            std::fflush (stdout);
        }
    }

    // Closed as a host closes it: the plug-in's view goes before the window, the plug-in last.
    editor.reset();
    instance.reset();
    std::printf ("closed\n");
    return 0;
}
