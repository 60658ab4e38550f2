#pragma once

#include "processor/NewProjectAudioProcessor.h"

#include <cstddef>
#include <string>

namespace velmora::test
{

/** The saved-state check shared by the state fuzzer and its regression test.

    Arbitrary bytes go to setStateInformation of a live processor (prepared, processing between
    inputs). Its state is then saved and that chunk restored into a second processor, which was
    first set to the opposite switch position so that a restore that does not take hold shows.
    Both must agree on `enabled`, the second one's save must equal the first save byte for byte,
    and the live processor must go on producing finite audio within [-4, 4] from noise.
*/
class StateRoundTrip
{
public:
    StateRoundTrip();

    /** Runs the check on one input. Returns what went wrong, or an empty string. */
    std::string check (const void* data, std::size_t size);

private:
    std::string processOneBlock();

    NewProjectAudioProcessor live, second;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::uint32 noiseState = 1;
};

} // namespace velmora::test
