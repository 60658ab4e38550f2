#include "WineProcess.h"

#include <cstdlib>

namespace velmora::test::wine
{

namespace
{
    /** Wine's environment for every program of the tests: a prefix of our own, no debug chatter,
        no offer to install Mono or Gecko. The prefix is created on first use. */
    void prepare()
    {
        static const bool ready = [] {
            ::setenv ("WINEPREFIX", prefix().getFullPathName().toRawUTF8(), 1);
            ::setenv ("WINEDEBUG", "-all", 1);
            ::setenv ("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);

            if (! prefix().getChildFile ("system.reg").existsAsFile())
            {
                juce::ChildProcess boot;

                if (boot.start (juce::StringArray { VELMORA_WINE_LOADER, "wineboot", "--init" }, 0))
                    boot.waitForProcessToFinish (180000);
            }

            return true;
        }();

        juce::ignoreUnused (ready);
    }

    juce::StringArray commandLine (const juce::File& program, const juce::StringArray& args)
    {
        juce::StringArray command { VELMORA_WINE_LOADER, program.getFullPathName() };
        command.addArray (args);
        return command;
    }
}

juce::String windowsPath (const juce::File& file)
{
    return "Z:" + file.getFullPathName().replaceCharacter ('/', '\\');
}

juce::File prefix()
{
    return juce::File (VELMORA_WINE_PREFIX);
}

Result run (const juce::File& program, const juce::StringArray& args, int timeoutMs)
{
    Process process (program, args);
    Result r;

    if (! process.started())
        return r;

    r.exitCode = process.waitForExit (timeoutMs);
    r.finished = r.exitCode != -1;
    r.output = process.output();
    return r;
}

//==============================================================================
// The program's output goes to a file rather than a pipe: Wine's server, started by the first
// program, inherits the program's descriptors and would keep a pipe open after the program ends.
struct Process::State
{
    juce::ChildProcess child;
    juce::TemporaryFile outputFile { ".txt" };
    bool running = false;
};

Process::Process (const juce::File& program, const juce::StringArray& args) : state (std::make_unique<State>())
{
    prepare();

    juce::StringArray command { "/bin/sh", "-c", "out=\"$1\"; shift; exec \"$@\" > \"$out\" 2>&1", "sh",
                                state->outputFile.getFile().getFullPathName() };
    command.addArray (commandLine (program, args));
    state->running = state->child.start (command, 0);
}

Process::~Process()
{
    if (state->running && waitForExit (10000) == -1)
        state->child.kill();
}

bool Process::started() const noexcept
{
    return state->running;
}

bool Process::waitForOutput (const juce::String& text, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! output().contains (text))
    {
        if (juce::Time::getMillisecondCounter() > end || ! state->child.isRunning())
            return output().contains (text);

        juce::Thread::sleep (20);
    }

    return true;
}

juce::String Process::output() const
{
    return state->outputFile.getFile().loadFileAsString();
}

int Process::waitForExit (int timeoutMs)
{
    if (! state->running || ! state->child.waitForProcessToFinish (timeoutMs))
        return -1;

    return (int) state->child.getExitCode();
}

} // namespace velmora::test::wine
