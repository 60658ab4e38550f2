#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace velmora::render
{

/** Runs the message loop until every message posted so far has been delivered, as a host does
    after preparing a plug-in, which announces its latency through the message thread.

    Messages arrive in the order they were posted: once one posted now has arrived, so has
    everything posted before it, however long a busy machine kept this process waiting (a fixed
    100 ms of dispatching could end first, and a stale latency be read). Twice, for a message whose
    handling posts another; ten seconds at most; then the rest of the 100 ms, for what a plug-in
    does on a timer. */
inline void deliverPendingMessages()
{
    const auto started = juce::Time::getMillisecondCounter();
    auto* messages = juce::MessageManager::getInstance();

    for (int round = 0; round < 2; ++round)
    {
        auto arrived = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([arrived] { *arrived = true; });

        for (auto waited = 0; ! *arrived && waited < 10000; waited += 10)
            messages->runDispatchLoopUntil (10);
    }

    if (const auto elapsed = (int) (juce::Time::getMillisecondCounter() - started); elapsed < 100)
        messages->runDispatchLoopUntil (100 - elapsed);
}

} // namespace velmora::render
