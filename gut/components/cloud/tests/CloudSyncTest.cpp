/*
 * Tests how a cloud fetches objects from another node and how the asked node answers. A joining
 * node is initialised by Join, told by SetMembers whom it may ask, filled by Sync and made ready
 * by Go, in that order. Over a private connection each object comes as a message that starts with
 * 0, and a message of 1 alone ends the answer. Some tests let the source's own cloud answer, some
 * script its messages through FakeNode::serve, and others hand request packets straight to a
 * cloud. Results are judged by digests, object counts, events and logged lines.
 */
#include "cloud/cloud.h"

#include "system/qorlib/exception.h"
#include "testsupport/system/RecordingLogWriter.h"

#include "cloud/tests/FakeLan.h"
#include "cloud/tests/Replicas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using cloud::Guid;
using cloud::HObject;
using cloudtest::Digest;
using cloudtest::EventLog;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using cloudtest::Level;
using cloudtest::Node;
using cloudtest::ObjectRecord;
using cloudtest::RunFor;
using cloudtest::Start;

namespace {

// Levels run from `first` upwards in group 7: a count of 10 with first 20 gives 20 to 29.
void PushLevels(FakeNode& node, int count, int first = 0)
{
    for (int i = 0; i < count; ++i) {
        auto* level = new Level(&node.cloud, 7);
        level->level = first + i;
        node.cloud.Push(level);
    }
}

// Started with the test types, but not yet synchronised.
void Join(FakeNode& node)
{
    // Add has already initialised this cloud without object types; this second call gives it the
    // factory for Level.
    node.cloud.Initialize(node, 0, {{cloudtest::LevelType, &cloudtest::levelFactory}}, {}, cloud::Cloud::NoThreadStyle,
                          cloudtest::NodeTypes);
}

TEST(CloudSyncTest, ANodeAloneIsSynchronisedAtOnceAndReadyAfterGo)
{
    FakeLan lan;
    FakeNode& a = lan.Add(Node(1, 0x01));
    Join(a);
    // No member was ever heard, so there is nobody to ask: the call succeeds without opening a
    // connection. Being ready is a separate step, which Go takes.
    a.cloud.Sync(true);
    EXPECT_TRUE(a.cloud.IsSynchronized());
    EXPECT_FALSE(a.cloud.IsReady());
    a.cloud.Go();
    EXPECT_TRUE(a.cloud.IsReady());
    EXPECT_EQ(a.opened, 0);
    EXPECT_EQ(a.states, (std::vector<unsigned int>{0, 1, 2})) << "left from the first start, joining, ready";
}

TEST(CloudSyncTest, AJoiningNodeTakesEveryLiveObjectAndAnnouncesThemAtGo)
{
    FakeLan lan;
    lan.Set(5000);
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& c = lan.Add(Node(3, 0x03));
    Start(a);
    PushLevels(a, 50);
    // Leaves a deleted entry in the source's table, which the synchronisation has to pass over.
    HObject<cloud::Object> gone = a.cloud.Push(new Level(&a.cloud, 7));
    a.cloud.Delete(gone.Get());
    // The datagrams of these pushes are thrown away, so c can get the objects by synchronisation
    // alone.
    lan.Drop();
    Join(c);
    c.SetMembers({a.Self()});
    EventLog events;
    // Bound before Sync, so that an event raised too early would be caught by the check for empty
    // codes.
    c.cloud.BindEvent(7u, events);
    c.cloud.Sync(true);
    EXPECT_TRUE(c.cloud.IsSynchronized());
    EXPECT_EQ(c.opened, 1);
    EXPECT_TRUE(events.codes.empty()) << "announced at Go";
    c.cloud.Go();
    EXPECT_EQ(events.codes.size(), 50u);
    EXPECT_EQ(Digest(c.cloud), Digest(a.cloud));
    EXPECT_FALSE(c.cloud.Object(gone->guid).IsValid()) << "deleted objects are not sent";
    // The log goes out of scope before the LAN and its clouds do, so it is unbound first.
    c.cloud.UnbindEvent(7u, events);
}

TEST(CloudSyncTest, ANodeJoiningWhileAnotherPushesEndsEqual)
{
    FakeLan lan;
    lan.Set(5000);
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& b = lan.Add(Node(2, 0x02));
    Start(a);
    Start(b);
    // 200 rounds of 10 pushes make the 2000 objects counted below, with levels 0 to 1999, no two
    // alike.
    for (int i = 0; i < 200; ++i) {
        PushLevels(a, 10, i * 10);
        // Halfway, with pushes still on their way.
        if (i == 100) {
            // By now a has pushed 101 times 10, or 1010 objects, and the last ten are still queued
            // on the LAN. So c meets objects both in the answer to its Sync and in datagrams
            // delivered afterwards.
            FakeNode& c = lan.Add(Node(3, 0x03));
            Join(c);
            c.SetMembers({a.Self(), b.Self()});
            c.cloud.Sync(true);
            c.cloud.Go();
        }
        RunFor(lan, 10);
    }
    // A stretch without new pushes, so that what is still outstanding can arrive before the tables
    // are compared.
    RunFor(lan, 6000);
    std::string const expected = Digest(a.cloud);
    EXPECT_EQ(a.cloud.Store().StoredObjects(), 2000u);
    // Goes through the LAN's list because the reference to c ended with its block. Comparing
    // inside EXPECT_TRUE keeps two digests of 2000 objects out of a failure message, which names
    // the node instead.
    for (auto const& node : lan.Nodes())
        EXPECT_TRUE(Digest(node->cloud) == expected) << node->Self().GetTextName(true).c_str();
}

TEST(CloudSyncTest, WithNoNodeAnsweringTheFirstSyncAsksForARestart)
{
    testsupport::ScopedLogRecorder recorder;
    FakeLan lan;
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& c = lan.Add(Node(3, 0x03));
    Start(a);
    PushLevels(a, 3);
    // Stopped: it serves no synchronisation, so the request runs out.
    a.cloud.Stop();
    Join(c);
    c.SetMembers({a.Self()});
    // The stopped node writes nothing and its serving thread ends, which closes the channel. The
    // waiting end reports a closed, empty channel as a time-out, so the failure comes without the
    // full wait.
    EXPECT_THROW(c.cloud.Sync(true), qor::reinit_now);
    EXPECT_FALSE(c.cloud.IsSynchronized());
    EXPECT_EQ(c.opened, 1) << "no other ready node to try";
    auto const texts = (*recorder).Texts();
    for (std::string const line : {"Timed out waiting for sync reply from node ", "Sync failed"})
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](std::string const& text) {
            // With position 0, rfind can match only at the start, so this is a prefix test; the
            // first line goes on with the node's name.
            return text.rfind(line, 0) == 0;
        })) << line;
}

TEST(CloudSyncTest, ReadyMembersAreAskedInTurnAndJoiningOnesNever)
{
    FakeLan lan;
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& b = lan.Add(Node(2, 0x02));
    FakeNode& c = lan.Add(Node(3, 0x03));
    Start(a);
    Start(b);
    PushLevels(a, 2);
    lan.Drop();
    Join(c);
    // Node 4 is heard in state 1, still joining, so just a and b may take turns.
    c.SetMembers({a.Self(), b.Self(), Node(4, 0x04)}, {{Node(4, 0x04), 1}});
    // One request each, in guid order from wherever the turn starts.
    std::vector<unsigned int> asked;
    // Four requests make two full turns, 1 2 1 2 or 2 1 2 1. Either order passes, since the checks
    // compare the answers with each other and not with fixed nodes.
    for (int i = 0; i < 4; ++i) {
        int const before = a.asked;
        c.cloud.Sync(cloud::Guid(cloudtest::Device(0x01), 1), true);
        asked.push_back(a.asked == before ? 2 : 1);
    }
    EXPECT_NE(asked[0], asked[1]);
    EXPECT_EQ(asked[0], asked[2]);
    EXPECT_EQ(asked[1], asked[3]);
}

// A packet that comes in ends the processing thread's pause, so that what
// it brings is dispatched at once rather than at the next 40 ms pass.
TEST(CloudSyncTest, AReceivedObjectIsDispatchedWithoutWaitingForThePass)
{
    FakeLan lan;
    lan.Set(5000);
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& b = lan.Add(Node(2, 0x02));
    Start(a);
    Start(b, 60900);
    std::vector<double> latencies;
    for (int i = 0; i < 30; ++i) {
        HObject<cloud::Object> pushed = a.cloud.Push(new Level(&a.cloud, 7));
        // Pauses of 7 ms against a pass of 40 ms let the deliveries fall at different points of
        // the pass, so the median does not rest on one lucky moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
        auto const start = std::chrono::steady_clock::now();
        lan.Deliver(1);
        auto const deadline = start + std::chrono::seconds(1);
        // Measured on the real clock, as the LAN's own time stands still here. An object that
        // never arrives ends the loop at the deadline, and its latency of at least 1000 ms then
        // fails the last check.
        while (!b.cloud.Object(pushed->guid).IsValid() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    b.cloud.Finalize();
    std::sort(latencies.begin(), latencies.end());
    // Element 15 of the 30 sorted values: a few slow wake-ups of the machine do not move it.
    EXPECT_LT(latencies[latencies.size() / 2], 10.0) << "a pass every 40 ms alone gives about 20 ms";
    EXPECT_LT(latencies.back(), 1000.0) << "every object arrived";
}

} // namespace

namespace {

using cloudtest::Bytes;

bool Logged(testsupport::ScopedLogRecorder& recorder, std::string const& start)
{
    auto const texts = (*recorder).Texts();
    return std::any_of(texts.begin(), texts.end(), [&](std::string const& text) { return text.rfind(start, 0) == 0; });
}

// One message on a private connection, as a synchronisation source writes it.
void SendMessage(Net::Stream& connection, Bytes const& payload)
{
    // Sending copies the output and leaves it in place, so without this flush each message would
    // begin with the bytes of the one before.
    connection.oflush();
    connection.BeginMessage();
    connection.write(payload.data(), static_cast<unsigned int>(payload.size()));
    connection.EndMessage();
    connection.ocommit();
}

// Prefixed(1, Word(9)), for example, gives 01 00 00 00 09.
Bytes Prefixed(std::uint8_t marker, Bytes const& rest)
{
    Bytes bytes(1 + rest.size());
    bytes[0] = marker;
    std::copy(rest.begin(), rest.end(), bytes.begin() + 1);
    return bytes;
}

// Writes a value as 4 big-endian bytes, 7 as 00 00 00 07; the function of the same name in
// cloudtest reads such bytes instead.
Bytes Word(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// An answer as it leaves: its length first.
Bytes Framed(Bytes const& payload)
{
    // The length does not count its own 4 bytes: the payload {0} becomes 00 00 00 01 00.
    Bytes const length = Word(static_cast<std::uint32_t>(payload.size()));
    Bytes bytes(length.size() + payload.size());
    // The inner copy returns the position after the length, where the payload goes on.
    std::copy(payload.begin(), payload.end(), std::copy(length.begin(), length.end(), bytes.begin()));
    return bytes;
}

TEST(CloudSyncTest, SyncOfAGroupBringsThatGroupsObjectsAlone)
{
    struct Case {
        char const* name;
        unsigned int group;
        bool blocking;
        // Whether b has heard a as a ready member before it asks.
        bool member;
        std::size_t objects;
    };
    Case const cases[] = {
        {"blocking", 7, true, true, 3},
        {"not blocking", 7, false, true, 3},
        {"blocking, for a group nobody holds", 99, true, true, 0},
        {"not blocking, for a group nobody holds", 99, false, true, 0},
        {"with no ready member", 7, true, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedLogRecorder recorder;
        FakeLan lan;
        lan.Set(5000);
        FakeNode& a = lan.Add(Node(1, 0x01));
        FakeNode& b = lan.Add(Node(2, 0x02));
        Start(a);
        Start(b);
        for (unsigned int group : {7u, 8u})
            for (int i = 0; i < 3; ++i)
                a.cloud.Push(new Level(&a.cloud, group));
        // Only what the synchronisation brings reaches b.
        lan.Drop();
        if (c.member)
            b.SetMembers({a.Self()});
        // Turned on only now. A request that does not block goes out as an ordinary TCP message,
        // which would otherwise just be recorded and never reach a.
        lan.tcpDelivery = true;
        b.cloud.Sync(cloud::GroupId(c.group), c.blocking);
        RunFor(lan, 100);
        // A private connection is opened only by a blocking call that has someone to ask. It is
        // opened for group 99 too, since b cannot know beforehand that a holds nothing there.
        EXPECT_EQ(b.opened, c.blocking && c.member ? 1 : 0);
        EXPECT_EQ(b.cloud.Store().StoredObjects(), c.objects);
        // In the case without a ready member a still holds three objects of group 7 and b none, so
        // the digests would rightly differ.
        if (c.objects > 0) {
            EXPECT_EQ(Digest(b.cloud, c.group), Digest(a.cloud, c.group));
        }
        EXPECT_EQ(Digest(b.cloud, 8), "");
        // An answer without objects is a complete answer, not a failed node.
        EXPECT_FALSE(Logged(recorder, "Node failure detected"));
    }
}

TEST(CloudSyncTest, AFailedGroupSyncKeepsWhatCameAndThrowsNothing)
{
    testsupport::ScopedLogRecorder recorder;
    FakeLan lan;
    lan.Set(5000);
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& b = lan.Add(Node(2, 0x02));
    Start(a);
    Start(b);
    Guid const id(cloudtest::Device(0x01), 1);
    // One object, then the connection ends without the end marker.
    a.serve = [&](Net::Stream& connection) {
        SendMessage(connection, Prefixed(0, ObjectRecord(a.cloud, id, 4000, 5)));
    };
    b.SetMembers({a.Self()});
    // Unlike the failed Sync of a whole joining node, which throws qor::reinit_now, a failed group
    // leaves the node running.
    EXPECT_NO_THROW(b.cloud.Sync(cloud::GroupId(7), true));
    EXPECT_EQ(b.opened, 1) << "no other ready node";
    EXPECT_TRUE(Logged(recorder, "Node failure detected ("));
    EXPECT_TRUE(Logged(recorder, "Group (7) sync failed!"));
    ASSERT_TRUE(b.cloud.Object(id).IsValid()) << "what came before the failure is dispatched";
    EXPECT_EQ(dynamic_cast<Level const*>(b.cloud.Object(id).Get())->level, 5);
}

TEST(CloudSyncTest, MetricsAnswerTheTimesInTheNodesTable)
{
    testsupport::ScopedLogRecorder recorder;
    FakeLan lan;
    lan.Set(5000);
    FakeNode& a = lan.Add(Node(1, 0x01));
    Start(a);
    HObject<cloud::Object> gone = a.cloud.Push(new Level(&a.cloud, 7));
    // The clock moves between the steps so that the objects get different times, and an answer
    // taken from the wrong object shows.
    lan.Advance(5);
    a.cloud.Delete(gone.Get());
    lan.Advance(5);
    HObject<cloud::Object> older = a.cloud.Push(new Level(&a.cloud, 7));
    lan.Advance(5);
    HObject<cloud::Object> newest = a.cloud.Push(new Level(&a.cloud, 7));
    // An object of another group, later still.
    lan.Advance(5);
    a.cloud.Push(new Level(&a.cloud, 8));
    // The guid in its wire form, as it follows the record code in a request.
    auto id = [](Guid const& guid) {
        Net::UdpStream out;
        guid.save(out);
        return cloudtest::Output(out);
    };
    std::uint8_t const groupMetrics = cloud::packet::SyncGroupMetrics;
    std::uint8_t const objectMetrics = cloud::packet::SyncObjMetrics;
    struct Case {
        char const* name;
        Bytes records;
        // The messages expected back; an empty list means that nothing may be written, which
        // differs from a message with an empty payload.
        std::vector<Bytes> answers;
    };
    std::vector<Case> const cases = {
        {"a group: the time of its newest object", Prefixed(groupMetrics, Word(7)), {Framed(Word(newest->time))}},
        {"a group nobody holds: a new group's time", Prefixed(groupMetrics, Word(99)), {Framed(Word(0))}},
        {"a group id cut short: no answer", {groupMetrics, 0, 7}, {}},
        {"a live object: 1 and its time",
         Prefixed(objectMetrics, id(older->guid)),
         {Framed(Prefixed(1, Word(older->time)))}},
        {"a deleted object: 0 alone", Prefixed(objectMetrics, id(gone->guid)), {Framed({0})}},
        {"an unknown object: no answer", Prefixed(objectMetrics, id(Guid(cloudtest::Device(0x01), 77))), {}},
    };
    // The answer has to be the same with and without ReplyDirect, because these requests arrive on
    // a stream that can carry it back.
    for (std::uint8_t const flags : {std::uint8_t(0), std::uint8_t(cloud::packet::ReplyDirect)})
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (flags ? ", ReplyDirect" : ""));
            EXPECT_EQ(cloudtest::Answers(a.cloud, Node(2, 0x02), c.records, flags), c.answers);
        }
    EXPECT_TRUE(Logged(recorder, "Malformed SyncGroupMetrics from "));
}

// A source whose first answers to SyncAll carry data that cannot be read:
// the failed attempt stores nothing of it, the same node is asked again,
// and a whole answer afterwards leaves the table as the source's.
TEST(CloudSyncTest, UnreadableDataInASyncAllReplyEndsTheAttemptAndStoresNothingHalf)
{
    // Never initialised: it only serves to write the records below.
    cloud::Cloud writer;
    Guid const first(cloudtest::Device(0x01), 1);
    Guid const second(cloudtest::Device(0x01), 2);
    Bytes const one = Prefixed(0, ObjectRecord(writer, first, 4000, 1));
    Bytes const two = Prefixed(0, ObjectRecord(writer, second, 4000, 2));
    Bytes cut = two;
    // The record's length byte stands at index 1 + 24 = 25, after the marker, so 20 bytes end
    // before it is reached.
    cut.resize(20);
    Bytes tooLong = two;
    tooLong[1 + 24] = 200;
    Bytes unfilled = two;
    // The length now says 6 and two bytes are added to match, so the record is whole within its
    // message, but a Level reads only 4 of them.
    unfilled[1 + 24] = 6;
    unfilled.insert(unfilled.end(), {0xEE, 0xEE});
    Bytes const garbage(60, 0xA5);
    std::vector<Bytes> const whole = {one, two, {1}};
    struct Case {
        char const* name;
        std::vector<Bytes> bad;
        // The first `badAnswers` requests get `bad`, and later ones get `whole`.
        int badAnswers;
        int requests;
        bool synchronised;
        std::vector<Guid> stored;
    };
    // In the case with garbage every time, a sixth request would have got the whole answer, so the
    // expected failure also shows that the node stops after five attempts.
    Case const cases[] = {
        {"a record cut short", {one, cut}, 1, 2, true, {first, second}},
        {"a length past the message", {one, tooLong}, 1, 2, true, {first, second}},
        {"garbage", {one, Prefixed(0, garbage)}, 1, 2, true, {first, second}},
        {"garbage in every answer", {one, Prefixed(0, garbage)}, 5, 5, false, {}},
        // Not object data: the next node is tried, and there is none.
        {"an empty message", {Bytes{}}, 1, 1, false, {}},
        // Read within its length and refused; the answer goes on.
        {"a body its object does not fill", {one, unfilled, {1}}, 1, 1, true, {first}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedLogRecorder recorder;
        FakeLan lan;
        FakeNode& a = lan.Add(Node(1, 0x01));
        FakeNode& joining = lan.Add(Node(3, 0x03));
        Start(a);
        int requests = 0;
        a.serve = [&](Net::Stream& connection) {
            // The counter goes up once per connection, as a range is evaluated once. With
            // badAnswers 1, request 1 gets `bad` and request 2 gets `whole`.
            for (Bytes const& message : ++requests <= c.badAnswers ? c.bad : whole) {
                SendMessage(connection, message);
                // After each object the source waits for a message from the other end. If the
                // joining node has given up and closed the connection, the fetch fails and the
                // rest is not sent.
                if (!message.empty() && message[0] == 0 && !connection.ifetch(0))
                    return;
            }
        };
        Join(joining);
        joining.SetMembers({a.Self()});
        if (c.synchronised)
            EXPECT_NO_THROW(joining.cloud.Sync(true));
        else
            EXPECT_THROW(joining.cloud.Sync(true), qor::reinit_now);
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(joining.cloud.IsSynchronized(), c.synchronised);
        // Where each attempt fails the count is 0, although the first record of each answer could
        // be read: objects from a failed attempt are not kept, unlike in a group synchronisation.
        EXPECT_EQ(joining.cloud.Store().StoredObjects(), c.stored.size());
        for (Guid const& id : c.stored) {
            ASSERT_TRUE(joining.cloud.Object(id).IsValid());
            EXPECT_EQ(dynamic_cast<Level const*>(joining.cloud.Object(id).Get())->level, id == first ? 1 : 2);
        }
        EXPECT_EQ(Logged(recorder, "Sync failed"), !c.synchronised);
    }
}

// Requests are answered on the connection they came by. One that comes in
// a datagram, however its flags read, is read past and dropped: nothing is
// written into the datagram (which shares its buffer with the answer, and
// whose socket every LAN service reads), nothing is sent, and the records
// after it are read from where it ends.
TEST(CloudSyncTest, RequestsThatComeByDatagramAreReadPastAndDropped)
{
    namespace packet = cloud::packet;
    FakeLan lan;
    lan.Set(5000);
    FakeNode& a = lan.Add(Node(1, 0x01));
    Start(a);
    PushLevels(a, 3);
    HObject<cloud::Object> const held = a.cloud.Push(new Level(&a.cloud, 7));
    lan.Drop();
    // Cleared together with the queue, so that whatever shows up in the loop was caused by the
    // packet under test.
    a.datagrams.clear();
    EventLog events;
    a.cloud.BindEvent(cloudtest::NudgeId, events);
    Gut::Guid const peer = Node(2, 0x02);
    auto id = [](Guid const& guid) {
        Net::UdpStream out;
        guid.save(out);
        return cloudtest::Output(out);
    };
    Bytes nudge;
    {
        packet::MessageHead head;
        head.id = cloudtest::NudgeId;
        head.time = 6000;
        // The size of the one 32-bit value written after the head.
        head.length = 4;
        Net::UdpStream out;
        packet::Write(out, head);
        out << std::int32_t(5);
        nudge = cloudtest::Output(out);
    }
    struct Case {
        char const* name;
        // Left empty for object data, whose record is built in the loop because each packet needs
        // a new guid.
        Bytes record;
        // Dropped only with ReplyDirect; requests always.
        bool request;
    };
    std::vector<Case> const cases = {
        {"SyncAll", {packet::SyncAll}, true},
        {"SyncGroup", Prefixed(packet::SyncGroup, Word(7)), true},
        {"SyncGroupMetrics", Prefixed(packet::SyncGroupMetrics, Word(7)), true},
        {"SyncObj", Prefixed(packet::SyncObj, id(held->guid)), true},
        {"SyncObjMetrics", Prefixed(packet::SyncObjMetrics, id(held->guid)), true},
        {"PostObj", Prefixed(packet::PostObj, id(held->guid)), true},
        // An object of its own each time.
        {"object data", {}, false},
        {"message", nudge, false},
    };
    // Goes from 1 to 32 over 4 flag values and 8 cases. Object data uses guids 1 to 32 and the
    // trailing objects 101 to 132, so none of them meet.
    std::uint32_t serial = 0;
    for (std::uint8_t const flags :
         {std::uint8_t(packet::ReplyDirect), std::uint8_t(packet::ReplyDirect | packet::Datagram),
          std::uint8_t(packet::Datagram), std::uint8_t(0)})
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " with flags " + std::to_string(flags));
            bool const direct = (flags & packet::ReplyDirect) != 0;
            testsupport::ScopedLogRecorder recorder;
            // Each packet its own id, so that none is a duplicate; and an
            // object of its own after the record.
            Guid packetId;
            cloud::Cloud::GenId(packetId, peer, cloud::Cloud::UntrackedIdBit | ++serial);
            Guid const after(cloudtest::Device(0x02), 100 + serial);
            Net::UdpStream datagram;
            packet::WriteStart(datagram, a.cloud.MessageType(), peer, packetId, flags);
            // The time is written over the start of the packet afterwards, right behind the LAN
            // header.
            std::uint8_t time[4];
            packet::StampTime(time, a.cloud.Now());
            datagram.replace(packet::LanHeaderSize, time, 4);
            Bytes const trailer = ObjectRecord(a.cloud, after, 6000, 1);
            Bytes const record =
                c.record.empty() ? ObjectRecord(a.cloud, Guid(cloudtest::Device(0x02), serial), 6000, 9) : c.record;
            datagram.write(record.data(), static_cast<unsigned int>(record.size()));
            datagram.write(trailer.data(), static_cast<unsigned int>(trailer.size()));
            Bytes const sent = cloudtest::Output(datagram);
            ASSERT_EQ(sent.size(), packet::FixedPartSize + record.size() + trailer.size());
            std::uint8_t skipped[packet::LanHeaderSize];
            // HandleMessage expects the stream to stand after the type and the sender's guid, as
            // FakeLan::DeliverTo leaves it.
            datagram.read(skipped, packet::LanHeaderSize);
            // The node keeps its objects from case to case, so only the growth is compared.
            std::size_t const storedBefore = a.cloud.Store().StoredObjects();
            std::size_t const messagesBefore = events.messages.size();

            a.cloud.HandleMessage(datagram, peer);
            a.cloud.Process();
            lan.Advance(1);

            // Output copies what was written from the first byte on, whatever has been read, so
            // any added or changed byte shows.
            EXPECT_EQ(cloudtest::Output(datagram), sent) << "nothing written into the datagram";
            EXPECT_TRUE(a.datagrams.empty()) << "nothing sent to the group";
            EXPECT_TRUE(a.tcp.empty()) << "nothing sent by TCP";
            // Emptied so that a failure in one case is not reported again by the next.
            a.datagrams.clear();
            a.tcp.clear();
            // The trailer is object data too, so ReplyDirect drops it as well. SyncAll gives 1
            // line without that flag and 2 with it; object data gives 0 and 2.
            std::size_t const dropped = (c.request || direct ? 1u : 0u) + (direct ? 1u : 0u);
            auto const texts = recorder->Texts();
            EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                          texts.begin(), texts.end(),
                          [](std::string const& text) {
                              return text.ends_with(" record by datagram from Desktop-2-001a2b3c4d02 dropped");
                          })),
                      dropped);
            EXPECT_EQ(a.cloud.Object(after).IsValid(), !direct) << "the record after it is read";
            bool const taken = !c.request && !direct;
            if (std::string(c.name) == "message")
                EXPECT_EQ(events.messages.size() - messagesBefore, taken ? 1u : 0u);
            else
                EXPECT_EQ(a.cloud.Store().StoredObjects() - storedBefore, (direct ? 0u : 1u) + (taken ? 1u : 0u));
        }
    // Unbound while the log still exists, as it is destroyed before the LAN.
    a.cloud.UnbindEvent(events);
}

} // namespace
