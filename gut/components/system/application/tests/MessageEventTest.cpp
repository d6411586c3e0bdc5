/*
 * Checks when firing an event posts a message and when the firing is absorbed, for plain,
 * value-carrying and gated events, and then how handles share ownership of a gated event.
 * TestApplication collects what is posted, so most tests fire an event and compare the queue. The
 * gated tests that need a full cycle use DeliveringApplication: Set queues a message addressed to
 * the gate, the loop hands it back to the gate, and the gate then routes its stored message to the
 * program. Gate time comes from a ManualClock, so expiry depends on the values a test sets and not
 * on real waiting.
 */
#include "system/application/message_event.h"

#include "system/application/gutapplication.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using Gut::Message;
using testsupport::ManualClock;
using testsupport::TestApplication;

namespace {

// HandleMessage below recognises this by its id alone; the values 4 and 5 are checked when a test
// compares the routed messages with it.
constexpr Message Stored(Gut::MID_PATCH_CHANGED, 4, 5);

// A program whose loop delivers targetted messages to their handlers, as the
// console application's does, and keeps the gates' messages it routes to
// itself. It quits on a MID_SYSTEM_EVENT.
class DeliveringApplication : public TestApplication {
public:
    DeliveringApplication() : TestApplication(L"test", 0, nullptr, Critical) {}

    bool HandleMessage(Message const& message) override
    {
        if (message.GetMID() != Stored.GetMID())
            return TestApplication::HandleMessage(message);
        // Recorded before the callback runs, so that onRouted already sees the current message
        // counted in routed.
        routed.push_back(message);
        if (onRouted)
            onRouted();
        return true;
    }

    // Runs the loop over what is queued so far.
    void RunQueued()
    {
        // Queued last, so what was posted earlier is handled before the loop quits. A message
        // posted during the run lands behind it and waits for the next call.
        Post(Message(Gut::MID_SYSTEM_EVENT, 0, 0), Self);
        Run();
    }

    std::vector<Message> routed;
    std::function<void()> onRouted;

protected:
    bool DoRouteMessage(Message const& message) override { return DespatchTargetted(message); }
};

// Picks out the pending messages addressed to this gate with both data values zero, the form a
// gate posts to itself. Messages for another handler or with other data are not counted.
std::vector<Message> GateMessages(TestApplication const& application, Gut::MessageHandler const& gate)
{
    std::vector<Message> found;
    for (Message const& message : application.Pending())
        if (message == Gut::TargettedMessage(gate, 0, 0))
            found.push_back(message);
    return found;
}

TEST(MessageEventTest, AFreshEventPostsAnEmptyMessageToItsOwnProgram)
{
    TestApplication application(L"test", 0, nullptr, Critical);
    Gut::MessageEvent event;
    EXPECT_TRUE(event.Set());
    EXPECT_THAT(application.Pending(), testing::ElementsAre(Message(Message::NoMessageId, 0, 0)));
}

TEST(MessageEventTest, WithoutAutoResetAnEventPostsOnceUntilReset)
{
    TestApplication application(L"test", 0, nullptr, Critical);
    Gut::MessageEvent event;
    event.SetMessage(Gut::MID_STIM_EVENT, 12, 1);
    // With a target set, the post shows up in Elsewhere, paired with that target, and not in
    // Pending.
    event.SetTargetId(Desktop);
    event.SetAutoReset(false);
    EXPECT_TRUE(event.Set());
    // Still true although nothing new is posted: the result reports no failure, not that a message
    // went out.
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(application.Elsewhere().size(), 1u);
    event.Reset();
    EXPECT_TRUE(event.Set());
    EXPECT_THAT(application.Elsewhere(), testing::Each(std::pair(Message(Gut::MID_STIM_EVENT, 12, 1), Desktop)));
    EXPECT_EQ(application.Elsewhere().size(), 2u);
}

TEST(MessageEventTest, UniquePostIgnoresAutoResetButHonoursItsOwnFlag)
{
    TestApplication application(L"test", 0, nullptr, Critical);
    Gut::MessageEvent event;
    event.SetMessage(Message(Gut::MID_OPEN_PLOT, 1, 2));
    event.Set();
    event.Set();
    EXPECT_EQ(application.Pending().size(), 2u) << "auto-reset posts every time and leaves the flag alone";
    // The two Sets before left the flag clear, so this call posts the third message and the next
    // one adds none.
    event.UniquePost();
    event.UniquePost();
    EXPECT_EQ(application.Pending().size(), 3u);
    event.Reset();
    event.UniquePost();
    EXPECT_EQ(application.Pending().size(), 4u);
}

TEST(MessageEventTest, ThreadsFiringAtOnceGiveOneUniquePost)
{
    TestApplication application(L"test", 0, nullptr, Critical);
    Gut::MessageEvent event;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Holds the early threads back until all eight exist, so that their 800 calls overlap
            // as far as possible.
            while (!go.load()) {
            }
            for (int n = 0; n < 100; ++n)
                event.UniquePost();
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(application.Pending().size(), 1u);
}

TEST(MessageEventTest, AFailedPostIsReportedAndLeavesTheEventArmed)
{
    // Made before any application exists: the program to post to is looked up at each firing, not
    // at construction.
    Gut::MessageEvent event;
    event.SetAutoReset(false);
    EXPECT_FALSE(event.Set()) << "no application: nothing can be posted";
    EXPECT_FALSE(event.UniquePost());
    TestApplication application(L"test", 0, nullptr, Critical);
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(application.Pending().size(), 1u) << "the failed firings did not use the event up";
}

TEST(MessageEventTest, AKnownEventCarriesEachValueInDataTwo)
{
    TestApplication application(L"test", 0, nullptr, Critical);
    Gut::KnownMessageEvent event;
    // The final 0 is only a placeholder, replaced by the argument of each Set: 3, 0 goes out as 3,
    // 7 and then 3, 9.
    event.SetMessage(Gut::MID_FP_LED_COMMAND, 3, 0);
    event.Set(7);
    event.Set(9);
    EXPECT_THAT(application.Pending(),
                testing::ElementsAre(Message(Gut::MID_FP_LED_COMMAND, 3, 7), Message(Gut::MID_FP_LED_COMMAND, 3, 9)));
}

TEST(GatedMessageEventTest, TenSetsWithinTheGateTimeGiveOneGateMessageAndOneRouting)
{
    DeliveringApplication application;
    ManualClock clock;
    Gut::GatedMessageEvent gate(clock.Wall());
    gate.SetMessage(Stored);
    for (int i = 0; i < 10; ++i) {
        // Fires at 0, 200 and so on up to 1800 ms; the first posts and the other nine find the
        // gate message still pending.
        gate.Set();
        clock.Advance(200);
    }
    EXPECT_EQ(GateMessages(application, gate).size(), 1u);
    EXPECT_EQ(application.Pending().size(), 1u);
    application.RunQueued();
    EXPECT_THAT(application.routed, testing::ElementsAre(Stored));

    gate.Set();
    EXPECT_EQ(GateMessages(application, gate).size(), 1u) << "the delivery opened the gate again";
}

TEST(GatedMessageEventTest, APendingGateIsPostedAgainOnlyAfterTheMaximumGateTime)
{
    struct Case {
        unsigned int maxGateTime;
        // Milliseconds after the first Set of each later Set, and whether it
        // posts a new gate message.
        std::vector<std::pair<std::uint32_t, bool>> sets;
    };
    // The limit itself still absorbs, and time counts from the latest post, not the first. With
    // 2000, the Set at 2001 posts, so 4001 is exactly 2000 later and absorbed, while 4002 posts.
    Case const cases[] = {
        {2000, {{1999, false}, {2000, false}, {2001, true}, {4001, false}, {4002, true}}},
        {0, {{0, false}, {1, true}, {1, false}, {2, true}}},
        // The gate time is measured across the wrap of the clock.
        {50, {{40, false}, {51, true}}},
    };
    for (Case const& c : cases) {
        TestApplication application(L"test", 0, nullptr, Critical);
        // The wrap case is recognised by its place in the array, so a case inserted before it
        // would take over its start. It begins 16 ms short of the wrap: the Set at 40 reads 24 on
        // the clock.
        Os::ClockMs const start = &c == &cases[2] ? 0xFFFFFFF0 : 5000;
        ManualClock clock;
        clock.SetWall(start);
        Gut::GatedMessageEvent gate(clock.Wall());
        gate.SetMaxGateTime(c.maxGateTime);
        gate.Set();
        // Counts the first Set. Nothing is delivered here, so posted gate messages pile up and the
        // total only grows.
        std::size_t expected = 1;
        for (auto const& [at, posts] : c.sets) {
            clock.SetWall(start + at);
            gate.Set();
            expected += posts ? 1 : 0;
            EXPECT_EQ(GateMessages(application, gate).size(), expected)
                << "gate time " << c.maxGateTime << ", Set at " << at << " ms";
        }
    }
}

TEST(GatedMessageEventTest, OnlyTheGatesOwnMessageOpensIt)
{
    DeliveringApplication application;
    ManualClock clock;
    Gut::GatedMessageEvent gate(clock.Wall());
    gate.SetMessage(Stored);
    gate.Set();
    // Addressed to the right gate, but its data is not zero.
    EXPECT_FALSE(gate.HandleMessage(Gut::TargettedMessage(gate, 1, 0)));
    // Carries the gate's handler id, but under another message id.
    EXPECT_FALSE(gate.HandleMessage(Message(Gut::MID_TIMER_EVENT, gate.GetHandlerId() << 16, 0)));
    gate.Set();
    EXPECT_EQ(application.Pending().size(), 1u) << "the gate stayed closed";
    EXPECT_TRUE(application.routed.empty());

    // Opens the gate without withdrawing the message already queued, hence two pending afterwards.
    gate.Reset();
    gate.Set();
    EXPECT_EQ(application.Pending().size(), 2u);
}

TEST(GatedMessageEventTest, ASetDuringTheRoutingIsRoutedOnceMoreAfterIt)
{
    DeliveringApplication application;
    ManualClock clock;
    Gut::GatedMessageEvent gate(clock.Wall());
    gate.SetMessage(Stored);
    // The first routing fires the gate twice more: the gate is open by then,
    // so the first firing posts a new gate message and the second is absorbed.
    application.onRouted = [&] {
        // Limits the extra firings to the first routing; otherwise the second routing would leave
        // yet another gate message queued.
        if (application.routed.size() == 1) {
            gate.Set();
            gate.Set();
        }
    };
    gate.Set();
    application.RunQueued();
    EXPECT_EQ(application.routed.size(), 1u);
    application.RunQueued();
    EXPECT_THAT(application.routed, testing::ElementsAre(Stored, Stored));
}

TEST(GatedMessageEventTest, AMessageNamingTheGateItselfIsRefused)
{
    Gut::GatedMessageEvent gate;
    Gut::GatedMessageEvent other;
    // Shows that a message targetted at a different gate is accepted, so the refusal below
    // concerns the gate's own address.
    gate.SetMessage(Gut::TargettedMessage(other, 0, 0));
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            gate.SetMessage(Gut::TargettedMessage(gate, 0, 0));
        },
        "Trap: 'mess.GetMID\\(\\) == MID_TARGET_EVENT && static_cast<const Gut::TargettedMessage "
        "&>\\(mess\\).GetHandler\\(\\)==this' is TRUE");
}

// A gated event that reports its own destruction.
class CountedGate : public Gut::GatedMessageEvent {
public:
    explicit CountedGate(bool& destroyed) : m_destroyed(destroyed) {}
    ~CountedGate() override { m_destroyed = true; }

private:
    // Refers to the test's own flag, which must outlive the gate because the destructor writes to
    // it.
    bool& m_destroyed;
};

TEST(GatedEventRefTest, TheLastHandleDestroysTheEvent)
{
    bool destroyed = false;
    // Held through a pointer so that the test can end this handle while second lives on.
    auto first = std::make_unique<Gut::GatedEventRef>(new CountedGate(destroyed));
    Gut::GatedEventRef second(nullptr);
    second.SetEventRef(*first);
    second.SetEventRef(*first);
    EXPECT_EQ(first->get()->_refcount(), 2u) << "taking the event already held adds nothing";
    first.reset();
    EXPECT_FALSE(destroyed);
    second.SetEventRef(Gut::GatedEventRef(nullptr));
    EXPECT_TRUE(destroyed);
}

TEST(GatedEventRefTest, TakingAnEventThatTheOldOneAloneKeptAliveKeepsIt)
{
    bool inner = false;
    bool outer = false;
    // The outer event holds the only other handle on the inner one.
    struct Holder : CountedGate {
        Holder(bool& destroyed, Gut::GatedMessageEvent* held) : CountedGate(destroyed), ref(held) {}
        Gut::GatedEventRef ref;
    };
    auto* const innerEvent = new CountedGate(inner);
    Gut::GatedEventRef handle(new Holder(outer, innerEvent));
    // Replacing the outer event destroys it along with its ref, so the inner event must have
    // gained another count before that one is dropped.
    handle.SetEventRef(Gut::GatedEventRef(static_cast<Holder*>(handle.get())->ref));
    EXPECT_TRUE(outer);
    EXPECT_FALSE(inner);
    EXPECT_EQ(handle.get(), innerEvent);
}

} // namespace
