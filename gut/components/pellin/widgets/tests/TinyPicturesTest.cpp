/*
 * Draws three screens on the simulated LCD and compares each with a stored reference picture: the
 * controls in their various states, a dialog, and a number editor in the middle of an edit. A
 * change to a layout, a font or the drawing of a cursor shows up here even if the behaviour stays
 * the same. The screens are brought into their state by keys or by setting fields directly before
 * the picture is taken.
 */
#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinyDialog.h"
#include "pellin/widgets/TinyNumEdit.h"
#include "pellin/widgets/TinySpinButton.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/tests/WidgetFixture.h"
#include "testsupport/pellin/PanePicture.h"

#include <gtest/gtest.h>

using pellintest::RecordingWindow;
using pellintest::WidgetPanel;

namespace {

// Shows the window with the focus on a text added last, so that no control
// has it, and marks the given controls as focused.
template <class... Focused>
void ShowUnfocused(WidgetPanel& kit, RecordingWindow* window, Focused*... focused)
{
    // AddToEnd makes even a static text the current child, which Add does not, so this has to come
    // after the other controls. The cursors are then switched on directly, because the real focus
    // can be on just one control at a time.
    window->AddToEnd(new TinyText(99, 0, 39, nullptr, &arial5, 0));
    kit.Show(window);
    (focused->cursor->SetActive(true), ...);
}

TEST(TinyPicturesTest, EachControlFocusedAndNotToggledAndNot)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    // Controls drawn as focused are kept in variables to be handed to ShowUnfocused; the others
    // are created in place as they are added.
    auto* plainFocused = new TinyTextButton(2, 40, 0, L"Plain", false, false, false, &arial5);
    auto* onFocused = new TinyTextButton(4, 120, 0, L"On", true, false, true, &arial5);
    auto* checkedFocused = new TinyCheckBox(7, 40, 10, L"Box", true, false, &arial5);
    auto* uncheckedFocused = new TinyCheckBox(9, 120, 10, L"Box", false, false, &arial5);
    auto* spinFocused = new TinySpinButton(12, 20, 28, nullptr);
    auto* spinning = new TinySpinButton(13, 40, 28, nullptr);
    // Set by hand, so the spinning look is drawn without any key being sent.
    spinning->spinning = true;
    qor::vector<qor::string<wchar_t>> items;
    items.push_back(L"Item");
    auto* horizFocused = new TinyHorizSpinButton(15, 110, 28, 4, &items, nullptr);
    window->Add(new TinyTextButton(1, 0, 0, L"Plain", false, false, false, &arial5));
    window->Add(plainFocused);
    window->Add(new TinyTextButton(3, 80, 0, L"On", true, false, true, &arial5));
    window->Add(onFocused);
    window->Add(new TinyTextButton(5, 140, 0, L"Off", true, true, false, &arial5));
    window->Add(new TinyCheckBox(6, 0, 10, L"Box", true, false, &arial5));
    window->Add(checkedFocused);
    window->Add(new TinyCheckBox(8, 80, 10, L"Box", false, false, &arial5));
    window->Add(uncheckedFocused);
    window->Add(new TinySpinButton(11, 0, 28, nullptr));
    window->Add(spinFocused);
    window->Add(spinning);
    window->Add(new TinyHorizSpinButton(14, 60, 28, 4, &items, nullptr));
    window->Add(horizFocused);
    ShowUnfocused(kit, window, plainFocused, onFocused, checkedFocused, uncheckedFocused, spinFocused, horizFocused);
    testsupport::ExpectPaneMatchesReference(kit.Lcd(), "widgets", "controls");
}

TEST(TinyPicturesTest, ADialogWithThreeButtons)
{
    WidgetPanel kit;
    // The dialog opens on its last button, so the picture has the focus on "Later".
    kit.Show(
        new TinyDialog(L"Replace the show on the node with the one of the desk?", L"Show", L"Yes", L"No", L"Later"));
    testsupport::ExpectPaneMatchesReference(kit.Lcd(), "widgets", "dialog");
}

TEST(TinyPicturesTest, TheEditorWhileEditingItsSecondDigit)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    window->Add(new TinyText(1, 2, 2, L"Address", &arial5, 0));
    auto* edit = new TinyNumEdit(2, 40, 2, 3, 192, 255, 0, false);
    auto* hex = new TinyNumEdit(3, 40, 12, 4, 0xBEEF, 0xFFFF, 0, true);
    // The hex editor goes in first so that the decimal one, added last, gets the focus.
    window->Add(hex);
    window->Add(edit);
    kit.Show(window);
    ASSERT_EQ(kit.Focus(), edit);
    // Enters edit mode, moves to the second digit and steps its 9 round to 0, which turns 192 into
    // 102.
    kit.KeyUp(TINY_KEY_SELECT);
    kit.KeyDown(TINY_KEY_DOWN);
    kit.KeyUp(TINY_KEY_SELECT);
    // Checked before the picture, so a wrong value fails with its number and not as a difference
    // in pixels.
    ASSERT_EQ(edit->value, 102u);
    testsupport::ExpectPaneMatchesReference(kit.Lcd(), "widgets", "editor");
}

} // namespace
