// The built plug-in as a host sees it: the VST3 bundle loaded through JUCE's VST3 hosting, its
// editor opened in a desktop window on the X display, looked at and clicked from outside through
// the X server. Screenshots are left in the build tree for people to look at.
#include "EditorTestSupport.h"
#include "ScreenImage.h"
#include "XScreen.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using velmora::test::countDifferences;
using velmora::test::decodedSequence;

const juce::Rectangle<int> logoArea { 260, 10, 30, 30 };

/** Runs the message loop until the condition holds or the time is up; true if it held. The loop
    runs a fifth of a second before each look, so that the window gets its events and repaints
    even when a look is slow (comparing a screenshot with every frame of a sequence takes seconds
    under the sanitizers on a loaded machine). The times given are generous; a condition that
    holds returns at the first look. */
bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    do
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        if (condition())
            return true;
    } while (juce::Time::getMillisecondCounter() < end);

    return false;
}

/** What the screen shows of a component's area. */
juce::Image screenshotOf (const juce::Component& c)
{
    return velmora::test::screenArea (c.getScreenBounds());
}

void save (const juce::Image& image, const juce::String& name)
{
    EXPECT_TRUE (velmora::test::savePng (image, juce::File (VELMORA_SCREENSHOT_DIR), name)) << name;
}

/** The fewest pixels outside the logo by which a screenshot differs from a frame of a sequence. */
int closestFrameDifference (const juce::Image& shot, bool active)
{
    auto best = std::numeric_limits<int>::max();

    for (const auto& frame : decodedSequence (active))
        best = std::min (best, countDifferences (shot, frame, logoArea, best));

    return best;
}

TEST (HostedEditor, OpensInARealWindowSwitchesAndShowsTheOverlay)
{
    // The bundle folder, given as the binary's folder with "../.." after it.
    auto bundle = std::filesystem::path (VELMORA_VST3_BUNDLE_PATH).lexically_normal().string();

    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    ASSERT_EQ (types.size(), 1) << bundle;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    juce::AudioProcessorParameter* enabled = nullptr;

    for (auto* p : instance->getParameters())
        if (p->getName (64) == "Enabled")
            enabled = p;

    ASSERT_NE (enabled, nullptr);
    ASSERT_GT (enabled->getValue(), 0.5f) << "on by default";

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 465);

    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // The plug-in paints its own window inside the host's; wait until the screen shows an
    // active frame there.
    juce::Image shot;
    const auto showsA = [&] (bool active) {
        shot = screenshotOf (*editor);
        return shot.isValid() && closestFrameDifference (shot, active) < 1500;
    };

    ASSERT_TRUE (runUntil ([&] { return showsA (true); }, 20000)) << "no active frame on the screen";
    save (shot, "hosted-editor-active.png");

    // A click on the logo opens the overlay, centred, with its panel and buttons.
    const auto origin = editor->getScreenPosition();
    ASSERT_TRUE (velmora::test::xscreen::click (origin.x + 275, origin.y + 25)) << "no XTEST on this display";

    const auto overlayShown = [&] {
        shot = screenshotOf (*editor);
        return shot.isValid() && shot.getPixelAt (150, 300).getARGB() == 0xff6874f6u;
    };

    ASSERT_TRUE (runUntil (overlayShown, 20000)) << "the overlay did not open";
    EXPECT_EQ (shot.getPixelAt (40 + 33, 142 + 22).getARGB(), 0xffc278d6u);
    EXPECT_EQ (shot.getPixelAt (40 + 33, 142 + 52).getARGB(), 0xffffe261u);
    EXPECT_EQ (shot.getPixelAt (40 + 33, 142 + 82).getARGB(), 0xffff6186u);
    save (shot, "hosted-editor-settings.png");

    // The logo again closes it; then a click on the picture switches the effect off, which
    // the host sees as the parameter's new value, and the inactive sequence appears.
    ASSERT_TRUE (velmora::test::xscreen::click (origin.x + 275, origin.y + 25));
    ASSERT_TRUE (runUntil ([&] { return ! overlayShown(); }, 20000)) << "the overlay did not close";
    ASSERT_TRUE (runUntil ([&] { return showsA (true); }, 60000)) << "no active frame on the screen after the overlay";
    EXPECT_GT (enabled->getValue(), 0.5f);

    ASSERT_TRUE (velmora::test::xscreen::click (origin.x + 150, origin.y + 400));
    EXPECT_TRUE (runUntil ([&] { return enabled->getValue() < 0.5f; }, 20000)) << "the host saw no change";
    ASSERT_TRUE (runUntil ([&] { return showsA (false); }, 20000)) << "no inactive frame on the screen";
    save (shot, "hosted-editor-inactive.png");

    // Closed as a host closes it: the plug-in's view is detached before the window goes.
    editor.reset();
    instance.reset();
}
}
