/*
 * Drives the small controls with key events on a test panel and checks the focus, the messages
 * their window records, the colours and the drawn pixels. The order of the Add calls matters in
 * these tests: the focusable child added last starts with the focus, and from there up and down
 * follow the ids and wrap round. A press of select acts on its release, so several tests send the
 * release alone.
 */
#include "pellin/widgets/TinyTextButton.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/pictures/WidgetPictures.h"
#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinyLogo.h"
#include "pellin/widgets/TinySpinButton.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/tests/WidgetFixture.h"

#include <gtest/gtest.h>

#include <vector>

using pellintest::RecordingWindow;
using pellintest::Region;
using pellintest::WidgetPanel;

namespace {

// Builds the message type a window receives for a child's signal, so that Signal(3, 9) in an
// expectation reads as signal 9 from child 3.
constexpr std::uint16_t Signal(std::uint16_t id, unsigned int signal)
{
    return TinySignalType(id, signal);
}

// The shades expected for one combination of latched and focused; the four rows below cover all
// combinations of an enabled button.
struct ColourCase {
    bool on;
    bool focused;
    std::uint8_t text;
    std::uint8_t background;
};

TEST(TinyControlsTest, AToggleButtonSignalsOnOffOnAndShowsItsFourColourStates)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    // This button is there to take the focus, so that the toggle can also be checked unfocused.
    auto* other = new TinyTextButton(2, 0, 20, L"other", false, false, false, &arial5);
    auto* toggle = new TinyTextButton(3, 0, 0, L"toggle", true, false, false, &arial5);
    window->Add(other);
    window->Add(toggle);
    kit.Show(window);
    ASSERT_EQ(kit.Focus(), toggle);
    // An odd number of presses leaves the toggle latched.
    for (int i = 0; i < 3; ++i)
        kit.Press(TINY_KEY_SELECT);
    EXPECT_EQ(window->Types(), (std::vector<std::uint16_t>{Signal(3, 9), Signal(3, 10), Signal(3, 9)}));
    EXPECT_TRUE(toggle->on);

    for (ColourCase const& c : std::vector<ColourCase>{{true, true, BLACK, WHITE},
                                                       {true, false, WHITE, BLACK},
                                                       {false, true, LIGHTGRAY, BLACK},
                                                       {false, false, BLACK, LIGHTGRAY}}) {
        // Setting the member directly changes the state without sending a signal.
        toggle->on = c.on;
        // The key is sent only when the focus has to change. With just the ids 2 and 3, down leads
        // from either button to the other, so one key serves both ways.
        if (c.focused != (kit.Focus() == toggle))
            kit.KeyDown(TINY_KEY_DOWN);
        ASSERT_EQ(kit.Focus() == toggle, c.focused);
        toggle->SetupColors();
        EXPECT_EQ(toggle->GetColor(PegThing::SelectedColor), c.text) << c.on << c.focused;
        EXPECT_EQ(toggle->GetColor(PegThing::NormalColor), c.background) << c.on << c.focused;
        // What is drawn is what the colours say: the first column is background.
        TinyRedraw(*toggle);
        EXPECT_EQ(kit.Lcd().Pixel(toggle->mReal.wLeft, toggle->mReal.wTop), c.background);
    }
}

TEST(TinyControlsTest, AChordReleaseClicksNothingAndSwitchesNoSpinButton)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    // The larger id puts the spin button after the text button, where a single down reaches it.
    auto* spin = new TinySpinButton(4, 0, 20, nullptr);
    auto* button = new TinyTextButton(2, 0, 0, L"b", false, false, false, &arial5);
    window->Add(spin);
    window->Add(button);
    kit.Show(window);
    // The chord release comes first and must leave no trace: the one signal recorded belongs to
    // the plain release after it.
    kit.KeyUp(TINY_KEY_SELECT, TINY_KEYFLAG_CHORD);
    kit.KeyUp(TINY_KEY_SELECT);
    EXPECT_EQ(window->Types(), (std::vector<std::uint16_t>{Signal(2, 8)}));

    kit.KeyDown(TINY_KEY_DOWN);
    ASSERT_EQ(kit.Focus(), spin);
    kit.KeyUp(TINY_KEY_SELECT, TINY_KEYFLAG_CHORD);
    EXPECT_FALSE(spin->spinning);
    kit.KeyUp(TINY_KEY_SELECT);
    EXPECT_TRUE(spin->spinning);
}

TEST(TinyControlsTest, DisabledControlsKeepTheFocusAndStillReactToSelect)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    auto* box = new TinyCheckBox(3, 0, 20, L"box", false, true, &arial5);
    // Enables signals 9 and 10, which are expected from the box when it is checked and unchecked.
    box->SetSignals((1u << 9) | (1u << 10));
    auto* button = new TinyTextButton(2, 0, 0, L"b", false, true, false, &arial5);
    window->Add(box);
    window->Add(button);
    kit.Show(window);
    EXPECT_FALSE(button->Style() & PegThing::Enabled);
    ASSERT_EQ(kit.Focus(), button);
    button->SetupColors();
    EXPECT_EQ(button->GetColor(PegThing::SelectedColor), DARKGRAY);
    EXPECT_EQ(button->GetColor(PegThing::NormalColor), LIGHTGRAY);
    kit.Press(TINY_KEY_SELECT);
    // No id above 0 is smaller than 2, so up wraps round to the box, which has the largest id.
    kit.KeyDown(TINY_KEY_UP);
    ASSERT_EQ(kit.Focus(), box);
    kit.Press(TINY_KEY_SELECT);
    EXPECT_TRUE(box->IsChecked());
    kit.Press(TINY_KEY_SELECT);
    EXPECT_FALSE(box->IsChecked());
    // The disabled button's click is recorded like any other, followed by the box going on and
    // off.
    EXPECT_EQ(window->Types(), (std::vector<std::uint16_t>{Signal(2, 8), Signal(3, 9), Signal(3, 10)}));
}

TEST(TinyControlsTest, ASpinButtonPassesUpAndDownOnUntilSelectSwitchesItToSpinning)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    auto* spin = new TinySpinButton(2, 0, 0, nullptr);
    auto* targetted = new TinySpinButton(3, 20, 0, window);
    window->Add(new TinyTextButton(5, 0, 20, L"b", false, false, false, &arial5));
    window->Add(targetted);
    window->Add(spin);
    kit.Show(window);
    // Edges are inclusive, so this is 13 by 8 pixels.
    EXPECT_EQ(spin->mReal, PegRect(0, 0, 12, 7));
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.Focus(), targetted) << "navigating: the key moves the focus";
    kit.KeyDown(TINY_KEY_UP);
    // Up has brought the focus back to the first spinner, and the release switches it to spinning.
    kit.KeyUp(TINY_KEY_SELECT);
    ASSERT_TRUE(spin->spinning);
    kit.KeyDown(TINY_KEY_DOWN);
    kit.KeyDown(TINY_KEY_UP);
    // With select held the key is swallowed: the focus stays, and only the two steps before it are
    // recorded.
    kit.KeyDown(TINY_KEY_UP, TINY_KEYFLAG_SELECT_HELD);
    EXPECT_EQ(kit.Focus(), spin);
    EXPECT_EQ(window->Types(), (std::vector<std::uint16_t>{Signal(2, 8), Signal(2, 9)}));

    // With a target the spin messages go there, carrying the spinner's id.
    window->received.clear();
    kit.KeyDown(TINY_KEY_DOWN, TINY_KEYFLAG_SELECT_HELD);
    // The release ends the spinning, so the down after it moves the focus to the other spinner
    // instead of stepping.
    kit.KeyUp(TINY_KEY_SELECT);
    kit.KeyDown(TINY_KEY_DOWN);
    ASSERT_EQ(kit.Focus(), targetted);
    kit.KeyUp(TINY_KEY_SELECT);
    kit.KeyDown(TINY_KEY_UP);
    ASSERT_EQ(window->received.size(), 1u);
    EXPECT_EQ(window->received[0].wType, TINY_SPIN_UP);
    EXPECT_EQ(window->received[0].iData, 3);
    EXPECT_EQ(window->received[0].pSource, targetted);
}

TEST(TinyControlsTest, AHorizontalSpinButtonIsClampedAtBothEndsAndReportsOnlyRealSteps)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    qor::vector<qor::string<wchar_t>> items;
    for (wchar_t const* item : {L"one", L"two", L"three"})
        items.push_back(item);
    auto* horiz = new TinyHorizSpinButton(2, 10, 0, 5, &items, nullptr);
    auto* targetted = new TinyHorizSpinButton(3, 10, 20, 5, &items, window);
    window->Add(targetted);
    window->Add(horiz);
    kit.Show(window);
    // The right edge is 10 + 6 * 5 + 10 = 50; the label runs from 10 + 5 = 15 to 10 + 6 * 5 + 4 =
    // 44.
    EXPECT_EQ(horiz->mReal, PegRect(10, 0, 50, 7));
    EXPECT_EQ(horiz->label->mReal, PegRect(15, 0, 44, 7));
    EXPECT_EQ(horiz->label->Line(0), L"one");
    kit.KeyUp(TINY_KEY_SELECT);
    // Already at the first item: the index stays 0 and no signal is sent, as the list of types
    // further down confirms.
    kit.KeyDown(TINY_KEY_UP);
    EXPECT_EQ(horiz->index, 0);
    // Three presses for two possible steps: the index goes 1, 2 and stays 2, so just two signals
    // arrive.
    for (int i = 0; i < 3; ++i)
        kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(horiz->index, 2);
    EXPECT_EQ(horiz->label->Line(0), L"three");
    EXPECT_EQ(window->Types(), (std::vector<std::uint16_t>{Signal(2, 8), Signal(2, 8)}));
    kit.KeyDown(TINY_KEY_UP);
    EXPECT_EQ(window->Types().back(), Signal(2, 9));

    // SetIndex ignores an index outside the list, sends nothing.
    window->received.clear();
    // 3 is one past the last item and -1 is below the first; the index stays at 1, where the last
    // up left it.
    horiz->SetIndex(3);
    horiz->SetIndex(-1);
    EXPECT_EQ(horiz->index, 1);
    horiz->SetIndex(0);
    EXPECT_EQ(horiz->label->Line(0), L"one");
    EXPECT_TRUE(window->received.empty());

    // Up with a target posts the same type as down; the target reads the index.
    kit.KeyUp(TINY_KEY_SELECT);
    // Spinning is off again, so up moves the focus; nothing lies below id 2 and it wraps to 3.
    kit.KeyDown(TINY_KEY_UP);
    ASSERT_EQ(kit.Focus(), targetted);
    kit.KeyUp(TINY_KEY_SELECT);
    kit.KeyDown(TINY_KEY_DOWN);
    kit.KeyDown(TINY_KEY_UP);
    EXPECT_EQ(window->Types(), (std::vector<std::uint16_t>{TINY_SPIN_DOWN, TINY_SPIN_DOWN}));
    // One step down and one back up, each reported once.
    EXPECT_EQ(targetted->index, 0);
}

TEST(TinyControlsTest, AHorizontalSpinButtonWithoutItemsShowsAnEmptyLabelAndTakesNoSteps)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    qor::vector<qor::string<wchar_t>> none;
    auto* empty = new TinyHorizSpinButton(2, 0, 0, 4, &none, nullptr);
    // A null list must behave like an empty one, so the two controls differ only in this argument.
    auto* absent = new TinyHorizSpinButton(3, 0, 20, 4, nullptr, nullptr);
    window->Add(absent);
    window->Add(empty);
    kit.Show(window);
    EXPECT_EQ(empty->label->LineCount(), 0);
    kit.KeyUp(TINY_KEY_SELECT);
    // The control is spinning now, so both keys reach Spin, which returns on a count of 0 before
    // it touches the index.
    kit.KeyDown(TINY_KEY_DOWN);
    kit.KeyDown(TINY_KEY_UP);
    // Even 0 is outside an empty list, so no item is read.
    empty->SetIndex(0);
    EXPECT_EQ(empty->index, 0);
    EXPECT_EQ(absent->label->LineCount(), 0);
    EXPECT_TRUE(window->received.empty());
}

TEST(TinyControlsTest, ATextIsTwoPixelsWiderThanItsTextAndAsHigh)
{
    TinyText text(1, 10, 5, L"abc", &arial5, 0);
    // Inclusive edges again: adding 1 to the right edge makes the width the text's plus 2, and
    // taking 1 from the bottom makes the height exactly the font's.
    EXPECT_EQ(text.mReal, PegRect(10, 5, 10 + arial5.TextWidth(L"abc") + 1, 5 + arial5.uHeight - 1));
    EXPECT_EQ(text.mClient, text.mReal);
    // A null text leaves just the 2 extra pixels of width and no height at all.
    TinyText none(1, 10, 5, nullptr, &arial5, 0);
    EXPECT_EQ(none.mReal.Width(), 2);
    EXPECT_EQ(none.mReal.Height(), 0);
    // The text is the text's own copy.
    wchar_t changing[] = L"xy";
    TinyText copied(1, 0, 0, changing, &arial5, 0);
    // Changing the buffer after construction would show through if the text kept only the pointer.
    changing[0] = L'z';
    EXPECT_STREQ(copied.DataGet(), L"xy");
}

TEST(TinyControlsTest, ATextBoxWithoutTheEnabledStyleTakesNoFocusAndTheLogoDrawsItsPicture)
{
    TinyTextBox plain(0, PegRect(0, 0, 50, 20), 5, 0x0601, &arial5);
    EXPECT_FALSE(plain.StatusBits() & (PegThing::Selectable | PegThing::AcceptsFocus));
    EXPECT_EQ(plain.GetColor(PegThing::NormalColor), WHITE);
    // Append adds no separator or line break of its own, so the space has to be in the first
    // piece.
    plain.Append(L"one ");
    plain.Append(L"two");
    EXPECT_STREQ(plain.DataGet(), L"one two");

    WidgetPanel kit;
    auto* window = new RecordingWindow;
    window->Add(new TinyLogo(0, 4, 2, 40, 30, 0));
    kit.Show(window);
    // The same picture drawn by hand beside it.
    PegRect const drawn = PegRect(4, 2, 44, 32) &
                          PegRect(4, 2, 4 + gbethernetswitchBitmap.wWidth - 1, 2 + gbethernetswitchBitmap.wHeight - 1);
    // A shift of 80 takes the left edge from 4 to 84, the x passed to Bitmap below; the two must
    // change together.
    PegRect const beside = drawn.Shifted(80, 0);
    kit.panel.Pass(beside, [&] { kit.panel.screen->Bitmap(window, PegPoint{84, 2}, &gbethernetswitchBitmap); });
    EXPECT_EQ(Region(kit.Lcd(), drawn), Region(kit.Lcd(), beside));
}

TEST(TinyControlsTest, AButtonDrawsItsTextOnlyUpToTheFirstNewline)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    auto* split = new TinyTextButton(2, PegRect(0, 0, 30, 7), L"ab\ncd", false, false, false, &arial5);
    auto* plain = new TinyTextButton(3, PegRect(0, 10, 30, 17), L"ab", false, false, false, &arial5);
    window->Add(split);
    window->Add(plain);
    // Added last to take the focus away from the two buttons under comparison, which then share
    // the same unfocused colours.
    window->Add(new TinyTextButton(5, PegRect(0, 20, 30, 27), L"focus", false, false, false, &arial5));
    kit.Show(window);
    ASSERT_EQ(kit.FocusId(), 5);
    // Shows first that the comparison can tell buttons apart, so that the equality below means
    // something.
    EXPECT_NE(Region(kit.Lcd(), PegRect(0, 0, 30, 7)), Region(kit.Lcd(), PegRect(0, 20, 30, 27)));
    EXPECT_EQ(Region(kit.Lcd(), PegRect(0, 0, 30, 7)), Region(kit.Lcd(), PegRect(0, 10, 30, 17)));
}

} // namespace
