// The Windows module's editor in a window under Wine, on the test run's X display: looked at and
// clicked from outside through the X server, as a person would. Screenshots are left in the build
// tree (screenshots/windows-editor-*.png) for people to look at.
#include "EditorTestSupport.h"
#include "ScreenImage.h"
#include "WindowsBuild.h"
#include "WineProcess.h"
#include "XScreen.h"

#include <gtest/gtest.h>

namespace
{
namespace build = velmora::test::windowsBuild;
namespace wine = velmora::test::wine;

const juce::Rectangle<int> logoArea { 260, 10, 30, 30 };

/** Polls the screen until a picture of the area satisfies a condition; the last picture. */
juce::Image waitForScreen (juce::Rectangle<int> area, const std::function<bool (const juce::Image&)>& condition,
                           int timeoutMs, bool& satisfied)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    juce::Image shot;

    do
    {
        shot = velmora::test::screenArea (area);
        satisfied = shot.isValid() && condition (shot);

        if (satisfied)
            break;

        juce::Thread::sleep (50);
    } while (juce::Time::getMillisecondCounter() < end);

    return shot;
}

/** Whether a picture shows a frame of one sequence, up to the logo and a few pixels. */
bool showsSequence (const juce::Image& shot, bool active)
{
    for (const auto& frame : velmora::test::decodedSequence (active))
        if (velmora::test::countDifferences (shot, frame, logoArea, 1500) < 1500)
            return true;

    return false;
}

void save (const juce::Image& image, const juce::String& name)
{
    EXPECT_TRUE (velmora::test::savePng (image, juce::File (VELMORA_SCREENSHOT_DIR), name)) << name;
}
}

TEST (WindowsEditor, OpensInAWindowUnderWineShowsTheOverlayAndSwitches)
{
    const auto stopFile = build::folder().getChildFile ("wine-test-files/editor-host.stop");
    stopFile.getParentDirectory().createDirectory();
    stopFile.deleteFile();

    wine::Process host (build::editorHost(), { wine::windowsPath (build::module()), wine::windowsPath (stopFile) });
    ASSERT_TRUE (host.started());
    ASSERT_TRUE (host.waitForOutput ("editor ", 120000)) << host.output();
    ASSERT_TRUE (host.waitForOutput ("\n", 5000)) << host.output();

    // "editor X Y WIDTH HEIGHT": where the plug-in's window is on the screen.
    juce::StringArray bounds;
    bounds.addTokens (host.output().fromFirstOccurrenceOf ("editor ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim(), " ", {});
    ASSERT_EQ (bounds.size(), 4) << host.output();
    const juce::Rectangle<int> window (bounds[0].getIntValue(), bounds[1].getIntValue(), bounds[2].getIntValue(), bounds[3].getIntValue());
    EXPECT_EQ (window.getWidth(), 300);
    EXPECT_EQ (window.getHeight(), 465);

    // On by default: the active sequence plays.
    bool ok = false;
    auto shot = waitForScreen (
        window, [] (const juce::Image& s) { return showsSequence (s, true); }, 30000, ok);
    save (shot, "windows-editor-active.png");
    ASSERT_TRUE (ok) << "no active frame on the screen";

    // It plays: the screen moves on to other frames of the sequence.
    const auto firstShot = shot;
    waitForScreen (
        window, [&] (const juce::Image& s) { return velmora::test::countDifferences (s, firstShot) > 1000 && showsSequence (s, true); },
        5000, ok);
    EXPECT_TRUE (ok) << "the picture does not move";

    // A click on the logo opens the overlay, centred, with its panel and buttons.
    ASSERT_TRUE (velmora::test::xscreen::click (window.getX() + 275, window.getY() + 25)) << "no XTEST on this display";
    shot = waitForScreen (
        window, [] (const juce::Image& s) { return s.getPixelAt (150, 300).getARGB() == 0xff6874f6u; }, 10000, ok);
    save (shot, "windows-editor-settings.png");
    ASSERT_TRUE (ok) << "the overlay did not open";
    EXPECT_EQ (shot.getPixelAt (40 + 33, 142 + 22).getARGB(), 0xffc278d6u);
    EXPECT_EQ (shot.getPixelAt (40 + 33, 142 + 52).getARGB(), 0xffffe261u);
    EXPECT_EQ (shot.getPixelAt (40 + 33, 142 + 82).getARGB(), 0xffff6186u);

    // The logo again closes it; a click on the picture switches the effect off, the parameter
    // changes in the plug-in and the inactive sequence appears.
    ASSERT_TRUE (velmora::test::xscreen::click (window.getX() + 275, window.getY() + 25));
    waitForScreen (
        window, [] (const juce::Image& s) { return showsSequence (s, true); }, 10000, ok);
    ASSERT_TRUE (ok) << "the overlay did not close";

    ASSERT_TRUE (velmora::test::xscreen::click (window.getX() + 150, window.getY() + 400));
    EXPECT_TRUE (host.waitForOutput ("enabled off", 10000)) << host.output();
    shot = waitForScreen (
        window, [] (const juce::Image& s) { return showsSequence (s, false); }, 10000, ok);
    save (shot, "windows-editor-inactive.png");
    EXPECT_TRUE (ok) << "no inactive frame on the screen";

    // Closed as a host closes it.
    ASSERT_TRUE (stopFile.create());
    EXPECT_EQ (host.waitForExit (30000), 0) << host.output();
    EXPECT_TRUE (host.output().contains ("closed")) << host.output();
    stopFile.deleteFile();
}
