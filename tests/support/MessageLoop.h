#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own step of its message loop (its Linux and Windows messaging code).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace velmora::test
{

/** Runs the message loop on the calling (message) thread for about the given time: timers fire,
    windows repaint and posted calls arrive. The plug-in's framework is built without modal loops,
    as a plug-in's must be, so its runDispatchLoopUntil is not there to do this. */
inline void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

} // namespace velmora::test
