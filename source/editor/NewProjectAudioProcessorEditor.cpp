#include "NewProjectAudioProcessorEditor.h"

#include "editor/SettingsMenu.h"
#include "processor/NewProjectAudioProcessor.h"
#include "resources/ResourceTable.h"

#include <cmath>

namespace
{
constexpr int editorWidth = 300;
constexpr int editorHeight = 465;
constexpr int logoSize = 30;
constexpr float fallbackFontHeight = 18.0f;

/** Decodes one picture of the table; an invalid image when it is missing or unreadable. */
juce::Image decodeResource (const NewProjectAudioProcessorEditor::ResourceLookup& lookup, const char* identifier)
{
    int size = 0;
    const auto* data = lookup (identifier, size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
}
}

NewProjectAudioProcessorEditor::NewProjectAudioProcessorEditor (NewProjectAudioProcessor& p, ResourceLookup lookup,
                                                                BrowserLauncher launcher)
    : AudioProcessorEditor (p),
      pluginProcessor (p),
      frames (lookup ? std::make_shared<velmora::FrameStore> (lookup) : velmora::FrameStore::shared()),
      browserLauncher (std::move (launcher))
{
    if (! lookup)
        lookup = [] (const char* identifier, int& size) { return velmora::findResource (identifier, size); };

    setSize (editorWidth, editorHeight);
    setOpaque (true);
    loadLogo (lookup);

    // An invisible hit area over the logo: the default button look with transparent colours.
    settingsButton.setButtonText ({});
    settingsButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    settingsButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0x00000000));
    settingsButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000));
    settingsButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    settingsButton.onClick = [this] { toggleSettingsMenu(); };
    addAndMakeVisible (settingsButton, -1);

    // 24 frames per second gives 1000 / 24 = 41 ms in whole milliseconds.
    const auto rate = juce::roundToInt (framesPerSecond);

    if (rate >= 1)
        startTimer (1000 / rate);
    else
        stopTimer();
}

NewProjectAudioProcessorEditor::~NewProjectAudioProcessorEditor() = default;

//==============================================================================
void NewProjectAudioProcessorEditor::loadLogo (const ResourceLookup& lookup)
{
    const auto image = decodeResource (lookup, "Corvane_png");

    if (! image.isValid())
    {
        drawFallbackLogo();
        return;
    }

    if (image.getWidth() == logoSize && image.getHeight() == logoSize)
        logoImage = image;
    else
        logoImage = image.rescaled (logoSize, logoSize, juce::Graphics::highResamplingQuality);
}

void NewProjectAudioProcessorEditor::drawFallbackLogo()
{
    // A ring with dots, drawn on a transparent square.
    juce::Image icon (juce::Image::ARGB, logoSize, logoSize, true);
    juce::Graphics g (icon);

    g.setColour (juce::Colour (0xccffffff));
    g.drawEllipse (2.0f, 2.0f, 26.0f, 26.0f, 2.0f);

    g.setColour (juce::Colour (0xffffffff));
    g.fillEllipse (13.0f, 13.0f, 4.0f, 4.0f);
    g.fillEllipse (7.0f, 11.0f, 2.0f, 2.0f);
    g.fillEllipse (21.0f, 9.0f, 2.0f, 2.0f);
    g.fillEllipse (13.0f, 23.0f, 2.0f, 2.0f);
    g.fillEllipse (19.0f, 19.0f, 1.5f, 1.5f);

    g.setColour (juce::Colour (0x4cffffff));
    g.drawEllipse (10.0f, 10.0f, 10.0f, 10.0f, 1.0f);
    g.drawEllipse (6.0f, 6.0f, 18.0f, 18.0f, 1.0f);

    logoImage = icon;
}

int NewProjectAudioProcessorEditor::frameIndexFor (double seconds, int frameCount) const noexcept
{
    if (frameCount <= 0)
        return 0;

    const auto r = std::fmod (seconds * framesPerSecond, static_cast<double> (frameCount));

    // Negative, and also NaN from a time that is not finite.
    if (! (r >= 0.0))
        return 0;

    return static_cast<int> (r);
}

//==============================================================================
void NewProjectAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.fillAll (juce::Colour (0xff000000));

    const auto on = pluginProcessor.isEnabled();
    const auto count = frames->frameCount (on);
    const auto seconds = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    const auto& frame = frames->frame (on, frameIndexFor (seconds, count));

    if (! frame.isValid())
    {
        g.setColour (juce::Colour (0xffffffff));
        g.setFont (juce::Font (fallbackFontHeight));
        g.drawFittedText (on ? "Velmora (Active) - sequence not loaded" : "440Hz (Inactive) - sequence not loaded",
                          bounds, juce::Justification::centred, 2, 0.0f);
    }
    else
    {
        // The frame scaled to fit and centred; at the window's own size it covers it exactly.
        const auto w = static_cast<float> (bounds.getWidth()), h = static_cast<float> (bounds.getHeight());
        const auto fw = static_cast<float> (frame.getWidth()), fh = static_cast<float> (frame.getHeight());
        const auto s = std::min (h / fh, w / fw);
        g.drawImage (frame, { w / 2.0f - fw * s / 2.0f, h / 2.0f - fh * s / 2.0f, fw * s, fh * s });
    }

    if (logoImage.isValid())
        g.drawImage (logoImage, settingsButton.getBounds().toFloat());
}

void NewProjectAudioProcessorEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    settingsButton.setBounds (w - 40, 10, logoSize, logoSize);

    if (settingsMenu != nullptr)
        settingsMenu->setBounds ((w - settingsMenu->getWidth()) / 2, (h - settingsMenu->getHeight()) / 2,
                                 settingsMenu->getWidth(), settingsMenu->getHeight());
}

void NewProjectAudioProcessorEditor::timerCallback()
{
    repaint();

#if JUCE_WINDOWS
    // JUCE's Windows windows hold repaints back until the display's next vertical blank, which
    // they learn from DXGI; where DXGI cannot wait for one (IDXGIOutput::WaitForVBlank fails, as
    // under Wine 8) nothing would ever be painted again. Hand this tick's repaints over now.
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
#endif
}

//==============================================================================
void NewProjectAudioProcessorEditor::mouseUp (const juce::MouseEvent& e)
{
    // Only gestures that began on the editor itself arrive here, so a press on the picture that
    // is released over the logo opens or closes the overlay.
    if (settingsButton.getBounds().contains (e.getEventRelativeTo (this).getPosition()))
    {
        toggleSettingsMenu();
        return;
    }

    if (settingsMenuVisible)
        return;

    auto* parameter = pluginProcessor.apvts.getParameter ("enabled");
    const auto* value = pluginProcessor.apvts.getRawParameterValue ("enabled");

    if (parameter == nullptr || value == nullptr)
        return;

    const auto wasOn = value->load() > 0.5f;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (wasOn ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}

void NewProjectAudioProcessorEditor::toggleSettingsMenu()
{
    if (settingsMenuVisible)
        hideSettingsMenu();
    else
        showSettingsMenu();
}

void NewProjectAudioProcessorEditor::showSettingsMenu()
{
    hideSettingsMenu();

    try
    {
        settingsMenu = std::make_unique<SettingsMenu> (pluginProcessor, browserLauncher);
        addAndMakeVisible (*settingsMenu, -1);
        settingsMenuVisible = true;
        resized();
    }
    catch (...)
    {
        hideSettingsMenu();
    }
}

void NewProjectAudioProcessorEditor::hideSettingsMenu()
{
    settingsMenu.reset();
    settingsMenuVisible = false;
}
