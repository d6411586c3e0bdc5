/*
 * Checks when and in what order messages between two clouds on a fake LAN reach event handlers and
 * target objects. The fixture starts nodes a and b and gives each its own event log; a sends, and
 * the tests compare what both logs and b's copies of the objects have recorded. Nothing moves by
 * itself: time passes and datagrams arrive when a test runs or delivers the LAN, and b empties its
 * queue in a pass. The checks made before such a step therefore show what happens within SendMsg
 * itself.
 */
#include "cloud/cloud.h"

#include "cloud/tests/FakeLan.h"
#include "cloud/tests/Replicas.h"

#include "system/net/udpstream.h"
#include "testsupport/system/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using cloud::Guid;
using cloud::HObject;
using cloudtest::EventLog;
using cloudtest::FaderMove;
using cloudtest::FaderMoveId;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using cloudtest::Level;
using cloudtest::Node;
using cloudtest::Nudge;
using cloudtest::NudgeId;
using cloudtest::RunFor;
using cloudtest::Start;

namespace {

class CloudMessageTest : public ::testing::Test {
protected:
    CloudMessageTest() : a(lan.Add(Node(1, 0x01))), b(lan.Add(Node(2, 0x02)))
    {
        lan.Set(100000);
        Start(a);
        Start(b);
        for (FakeNode* node : {&a, &b}) {
            // The comparison serves as the index: false gives 0 for a, true gives 1 for b.
            node->cloud.BindEvent(NudgeId, events[node == &b]);
            node->cloud.BindEvent(FaderMoveId, events[node == &b]);
        }
    }
    // The logs are declared after the LAN and so are destroyed before it. Unbinding them here
    // keeps the clouds from holding handlers that no longer exist.
    ~CloudMessageTest() override
    {
        a.cloud.UnbindEvent(events[0]);
        b.cloud.UnbindEvent(events[1]);
    }

    std::shared_ptr<Nudge> MakeNudge(std::int32_t value)
    {
        auto nudge = std::make_shared<Nudge>(&a.cloud);
        nudge->value = value;
        return nudge;
    }
    std::shared_ptr<FaderMove> MakeMove(std::int32_t value)
    {
        auto move = std::make_shared<FaderMove>(&a.cloud);
        move->value = value;
        return move;
    }
    HObject<Level> Shared(std::int32_t value)
    {
        auto* level = new Level(&a.cloud, 7);
        level->level = value;
        HObject<Level> pushed(a.cloud.Push(level));
        // Gives the pushed object time to reach b, so that the caller can look it up there with
        // On.
        RunFor(lan, 20);
        return pushed;
    }
    // Null when the node holds no such object or one of another type, so tests check it before the
    // first use.
    Level* On(FakeNode& node, Guid const& id) { return dynamic_cast<Level*>(node.cloud.Object(id).Get()); }

    FakeLan lan;
    FakeNode& a;
    FakeNode& b;
    // What a's handlers heard, then b's.
    EventLog events[2];
};

TEST_F(CloudMessageTest, TheSenderDeliversBeforeSendMsgReturnsUnlessTheMessageIsForTheOthersOnly)
{
    a.cloud.SendMsg(MakeNudge(1), nullptr, cloud::NoGroup);
    EXPECT_EQ(events[0].messages, (std::vector<std::int32_t>{NudgeId}));
    // The last argument keeps the message from the sender's own handlers, so a's log stays at one
    // entry.
    a.cloud.SendMsg(MakeNudge(2), nullptr, cloud::NoGroup, 1, true);
    EXPECT_EQ(events[0].messages.size(), 1u);
    EXPECT_TRUE(events[1].messages.empty()) << "the others take it at their next pass";
    RunFor(lan, 20);
    EXPECT_EQ(events[1].messages, (std::vector<std::int32_t>{NudgeId, NudgeId}));
    EXPECT_EQ(b.cloud.Messaging().QueuedMessages(), 0u);
}

TEST_F(CloudMessageTest, AMessageWaitsForItsTargetUpToTenSeconds)
{
    HObject<Level> there = Shared(1);
    a.cloud.SendMsg(MakeNudge(1), &there->guid, cloud::NoGroup);
    RunFor(lan, 20);
    ASSERT_NE(On(b, there->guid), nullptr);
    // Checks the object's own record and not the event log, which shows that the message was
    // handed to its target.
    EXPECT_EQ(On(b, there->guid)->received, (std::vector<std::int32_t>{NudgeId}));

    // Addressed to objects that b does not hold yet.
    Guid const soon(cloudtest::Device(0x01), 0x7000);
    Guid const never(cloudtest::Device(0x01), 0x7001);
    a.cloud.SendMsg(MakeNudge(2), &soon, cloud::NoGroup, 1, true);
    a.cloud.SendMsg(MakeNudge(3), &never, cloud::NoGroup, 1, true);
    RunFor(lan, 1000);
    // Neither target exists at b, so both messages stay in the queue instead of being dropped or
    // given to the handlers.
    EXPECT_EQ(b.cloud.Messaging().QueuedMessages(), 2u);
    // The object comes under the awaited id, as another node made it.
    auto* late = new Level(&b.cloud, 7);
    // The guid must be set before Link, as the waiting message finds its target by that id.
    late->guid = soon;
    late->flags = cloud::Object::Received | cloud::Object::Posted;
    late->time = lan.Now();
    // The store shares ownership from here on; the raw pointer stays usable below as long as the
    // store keeps the object.
    b.cloud.Store().Link(std::shared_ptr<cloud::Object>(late));
    RunFor(lan, 20);
    EXPECT_EQ(late->received, (std::vector<std::int32_t>{NudgeId}));
    EXPECT_EQ(b.cloud.Messaging().QueuedMessages(), 1u);
    // With the 1000 and 20 ms already run, this makes 10020 ms since the message was sent, just
    // past the ten seconds.
    RunFor(lan, 9000);
    EXPECT_EQ(b.cloud.Messaging().QueuedMessages(), 0u) << "dropped after its expiry";
}

TEST_F(CloudMessageTest, LatestOnlyMessagesAreKeptPerTargetAndTwoWithinAMillisecondBothCount)
{
    HObject<Level> left = Shared(1);
    HObject<Level> right = Shared(2);
    // Two faders moved at once, then one of them twice within a millisecond.
    a.cloud.SendMsg(MakeMove(10), &left->guid, cloud::NoGroup, 1, true);
    a.cloud.SendMsg(MakeMove(20), &right->guid, cloud::NoGroup, 1, true);
    // The clock has not moved since the first move to this target, so both carry the same time.
    // The later one must still win: dropping messages of equal age would leave the fader at 10.
    a.cloud.SendMsg(MakeMove(11), &left->guid, cloud::NoGroup, 1, true);
    RunFor(lan, 20);
    ASSERT_NE(On(b, left->guid), nullptr);
    EXPECT_EQ(On(b, left->guid)->values, (std::vector<std::int32_t>{11})) << "the later move replaced the first";
    EXPECT_EQ(On(b, right->guid)->values, (std::vector<std::int32_t>{20}));

    // An older move that comes after a newer one was delivered counts for nothing.
    std::size_t const heard = events[1].messages.size();
    // Built by hand to get a time 1000 ms in the past, earlier than the moves b has just
    // delivered. The flags mark it as latest-only, with a target, and as received from another
    // node.
    cloud::Cloud::MsgDispatch* stale = b.cloud.Messaging().CreateMsgDispatch(
        MakeMove(9), &left->guid, cloud::NoGroup, Os::TimeMs(lan.Now() - 1000),
        cloud::Cloud::MsgDispatch::Code | cloud::Cloud::MsgDispatch::HasTarget | cloud::Cloud::MsgDispatch::LatestOnly |
            cloud::Cloud::MsgDispatch::ReceivedNormal);
    b.cloud.Messaging().InsertDispatch(stale, false);
    RunFor(lan, 20);
    // The handlers' count is unchanged, so the stale move was discarded and not merely delivered
    // late.
    EXPECT_EQ(events[1].messages.size(), heard);
}

// A steady stream of messages (a fader's moves) is taken in by the receiver
// and delivered by the next pass without a heap allocation: the queue's
// entries, the messages' counts and a pass's own state come from pools or
// the stack.
TEST_F(CloudMessageTest, AMessageReceivedAndDeliveredAllocatesNothingOnceWarm)
{
    // Without the counting hook each count would be 0 and the test would pass without measuring
    // anything.
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    HObject<Level> there = Shared(1);
    ASSERT_NE(On(b, there->guid), nullptr);
    struct Case {
        char const* what;
        std::function<std::shared_ptr<cloud::Message>(std::int32_t)> make;
        Guid const* target;
    };
    Case const cases[] = {
        {"kept until delivered", [&](std::int32_t v) -> std::shared_ptr<cloud::Message> { return MakeNudge(v); },
         nullptr},
        {"latest only, to an object", [&](std::int32_t v) -> std::shared_ptr<cloud::Message> { return MakeMove(v); },
         &there->guid},
    };
    for (Case const& c : cases) {
        // What a sends, as b's receiver takes it off the LAN: framed before
        // the count starts.
        auto const received = [&](std::int32_t value) {
            // Remembers where the new datagrams begin, so the loop below takes those of this
            // message and not the earlier ones.
            std::size_t const from = a.datagrams.size();
            a.cloud.SendMsg(c.make(value), c.target, cloud::NoGroup, 1, true);
            a.cloud.Process();
            std::vector<std::unique_ptr<Net::UdpStream>> streams;
            std::vector<Gut::Guid> senders;
            for (std::size_t i = from; i < a.datagrams.size(); ++i) {
                auto stream = std::make_unique<Net::UdpStream>();
                stream->write(a.datagrams[i].data(), static_cast<unsigned int>(a.datagrams[i].size()));
                // The type and the sender stand in front of the payload. Reading them here leaves
                // each stream where Deliver goes on.
                std::uint8_t type[2];
                stream->read(type, 2);
                Gut::Guid sender;
                *stream >> sender;
                streams.push_back(std::move(stream));
                senders.push_back(sender);
            }
            return std::make_pair(std::move(streams), senders);
        };
        std::size_t const heard = events[1].messages.size();
        // The test's own records of what was heard grow beforehand.
        events[1].codes.reserve(events[1].codes.size() + 400);
        // Each case records 120 + 40 = 160 messages, so room for 400 keeps the logs from growing
        // while allocations are counted.
        events[1].messages.reserve(heard + 400);
        On(b, there->guid)->received.reserve(400);
        On(b, there->guid)->values.reserve(400);
        b.keep = false;
        // Warm once the reliable layer's records of a's packets expire as
        // fast as new ones come: a pass every 50 ms past their 5 s.
        constexpr std::int32_t Warm = 120;
        constexpr std::int32_t Counted = 40;
        // At 50 ms a pass, the 120 warm passes cover 6000 ms, more than the 5 s for which packet
        // records are kept. The last 40 passes are the ones checked.
        for (std::int32_t value = 0; value < Warm + Counted; ++value) {
            auto [streams, senders] = received(value);
            ASSERT_FALSE(streams.empty()) << c.what;
            lan.Advance(50);
            std::size_t allocations = 0;
            {
                // Lives just for this block, so the framing done for a and the checks below stay
                // out of the count.
                testsupport::AllocationCounter counter;
                for (std::size_t i = 0; i < streams.size(); ++i)
                    b.Deliver(*streams[i], senders[i]);
                b.cloud.Process();
                allocations = counter.Count();
            }
            if (value >= Warm) {
                EXPECT_EQ(allocations, 0u) << c.what << ", message " << value;
            }
        }
        // Guards against a hollow success: messages that were dropped would not allocate either,
        // so all 160 must have been heard.
        EXPECT_EQ(events[1].messages.size(), heard + Warm + Counted) << c.what;
        // For the latest-only case one entry stays behind after delivery. It holds the time of the
        // last move, against which an older one can be recognised.
        EXPECT_EQ(b.cloud.Messaging().QueuedMessages(), c.target ? 1u : 0u) << c.what << ": a latest-only placeholder";
    }
}

TEST_F(CloudMessageTest, LowerTypeIdsAreDeliveredFirstAndOneTypeInArrivalOrder)
{
    a.cloud.SendMsg(MakeMove(1), nullptr, 5, 1, true);
    a.cloud.SendMsg(MakeNudge(1), nullptr, cloud::NoGroup, 1, true);
    a.cloud.SendMsg(MakeNudge(2), nullptr, cloud::NoGroup, 1, true);
    lan.Deliver();
    // The single pass comes after all three messages have arrived. With a pass after each, the
    // move sent first would also be delivered first and the order by type would not show.
    b.cloud.ProcessIncoming();
    EXPECT_EQ(events[1].messages, (std::vector<std::int32_t>{NudgeId, NudgeId, FaderMoveId}));
}

TEST_F(CloudMessageTest, ADirectMessageIsDeliveredBeforeTheReceiverAnswers)
{
    lan.tcpDelivery = true;
    a.SetMembers({b.Self()});
    // The fourth argument is 2 here, where the other tests pass 1, and with TCP delivery on, b
    // handles the message inside this call. No LAN run or pass follows, so the check below could
    // not succeed by way of the queue.
    a.cloud.SendMsg(MakeNudge(1), nullptr, cloud::NoGroup, 2, true);
    EXPECT_EQ(events[1].messages, (std::vector<std::int32_t>{NudgeId})) << "before SendMsg returned, without a pass";
}

TEST_F(CloudMessageTest, NothingIsDeliveredBeforeTheCloudIsReady)
{
    b.cloud.Stop();
    a.cloud.SendMsg(MakeNudge(1), nullptr, cloud::NoGroup, 1, true);
    lan.Deliver();
    // A pass forced on the stopped cloud must leave the message in its queue, neither delivering
    // nor losing it.
    b.cloud.Messaging().DispatchMessages(false, -1);
    EXPECT_TRUE(events[1].messages.empty());
    // Sync comes before Go, as in a normal start. No message is sent again, so what b hears next
    // is the one that was kept.
    b.cloud.Sync(true);
    b.cloud.Go();
    EXPECT_EQ(events[1].messages, (std::vector<std::int32_t>{NudgeId})) << "delivered by the start";
}

} // namespace
