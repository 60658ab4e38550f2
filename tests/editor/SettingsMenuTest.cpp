// The settings overlay on its own: layout, colours of the panel and of the buttons in each state,
// and text that does not fit.
#include "EditorTestSupport.h"

#include "editor/SettingsMenu.h"
#include "processor/NewProjectAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using velmora::test::argbAt;

/** The overlay's buttons in layout order, and its label. */
struct Children
{
    // These pointers do not own anything; they are valid as long as the menu keeps its child
    // components.
    std::vector<juce::Button*> buttons;
    juce::Label* label = nullptr;
};

// Sorts the menu's direct children by type and keeps their order, which the tests rely on when
// they index the buttons. Other kinds of children are passed over, and the label stays null if
// there is none.
Children childrenOf (SettingsMenu& menu)
{
    Children children;

    for (auto* child : menu.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            children.buttons.push_back (button);
        else if (auto* label = dynamic_cast<juce::Label*> (child))
            children.label = label;
    }

    return children;
}

// The order of the members matters: the menu is built on the processor, and the children are
// looked up in the finished menu. GoogleTest makes a new fixture for each test, so a changed size
// or button text does not reach the next one.
struct SettingsMenuTest : testing::Test
{
    NewProjectAudioProcessor processor;
    SettingsMenu menu { processor };
    Children children = childrenOf (menu);
};

TEST_F (SettingsMenuTest, HasThreeButtonsAndTheVersionLineInTheirRows)
{
    ASSERT_EQ (menu.getWidth(), 220);
    ASSERT_EQ (menu.getHeight(), 180);
    // Stops the test here if the count is wrong, as the lines below index the buttons without a
    // check.
    ASSERT_EQ (children.buttons.size(), 3u);
    ASSERT_NE (children.label, nullptr);

    EXPECT_EQ (children.buttons[0]->getButtonText(), "About Velmora");
    EXPECT_EQ (children.buttons[1]->getButtonText(), "Check for Updates");
    EXPECT_EQ (children.buttons[2]->getButtonText(), "Corvane");
    EXPECT_EQ (children.label->getText(), "Version: 1.1.8");

    EXPECT_EQ (children.buttons[0]->getBounds(), juce::Rectangle<int> (25, 10, 170, 25));
    EXPECT_EQ (children.buttons[1]->getBounds(), juce::Rectangle<int> (25, 40, 170, 25));
    EXPECT_EQ (children.buttons[2]->getBounds(), juce::Rectangle<int> (25, 70, 170, 25));
    EXPECT_EQ (children.label->getBounds(), juce::Rectangle<int> (15, 101, 190, 25));

    // Heights with no room for even the first row, which starts at 10 and is 25 high. The rows
    // must collapse to zero height, not stick out of the panel.
    for (const auto height : { 20, 7, 0 })
    {
        menu.setSize (220, height);

        for (auto* button : children.buttons)
            EXPECT_EQ (button->getHeight(), 0) << "at height " << height;

        EXPECT_EQ (children.label->getHeight(), 0) << "at height " << height;
    }
}

TEST_F (SettingsMenuTest, PaintsTheRoundedPanelAndLeavesItsCornersClear)
{
    const auto image = velmora::test::snapshot (menu);
    // Both points show bare panel: y = 160 is below the label, which ends at 126, and x = 5 is
    // left of the label and the buttons.
    EXPECT_EQ (argbAt (image, 110, 160), 0xff6874f6u);
    EXPECT_EQ (argbAt (image, 5, 90), 0xff6874f6u);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (219, 179).getAlpha(), 0);

    // The version line in white.
    int white = 0;

    // The loops cover the label's bounds from the layout test, 15 to 204 across and 101 to 125
    // down. Smoothed glyph edges are not pure white, so the check asks for a minimum and not an
    // exact count.
    for (int y = 101; y < 126; ++y)
        for (int x = 15; x < 205; ++x)
            white += argbAt (image, x, y) == 0xffffffffu ? 1 : 0;

    EXPECT_GT (white, 20);
}

struct ButtonColours
{
    juce::uint32 fill, outline, brightFill, brightOutline;
};

TEST_F (SettingsMenuTest, ButtonsAreFilledAndOutlinedAndBrightenOnHoverAndPress)
{
    // One row per button, from the top. A channel already at 0xff cannot rise, so brightening
    // shows in the others: 0xffffe261 becomes 0xffffe67b.
    const ButtonColours expected[] = { { 0xffc278d6, 0xffb06dc2, 0xffcc8edc, 0xffb981c8 },
                                       { 0xffffe261, 0xffe7cd58, 0xffffe67b, 0xffe7d16f },
                                       { 0xffff6186, 0xffe75879, 0xffff7b9a, 0xffe76f8c } };
    ASSERT_EQ (children.buttons.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        auto* button = children.buttons[i];
        const auto top = button->getY();

        for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
        {
            SCOPED_TRACE (testing::Message() << "button " << i << ", state " << int (state));
            // Sets the state directly, without a mouse. Hover and press are expected to look the
            // same, so both count as bright.
            button->setState (state);
            const auto bright = state != juce::Button::buttonNormal;

            // Drawn four times larger, the 1 pixel outline covers whole pixels along the top edge.
            const auto image = velmora::test::snapshot (menu, 4.0f);
            // x = 110 is the middle of the button, away from its corners. For the first button, at
            // y = 10, the outline fills image rows 40 to 43 and row 41 is read; the fill is read
            // at rows 52 and 88.
            EXPECT_EQ (argbAt (image, 4 * 110, 4 * top + 1), bright ? expected[i].brightOutline : expected[i].outline);
            EXPECT_EQ (argbAt (image, 4 * 110, 4 * (top + 3)), bright ? expected[i].brightFill : expected[i].fill);
            EXPECT_EQ (argbAt (image, 4 * 40, 4 * (top + 12)), bright ? expected[i].brightFill : expected[i].fill);
        }

        button->setState (juce::Button::buttonNormal);
    }
}

/** True for the core of the white text: the fill and the panel around are far from white in
    at least one channel. */
bool isText (juce::Colour c)
{
    // The lowest channel decides. The yellow fill has blue at 97, so a pixel half covered by white
    // comes to about 176 and is not counted, while a fully covered one reaches 255.
    return std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) > 200;
}

/** Columns of a button's text, as runs [first, last]. */
std::vector<std::pair<int, int>> textColumnRuns (const juce::Image& image, juce::Rectangle<int> area, int& top, int& bottom)
{
    std::vector<std::pair<int, int>> runs;
    // The limits start crossed, so that the first text pixel sets both; with no text, bottom stays
    // above top. The area is in image pixels, so callers scale the button's bounds first.
    top = area.getBottom();
    bottom = area.getY() - 1;

    for (int x = area.getX(); x < area.getRight(); ++x)
    {
        bool text = false;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            if (isText (image.getPixelAt (x, y)))
            {
                text = true;
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }

        // A column next to the last run extends it, and a gap of one column starts a new run: text
        // in columns 50, 51 and 53 gives [50, 51] and [53, 53].
        if (text && ! runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else if (text)
            runs.push_back ({ x, x });
    }

    return runs;
}

/** Height in pixels of the text within the columns of a run. */
int runHeight (const juce::Image& image, juce::Rectangle<int> area, std::pair<int, int> run)
{
    // A run from textColumnRuns holds at least one text pixel, so the result is at least 1; for
    // columns without text it would be negative.
    int top = area.getBottom(), bottom = area.getY() - 1;

    for (int x = run.first; x <= run.second; ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (isText (image.getPixelAt (x, y)))
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }

    return bottom - top + 1;
}

TEST_F (SettingsMenuTest, TextTooLongForItsButtonEndsInAnEllipsisOnOneLine)
{
    auto* button = children.buttons[1];
    const auto scale = 2;

    // The button's own text comes first because the long text, once set, stays. That pass is the
    // control: its last three runs are letters, which must not pass for dots.
    for (const auto longText : { false, true })
    {
        SCOPED_TRACE (longText ? "long text" : "own text");

        if (longText)
            button->setButtonText ("Check for Updates of Velmora and Every Other Corvane Product");

        const auto image = velmora::test::snapshot (menu, float (scale));
        const auto area = button->getBounds() * scale;
        int top = 0, bottom = 0;
        const auto runs = textColumnRuns (image, area, top, bottom);
        // Also keeps runs.size() - 3 below from wrapping around, as size_t is unsigned, and leaves
        // at least one run of text before the three marks.
        ASSERT_GE (runs.size(), 4u);

        // The button is 50 pixels high at this scale, and the text has to stay under 36.
        EXPECT_LT (bottom - top, 18 * scale) << "one line";
        EXPECT_GE (runs.front().first, area.getX()) << "within the button";
        EXPECT_LT (runs.back().second, area.getRight()) << "within the button";

        // An ellipsis: three narrow, low marks of equal height sitting on the baseline.
        int dots = 0;

        for (size_t i = runs.size() - 3; i < runs.size(); ++i)
        {
            const auto width = runs[i].second - runs[i].first + 1;
            const auto height = runHeight (image, area, runs[i]);
            // The whole condition is evaluated before the ?:, so a run adds 1 if it is at most 6
            // pixels both wide and high at scale 2.
            dots += width <= 3 * scale && height <= 3 * scale ? 1 : 0;
        }

        EXPECT_EQ (dots, longText ? 3 : 0);
    }
}
}
