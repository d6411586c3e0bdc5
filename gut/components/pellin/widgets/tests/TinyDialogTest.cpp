/*
 * Runs dialogs on a simulated panel and checks their layout, focus, answers and closing. Keys
 * reach a dialog in two ways: the kit's KeyDown and KeyUp take effect at once, while Push leaves
 * messages in the queue for the loop inside Execute to find. A press of select counts on its
 * release, so a click is a KeyUp alone. Since a dialog opens on its last button, the tests reach
 * the others by counting Up presses from there.
 */
#include "pellin/widgets/TinyDialog.h"

#include "pellin/fonts/PegFonts.h"

#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "pellin/widgets/tests/WidgetFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pellintest::WidgetPanel;

namespace {

// The pointers stay owned by the dialog's toolbar, and the cast holds because the toolbar's
// children here are text buttons.
std::vector<TinyTextButton*> Buttons(TinyDialog const& dialog)
{
    std::vector<TinyTextButton*> buttons;
    for (PegThing* child = dialog.Find(TinyDialog::ToolbarId)->First(); child; child = child->Next())
        buttons.push_back(static_cast<TinyTextButton*>(child));
    return buttons;
}

// Nothing is dispatched here, so a message can be queued before the loop that handles it has
// started.
void Push(WidgetPanel& kit, std::uint16_t type, std::int16_t key = 0)
{
    PegMessage msg;
    msg.wType = type;
    msg.iData = key;
    kit.queue.Push(msg);
}

TEST(TinyDialogTest, ADialogCoversTheMiddleOfThePanelAndOpensOnItsLastButton)
{
    WidgetPanel kit;
    auto* single = kit.Show(new TinyDialog(L"text", L"Title", L"OK", nullptr, nullptr));
    // Both edges are inclusive: 30 to 129 is 100 columns, which leaves 30 free on either side of a
    // panel 160 wide.
    EXPECT_EQ(single->mReal, PegRect(30, 0, 129, 39));
    EXPECT_EQ(single->Find(TinyDialog::TitleId)->mReal, PegRect(34, 2, 125, 9));
    EXPECT_EQ(single->Find(TinyDialog::ToolbarId)->mReal, PegRect(34, 32, 125, 39));
    std::vector<TinyTextButton*> buttons = Buttons(*single);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(kit.Focus(), buttons[0]);
    int const width = buttons[0]->mReal.Width();
    // Half the space right of a button packed at 34 goes to its left: a width of 12 would leave
    // 125 - 45 = 80 and put it at 74.
    EXPECT_EQ(buttons[0]->mReal.wLeft, 34 + (125 - (34 + width - 1)) / 2) << "centred";

    // A null third text still makes a button once there is a second text; above, with both null,
    // there was one.
    auto* three = kit.Show(new TinyDialog(L"text", L"Title", L"Yes", L"No", nullptr));
    buttons = Buttons(*three);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[2]->Id(), 7);
    EXPECT_EQ(buttons[2]->LineCount(), 0) << "a third button without text";
    EXPECT_EQ(kit.Focus(), buttons[2]);
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.Focus(), buttons[0]) << "the buttons wrap";
    // The first Up wraps back from the first button to the third, the second goes on to the middle
    // one.
    kit.KeyDown(TINY_KEY_UP);
    kit.KeyDown(TINY_KEY_UP);
    EXPECT_EQ(kit.Focus(), buttons[1]);
}

// Queues an exit when it is handled.
class Relay : public PegThing {
public:
    SIGNED Message(PegMessage const&) override
    {
        PegMessage exit;
        exit.wType = PegMessageType::Exit;
        mpMessageQueue->Push(exit);
        return 0;
    }
};

// The answer is the button's position counted from 1, so it is 3 less the number of Up presses.
struct Answer {
    int ups;
    SIGNED result;
};

TEST(TinyDialogTest, RunModallyEachButtonEndsTheLoopWithItsAnswer)
{
    for (Answer const& answer : {Answer{2, 1}, Answer{1, 2}, Answer{0, 3}}) {
        WidgetPanel kit;
        auto* dialog = kit.Show(new TinyDialog(L"text", L"Title", L"A", L"B", L"C"));
        for (int i = 0; i < answer.ups; ++i)
            Push(kit, PegMessageType::KeyDown, TINY_KEY_UP);
        Push(kit, PegMessageType::KeyUp, TINY_KEY_SELECT);
        // Ends the loop should no answer come: its exit is queued behind the
        // click's signal.
        Relay relay;
        PegMessage msg;
        msg.wType = 1;
        msg.pTarget = &relay;
        kit.queue.Push(msg);
        EXPECT_EQ(dialog->Execute(), answer.result) << answer.ups;
        EXPECT_FALSE(dialog->StatusBits() & PegThing::Modal);
        PegThing::Destroy(dialog);
        // The signal ends the loop before the relay's exit is reached, so messages can be left
        // over; they are drained while the relay still exists.
        kit.stepper.Drain();
    }
}

TEST(TinyDialogTest, LeftOpenOnlyTheFirstButtonClosesTheDialogAndTheScreenBelowTakesTheKeysAgain)
{
    WidgetPanel kit;
    auto* screen = new TinyMainWindow(1, PegRect(0, 0, 159, 39), 1);
    screen->Add(new TinyTextButton(3, 0, 20, L"b", false, false, false, &arial5));
    screen->Add(new TinyTextButton(2, 0, 0, L"a", false, false, false, &arial5));
    kit.Show(screen);
    auto* dialog = kit.Show(new TinyDialog(L"text", L"Title", L"Close", L"Other", nullptr));
    // From the third button one Up gives "Other", and the next one below gives "Close".
    kit.KeyDown(TINY_KEY_UP);
    kit.KeyUp(TINY_KEY_SELECT);
    ASSERT_EQ(kit.panel.manager->First(), dialog) << "the second button leaves it open";
    kit.KeyDown(TINY_KEY_UP);
    kit.KeyUp(TINY_KEY_SELECT);
    EXPECT_EQ(kit.panel.manager->First(), screen);
    EXPECT_EQ(kit.Focus(), nullptr);
    // The next key focuses the screen's current child and moves on from it.
    kit.KeyDown(TINY_KEY_DOWN);
    EXPECT_EQ(kit.FocusId(), 3);
}

TEST(TinyDialogTest, ATextWindowShowsWhatIsPrintedInOrderAndClosesWithItsButton)
{
    WidgetPanel kit;
    auto* window = kit.Show(new TinyTextWindow);
    window->Print(L"first ");
    window->Print(L"second");
    EXPECT_STREQ(window->textBox->DataGet(), L"first second");
    EXPECT_EQ(window->textBox->mReal, PegRect(34, 10, 125, 39));
    EXPECT_EQ(kit.FocusId(), TinyTextWindow::CloseId);

    // Only the window that is the pop-up clears it when it goes.
    auto* popup = new TinyTextWindow;
    // This static pointer is shared by all tests, so the delete at the end, which nulls it, also
    // leaves it clean for the next.
    TinyTextWindow::popup = popup;
    kit.KeyUp(TINY_KEY_SELECT);
    EXPECT_EQ(kit.panel.manager->First(), nullptr);
    EXPECT_EQ(TinyTextWindow::popup, popup);
    delete popup;
    EXPECT_EQ(TinyTextWindow::popup, nullptr);
}

} // namespace
