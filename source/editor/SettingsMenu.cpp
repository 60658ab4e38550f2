#include "SettingsMenu.h"

#include <algorithm>
#include <cstdlib>

//==============================================================================
/** A button drawn as a filled rounded rectangle in one colour, with a darker outline and a bold
    centred text; brighter while the mouse is over it or presses it. */
class ColorfulRoundedButton final : public juce::Button
{
public:
    ColorfulRoundedButton (const juce::String& buttonText, juce::Colour base, juce::Colour textColourToUse)
        : Button (buttonText),
          baseColour (base),
          textColour (textColourToUse)
    {
    }

    ~ColorfulRoundedButton() override = default;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto bounds = getLocalBounds().toFloat();
        const auto fill = highlighted || down ? brighter (baseColour) : baseColour;

        g.setColour (fill);
        g.fillRoundedRectangle (bounds, cornerSize);

        g.setColour (darker (fill));
        g.drawRoundedRectangle (bounds, cornerSize, 1.0f);

        g.setColour (textColour);
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawText (getButtonText(), bounds, juce::Justification::centred, true);
    }

private:
    static constexpr float cornerSize = 15.0f;

    /** Each colour channel a sixth of the way nearer to 255 (v -> 255 - (255 - v) / 1.2). */
    static juce::Colour brighter (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v) {
            return static_cast<juce::uint8> (255.0f - static_cast<float> (255 - v) * 0.8333333f);
        };

        return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
    }

    /** Each colour channel divided by 1.1. */
    static juce::Colour darker (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * 0.9090909f); };
        return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
    }

    juce::Colour baseColour;
    juce::Colour textColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorfulRoundedButton)
};

//==============================================================================
namespace
{
constexpr int menuWidth = 220;
constexpr int menuHeight = 180;
constexpr auto versionText = "1.1.8";

/** Opens the address in the default browser; on Windows, if that fails, through the command
    interpreter's start command. Blocks until the shell has returned; reports nothing. */
bool launchInDefaultBrowser (const juce::String& address)
{
    const auto opened = juce::URL (address).launchInDefaultBrowser();

#if JUCE_WINDOWS
    if (! opened)
    {
        // start "" "address": the empty quotes are the window title.
        const auto command = "start \"\" \"" + address + "\"";
        [[maybe_unused]] const auto result = std::system (command.toRawUTF8());
    }
#endif
    return opened;
}
}

void SettingsMenu::openWebPage (const juce::String& address) const
{
    browserLauncher (address);
}

//==============================================================================
SettingsMenu::SettingsMenu (NewProjectAudioProcessor&, BrowserLauncher launcher)
    : browserLauncher (launcher ? std::move (launcher) : BrowserLauncher (launchInDefaultBrowser))
{
    setSize (menuWidth, menuHeight);

    const auto addButton = [this] (const char* text, juce::uint32 colour, const char* address) {
        auto button = std::make_unique<ColorfulRoundedButton> (text, juce::Colour (colour), juce::Colour (0xffffffff));
        button->onClick = [this, address] { openWebPage (address); };
        addAndMakeVisible (*button, -1);
        return button;
    };

    aboutButton = addButton ("About Velmora", 0xffc278d6, productPageAddress);
    updateButton = addButton ("Check for Updates", 0xffffe261, versionCheckAddress);
    makerButton = addButton ("Corvane", 0xffff6186, makerHomeAddress);

    versionLabel.setText (juce::String ("Version: ") + versionText, juce::dontSendNotification);
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    versionLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (versionLabel, -1);

    resized();
}

SettingsMenu::~SettingsMenu() = default;

void SettingsMenu::paint (juce::Graphics& g)
{
    // Only the rounded panel: the corners outside it show the picture beneath.
    g.setColour (juce::Colour (0xff6874f6));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 15.0f);
}

void SettingsMenu::resized()
{
    // Rows of at most 25 pixels from the top of a content area inset by 15 and 10, each button
    // inset by another 10 on both sides, then the version line across the full width.
    const auto contentWidth = std::max (0, getWidth() - 30);
    auto remaining = std::max (0, getHeight() - 20);
    auto y = 10;

    const auto placeRow = [&] (juce::Component* button, int gapAfter) {
        if (button == nullptr)
            return;

        const auto rowHeight = std::min (25, remaining);
        button->setBounds (25, y, std::max (0, contentWidth - 20), rowHeight);
        y += rowHeight;
        remaining -= rowHeight;

        const auto gap = std::min (remaining, gapAfter);
        y += gap;
        remaining -= gap;
    };

    placeRow (aboutButton.get(), 5);
    placeRow (updateButton.get(), 5);
    placeRow (makerButton.get(), 6);

    versionLabel.setBounds (15, y, contentWidth, std::min (25, remaining));
}
