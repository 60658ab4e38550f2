// The editor window drawn into an image and driven with the mouse through a real window:
// the frame it shows, its fallbacks, and what a click does to `enabled` and the overlay.
#include "EditorTestSupport.h"

#include "editor/FrameStore.h"
#include "editor/NewProjectAudioProcessorEditor.h"
#include "editor/SettingsMenu.h"
#include "processor/NewProjectAudioProcessor.h"
#include "support/EnabledSwitch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>

namespace
{
using velmora::test::argbAt;
using velmora::test::countDifferences;
using velmora::test::decodedSequence;
using velmora::test::heapInUse;
using velmora::test::samePixels;
using velmora::test::snapshotWithinOneFrame;

const juce::Rectangle<int> logoArea { 260, 10, 30, 30 };

using velmora::test::setEnabled;

bool isOn (NewProjectAudioProcessor& processor)
{
    return processor.apvts.getRawParameterValue ("enabled")->load() > 0.5f;
}

/** The settings overlay among the editor's children, or nullptr. */
SettingsMenu* findOverlay (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* menu = dynamic_cast<SettingsMenu*> (child))
            return menu;

    return nullptr;
}

/** A lookup that hides the entries whose identifier contains a text. */
NewProjectAudioProcessorEditor::ResourceLookup without (const char* hidden)
{
    return [hidden] (const char* identifier, int& size) -> const unsigned char* {
        if (identifier != nullptr && std::strstr (identifier, hidden) != nullptr)
        {
            size = 0;
            return nullptr;
        }

        return velmora::findResource (identifier, size);
    };
}

//==============================================================================
TEST (EditorFrameIndex, FollowsTheClockAtTwentyFourFramesPerSecond)
{
    NewProjectAudioProcessor processor;
    NewProjectAudioProcessorEditor editor (processor, without ("VELMORA"));

    EXPECT_EQ (editor.frameIndexFor (0.0, 184), 0);
    EXPECT_EQ (editor.frameIndexFor (1.0, 184), 24);
    EXPECT_EQ (editor.frameIndexFor (184.0 / 24.0 + 0.52, 184), 12) << "the inactive loop lasts 184 / 24 s";
    EXPECT_EQ (editor.frameIndexFor (179.0 / 24.0 + 0.52, 179), 12) << "the active loop lasts 179 / 24 s";
    EXPECT_EQ (editor.frameIndexFor (1000.0 + 1.0 / 48.0, 184), 24000 % 184);
    EXPECT_EQ (editor.frameIndexFor (-1.0, 184), 0);
    EXPECT_EQ (editor.frameIndexFor (5.0, 0), 0);
    EXPECT_EQ (editor.frameIndexFor (std::numeric_limits<double>::infinity(), 184), 0);
}

TEST (Editor, ShowsTheFrameOfTheClockFromTheSequenceThatEnabledSelects)
{
    NewProjectAudioProcessor processor;
    NewProjectAudioProcessorEditor editor (processor);
    ASSERT_EQ (editor.getWidth(), 300);
    ASSERT_EQ (editor.getHeight(), 465);

    for (const auto on : { false, true, false })
    {
        SCOPED_TRACE (on ? "enabled" : "disabled");
        setEnabled (processor, on);

        const auto& shownSequence = decodedSequence (on);
        const auto& otherSequence = decodedSequence (! on);
        const auto [image, index] = snapshotWithinOneFrame (editor, static_cast<int> (shownSequence.size()));
        ASSERT_TRUE (image.isValid()) << "the clock never stayed within one frame";

        EXPECT_EQ (countDifferences (image, shownSequence[static_cast<size_t> (index)], logoArea), 0)
            << "frame " << index << " of " << shownSequence.size() << " covers the window exactly";

        // Neighbouring frames differ, so the shown one is exactly the clock's.
        const auto next = shownSequence[static_cast<size_t> (index + 1) % shownSequence.size()];
        EXPECT_GT (countDifferences (image, next, logoArea), 1000);

        for (const auto& frame : otherSequence)
            ASSERT_GT (countDifferences (image, frame, logoArea, 1000), 1000) << "a frame of the other sequence";
    }
}

TEST (Editor, WithoutItsSequenceShowsTheWhiteFallbackTextOnBlack)
{
    NewProjectAudioProcessor processor;
    NewProjectAudioProcessorEditor editor (processor, without ("_png2"));

    setEnabled (processor, true);
    const auto image = velmora::test::snapshot (editor);

    // Only shades of grey outside the logo: white text on black, not the other sequence.
    int top = 465, bottom = -1, left = 300, right = -1;

    for (int y = 0; y < 465; ++y)
    {
        for (int x = 0; x < 300; ++x)
        {
            if (logoArea.contains (x, y))
                continue;

            const auto c = image.getPixelAt (x, y);
            ASSERT_TRUE (c.getRed() == c.getGreen() && c.getGreen() == c.getBlue()) << x << ", " << y;

            if (c.getRed() > 200)
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
                left = std::min (left, x);
                right = std::max (right, x);
            }
        }
    }

    ASSERT_GE (bottom, 0) << "some text is drawn";
    EXPECT_NEAR (left, 299 - right, 4) << "centred horizontally";
    EXPECT_NEAR (top, 464 - bottom, 4) << "centred vertically";
    EXPECT_LT (bottom - top, 50) << "at most two lines";
    EXPECT_EQ (argbAt (image, 2, 2), 0xff000000u);
    EXPECT_EQ (argbAt (image, 150, 460), 0xff000000u);

    // Each state has its own text.
    NewProjectAudioProcessorEditor withoutAny (processor, without ("VELMORA"));
    const auto onText = velmora::test::snapshot (withoutAny);
    setEnabled (processor, false);
    EXPECT_GT (countDifferences (onText, velmora::test::snapshot (withoutAny), logoArea), 100);

    // The inactive sequence is there and comes back when the effect is switched off.
    const auto [inactive, index] = snapshotWithinOneFrame (editor, 184);
    ASSERT_TRUE (inactive.isValid());
    EXPECT_EQ (countDifferences (inactive, decodedSequence (false)[static_cast<size_t> (index)], logoArea), 0);
}

// The window opens without decoding its sequences (less heap than one frame's pixels); what it
// shows comes from one store that every window of the plug-in's own pictures shares, and which goes
// when the last window closes.
TEST (Editor, OpensWithoutDecodingAndWindowsShareOneStore)
{
    constexpr std::size_t oneFrame = 300 * 465 * 3;
    NewProjectAudioProcessor processor;
    std::weak_ptr<velmora::FrameStore> seen;
    {
        const auto before = heapInUse();
        auto first = std::make_unique<NewProjectAudioProcessorEditor> (processor);
        EXPECT_LT (heapInUse() - before, oneFrame / 2) << "opening decodes no frame";

        const auto store = velmora::FrameStore::shared();
        seen = store;
        NewProjectAudioProcessorEditor second (processor);
        EXPECT_EQ (velmora::FrameStore::shared(), store);
    }

    EXPECT_TRUE (seen.expired()) << "the store goes with the last window";
}

// Once every frame of both sequences has been shown, the store holds no more than a frame per
// sequence; each frame it shows has the pixels the framework's decoder gives its picture.
TEST (FrameStore, HoldsAFramePerSequenceWhateverHasBeenShown)
{
    constexpr std::size_t oneFrame = 300 * 465 * 3;
    decodedSequence (false);
    decodedSequence (true);
    velmora::FrameStore store ([] (const char* identifier, int& size) { return velmora::findResource (identifier, size); });
    const auto before = heapInUse();
    std::size_t largest = 0;

    for (const auto active : { false, true })
    {
        ASSERT_EQ (store.frameCount (active), (int) decodedSequence (active).size());

        for (int k = 0; k < store.frameCount (active); ++k)
        {
            ASSERT_TRUE (samePixels (store.frame (active, k), decodedSequence (active)[(size_t) k])) << (active ? "active " : "inactive ") << k;
            largest = std::max (largest, heapInUse() - before);
        }
    }

    EXPECT_LT (largest, 3 * oneFrame);
}

// A picture that is present but cannot be decoded, not even a damaged PNG, keeps its place in the
// sequence and shows the frame before it; a missing one is no frame.
TEST (FrameStore, ABrokenFrameShowsTheOneBeforeAndAMissingOneIsNoFrame)
{
    static const unsigned char garbage[] = "not a picture of any kind";
    velmora::FrameStore store ([] (const char* identifier, int& size) -> const unsigned char* {
        if (std::strcmp (identifier, "VELMORA_FINAL_00100_png") == 0)
        {
            size = (int) sizeof (garbage);
            return garbage;
        }

        // A PNG cut off in the middle of its pixels, as a damaged table would hold it.
        if (std::strcmp (identifier, "VELMORA_FINAL_00120_png") == 0)
        {
            const auto* data = velmora::findResource (identifier, size);
            size /= 2;
            return data;
        }

        if (std::strcmp (identifier, "VELMORA_FINAL_00050_png2") == 0)
        {
            size = 0;
            return nullptr;
        }

        return velmora::findResource (identifier, size);
    });

    EXPECT_EQ (store.frameCount (false), 184);
    EXPECT_EQ (store.frameCount (true), 178);

    EXPECT_EQ (countDifferences (store.frame (false, 100), decodedSequence (false)[99]), 0);
    EXPECT_EQ (countDifferences (store.frame (false, 101), decodedSequence (false)[101]), 0);
    EXPECT_EQ (countDifferences (store.frame (false, 120), decodedSequence (false)[119]), 0);
    EXPECT_EQ (countDifferences (store.frame (false, 100), decodedSequence (false)[99]), 0) << "shown again";
    EXPECT_EQ (countDifferences (store.frame (true, 45), decodedSequence (true)[46]), 0) << "active frame 50 is missing";
}

TEST (Editor, WithoutTheLogoDrawsTheRingIconAtTheTopRight)
{
    NewProjectAudioProcessor processor;
    NewProjectAudioProcessorEditor withIcon (processor, without ("Corvane"));
    NewProjectAudioProcessorEditor withLogo (processor);
    setEnabled (processor, false);

    const auto [iconImage, iconIndex] = snapshotWithinOneFrame (withIcon, 184);
    const auto [logoImage, logoIndex] = snapshotWithinOneFrame (withLogo, 184);
    ASSERT_TRUE (iconImage.isValid() && logoImage.isValid());
    const auto& frame = decodedSequence (false)[static_cast<size_t> (iconIndex)];

    const auto brightness = [] (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3; };

    // On the outer ring (radius 12 to 14 around the icon's centre) and on the centre dot the
    // icon is nearly white over the dark picture; between the rings the picture shows.
    for (const auto p : { juce::Point<int> { 15, 2 }, { 2, 15 }, { 27, 15 }, { 15, 15 } })
        EXPECT_GT (brightness (iconImage.getPixelAt (260 + p.x, 10 + p.y)),
                   brightness (frame.getPixelAt (260 + p.x, 10 + p.y)) + 150)
            << p.toString();

    for (const auto p : { juce::Point<int> { 15, 7 }, { 0, 0 }, { 29, 29 } })
        EXPECT_EQ (argbAt (iconImage, 260 + p.x, 10 + p.y), frame.getPixelAt (260 + p.x, 10 + p.y).getARGB()) << p.toString();

    // The real logo is something else at the same place, and neither spills outside it.
    EXPECT_NE (argbAt (logoImage, 275, 12), argbAt (iconImage, 275, 12));
    EXPECT_EQ (countDifferences (iconImage, frame, logoArea), 0);
}

//==============================================================================
/** The window in a desktop window of its own, with a host listening to the processor. */
struct ClickCase
{
    const char* name;
    juce::Point<int> pressAt, releaseAt;
    bool togglesEnabled, togglesOverlay;
};

void PrintTo (const ClickCase& c, std::ostream* out)
{
    *out << c.name;
}

class EditorClickTest : public testing::TestWithParam<ClickCase>
{};

TEST_P (EditorClickTest, ReleaseDecidesBetweenSwitchAndOverlay)
{
    const auto& c = GetParam();
    NewProjectAudioProcessor processor;
    NewProjectAudioProcessorEditor editor (processor, without ("VELMORA"));
    velmora::test::HostListener host;
    processor.addListener (&host);

    for (const auto startOn : { true, false })
    {
        SCOPED_TRACE (startOn ? "starting on" : "starting off");
        setEnabled (processor, startOn);
        host.clear();

        {
            velmora::test::DesktopMouse mouse (editor);
            mouse.drag (c.pressAt, c.releaseAt);
        }

        EXPECT_EQ (isOn (processor), c.togglesEnabled ? ! startOn : startOn);
        EXPECT_EQ (findOverlay (editor) != nullptr, c.togglesOverlay);
        const auto expectedChanges = c.togglesEnabled ? 1 : 0;
        EXPECT_EQ (host.gestureBegins, expectedChanges);
        EXPECT_EQ (host.valueChanges, expectedChanges);
        EXPECT_EQ (host.gestureEnds, expectedChanges);

        if (c.togglesEnabled)
        {
            EXPECT_EQ (host.values, std::vector<float> { startOn ? 0.0f : 1.0f });
        }

        editor.hideSettingsMenu();
    }

    processor.removeListener (&host);
}

INSTANTIATE_TEST_SUITE_P (Releases, EditorClickTest, testing::Values (ClickCase { "ClickOnThePicture", { 150, 300 }, { 150, 300 }, true, false }, ClickCase { "DragEndingOnTheLogosTopLeftPixel", { 150, 300 }, { 260, 10 }, false, true }, ClickCase { "DragEndingJustOutsideTheLogo", { 150, 300 }, { 290, 40 }, true, false }, ClickCase { "ClickOnTheLogo", { 275, 25 }, { 275, 25 }, false, true }),
                          [] (const testing::TestParamInfo<ClickCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST (Editor, LogoOpensAndClosesTheCentredOverlayAndThePictureIgnoresClicksMeanwhile)
{
    NewProjectAudioProcessor processor;
    NewProjectAudioProcessorEditor editor (processor, without ("VELMORA"));
    velmora::test::HostListener host;
    processor.addListener (&host);
    velmora::test::DesktopMouse mouse (editor);

    mouse.click ({ 275, 25 });
    auto* overlay = findOverlay (editor);
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (40, 142, 220, 180));

    // The panel over the black window; its rounded corners leave the window showing.
    const auto image = velmora::test::snapshot (editor);
    EXPECT_EQ (argbAt (image, 150, 300), 0xff6874f6u);
    EXPECT_EQ (argbAt (image, 40, 142), 0xff000000u);
    EXPECT_EQ (argbAt (image, 259, 321), 0xff000000u);

    // Clicks on the picture outside the overlay and on the panel change nothing.
    mouse.click ({ 150, 60 });
    mouse.click ({ 20, 400 });
    mouse.click ({ 150, 300 });
    EXPECT_TRUE (isOn (processor));
    EXPECT_EQ (host.valueChanges + host.gestureBegins + host.gestureEnds, 0);
    EXPECT_NE (findOverlay (editor), nullptr);

    mouse.click ({ 275, 25 });
    EXPECT_EQ (findOverlay (editor), nullptr);
    EXPECT_EQ (argbAt (velmora::test::snapshot (editor), 150, 300), 0xff000000u) << "the overlay is gone from the picture";

    mouse.click ({ 275, 25 });
    EXPECT_NE (findOverlay (editor), nullptr) << "the next click opens a new overlay";

    processor.removeListener (&host);
}

TEST (Editor, OverlayButtonsHandTheirAddressesToTheBrowserAndStayOpen)
{
    std::vector<juce::String> opened;
    const auto launcher = [&opened] (const juce::String& address) {
        opened.push_back (address);
        return true;
    };

    NewProjectAudioProcessor processor;
    NewProjectAudioProcessorEditor editor (processor, without ("VELMORA"), launcher);
    velmora::test::DesktopMouse mouse (editor);
    mouse.click ({ 275, 25 });

    // Row centres: the overlay at (40, 142), its buttons at x 25 to 195 and y 10, 40 and 70.
    for (const auto y : { 142 + 22, 142 + 52, 142 + 82 })
    {
        mouse.click ({ 150, y });
        EXPECT_NE (findOverlay (editor), nullptr) << "still open after the click at y " << y;
    }

    ASSERT_EQ (opened.size(), 3u);
    EXPECT_EQ (opened[0], SettingsMenu::productPageAddress);
    EXPECT_EQ (opened[1], SettingsMenu::versionCheckAddress);
    EXPECT_EQ (opened[2], SettingsMenu::makerHomeAddress);

    for (const auto& address : opened)
    {
        EXPECT_TRUE (address.startsWith ("https://corvane.example/")) << address;
        EXPECT_TRUE (juce::URL::isProbablyAWebsiteURL (address)) << address;
    }

    EXPECT_EQ (std::set<juce::String> (opened.begin(), opened.end()).size(), 3u);
}
}
