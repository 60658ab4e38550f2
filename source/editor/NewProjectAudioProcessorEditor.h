#pragma once

#include "editor/FrameStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class NewProjectAudioProcessor;
class SettingsMenu;

/**
    The plug-in's window, 300 by 465 pixels: a full-window picture animated at 24 frames per
    second, the active sequence while `enabled` is on and the inactive one while it is off. A
    click on the picture switches `enabled` as one host-notifying change gesture; the 30 by 30
    logo in the top right corner opens and closes the settings overlay.

    The frames come from a FrameStore shared by every window of the process, which keeps them
    compressed and decodes a frame when it is shown: the window opens at once, holds a frame per
    sequence, and a timer tick decodes at most the one frame it shows. The frame shown is chosen from the clock at each paint, so the
    animation never restarts and a late timer tick skips frames instead of slowing down.
    Everything here runs on the message thread; the editor shares only the parameter with the
    audio thread.
*/
class NewProjectAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                             private juce::Timer
{
public:
    /** Finds an embedded picture by identifier: its bytes and size, or nullptr and 0. */
    using ResourceLookup = velmora::FrameStore::Lookup;

    /** Opens a web page for the settings overlay's buttons; see SettingsMenu. */
    using BrowserLauncher = std::function<bool (const juce::String& address)>;

    /** Builds the window for the processor. The pictures come from the plug-in's resource table
        (through the store shared by every window), or from the given lookup when there is one
        (through a store of this window's own). The overlay's buttons open their pages through the
        launcher, or in the default browser when there is none. */
    explicit NewProjectAudioProcessorEditor (NewProjectAudioProcessor&, ResourceLookup lookup = {},
                                             BrowserLauncher launcher = {});
    ~NewProjectAudioProcessorEditor() override;

    //==============================================================================
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** Opens a new settings overlay in the middle of the window, closing one still open first.
        If building it fails, the overlay stays closed. */
    void showSettingsMenu();

    /** Closes and destroys the settings overlay, if one is open. */
    void hideSettingsMenu();

    /** Opens the overlay when it is closed and closes it when it is open. */
    void toggleSettingsMenu();

    /** The frame of a sequence of frameCount frames shown at a time in seconds:
        fmod (seconds * 24, frameCount) truncated, or 0 when there is no frame or no valid result. */
    int frameIndexFor (double seconds, int frameCount) const noexcept;

private:
    void timerCallback() override;

    void loadLogo (const ResourceLookup& lookup);
    void drawFallbackLogo();

    NewProjectAudioProcessor& pluginProcessor;
    std::shared_ptr<velmora::FrameStore> frames;
    double framesPerSecond = 24.0;
    juce::TextButton settingsButton { "" };
    std::unique_ptr<SettingsMenu> settingsMenu;
    BrowserLauncher browserLauncher;
    juce::Image logoImage;
    bool settingsMenuVisible = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessorEditor)
};
