#include "pellin/peg/PegThing.h"

#include "pellin/peg/PegPresentationManager.h"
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
    SIGNED Message(PegMessage const& msg) override
    {
        received.push_back(msg);
        return 0;
    }
    std::vector<PegMessage> received;
};

// The panel with its queue installed as the kit's.
struct QueuedPanel {
    QueuedPanel() { PegThing::mpMessageQueue = &queue; }
    ~QueuedPanel() { PegThing::mpMessageQueue = nullptr; }
    GutPegMessageQueue queue;
    Panel panel;
};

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
    EXPECT_EQ(first->mClip, PegRect(10, 10, 50, 30));
    EXPECT_EQ(second->Id(), 2);

    window->Remove(first);
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(first->Parent(), nullptr);
    EXPECT_EQ(window->First(), second);
    delete first;

    first = new Recorder(PegRect(0, 0, 5, 5));
    first->SetColor(PegThing::NormalColor, DARKGRAY);
    EXPECT_EQ(first->GetColor(PegThing::NormalColor), DARKGRAY);
    EXPECT_EQ(first->GetColor(PegThing::NormalText), BLACK);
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
    child->SetSignals(1u << 2);
    EXPECT_FALSE(child->CheckSendSignal(1));
    EXPECT_TRUE(child->CheckSendSignal(2));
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
    kit.panel.manager->SetFocus(focus);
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
    ASSERT_EQ(focus->received.size(), 1u);
    EXPECT_EQ(focus->received[0].iData, 0x0501);
    ASSERT_EQ(other->received.size(), 1u);
    EXPECT_EQ(other->received[0].wType, 0x4002);

    // A thing that goes takes its queued messages with it.
    kit.queue.Push(targeted);
    kit.panel.manager->Remove(other);
    delete other;
    EXPECT_EQ(kit.queue.QueuedCount(), 0u);
    EXPECT_FALSE(kit.panel.manager->DispatchOne(0));
}

TEST(PegThingTest, AWindowInFrontHidesItsPartOfTheOnesBehind)
{
    Panel panel;
    PegWindow* back = panel.AddWindow(PegRect(0, 0, 19, 5), LIGHTGRAY);
    PegWindow* front = panel.AddWindow(PegRect(5, 1, 9, 3), WHITE);
    panel.Pass(PegRect(0, 0, 159, 39), [&] { panel.manager->Draw(); });
    panel.Pass(PegRect(0, 0, 159, 39),
               [&] { PegThing::mpScreen->Rectangle(back, back->mReal, Colors(BLACK, BLACK, true), 0); });
    EXPECT_THAT(Region(panel.Lcd(), PegRect(0, 0, 19, 5)),
                ElementsAre("####################", "#####.....##########", "#####.....##########",
                            "#####.....##########", "####################", "####################"));
    // Gone from the front, the window no longer hides anything.
    delete panel.manager->Remove(front);
    panel.Pass(PegRect(0, 0, 159, 39),
               [&] { PegThing::mpScreen->Rectangle(back, back->mReal, Colors(BLACK, BLACK, true), 0); });
    EXPECT_EQ(panel.Lcd().Pixel(6, 2), 3);
}

} // namespace
