/*
 * Checks how windows choose the child that has the focus and how toolbars and scrolling windows
 * place their children. Up and Down go through the focusable children by id, wrap at the ends, and
 * pass into and out of nested windows. Toolbar tests call the layout directly and compare
 * positions, and the scrolling test hands spin messages straight to the window. Rectangles include
 * both edges, so a width is right - left + 1.
 */
#include "pellin/widgets/TinyWindow.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinySpinButton.h"
#include "pellin/widgets/TinySpinnableWindow.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "pellin/widgets/tests/WidgetFixture.h"

#include <gtest/gtest.h>

#include <vector>

using pellintest::RecordingWindow;
using pellintest::WidgetPanel;

namespace {

// The right edge is inclusive: x 20 and width 10 give 20 to 29. The button is 8 rows high.
TinyTextButton* TinyWindowButton(std::uint16_t id, int x = 0, int width = 10)
{
    return new TinyTextButton(id, PegRect(x, 0, x + width - 1, 7), L"b", false, false, false, &arial5);
}

// A static text, which the key navigation steps over.
TinyText* Text(std::uint16_t id)
{
    return new TinyText(id, 0, 20, L"t", &arial5, 0);
}

// Moves the focus to the child with `id` by the keys, as a user would.
void FocusBy(WidgetPanel& kit, std::uint16_t id)
{
    // Stops after ten presses, so an id that cannot be reached fails the test and does not hang
    // it. The assertion leaves this helper only; the calling test goes on.
    for (int i = 0; i < 10 && kit.FocusId() != id; ++i)
        kit.KeyDown(TINY_KEY_DOWN);
    ASSERT_EQ(kit.FocusId(), id);
}

struct Step {
    std::uint16_t from;
    std::int16_t key;
    std::uint16_t to;
};

TEST(TinyWindowTest, UpAndDownVisitTheFocusableChildrenInIdOrderAndWrapAtBothEnds)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    // Added out of order: the ids, not the child order, decide.
    window->Add(TinyWindowButton(9));
    window->Add(TinyWindowButton(2));
    window->Add(Text(7));
    window->Add(TinyWindowButton(5));
    kit.Show(window);
    EXPECT_EQ(kit.FocusId(), 5) << "the last focusable child added is current";

    // The text with id 7 lies between 5 and 9, so the steps between those two also show that it is
    // skipped in both directions.
    for (Step const& step : std::vector<Step>{{2, TINY_KEY_DOWN, 5},
                                              {5, TINY_KEY_DOWN, 9},
                                              {9, TINY_KEY_DOWN, 2},
                                              {2, TINY_KEY_UP, 9},
                                              {9, TINY_KEY_UP, 5},
                                              {5, TINY_KEY_UP, 2}}) {
        FocusBy(kit, step.from);
        kit.KeyDown(step.key);
        EXPECT_EQ(kit.FocusId(), step.to) << "from " << step.from << " key " << step.key;
        // The window's own note of its current child has to follow the focus.
        EXPECT_EQ(window->currentChildId, step.to);
    }
    // Select held: neither key moves the focus.
    FocusBy(kit, 5);
    kit.KeyDown(TINY_KEY_DOWN, TINY_KEYFLAG_SELECT_HELD);
    kit.KeyDown(TINY_KEY_UP, TINY_KEYFLAG_SELECT_HELD);
    EXPECT_EQ(kit.FocusId(), 5);
}

TEST(TinyWindowTest, TheFocusGoesIntoANestedWindowAndOutOfItAtEitherEnd)
{
    WidgetPanel kit;
    auto* outer = new RecordingWindow;
    // Its id 5 places the nested window between the outer buttons 2 and 9. The ids 1 and 3 inside
    // it count within that window alone.
    auto* nested = new TinyWindow(5, PegRect(20, 10, 80, 30), 1);
    nested->Add(TinyWindowButton(1, 20));
    nested->Add(TinyWindowButton(3, 40));
    outer->Add(TinyWindowButton(9));
    outer->Add(nested);
    outer->Add(TinyWindowButton(2));
    kit.Show(outer);
    ASSERT_EQ(kit.FocusId(), 2);

    // The direction decides where the focus enters: Down lands on the smallest id, 1, although 3
    // was added last and so was current.
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.Focus()->Parent(), nested);
    EXPECT_EQ(kit.FocusId(), 1);
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.FocusId(), 3);
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.Focus()->Parent(), outer);
    EXPECT_EQ(kit.FocusId(), 9);
    // Coming back upwards enters at the largest id, 3; two more Ups pass 1 and leave for button 2.
    kit.KeyDown(TINY_KEY_UP);
    EXPECT_EQ(kit.Focus()->Parent(), nested);
    EXPECT_EQ(kit.FocusId(), 3);
    kit.KeyDown(TINY_KEY_UP);
    kit.KeyDown(TINY_KEY_UP);
    EXPECT_EQ(kit.Focus()->Parent(), outer);
    EXPECT_EQ(kit.FocusId(), 2);
    // Both windows keep their own current child, so the nested one still remembers 1 after the
    // focus has left it.
    EXPECT_EQ(outer->currentChildId, 2);
    EXPECT_EQ(nested->currentChildId, 1);
}

TEST(TinyWindowTest, IdZeroIsReachedOnlyByTheWrapAndALoneChildWrapsToItself)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    window->Add(TinyWindowButton(8));
    window->Add(TinyWindowButton(4));
    window->Add(TinyWindowButton(0));
    kit.Show(window);
    ASSERT_EQ(kit.FocusId(), 0);
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.FocusId(), 4);
    kit.KeyDown(TINY_KEY_UP);
    EXPECT_EQ(kit.FocusId(), 8) << "up from 4 skips 0 and wraps to the largest id";
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.FocusId(), 0) << "down from the largest id wraps to the smallest";

    // A second window is shown on top with a single button, where the next and the previous child
    // are both that button.
    auto* lone = new RecordingWindow(PegRect(0, 0, 159, 39), 2);
    lone->Add(TinyWindowButton(6));
    kit.Show(lone);
    ASSERT_EQ(kit.FocusId(), 6);
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.FocusId(), 6);
    kit.KeyDown(TINY_KEY_UP);
    EXPECT_EQ(kit.FocusId(), 6);
}

TEST(TinyWindowTest, TheChildAddedLastToTheEndIsCurrentEvenAStaticText)
{
    WidgetPanel kit;
    auto* window = new RecordingWindow;
    window->AddToEnd(TinyWindowButton(2));
    window->AddToEnd(TinyWindowButton(6));
    window->AddToEnd(Text(4));
    kit.Show(window);
    EXPECT_EQ(kit.FocusId(), 4);
    // The search starts from the text's id 4 although it cannot be reached by keys, so Down gives
    // 6 and not 2.
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.FocusId(), 6) << "the next down moves on from the text's id";
}

TEST(TinyWindowTest, TheSearchesStepOverNonFocusableChildrenAndGiveNothingWithoutADirection)
{
    // The window is never shown: the searches need its children and nothing of a panel.
    TinyWindow window(1, PegRect(0, 0, 50, 20), 1);
    window.Add(TinyWindowButton(3));
    window.Add(Text(5));
    window.Add(Text(6));
    window.Add(TinyWindowButton(8));
    // The plain search returns the text with id 5, while the focusable one goes on past 5 and 6 to
    // 8.
    EXPECT_EQ(window.FindNextChild(3, TinyWindow::SEARCH_FORWARD)->Id(), 5);
    EXPECT_EQ(window.FindNextFocusableChild(3, TinyWindow::SEARCH_FORWARD)->Id(), 8);
    EXPECT_EQ(window.FindNextFocusableChild(8, TinyWindow::SEARCH_BACKWARD)->Id(), 3);
    // The searches do not wrap: past the last id they return null, and the limit search below is
    // what supplies the child at the other end.
    EXPECT_EQ(window.FindNextFocusableChild(8, TinyWindow::SEARCH_FORWARD), nullptr);
    EXPECT_EQ(window.FindNextChild(3, TinyWindow::SEARCH_NONE), nullptr);
    EXPECT_EQ(window.FindLimitFocusableChild(TinyWindow::SEARCH_FORWARD)->Id(), 8);
    EXPECT_EQ(window.FindLimitFocusableChild(TinyWindow::SEARCH_BACKWARD)->Id(), 3);
    // Without a direction: the first focusable child in child order (the front one).
    EXPECT_EQ(window.FindLimitFocusableChild(TinyWindow::SEARCH_NONE)->Id(), 8);
    EXPECT_EQ(TinyWindow::Opposite(TinyWindow::SEARCH_FORWARD), TinyWindow::SEARCH_BACKWARD);
    EXPECT_EQ(TinyWindow::Opposite(TinyWindow::SEARCH_NONE), TinyWindow::SEARCH_NONE);
}

std::vector<int> Lefts(TinyToolbar const& toolbar)
{
    std::vector<int> lefts;
    // Follows the child order, which AddToEnd makes the order from left to right.
    for (PegThing* child = toolbar.First(); child; child = child->Next())
        lefts.push_back(child->mReal.wLeft);
    return lefts;
}

TEST(TinyWindowTest, AToolbarSharesItsSpareWidthBeforeBetweenAndAfterItsButtons)
{
    TinyToolbar toolbar(4, PegRect(0, 30, 91, 37));
    toolbar.AddToEnd(TinyWindowButton(5, 0, 12));
    toolbar.AddToEnd(TinyWindowButton(6, 0, 20));
    toolbar.AddToEnd(TinyWindowButton(7, 0, 16));
    // Packed at 0, 13 and 34 with a spare width of 42 over 4 parts.
    EXPECT_EQ(Lefts(toolbar), (std::vector<int>{10, 34, 65}));
    for (PegThing* child = toolbar.First(); child; child = child->Next())
        EXPECT_EQ(child->mReal.wTop, 30);
    toolbar.ArrangeChildren(TinyToolbar::Left, 1, 1);
    EXPECT_EQ(Lefts(toolbar), (std::vector<int>{0, 13, 34}));
    // Right moves the packed row by all 42 spare columns, and Centre below by half of them, 21.
    toolbar.ArrangeChildren(TinyToolbar::Right, 1, 1);
    EXPECT_EQ(Lefts(toolbar), (std::vector<int>{42, 55, 76}));
    toolbar.ArrangeChildren(TinyToolbar::Centre, 1, 1);
    EXPECT_EQ(Lefts(toolbar), (std::vector<int>{21, 34, 55}));

    // One button is centred, and a removal lays the rest out again.
    TinyToolbar single(4, PegRect(34, 32, 125, 39));
    single.AddToEnd(TinyWindowButton(5, 0, 12));
    EXPECT_EQ(Lefts(single), (std::vector<int>{34 + (125 - 45) / 2}));
    PegThing* second = TinyWindowButton(6, 0, 12);
    single.AddToEnd(second);
    // Remove hands the child back to the caller, who deletes it. With two buttons the first stood
    // at 34 + 67 / 3 = 56, so 74 shows that the layout ran again.
    delete single.Remove(second);
    EXPECT_EQ(Lefts(single), (std::vector<int>{74}));
}

TEST(TinyWindowTest, AToolbarStartsANewRowForAButtonThatDoesNotFit)
{
    // Two buttons and their gap take 25 of the 30 columns; a third would need 38.
    TinyToolbar toolbar(4, PegRect(0, 0, 29, 19));
    toolbar.AddToEnd(TinyWindowButton(5, 0, 12));
    toolbar.AddToEnd(TinyWindowButton(6, 0, 12));
    toolbar.AddToEnd(TinyWindowButton(7, 0, 12));
    std::vector<PegRect> areas;
    for (PegThing* child = toolbar.First(); child; child = child->Next())
        areas.push_back(child->mReal);
    // Asserted and not just expected, because the lines below index the list.
    ASSERT_EQ(areas.size(), 3u);
    // The first two share their row's 5 spare pixels in thirds; the third
    // goes a row below (the tallest child and the gap) and is centred there.
    EXPECT_EQ(areas[0], PegRect(1, 0, 12, 7));
    // Packed at 13, moved by two thirds of the 5 spare columns: 13 + 10 / 3 = 16.
    EXPECT_EQ(areas[1], PegRect(16, 0, 27, 7));
    // The row starts at 8 + 1 = 9, and the 18 columns left beside one button of 12 are halved,
    // which puts it at 9 as well.
    EXPECT_EQ(areas[2], PegRect(9, 9, 20, 16));
}

TEST(TinyWindowTest, AToolbarMovesWhatAControlHoldsWithIt)
{
    qor::vector<qor::string<wchar_t>> items;
    items.push_back(L"DMX 01");
    TinyToolbar toolbar(4, PegRect(0, 32, 159, 39));
    // Created at 0, 0, so the toolbar has to move it both across and down.
    auto* list = new TinyHorizSpinButton(5, 0, 0, 5, &items, nullptr);
    toolbar.AddToEnd(TinyWindowButton(6, 0, 12));
    toolbar.AddToEnd(list);
    // The label keeps its place inside the control: 5 pixels in, on its row.
    EXPECT_EQ(list->label->mReal, PegRect(list->mReal.wLeft + 5, 32, list->mReal.wLeft + 34, 39));
    // Makes sure the control did move sideways; at 0 the check above would prove only the move
    // down.
    EXPECT_GT(list->mReal.wLeft, 0);
}

TEST(TinyWindowTest, ASpinnableWindowScrollsInStepsOfEightOnlyWhileContentLiesOutside)
{
    WidgetPanel kit;
    auto* window = new TinySpinnableWindow(1, PegRect(0, 0, 159, 15));
    auto* top = TinyWindowButton(2);
    window->Add(top);
    kit.Show(window);
    PegMessage spin;
    spin.pTarget = window;
    for (std::uint16_t type : {TINY_SPIN_DOWN, TINY_SPIN_UP}) {
        spin.wType = type;
        // The message counts as handled, with 0, even when there is nothing to scroll.
        EXPECT_EQ(window->Message(spin), 0);
        EXPECT_EQ(top->mReal.wTop, 0) << "everything fits: type " << type;
    }
    // Rows 18 to 23 lie below the window's last row, 15, so there is something to scroll to.
    auto* low = new TinyTextButton(3, PegRect(0, 18, 9, 23), L"b", false, false, false, &arial5);
    window->Add(low);
    spin.wType = TINY_SPIN_DOWN;
    window->Message(spin);
    // One step moves the content up by 8, from 18 to 10, and its bottom from 23 to 15, just inside
    // the window. That is why the next step does nothing.
    EXPECT_EQ(low->mReal.wTop, 10);
    window->Message(spin);
    EXPECT_EQ(low->mReal.wTop, 10) << "the content ends inside now";
    spin.wType = TINY_SPIN_UP;
    window->Message(spin);
    // The step down had taken the top button to -8; one step up returns it to 0, and a further one
    // has nothing above to show.
    EXPECT_EQ(top->mReal.wTop, 0);
    window->Message(spin);
    EXPECT_EQ(top->mReal.wTop, 0);
}

} // namespace
