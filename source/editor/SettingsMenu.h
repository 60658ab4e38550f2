#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class NewProjectAudioProcessor;
class ColorfulRoundedButton;

/**
    The settings overlay: a 220 by 180 rounded panel with three coloured buttons that open the
    maker's web pages in the browser (the product page, the version-check page and the home page)
    and the version line. The editor creates it when its logo is clicked and destroys it on the
    next click; it has no close control of its own and stays open after a page has been opened.
    Message thread only.
*/
class SettingsMenu final : public juce::Component
{
public:
    /** Opens an address in the user's browser and reports whether that worked. */
    using BrowserLauncher = std::function<bool (const juce::String& address)>;

    static constexpr const char* productPageAddress = "https://corvane.example/velmora";
    static constexpr const char* versionCheckAddress = "https://corvane.example/velmora/updates";
    static constexpr const char* makerHomeAddress = "https://corvane.example/";

    /** Builds the overlay at its final size, 220 by 180. Nothing in it depends on the processor.
        The buttons open their pages through the launcher; without one, in the default browser. */
    explicit SettingsMenu (NewProjectAudioProcessor&, BrowserLauncher launcher = {});
    ~SettingsMenu() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void openWebPage (const juce::String& address) const;

    BrowserLauncher browserLauncher;
    std::unique_ptr<ColorfulRoundedButton> aboutButton;
    std::unique_ptr<ColorfulRoundedButton> updateButton;
    std::unique_ptr<ColorfulRoundedButton> makerButton;
    juce::Label versionLabel { {}, {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsMenu)
};
