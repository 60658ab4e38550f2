#pragma once

// The processor's switch, moved as a host moves it.

#include "processor/NewProjectAudioProcessor.h"

namespace velmora::test
{

/** Sets the "enabled" parameter to a normalised value, in one gesture, as a host automates it. */
inline void setEnabledValue (NewProjectAudioProcessor& p, float value)
{
    auto* parameter = p.apvts.getParameter ("enabled");
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

inline void setEnabled (NewProjectAudioProcessor& p, bool on)
{
    setEnabledValue (p, on ? 1.0f : 0.0f);
}

} // namespace velmora::test
