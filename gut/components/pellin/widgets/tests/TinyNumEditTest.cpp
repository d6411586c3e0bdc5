/*
 * Checks a number editor that shows its value as a row of digit buttons: the text it shows, the
 * stepping of a digit within a range, and the signals that end an edit. The first release of
 * select enters edit mode on the leftmost digit; from then on Up and Down move between digits and
 * select steps the current one. Moving past either end leaves edit mode. The owner is a
 * RecordingWindow, whose list of message types shows which signals arrived.
 */
#include "pellin/widgets/TinyNumEdit.h"

#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/tests/WidgetFixture.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pellintest::RecordingWindow;
using pellintest::WidgetPanel;

namespace {

// What the digit buttons show, left to right.
std::wstring Shown(TinyNumEdit const& edit)
{
    std::wstring shown;
    // The digit buttons have the ids 1 to digitCount from left to right.
    for (unsigned int i = 1; i <= edit.digitCount; ++i)
        shown += static_cast<TinyTextButton*>(edit.Find(static_cast<std::uint16_t>(i)))->Line(0);
    return shown;
}

// The full text and the visible digits are kept apart because they differ when the value is too
// long: 4567 on three digits reads 4567 but shows 456, its front and not its last digits.
struct ShowCase {
    unsigned int digits;
    unsigned int value;
    bool hex;
    wchar_t const* text;
    wchar_t const* shown;
};

TEST(TinyNumEditTest, TheDigitsShowTheValuePaddedInItsBaseAndItsFirstCharactersWhenLonger)
{
    for (ShowCase const& c : std::vector<ShowCase>{{3, 7, false, L"007", L"007"},
                                                   {3, 4567, false, L"4567", L"456"},
                                                   {2, 0xAB, true, L"ab", L"ab"},
                                                   {4, 0, true, L"0000", L"0000"}}) {
        // The constructor takes the maximum before the minimum, the reverse of the order in
        // EditCase below.
        TinyNumEdit edit(1, 0, 0, c.digits, c.value, 0xFFFFFFFF, 0, c.hex);
        EXPECT_EQ(edit.ToString(), c.text) << c.value;
        EXPECT_EQ(Shown(edit), c.shown) << c.value;
        // Digits are 7 wide and share a column with their neighbour, so each adds 6: three of them
        // end at column 18.
        EXPECT_EQ(edit.mReal, PegRect(0, 0, 6 * static_cast<int>(c.digits), 6));
    }
    TinyNumEdit edit(1, 10, 0, 3, 12, 999, 0, false);
    EXPECT_EQ(edit.Find(2)->mReal, PegRect(16, 0, 22, 6)) << "7 x 7 digits one column apart";
    // Blanking changes the display alone; the value stays, and setting a new one brings the digits
    // back.
    edit.SetBlank(false);
    EXPECT_EQ(Shown(edit), L"---");
    EXPECT_EQ(edit.value, 12u);
    edit.SetValue(345, false);
    EXPECT_EQ(Shown(edit), L"345");
}

struct EditCase {
    char const* name;
    unsigned int digits;
    unsigned int value;
    unsigned int minValue;
    unsigned int maxValue;
    bool hex;
    // Counted from 1 at the left, like the ids of the digit buttons.
    int digit;
    // The value after each select.
    std::vector<unsigned int> values;
};

TEST(TinyNumEditTest, SelectStepsTheDigitUpwardsOnToTheNextThatKeepsTheValueInRange)
{
    // A step raises one digit, wraps 9 (or f) to 0, and goes on until the whole value is in range.
    // From 9 with a minimum of 1, the last digit gives 0, which is too low, then 1. From 199 with
    // a maximum of 255, the first digit gives 299 to 999, all too high, then 099.
    std::vector<EditCase> const cases{
        {"below the range retries upwards", 2, 9, 1, 99, false, 2, {1, 2}},
        {"above the range wraps to 0", 3, 199, 0, 255, false, 1, {99, 199, 99}},
        {"256 to 259 are skipped", 3, 250, 0, 255, false, 3, {251, 252, 253, 254, 255, 250}},
        {"the limits are inclusive", 2, 19, 10, 20, false, 2, {10, 11}},
        {"hex f steps to 0", 2, 0x0F, 0, 0xFF, true, 2, {0x00, 0x01}},
        {"hex retry runs a to f in order", 1, 0xA, 0xA, 0xF, true, 1, {0xB, 0xC, 0xD, 0xE, 0xF, 0xA}},
        // Set outside the range, no digit here brings it back: it stays.
        {"no digit fits", 3, 250, 100, 199, false, 3, {250, 250}},
    };
    for (EditCase const& c : cases) {
        WidgetPanel kit;
        auto* window = new RecordingWindow;
        auto* edit = new TinyNumEdit(2, 0, 0, c.digits, c.value, c.maxValue, c.minValue, c.hex);
        window->Add(edit);
        kit.Show(window);
        edit->SetValue(c.value, true);
        kit.KeyUp(TINY_KEY_SELECT);
        ASSERT_TRUE(edit->editing) << c.name;
        // Editing starts on digit 1, so digit n takes n - 1 Down presses.
        for (int i = 1; i < c.digit; ++i)
            kit.KeyDown(TINY_KEY_DOWN);
        ASSERT_EQ(edit->currentDigit, c.digit) << c.name;
        std::vector<unsigned int> values;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            kit.KeyUp(TINY_KEY_SELECT);
            values.push_back(edit->value);
        }
        EXPECT_EQ(values, c.values) << c.name;
        EXPECT_EQ(Shown(*edit), edit->ToString().substr(0, c.digits)) << c.name;
    }
}

TEST(TinyNumEditTest, MovingPastEitherEndFinishesTheEditWithSignalEight)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    auto* edit = new TinyNumEdit(2, 0, 0, 2, 42, 99, 0, false);
    window->Add(edit);
    kit.Show(window);
    std::uint16_t const done = TinySignalType(2, TinyNumEdit::SignalDone);

    kit.KeyUp(TINY_KEY_SELECT);
    EXPECT_EQ(edit->savedValue, 42u);
    // Up on the first digit already leaves the editor, and the done signal comes although nothing
    // was changed.
    kit.KeyDown(TINY_KEY_UP);
    EXPECT_FALSE(edit->editing);
    EXPECT_EQ(window->Types(), (std::vector<std::uint16_t>{done}));
    // Browsing again, with every digit highlighted.
    for (std::uint16_t i = 1; i <= 2; ++i)
        EXPECT_TRUE(static_cast<TinyTextButton*>(edit->Find(i))->cursor->IsShown());

    // Enters again, moves to the second digit, steps 42 to 43 and leaves past the right end.
    kit.KeyUp(TINY_KEY_SELECT);
    kit.KeyDown(TINY_KEY_DOWN);
    kit.KeyUp(TINY_KEY_SELECT);
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_FALSE(edit->editing);
    EXPECT_EQ(edit->value, 43u);
    EXPECT_EQ(window->Types(), (std::vector<std::uint16_t>{done, done}));

    // The owner's cancel puts the saved value back and signals 9.
    kit.KeyUp(TINY_KEY_SELECT);
    // The first select enters and saves 43, the second steps the tens digit to 53.
    kit.KeyUp(TINY_KEY_SELECT);
    EXPECT_EQ(edit->value, 53u);
    edit->LeaveEditMode(true);
    // The signal is queued, so it has to be delivered before the window's list is read.
    kit.stepper.Drain();
    EXPECT_EQ(edit->value, 43u);
    EXPECT_EQ(window->Types().back(), TinySignalType(2, TinyNumEdit::SignalCancelled));
    // While browsing, up and down move the focus on, and other keys stop here.
    kit.KeyDown(TINY_KEY_SELECT);
    EXPECT_EQ(kit.Focus(), edit);
}

TEST(TinyNumEditTest, ABlankEditorShowsItsDigitsAgainAtTheFirstStep)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    auto* edit = new TinyNumEdit(2, 0, 0, 3, 120, 255, 0, false);
    window->Add(edit);
    kit.Show(window);
    edit->SetBlank(true);
    EXPECT_EQ(Shown(*edit), L"---");
    kit.KeyUp(TINY_KEY_SELECT);
    // This select makes the step, from 120 to 220; the one before only enters edit mode.
    kit.KeyUp(TINY_KEY_SELECT);
    EXPECT_EQ(edit->value, 220u);
    EXPECT_EQ(Shown(*edit), L"220");
}

TEST(TinyNumEditTest, ARangeWithoutRoomIsAProgrammingErrorThatTraps)
{
    // Equal limits trap as well, since the check is >=. The death test runs its block in a child
    // process, so the capture and the trap leave this process alone.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            TinyNumEdit edit(1, 0, 0, 2, 5, 5, 5, false);
        },
        "Trap: 'minAllowedVal >= maxAllowedVal' is TRUE");
}

} // namespace
