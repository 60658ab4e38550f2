#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace velmora::test::wine
{

/** The name a Windows program under Wine gives a file of this machine (drive Z: is the root). */
juce::String windowsPath (const juce::File& file);

/** The Wine prefix of the test run, inside the build tree. */
juce::File prefix();

struct Result
{
    int exitCode = -1;
    bool finished = false;
    juce::String output; ///< standard output and error together
};

/** Runs a Windows program under Wine to its end (or the timeout) and returns what it printed. */
Result run (const juce::File& program, const juce::StringArray& args, int timeoutMs = 300000);

/**
    A Windows program running under Wine in the background, its output collected as it comes.
    Ended (killed if need be) when destroyed.
*/
class Process
{
public:
    Process (const juce::File& program, const juce::StringArray& args);
    ~Process();

    Process (const Process&) = delete;
    Process& operator= (const Process&) = delete;

    bool started() const noexcept;

    /** Waits until the output contains a text; true if it appeared in time. */
    bool waitForOutput (const juce::String& text, int timeoutMs) const;

    juce::String output() const;

    /** Waits for the end; the exit code, or -1 if it did not end in time. */
    int waitForExit (int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace velmora::test::wine
