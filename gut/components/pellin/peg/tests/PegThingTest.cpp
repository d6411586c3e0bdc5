/*
 * Tests the tree of things together with the queue, the focus, the window's loop and the text
 * widgets. Most tests put recorders into a panel, cause something and then compare the messages
 * that arrived. Things added to the tree belong to it, while those taken out with Remove are
 * deleted by the test. Signals and posted messages arrive only when the queue is dispatched, so
 * tests that need them install a queue first.
 */
#include "pellin/peg/PegThing.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/peg/PegCheckBox.h"
#include "pellin/peg/PegMLTextButton.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/peg/PegPrompt.h"
#include "pellin/peg/PegTextBox.h"
#include "pellin/queue/GutPegMessageQueue.h"
#include "pellin/screen/tests/PanelFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using pellintest::Colors;
using pellintest::Panel;
using pellintest::Region;
using testing::ElementsAre;

namespace {

// A thing that keeps the messages it receives.
class Recorder : public PegThing {
public:
    explicit Recorder(PegRect const& rect = {}, std::uint16_t id = 0) : PegThing(rect, id) {}
    // The base handler is not called, so messages end here instead of climbing, and the Current
    // status bit stays as it is.
    SIGNED Message(PegMessage const& msg) override
    {
        received.push_back(msg);
        return 0;
    }
    std::vector<PegMessage> received;
};

// The panel with its queue installed as the kit's.
struct QueuedPanel {
    // The members are built before this body, so the panel comes up without a queue.
    QueuedPanel() { PegThing::mpMessageQueue = &queue; }
    // Runs before the members are destroyed, so that a thing deleted with the panel does not reach
    // for the queue.
    ~QueuedPanel() { PegThing::mpMessageQueue = nullptr; }
    GutPegMessageQueue queue;
    Panel panel;
};

// Covers the order after Add, the clip taken from the parent and what Remove undoes.
TEST(PegThingTest, ChildrenJoinAtTheFrontTakeTheParentsVisibilityAndClipToIt)
{
    Panel panel;
    PegWindow* window = panel.AddWindow(PegRect(10, 10, 100, 30));
    auto* first = new Recorder(PegRect(0, 0, 50, 50), 1);
    auto* second = new Recorder(PegRect(20, 20, 40, 25), 2);
    window->Add(first);
    window->Add(second);
    EXPECT_EQ(window->First(), second);
    EXPECT_EQ(second->Next(), first);
    EXPECT_EQ(first->Parent(), window);
    EXPECT_TRUE(first->IsVisible());
    // Left and top come from the window, the right edge 50 from the child and the bottom 30 from
    // the window again.
    EXPECT_EQ(first->mClip, PegRect(10, 10, 50, 30));
    EXPECT_EQ(second->Id(), 2);

    window->Remove(first);
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(first->Parent(), nullptr);
    EXPECT_EQ(window->First(), second);
    // Remove has given the thing back, so the window will not delete it.
    delete first;

    first = new Recorder(PegRect(0, 0, 5, 5));
    first->SetColor(PegThing::NormalColor, DARKGRAY);
    EXPECT_EQ(first->GetColor(PegThing::NormalColor), DARKGRAY);
    EXPECT_EQ(first->GetColor(PegThing::NormalText), BLACK);
    // A thing that was never added has no parent to take visibility from.
    EXPECT_FALSE(first->IsVisible());
    delete first;
}

TEST(PegThingTest, SignalsReachTheParentThroughTheQueueWhenTheMaskLetsThemThrough)
{
    QueuedPanel kit;
    auto* parent = new Recorder(PegRect(0, 0, 159, 39));
    kit.panel.manager->Add(parent);
    auto* child = new Recorder(PegRect(0, 0, 10, 10), 3);
    parent->Add(child);
    // Only bit 2 is set, so signal 1 is refused and signal 2 goes through.
    child->SetSignals(1u << 2);
    EXPECT_FALSE(child->CheckSendSignal(1));
    EXPECT_TRUE(child->CheckSendSignal(2));
    // The signal has only been queued so far; this hands it to the parent.
    EXPECT_TRUE(kit.panel.manager->DispatchOne(0));
    ASSERT_EQ(parent->received.size(), 1u);
    EXPECT_EQ(parent->received[0].wType, PegMessageType::FirstSignal + 16 * 3 + 2);
    EXPECT_EQ(parent->received[0].pSource, child);
    EXPECT_EQ(kit.queue.QueuedCount(), 0u);
}

TEST(PegThingTest, KeysGoToTheFocusOthersToTheirTargetAndExitEndsTheLoop)
{
    QueuedPanel kit;
    auto* focus = new Recorder(PegRect(0, 0, 20, 20));
    auto* other = new Recorder(PegRect(30, 0, 50, 20));
    kit.panel.manager->Add(focus);
    kit.panel.manager->Add(other);
    kit.panel.manager->MoveFocusTree(focus);
    // The key has no target and so goes to the focus, while the second message names its own.
    PegMessage key;
    key.wType = PegMessageType::KeyDown;
    key.iData = 0x0501;
    kit.queue.Push(key);
    PegMessage targeted;
    targeted.wType = 0x4002;
    targeted.pTarget = other;
    kit.queue.Push(targeted);
    PegMessage exit;
    exit.wType = PegMessageType::Exit;
    kit.queue.Push(exit);
    kit.panel.manager->Execute();
    EXPECT_TRUE(kit.panel.manager->ExitRequested());
    // The first of the two is the Current message from MoveFocusTree, the second the key.
    ASSERT_EQ(focus->received.size(), 2u);
    EXPECT_EQ(focus->received[0].wType, PegMessageType::Current);
    EXPECT_EQ(focus->received[1].iData, 0x0501);
    ASSERT_EQ(other->received.size(), 1u);
    EXPECT_EQ(other->received[0].wType, 0x4002);

    // A thing that goes takes its queued messages with it.
    kit.queue.Push(targeted);
    kit.panel.manager->Remove(other);
    // The destructor is what asks the queue to drop the messages for this thing.
    delete other;
    EXPECT_EQ(kit.queue.QueuedCount(), 0u);
    EXPECT_FALSE(kit.panel.manager->DispatchOne(0));
}

TEST(PegThingTest, AWindowInFrontHidesItsPartOfTheOnesBehind)
{
    Panel panel;
    PegWindow* back = panel.AddWindow(PegRect(0, 0, 19, 5), LIGHTGRAY);
    PegWindow* front = panel.AddWindow(PegRect(5, 1, 9, 3), WHITE);
    // Paints both windows first, so that the white of the front one is on the panel before the
    // back one is drawn over.
    panel.Pass(PegRect(0, 0, 159, 39), [&] { panel.manager->Draw(); });
    panel.Pass(PegRect(0, 0, 159, 39),
               [&] { PegThing::mpScreen->Rectangle(back, back->mReal, Colors(BLACK, BLACK, true), 0); });
    // The gap is the front window's rectangle: columns 5 to 9 in rows 1 to 3.
    EXPECT_THAT(Region(panel.Lcd(), PegRect(0, 0, 19, 5)),
                ElementsAre("####################", "#####.....##########", "#####.....##########",
                            "#####.....##########", "####################", "####################"));
    // Gone from the front, the window no longer hides anything.
    delete panel.manager->Remove(front);
    panel.Pass(PegRect(0, 0, 159, 39),
               [&] { PegThing::mpScreen->Rectangle(back, back->mReal, Colors(BLACK, BLACK, true), 0); });
    // This pixel lay under the front window and is now reached by the drawing of the back one.
    EXPECT_EQ(panel.Lcd().Pixel(6, 2), 3);
}

TEST(PegThingTest, TheTreeFindsMovesAndDestroysItsChildren)
{
    Panel panel;
    PegWindow* window = panel.AddWindow(PegRect(0, 0, 100, 30));
    auto* a = new Recorder(PegRect(0, 0, 10, 10), 1);
    auto* b = new Recorder(PegRect(0, 12, 10, 20), 2);
    auto* c = new Recorder(PegRect(2, 2, 4, 4), 3);
    window->Add(a);
    window->AddToEnd(b);
    // A grandchild of the window, to tell calls that go down the tree from those that stop at the
    // children.
    a->Add(c);
    EXPECT_EQ(window->First(), a);
    EXPECT_EQ(a->Next(), b);
    EXPECT_EQ(window->Find(3), c);
    EXPECT_EQ(window->Find(3, false), nullptr);
    // The order turns from a, b to b, a.
    window->MoveToFront(b);
    EXPECT_EQ(window->First(), b);
    PegMessage hello;
    hello.wType = 77;
    window->MessageChildren(hello);
    EXPECT_EQ(a->received.size(), 1u);
    EXPECT_EQ(b->received.size(), 1u);
    // MessageChildren goes one level down, and a does not pass the message on.
    EXPECT_TRUE(c->received.empty());

    PegScrollInfo info;
    window->GetVScrollInfo(&info);
    // a covers rows 0 to 10 and b rows 12 to 20, which gives 0 and 20.
    EXPECT_EQ(info.wMin, 0);
    EXPECT_EQ(info.wMax, 20);
    window->MoveClientObjects(5, -2, false);
    EXPECT_EQ(b->mReal, PegRect(5, 10, 15, 18));
    // c moves by the same (5, -2) as its parent a, from (2, 2, 4, 4).
    EXPECT_EQ(c->mReal, PegRect(7, 0, 9, 2));
    PegRect moved(1, 2, 5, 9);
    // A shift by (9, 18), which keeps the size of 5 by 8.
    moved.MoveTo(10, 20);
    EXPECT_EQ(moved, PegRect(10, 20, 14, 27));

    PegThing::Destroy(a);
    // c was deleted along with its parent a.
    EXPECT_EQ(window->Find(3), nullptr);
    EXPECT_EQ(window->First(), b);
    EXPECT_EQ(b->Next(), nullptr);
}

TEST(PegThingTest, FocusMovesTellTheLoserAndTheGainerWithItsAncestorsAndKeysGoUp)
{
    Panel panel;
    auto* outer = new Recorder(PegRect(0, 0, 100, 30));
    auto* inner = new Recorder(PegRect(0, 0, 20, 10));
    auto* other = new Recorder(PegRect(30, 0, 50, 10));
    panel.manager->Add(outer);
    outer->Add(inner);
    outer->Add(other);
    panel.manager->MoveFocusTree(inner);
    panel.manager->MoveFocusTree(other);
    ASSERT_EQ(inner->received.size(), 2u);
    EXPECT_EQ(inner->received[0].wType, PegMessageType::Current);
    EXPECT_EQ(inner->received[1].wType, PegMessageType::NotCurrent);
    // The ancestor of both keeps the focus inside it: it hears no loss.
    ASSERT_EQ(outer->received.size(), 2u);
    // The second move tells it Current once more, though it held the focus before.
    EXPECT_EQ(outer->received[1].wType, PegMessageType::Current);
    EXPECT_EQ(panel.manager->GetCurrentThing(), other);

    // A plain thing hands keys and the program's messages to its parent.
    auto* plain = new PegThing(PegRect(0, 0, 5, 5));
    other->Add(plain);
    PegMessage key;
    key.wType = PegMessageType::KeyDown;
    plain->Message(key);
    key.wType = 0x4005;
    plain->Message(key);
    // Type 70 is neither a key nor as high as FirstSignal, so the plain thing keeps it.
    key.wType = 70;
    plain->Message(key);
    // The first is the Current message from the focus move; the key and 0x4005 follow, and 70 is
    // missing.
    ASSERT_EQ(other->received.size(), 3u);
    EXPECT_EQ(other->received[1].wType, PegMessageType::KeyDown);
    EXPECT_EQ(other->received[2].wType, 0x4005);
    // Leaving the tree takes the focus with it.
    PegThing::Destroy(outer);
    EXPECT_EQ(panel.manager->GetCurrentThing(), nullptr);
}

// A window whose handler answers 5 to message 90.
class Dialog : public PegWindow {
public:
    using PegWindow::PegWindow;
    SIGNED Message(PegMessage const& msg) override
    {
        if (msg.wType == 90) {
            // Noted during the call, because Execute takes the Modal bit away again before it
            // returns.
            modalSeen = StatusBits() & Modal;
            return 5;
        }
        return PegWindow::Message(msg);
    }
    bool modalSeen = false;
};

TEST(PegThingTest, ExecuteRunsTheWindowsOwnLoopUntilItsHandlerAnswers)
{
    QueuedPanel kit;
    auto* dialog = new Dialog(PegRect(10, 5, 100, 30));
    kit.panel.manager->Add(dialog);
    auto* bystander = new Recorder(PegRect(0, 0, 5, 5));
    kit.panel.manager->Add(bystander);
    // Three messages are queued: one for the bystander, then two for the dialog.
    PegMessage msg;
    msg.pTarget = bystander;
    msg.wType = 90;
    kit.queue.Push(msg);
    msg.pTarget = dialog;
    kit.queue.Push(msg);
    kit.queue.Push(msg);
    EXPECT_EQ(dialog->Execute(), 5);
    EXPECT_TRUE(dialog->modalSeen);
    EXPECT_FALSE(dialog->StatusBits() & PegThing::Modal);
    // The bystander's message was delivered by the dialog's loop but did not end it.
    EXPECT_EQ(bystander->received.size(), 1u);
    // The first answer of 5 ends the loop, so the second message for the dialog stays queued.
    EXPECT_EQ(kit.queue.QueuedCount(), 1u);

    // An exit ends the loop and stays for the loop outside.
    PegMessage exit;
    exit.wType = PegMessageType::Exit;
    PegMessage left;
    // Takes out that leftover, so that the exit is the only message in the second run.
    kit.queue.Pop(&left, 0);
    kit.queue.Push(exit);
    EXPECT_EQ(dialog->Execute(), 0);
    EXPECT_EQ(kit.queue.QueuedCount(), 1u);
}

TEST(PegThingTest, TextThingsKeepTheirTextLinesAndCheckState)
{
    QueuedPanel kit;
    wchar_t text[] = L"Node";
    auto* copied = new PegPrompt(2, 2, text, 1, PegThing::CopiesText, &arial5);
    auto* kept = new PegPrompt(PegRect(2, 12, 60, 19), text, 2, 0, &arial5);
    kit.panel.manager->Add(copied);
    kit.panel.manager->Add(kept);
    // Changing the caller's array afterwards shows which prompt has a copy and which reads the
    // array itself.
    text[0] = L'M';
    EXPECT_STREQ(copied->DataGet(), L"Node");
    EXPECT_STREQ(kept->DataGet(), L"Mode");
    EXPECT_EQ(copied->TextLength(), 4);
    // The width has the same margins as in PegTextArea; rows 2 to 9 are the eight rows of the
    // font.
    EXPECT_EQ(copied->mReal, PegRect(2, 2, 2 + arial5.TextWidth(L"Node") + 1, 9));
    kit.panel.Pass(PegRect(0, 0, 159, 39), [&] { kit.panel.manager->Draw(); });
    // One black pixel in the area is enough; the shapes of the letters are not compared.
    bool inked = false;
    for (int x = copied->mReal.wLeft; x <= copied->mReal.wRight; ++x)
        for (int y = 2; y <= 9; ++y)
            inked = inked || kit.panel.Lcd().Pixel(x, y) == BLACK;
    EXPECT_TRUE(inked);

    PegTextBox box(PegRect(0, 0, 41, 30), 3, 0, L"one two three", &arial5);
    EXPECT_GE(box.LineCount(), 2);
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // line begins with "one".
    EXPECT_EQ(box.Line(0).rfind(L"one", 0), 0u);
    int const lines = box.LineCount();
    // The line break starts a new line, so the count grows by exactly one.
    box.Append(L"\nlast");
    EXPECT_EQ(box.LineCount(), lines + 1);
    EXPECT_EQ(box.Line(box.LineCount() - 1), L"last");

    PegMLTextButton button(0, 0, L"Set|IP", L'|', 4, PegThing::Enabled, &arial5);
    ASSERT_EQ(button.LineCount(), 2);
    EXPECT_EQ(button.Line(1), L"IP");
    EXPECT_EQ(button.mReal.Height(), 2 * arial5.uHeight);

    auto* check = new PegCheckBox(0, 20, L"DHCP", 6, PegThing::Enabled, &arial5);
    auto* parent = new Recorder(PegRect(0, 0, 159, 39));
    kit.panel.manager->Add(parent);
    parent->Add(check);
    check->SetSignals((1u << PegCheckBox::SignalChecked) | (1u << PegCheckBox::SignalUnchecked));
    check->SetSelected(1);
    // Setting the same state again must not send a second signal.
    check->SetSelected(1);
    EXPECT_TRUE(check->IsChecked());
    check->SetSelected(0);
    EXPECT_FALSE(check->IsChecked());
    // Empties the queue, so that every signal sent has reached the parent before the count.
    while (kit.panel.manager->DispatchOne(0)) {
    }
    // Three calls but two changes of state: checked, then unchecked.
    ASSERT_EQ(parent->received.size(), 2u);
    EXPECT_EQ(parent->received[0].wType, PegMessageType::FirstSignal + 16 * 6 + 9);
    EXPECT_EQ(parent->received[1].wType, PegMessageType::FirstSignal + 16 * 6 + 10);
}

} // namespace
