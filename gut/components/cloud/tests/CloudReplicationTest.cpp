/*
 * Checks that whole clouds, each on a node of a simulated LAN, end with the same object table.
 * Some tests push or delete on one node, let RunFor carry the packets and compare the Digest of
 * the clouds; others build records by hand and put them straight into one store, to choose the
 * time stamps exactly. Those stamps settle conflicts between two versions and between a version
 * and a deletion, so ties, the clock's wrap and late resends each get their own cases. The
 * parameterised tests at the end add packet loss and larger numbers of objects.
 */
#include "cloud/cloud.h"
#include "cloud/cloud_log.h"

#include "system/net/udpstream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include "cloud/tests/FakeLan.h"
#include "cloud/tests/Replicas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

using cloud::Guid;
using cloud::HObject;
using cloudtest::Bytes;
using cloudtest::Device;
using cloudtest::Digest;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using cloudtest::Level;
using cloudtest::Loss;
using cloudtest::Node;
using cloudtest::ObjectRecord;
using cloudtest::RunFor;
using cloudtest::Start;

namespace {

// lan is declared before a and b because they refer to nodes inside it, and members are built in
// declaration order. The clock is set before the nodes start, which also leaves room for stamps
// such as Now() - 20000 without going below zero.
class CloudReplicationTest : public ::testing::Test {
protected:
    CloudReplicationTest() : a(lan.Add(Node(1, 0x01))), b(lan.Add(Node(2, 0x02)))
    {
        lan.Set(100000);
        Start(a);
        Start(b);
    }

    // Returns a handle that keeps the instance alive after the table has dropped it; tests go on
    // reading guid, expires and unlinks through it. The 7 given to Level is the number BindEvent
    // listens on, and mode 2 is what the direct push test uses.
    HObject<Level> PushLevel(FakeNode& node, std::int32_t value, int mode = 1, bool owned = false)
    {
        auto* level = new Level(&node.cloud, 7);
        level->level = value;
        return HObject<Level>(node.cloud.Push(level, mode, true, owned));
    }

    // Puts one hand-built record into the store as if node 9, which is not on the LAN, had sent
    // it. The control byte is taken off first because ProcessObjData starts behind it, and
    // DispatchObjects runs so that the result can be looked up when Feed returns.
    static void Feed(cloud::Cloud& cloud, Bytes const& record)
    {
        Net::UdpStream in;
        in.write(record.data(), static_cast<unsigned int>(record.size()));
        std::uint8_t control = 0;
        in.read(&control, 1);
        cloud.Store().ProcessObjData(Node(9, 0x09), in, cloud::Object::Received | cloud::Object::Posted);
        cloud.Store().DispatchObjects(true, -1);
    }

    // Null when the id has no object or the object is not a Level. The pointer is borrowed: the
    // handle it came from is gone on return, so it holds only while something else, such as the
    // table, keeps the object.
    Level* Held(cloud::Cloud& cloud, Guid const& id) { return dynamic_cast<Level*>(cloud.Object(id).Get()); }

    FakeLan lan;
    FakeNode& a;
    FakeNode& b;
};

TEST_F(CloudReplicationTest, NewerDataWinsAcrossTheWrapAndOlderOrEqualDataLoses)
{
    struct Case {
        char const* name;
        std::uint32_t stored;
        std::uint32_t incoming;
        bool replaces;
    };
    // Later means a positive difference modulo 2^32. From 0xFFFFFF00 to 0x00000010 is 0x110, so
    // 272 ms later, and the reverse is -272; a plain comparison of the two numbers would get both
    // wrong. Equal stamps keep what is stored.
    Case const cases[] = {
        {"equal", 5000, 5000, false},
        {"one millisecond later", 5000, 5001, true},
        {"one millisecond earlier", 5000, 4999, false},
        {"after the wrap", 0xFFFFFF00, 0x00000010, true},
        {"before the wrap", 0x00000010, 0xFFFFFF00, false},
    };
    std::uint32_t serial = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Guid const id(Device(0x09), serial++);
        Feed(b.cloud, ObjectRecord(b.cloud, id, c.stored, 1));
        Feed(b.cloud, ObjectRecord(b.cloud, id, c.incoming, 2));
        ASSERT_NE(Held(b.cloud, id), nullptr);
        EXPECT_EQ(Held(b.cloud, id)->level, c.replaces ? 2 : 1);
        EXPECT_EQ(b.cloud.Object(id)->time, c.replaces ? c.incoming : c.stored);
    }
}

TEST_F(CloudReplicationTest, ADeletionWinsOnlyWhenLaterThanTheObject)
{
    struct Case {
        char const* name;
        std::uint32_t object;
        std::uint32_t deletion;
        bool deletes;
    };
    Case const cases[] = {
        {"older than the object", 5000, 4999, false},
        {"as old as the object", 5000, 5000, false},
        {"one millisecond later", 5000, 5001, true},
        {"after the wrap", 0xFFFFFF00, 0x00000010, true},
    };
    std::uint32_t serial = 100;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Guid const id(Device(0x09), serial++);
        Feed(b.cloud, ObjectRecord(b.cloud, id, c.object, 1));
        Net::UdpStream in;
        id.save(in);
        in << Os::TimeMs(c.deletion);
        b.cloud.Store().ProcessDeleteObj(Node(9, 0x09), in);
        EXPECT_EQ(b.cloud.Object(id).IsValid(), !c.deletes);
    }
    EXPECT_EQ(b.cloud.Store().PendingDeletes(), 0u);
}

TEST_F(CloudReplicationTest, TwoPushesWithinAMillisecondBothReachTheOtherNode)
{
    HObject<Level> level = PushLevel(a, 1);
    level->level = 2;
    a.cloud.Push(level.Get());
    // The clock stands still between these pushes, so the stamp cannot come from it alone: a store
    // refuses data with an equal time, and without the extra millisecond b would drop the last
    // value.
    Os::TimeMs const first = level->time;
    level->level = 3;
    a.cloud.Push(level.Get());
    EXPECT_EQ(static_cast<std::uint32_t>(level->time), static_cast<std::uint32_t>(first) + 1);
    RunFor(lan, 20);
    ASSERT_NE(Held(b.cloud, level->guid), nullptr);
    EXPECT_EQ(Held(b.cloud, level->guid)->level, 3);
    EXPECT_EQ(Digest(a.cloud), Digest(b.cloud));
}

TEST_F(CloudReplicationTest, PushingAgainAnnouncesAChangeAndADeletedObjectComesBack)
{
    cloudtest::EventLog events;
    a.cloud.BindEvent(7u, events);
    HObject<Level> level = PushLevel(a, 1, 0);
    a.cloud.Push(level.Get(), 5);
    a.cloud.Delete(level.Get());
    EXPECT_FALSE(a.cloud.Object(level->guid).IsValid());
    EXPECT_EQ(a.cloud.Store().DeletedObjects(), 1u);
    // Pushing a deleted object revives it: it leaves the deleted count at once, and listeners see
    // ObjectChanged, not a second ObjectAdded.
    a.cloud.Push(level.Get());
    EXPECT_TRUE(a.cloud.Object(level->guid).IsValid());
    EXPECT_EQ(a.cloud.Store().DeletedObjects(), 0u);
    RunFor(lan, 500);
    EXPECT_TRUE(a.cloud.Object(level->guid).IsValid()) << "a revived object does not expire";
    using cloud::Event;
    EXPECT_EQ(events.codes,
              (std::vector<int>{Event::ObjectAdded | Event::ByGroup, Event::ObjectChanged | Event::ByGroup,
                                Event::ObjectDeleted | Event::ByGroup, Event::ObjectChanged | Event::ByGroup}));
    EXPECT_EQ(Digest(a.cloud), Digest(b.cloud));
    // events lives in this function and the cloud in the fixture, so the binding has to end first.
    a.cloud.UnbindEvent(7u, events);
}

TEST_F(CloudReplicationTest, APrivateCopyPushedBecomesAnObjectOfItsOwn)
{
    HObject<Level> level = PushLevel(a, 1);
    level->copyOnWrite = true;
    level->factory = &cloudtest::levelFactory;
    // A second handle on the stored object. Clone gives it an instance of its own, so setting
    // level to 2 leaves the stored 1 alone, and pushing that instance has to give it a new guid
    // instead of overwriting the original.
    HObject<Level> copy(a.cloud.Object(level->guid));
    copy.Clone();
    ASSERT_TRUE(copy.IsCloned());
    copy->level = 2;
    HObject<Level> pushed(a.cloud.Push(copy.Get()));
    EXPECT_EQ(pushed.Get(), copy.Get()) << "the handle's instance is stored, not a second owner of it";
    EXPECT_NE(pushed->guid, level->guid);
    EXPECT_EQ(a.cloud.Store().StoredObjects(), 2u);
    EXPECT_EQ(Held(a.cloud, level->guid)->level, 1);
}

TEST_F(CloudReplicationTest, ADeletedObjectLeavesAfterItsWindowAndItsIdIsUsedAgain)
{
    HObject<Level> level = PushLevel(a, 1);
    Guid const id = level->guid;
    RunFor(lan, 20);
    ASSERT_NE(Held(b.cloud, id), nullptr);
    a.cloud.Delete(level.Get());
    RunFor(lan, 20);
    EXPECT_FALSE(b.cloud.Object(id).IsValid());
    // Until its window ends a deleted object is still counted in DeletedObjects. Both counts must
    // be zero afterwards, on both nodes, and only then is the id free for the next push.
    RunFor(lan, 200);
    for (FakeNode* node : {&a, &b}) {
        EXPECT_EQ(node->cloud.Store().StoredObjects(), 0u);
        EXPECT_EQ(node->cloud.Store().DeletedObjects(), 0u);
    }
    EXPECT_EQ(level->expires, 1);
    EXPECT_EQ(level->unlinks, 1);
    HObject<Level> next = PushLevel(a, 2);
    EXPECT_EQ(next->guid, id) << "the expired id is recycled";
}

// Only 100 ms after a deletion its object leaves the table, yet a lost
// update goes on being resent for seconds: the copy that finally gets
// through is older than the deletion and must not bring the object back.
TEST_F(CloudReplicationTest, AnUpdateResentAfterTheDeletionsWindowDoesNotReviveTheObject)
{
    HObject<Level> level = PushLevel(a, 1);
    RunFor(lan, 20);
    ASSERT_NE(Held(b.cloud, level->guid), nullptr);
    level->level = 2;
    a.cloud.Push(level.Get());
    Bytes const update = a.datagrams.back();
    // Copies differ only in their send time.
    auto const sameId = [&update](Bytes const& bytes) {
        constexpr std::size_t IdAt = cloud::packet::LanHeaderSize + 4;
        return bytes.size() == update.size() && std::equal(update.begin() + IdAt, update.end(), bytes.begin() + IdAt);
    };
    // With the push at t, the deletion is made at t + 20 and its window is over at about t + 120,
    // but copies of the update reach b only after t + 1000. The first timed resend to get through
    // is the one at 1750 ms, long after b has dropped the object.
    std::uint32_t const release = static_cast<std::uint32_t>(lan.Now()) + 1000;
    lan.SetFilter([&](Gut::Guid const&, Gut::Guid const& to, Bytes const& bytes) {
        return to != b.Self() || !sameId(bytes) || static_cast<std::uint32_t>(lan.Now()) > release;
    });
    RunFor(lan, 20);
    a.cloud.Delete(level.Get());
    RunFor(lan, 200);
    ASSERT_FALSE(b.cloud.Object(level->guid).IsValid());
    ASSERT_EQ(b.cloud.Store().DeletedObjects(), 0u) << "the window is over";
    // Resent unacknowledged at 250, 750, 1750 ms..., nacked meanwhile.
    RunFor(lan, 5000);
    ASSERT_GT(std::count_if(a.datagrams.begin(), a.datagrams.end(), sameId), 2) << "the update was sent again";
    EXPECT_FALSE(b.cloud.Object(level->guid).IsValid()) << "revived by the older update";
    EXPECT_EQ(Digest(b.cloud), Digest(a.cloud));
}

TEST_F(CloudReplicationTest, AnExpiredDeletionRefusesOlderDataUntilResendsAreOver)
{
    struct Case {
        char const* name;
        std::int32_t sinceDeletion;
        bool taken;
    };
    Case const cases[] = {
        {"older", -1, false},
        {"as old", 0, false},
        {"one millisecond later", 1, true},
    };
    std::uint32_t serial = 200;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Guid const id(Device(0x09), serial++);
        // The object is 10 ms older than the deletion, so the deletion takes effect, and the 200
        // ms run carries it past its window; from then on only the remembered time can refuse
        // data.
        Feed(b.cloud, ObjectRecord(b.cloud, id, static_cast<std::uint32_t>(lan.Now()) - 10, 1));
        std::uint32_t const deletion = static_cast<std::uint32_t>(lan.Now());
        Net::UdpStream in;
        id.save(in);
        in << Os::TimeMs(deletion);
        b.cloud.Store().ProcessDeleteObj(Node(9, 0x09), in);
        RunFor(lan, 200);
        ASSERT_EQ(b.cloud.Store().DeletedObjects(), 0u);
        // The cast makes -1 into 0xFFFFFFFF, and the unsigned sum wraps to deletion - 1.
        Feed(b.cloud, ObjectRecord(b.cloud, id, deletion + static_cast<std::uint32_t>(c.sinceDeletion), 2));
        EXPECT_EQ(b.cloud.Object(id).IsValid(), c.taken);
    }
    EXPECT_EQ(b.cloud.Store().RememberedDeletions(), 2u) << "data that was taken ends its deletion's memory";
    RunFor(lan, cloud::Cloud::DeletionMemoryMs + 100, 100);
    EXPECT_EQ(b.cloud.Store().RememberedDeletions(), 0u) << "kept only while resends can come";
}

TEST_F(CloudReplicationTest, ADeletionThatComesFirstWaitsTenSecondsForItsObject)
{
    Guid const early(Device(0x09), 1);
    Guid const late(Device(0x09), 2);
    // Both deletions are stamped 50 ms ahead and neither object is there yet, so they are put
    // aside as pending. The object that arrives in time is stamped before its deletion and goes.
    for (Guid const& id : {early, late}) {
        Net::UdpStream in;
        id.save(in);
        in << Os::TimeMs(lan.Now() + 50);
        b.cloud.Store().ProcessDeleteObj(Node(9, 0x09), in);
    }
    EXPECT_EQ(b.cloud.Store().PendingDeletes(), 2u);
    Feed(b.cloud, ObjectRecord(b.cloud, early, lan.Now(), 1));
    RunFor(lan, 20);
    EXPECT_FALSE(b.cloud.Object(early).IsValid());
    RunFor(lan, 10000);
    EXPECT_EQ(b.cloud.Store().PendingDeletes(), 0u);
    // About 10 s have gone by, so Now() - 20000 lies some 10 s before the deletion's stamp; were
    // the deletion still waiting, it would win over this object.
    Feed(b.cloud, ObjectRecord(b.cloud, late, lan.Now() - 20000, 1));
    EXPECT_TRUE(b.cloud.Object(late).IsValid()) << "the deletion was forgotten";
}

TEST_F(CloudReplicationTest, OwnedObjectsGoWhenTheirOwnerLeaves)
{
    HObject<Level> owned = PushLevel(a, 1, 1, true);
    HObject<Level> shared = PushLevel(a, 2);
    RunFor(lan, 20);
    ASSERT_TRUE(b.cloud.Object(owned->guid).IsValid());
    b.SetMembers({a.Self(), Node(3, 0x03)});
    b.HearDown(Node(3, 0x03));
    EXPECT_TRUE(b.cloud.Object(owned->guid).IsValid()) << "owned by another node";
    // The owner keeps its device but gets a new guid, and only that new guid is reported down;
    // ownership has to follow the change or the object would stay.
    b.HearGuidChange(a.Self(), Node(4, 0x01));
    b.HearDown(Node(4, 0x01));
    EXPECT_FALSE(b.cloud.Object(owned->guid).IsValid());
    EXPECT_TRUE(b.cloud.Object(shared->guid).IsValid());
    EXPECT_TRUE(a.cloud.Object(owned->guid).IsValid()) << "nothing is sent";
}

// A body is read from its announced length alone, and the next record is
// read from right after it.
TEST_F(CloudReplicationTest, EachBodyIsReadWithinItsLengthAndTheNextRecordFollowsIt)
{
    testsupport::ScopedLogRecorder recorder;
    Guid const first(Device(0x09), 1);
    Guid const second(Device(0x09), 2);
    Bytes shortBody = ObjectRecord(b.cloud, first, 5000, 1);
    // Six bytes announced, two more than a level takes.
    shortBody[24] = 6;
    // Four bytes of level plus these two make up the six, so the announced length is true for the
    // stream but wrong for the object.
    shortBody.push_back(0xEE);
    shortBody.push_back(0xEE);
    Bytes const next = ObjectRecord(b.cloud, second, 5000, 2);
    Bytes both = shortBody;
    both.insert(both.end(), next.begin(), next.end());

    Net::UdpStream in;
    in.write(both.data(), static_cast<unsigned int>(both.size()));
    for (int record = 0; record < 2; ++record) {
        std::uint8_t control = 0;
        in.read(&control, 1);
        // Both records come from one stream: the second is found only if the refused first body
        // was skipped by its announced six bytes, not by the four that a Level reads.
        b.cloud.Store().ProcessObjData(Node(9, 0x09), in, cloud::Object::Received);
    }
    b.cloud.Store().DispatchObjects(true, -1);
    EXPECT_FALSE(b.cloud.Object(first).IsValid()) << "a body that its object does not fill is refused";
    ASSERT_NE(Held(b.cloud, second), nullptr);
    EXPECT_EQ(Held(b.cloud, second)->level, 2);
    auto const texts = (*recorder).Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](std::string const& t) { return t.rfind("Size mismatch for object ID", 0) == 0; }));

    Bytes tooLong = ObjectRecord(b.cloud, Guid(Device(0x09), 3), 5000, 3);
    tooLong[24] = 200;
    Feed(b.cloud, tooLong);
    EXPECT_FALSE(b.cloud.Object(Guid(Device(0x09), 3)).IsValid()) << "a length past the packet is refused";
}

TEST_F(CloudReplicationTest, ADirectPushIsStoredOnArrivalAndPostedAfterwards)
{
    lan.tcpDelivery = true;
    a.SetMembers({b.Self()});
    // No RunFor follows this push, so finding the object at b shows that the push itself carried
    // it there, over the TCP delivery switched on above.
    HObject<Level> level = PushLevel(a, 4, 2);
    Level* const stored = Held(b.cloud, level->guid);
    ASSERT_NE(stored, nullptr) << "dispatched on the receiving thread, before the push returned";
    EXPECT_NE(stored->flags & cloud::Object::ReceivedDirect, 0u);
    EXPECT_NE(stored->flags & cloud::Object::Posted, 0u);
}

class CloudReplicationLoadTest : public ::testing::TestWithParam<std::tuple<int, double>> {};

// Ten thousand objects pushed at a thousand a second reach every node.
TEST_P(CloudReplicationLoadTest, EveryNodeEndsWithTheSameTable)
{
    auto const [nodes, rate] = GetParam();
    FakeLan lan;
    lan.Set(100000);
    std::vector<FakeNode*> all;
    for (int i = 0; i < nodes; ++i)
        all.push_back(&lan.Add(Node(static_cast<unsigned int>(i + 1), static_cast<std::uint8_t>(i + 1))));
    for (FakeNode* node : all)
        Start(*node);
    lan.SetFilter(Loss(rate));
    FakeNode& source = *all.front();
    for (int i = 0; i < 10000; ++i) {
        auto* level = new Level(&source.cloud, 7);
        level->level = i;
        source.cloud.Push(level);
        if (i % 10 == 9)
            RunFor(lan, 10);
    }
    // The loop pushes ten objects per 10 ms, which gives the thousand a second; these 6000 ms
    // leave room for the last lost packets to be asked for and resent.
    RunFor(lan, 6000);
    std::string const expected = Digest(source.cloud);
    EXPECT_EQ(source.cloud.Store().StoredObjects(), 10000u);
    for (FakeNode* node : all) {
        EXPECT_EQ(node->cloud.Store().StoredObjects(), 10000u) << node->Self().GetTextName(true).c_str();
        std::string const digest = Digest(node->cloud);
        if (digest != expected) {
            // Shows 60 characters around the first difference instead of two digests of ten
            // thousand objects. The start is held at 0 when at is 20 or less, since at is unsigned
            // and at - 20 would wrap.
            std::size_t at = 0;
            while (at < digest.size() && at < expected.size() && digest[at] == expected[at])
                ++at;
            ADD_FAILURE() << "differs at " << digest.substr(at > 20 ? at - 20 : 0, 60) << " / "
                          << expected.substr(at > 20 ? at - 20 : 0, 60);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Nodes, CloudReplicationLoadTest,
                         ::testing::Values(std::make_tuple(3, 0.0), std::make_tuple(3, 0.1), std::make_tuple(2, 0.1)));

class CloudDeletionLoadTest : public ::testing::TestWithParam<int> {};

TEST_P(CloudDeletionLoadTest, AThousandDeletionsUnderLossLeaveNothing)
{
    int const nodes = GetParam();
    FakeLan lan;
    lan.Set(100000);
    std::vector<FakeNode*> all;
    for (int i = 0; i < nodes; ++i)
        all.push_back(&lan.Add(Node(static_cast<unsigned int>(i + 1), static_cast<std::uint8_t>(i + 1))));
    for (FakeNode* node : all)
        Start(*node);
    lan.SetFilter(Loss(0.1, 11));
    std::vector<HObject<cloud::Object>> pushed;
    for (int i = 0; i < 1000; ++i) {
        pushed.push_back(all[0]->cloud.Push(new Level(&all[0]->cloud, 7)));
        if (i % 10 == 9)
            RunFor(lan, 10);
    }
    RunFor(lan, 6000);
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        all[0]->cloud.Delete(pushed[i].Get());
        if (i % 10 == 9)
            RunFor(lan, 10);
    }
    // Longer than the ten seconds that a deletion without its object waits, so that one put aside
    // during the loop is forgotten by the time of the check.
    RunFor(lan, 12000);
    for (FakeNode* node : all) {
        EXPECT_EQ(node->cloud.Store().StoredObjects(), 0u);
        EXPECT_EQ(node->cloud.Store().DeletedObjects(), 0u);
        EXPECT_EQ(node->cloud.Store().PendingDeletes(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Nodes, CloudDeletionLoadTest, ::testing::Values(2, 3));

// Every copy of the packets of five pushes, or of five deletions, is lost to
// one receiver, for longer than their sender keeps them: the receiver gives
// each up, says so, and asks the sender once for its objects, which come
// back with the deletions it remembers, in packets of their own, soon after
// the give-up, measured on the LAN's clock.
class CloudRepairTest : public ::testing::TestWithParam<bool> {};

TEST_P(CloudRepairTest, WhatPacketsLostForLongerThanTheirSenderKeepsThemCarriedComesBackFromIt)
{
    bool const deletions = GetParam();
    testsupport::ScopedLogRecorder recorder;
    FakeLan lan;
    lan.Set(100000);
    lan.tcpDelivery = true;
    std::vector<FakeNode*> all;
    for (std::uint8_t i = 1; i <= 3; ++i)
        all.push_back(&lan.Add(Node(i, i)));
    for (FakeNode* node : all)
        Start(*node);
    lan.JoinAll();
    FakeNode& source = *all[0];
    FakeNode& receiver = *all[2];
    auto const idOf = [](Bytes const& bytes) {
        return Guid::Decode(std::span(bytes).subspan(cloud::packet::LanHeaderSize + 4).first<Guid::BinarySize>());
    };
    std::set<Guid> cut;
    // cut is captured by reference and still empty here; ids entered later take effect because the
    // filter is asked when a copy is delivered. Resends keep their id and stay blocked.
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const& bytes) {
        return !(from == source.Self() && to == receiver.Self() && cut.count(idOf(bytes)));
    });
    std::vector<HObject<cloud::Object>> pushed;
    std::size_t before = source.datagrams.size();
    for (int i = 0; i < 5; ++i) {
        auto* level = new Level(&source.cloud, 7);
        level->level = i;
        pushed.push_back(source.cloud.Push(level));
    }
    if (deletions) {
        // The objects must be at the receiver before their deletions are lost, and the start index
        // moves on so that only the deletions' packets are cut.
        RunFor(lan, 100, 1);
        ASSERT_EQ(Digest(receiver.cloud), Digest(source.cloud));
        before = source.datagrams.size();
        for (HObject<cloud::Object> const& object : pushed)
            source.cloud.Delete(object.Get());
    }
    // No RunFor has been called since these packets were sent, so their first copies are still
    // undelivered when the ids enter cut.
    for (std::size_t i = before; i < source.datagrams.size(); ++i)
        cut.insert(idOf(source.datagrams[i]));
    ASSERT_EQ(cut.size(), 5u);

    // Counts simulated milliseconds in tens until the tables agree; the limit of 3 * KeepMs only
    // ends the loop if the repair never comes.
    std::uint32_t took = 0;
    // Passes 1 ms apart, so that the nacks go at their own pace.
    for (; took < 3 * cloud::Cloud::KeepMs && Digest(receiver.cloud) != Digest(source.cloud); took += 10)
        RunFor(lan, 10, 1);
    EXPECT_EQ(Digest(receiver.cloud), Digest(source.cloud));
    EXPECT_EQ(Digest(all[1]->cloud), Digest(source.cloud));
    EXPECT_EQ(Digest(receiver.cloud).empty(), deletions);
    EXPECT_GE(took, cloud::Cloud::KeepMs) << "no copy of the packets came through";
    EXPECT_LE(took, cloud::Cloud::KeepMs + 1000);
    // The other packets' give-ups follow within a few passes, and ask nothing
    // more: what came back was sent after them.
    RunFor(lan, 1000, 1);
    EXPECT_EQ(Digest(receiver.cloud), Digest(source.cloud));
    auto const texts = (*recorder).Texts();
    auto const count = [&](std::string const& start) {
        return std::count_if(texts.begin(), texts.end(), [&](std::string const& t) { return t.rfind(start, 0) == 0; });
    };
    // Five packets are given up one by one, but a single request brings back what the source
    // holds, so the later give-ups must not start another.
    EXPECT_EQ(count("Giving up missed packet"), 5);
    EXPECT_EQ(count("Requesting the objects of node"), 1);
}

INSTANTIATE_TEST_SUITE_P(Lost, CloudRepairTest, ::testing::Values(false, true),
                         [](auto const& info) { return info.param ? "deletions" : "pushes"; });

} // namespace
