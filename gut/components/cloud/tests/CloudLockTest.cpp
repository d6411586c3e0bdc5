/*
 * Checks the locks that nodes take on groups and objects across the LAN. A node asks the nodes it
 * knows in guid order, entering its own grant locally when its turn comes, and releases in the
 * reverse order. Each node keeps its own table of holders, so the tests compare all the tables and
 * not just the caller's result. Most tests run three fake nodes; OneMember scripts a single peer
 * for exact bytes and failed requests. LockLog counts log lines where retries and refusals leave
 * no other trace, and threads are used where a caller has to wait.
 */
#include "cloud/cloud.h"
#include "cloud/cloud_lock.h"
#include "cloud/cloud_log.h"
#include "cloud/protocol/cloud_packet.h"

#include "testsupport/system/Eventually.h"
#include "testsupport/system/LockProbe.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include "cloud/tests/FakeLan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using cloud::Guid;
using cloudtest::Bytes;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using cloudtest::Node;
namespace packet = cloud::packet;

namespace {

constexpr cloud::GroupId Show = 7;

// Every line of the lock contexts, Debug included.
class LockLog {
public:
    LockLog()
        : m_masks((cloud::LockLogContext(), cloud::UnlockLogContext(),
                   std::vector<std::pair<std::string, Os::Log::Severity>>{
                       {"ZubCloud", Os::Log::All},
                       {"ZubCloud.Lock", Os::Log::All},
                       {"ZubCloud.Unlock", Os::Log::All},
                   }))
    {}

    // Matches part of a line, so one count covers a message whatever node name follows it.
    std::size_t Count(std::string const& part) const
    {
        auto const texts = m_recorder->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](std::string const& text) { return text.find(part) != std::string::npos; }));
    }
    std::size_t Count(std::string const& part, Os::Log::Severity severity) const
    {
        auto const records = m_recorder->Records();
        return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](auto const& record) {
            return record.severity == severity && record.text.find(part) != std::string::npos;
        }));
    }

private:
    testsupport::ScopedLogMasks m_masks;
    // The tests count repeated equal lines, and flood control could hold some of them back.
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_recorder;
};

// Three nodes that know each other, n[0] < n[1] < n[2] in guid order.
class CloudLockTest : public ::testing::Test {
protected:
    CloudLockTest()
    {
        lan.Set(5000);
        lan.tcpDelivery = true;
        std::vector<Gut::Guid> guids = {Node(2, 0x22), Node(1, 0x11), Node(3, 0x33)};
        // Sorted rather than listed in order, so that an index into n is also the node's place in
        // the locking order, however guids compare.
        std::sort(guids.begin(), guids.end());
        for (Gut::Guid const& guid : guids)
            n.push_back(&lan.Add(guid));
        lan.JoinAll();
    }

    Gut::Guid G(int i) const { return n[static_cast<std::size_t>(i)]->Self(); }
    cloud::Cloud& C(int i) const { return n[static_cast<std::size_t>(i)]->cloud; }

    // Who holds the group at each node, as node indexes; -1 for nobody.
    std::vector<int> Holders(cloud::GroupId group) const
    {
        // One entry per node, each telling whom that node's own table names: {2, -1, -1} means
        // that node 0 has the group held by node 2 and the other two have no entry.
        std::vector<int> holders;
        for (FakeNode* node : n) {
            Gut::Guid const holder = node->cloud.LockHolder(group);
            int index = -1;
            for (int i = 0; i < 3; ++i)
                if (holder.IsValid() && holder == G(i))
                    index = i;
            holders.push_back(index);
        }
        return holders;
    }

    // The requests since the last call, as "to:code" with node indexes.
    std::vector<std::string> Asked()
    {
        // Grants and releases a node makes in its own table send no request and so do not appear
        // here.
        std::vector<std::string> asked;
        for (FakeLan::Request const& request : lan.Requests())
            for (int i = 0; i < 3; ++i)
                if (request.to == G(i))
                    asked.push_back(std::to_string(i) + ":" + std::to_string(request.code));
        lan.ClearRequests();
        return asked;
    }

    FakeLan lan;
    std::vector<FakeNode*> n;
};

TEST_F(CloudLockTest, RequestsGoInGuidOrderAndReleasesInReverse)
{
    // Locks already taken at single nodes, the caller, its time-out, and what
    // it must ask, return and leave.
    struct Held {
        // The node whose table gets the entry, and below it the node named as holder: {0, 2} puts
        // node 2 into node 0's table and nowhere else.
        int at;
        int by;
    };
    struct Case {
        char const* name;
        std::vector<Held> held;
        int caller;
        // With 0 a refusal ends the call after one attempt, which is why the refused cases list
        // each lock request once.
        unsigned int timeoutMs;
        bool locked;
        std::vector<std::string> asked;
        std::vector<int> holders;
    };
    std::string const L = std::to_string(packet::LockGroup);
    std::string const U = std::to_string(packet::UnlockGroup);
    // In the case held at the last node, caller 1 is granted at node 0, enters itself locally and
    // is refused by node 2. It then undoes its own entry without a request and sends the release
    // to node 0, which gives "0:L", "2:L", "0:U" and leaves just the foreign entry at node 2.
    // Asking in one common order keeps two callers from each holding a part the other needs.
    Case const cases[] = {
        {"free, from the lowest", {}, 0, 0, true, {"1:" + L, "2:" + L}, {0, 0, 0}},
        {"free, from the middle", {}, 1, 0, true, {"0:" + L, "2:" + L}, {1, 1, 1}},
        {"free, from the highest", {}, 2, 0, true, {"0:" + L, "1:" + L}, {2, 2, 2}},
        {"held at the first node: nothing granted, nothing to release", {{0, 2}}, 1, 0, false, {"0:" + L}, {2, -1, -1}},
        {"held at the last node: the grants before it go back, highest first",
         {{2, 0}},
         1,
         0,
         false,
         {"0:" + L, "2:" + L, "0:" + U},
         {-1, -1, 0}},
        {"held at the second node: the own grant goes back, locally", {{1, 2}}, 0, 0, false, {"1:" + L}, {-1, 2, -1}},
        {"already held by the caller everywhere: granted, one entry",
         {{0, 1}, {1, 1}, {2, 1}},
         1,
         0,
         true,
         {"0:" + L, "2:" + L},
         {1, 1, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The nodes are shared by all cases, and a refused case leaves the foreign holder's entry
        // behind, so each table is emptied of all three holders first.
        for (int i = 0; i < 3; ++i)
            C(i).NetLocks().ReleaseLocks(G(0)), C(i).NetLocks().ReleaseLocks(G(1)), C(i).NetLocks().ReleaseLocks(G(2));
        // Writes into that node's table directly, without asking the others, which is how a
        // half-taken lock is set up.
        for (Held const& held : c.held)
            ASSERT_TRUE(C(held.at).NetLocks().LockLocal(Show, G(held.by)));
        lan.ClearRequests();
        EXPECT_EQ(C(c.caller).Lock(Show, c.timeoutMs), c.locked);
        EXPECT_EQ(Asked(), c.asked);
        EXPECT_EQ(Holders(Show), c.holders);
        // Holds are not counted: in the case where the caller already had the group, one Unlock
        // still empties all three tables.
        if (c.locked) {
            // One release frees it everywhere, from the highest node down.
            EXPECT_TRUE(C(c.caller).Unlock(Show));
            std::vector<std::string> released;
            for (int i = 2; i >= 0; --i)
                if (i != c.caller)
                    released.push_back(std::to_string(i) + ":" + U);
            EXPECT_EQ(Asked(), released);
            EXPECT_EQ(Holders(Show), (std::vector<int>{-1, -1, -1}));
        }
    }
}

TEST_F(CloudLockTest, ARefusedNodeIsAskedAgainUntilItsHolderLetsGo)
{
    LockLog log;
    ASSERT_TRUE(C(2).Lock(Show, cloud::Cloud::NoLockTimeout));
    // Drops the holder's own lock requests, so that the counts below cover the waiter's attempts
    // and the releases.
    lan.ClearRequests();
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_TRUE(C(1).Lock(Show, cloud::Cloud::NoLockTimeout));
        done.store(true);
    });
    // It keeps asking the first node and nothing beyond it. Three refusals
    // heard, not three requests sent: the third sent may still be on its way
    // when the holder lets go, and be granted.
    ASSERT_TRUE(
        testsupport::Eventually([&] { return log.Count("Group ID 7 lock attempt refused from ") >= 3; }, 2000, 5));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(Holders(Show), (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(C(2).Unlock(Show));
    waiter.join();
    std::vector<std::string> asked = Asked();
    std::string const L = std::to_string(packet::LockGroup);
    std::string const U = std::to_string(packet::UnlockGroup);
    // 0:L refused at least three times, the holder's releases (1 then 0),
    // then the waiter's grants at 0 and 2.
    ASSERT_GE(asked.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(asked.end() - 2, asked.end()), (std::vector<std::string>{"0:" + L, "2:" + L}));
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "1:" + U), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "0:" + U), 1);
    // The waiter reached node 2 once, after node 0 had granted: a refusal stops the round at the
    // node that gave it.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "2:" + L), 1);
    EXPECT_EQ(Holders(Show), (std::vector<int>{1, 1, 1}));
    EXPECT_GE(log.Count("Group ID 7 retrying lock on "), 3u);
    EXPECT_GE(log.Count("Group ID 7 lock attempt refused from "), 3u);
    // The nodes share this process and its log, so each refusal shows twice: as a warning of the
    // asking node's failed attempt and as an error at the node that refused.
    EXPECT_GE(log.Count("Group ID 7 lock failure, locked by ", Os::Log::Error), 3u);
    EXPECT_TRUE(C(1).Unlock(Show));
}

TEST_F(CloudLockTest, ABoundedLockGivesUpAfterItsTimeOutAndAnUnboundedOneWarns)
{
    LockLog log;
    // Node 2 is entered at node 0 without having taken the lock itself, so the entry stays until
    // this test removes it.
    ASSERT_TRUE(C(0).NetLocks().LockLocal(Show, G(2)));
    std::atomic<bool> stop{false};
    // Network time runs 50 times as fast as the real one.
    std::thread clock([&] {
        // The cap of 10000 steps is 500 seconds of network time, so the thread ends even if it is
        // not told to stop.
        for (int i = 0; i < 10000 && !stop.load(); ++i) {
            lan.Advance(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The time-out runs on network time: 20000 ms are 400 steps of the clock thread, a fraction of
    // a second of real time.
    EXPECT_FALSE(C(1).Lock(Show, 20000));
    EXPECT_EQ(log.Count("Group ID 7 lock timeout of 20000ms exceeded", Os::Log::Information), 1u);
    EXPECT_EQ(Holders(Show), (std::vector<int>{2, -1, -1}));
    // A bounded lock ends with its own line instead.
    EXPECT_EQ(log.Count("still refused by "), 0u);

    std::thread waiter([&] { EXPECT_TRUE(C(1).Lock(Show, cloud::Cloud::NoLockTimeout)); });
    // Warnings every five seconds of network time, not at every refusal.
    bool const warned = testsupport::Eventually(
        [&] { return log.Count("Group ID 7 still refused by ", Os::Log::Warning) >= 2; }, 3000, 5);
    // The entry is removed and both threads are joined before the result is checked. Leaving the
    // test with a thread still joinable would end the whole process.
    C(0).NetLocks().UnlockLocal(Show, G(2));
    waiter.join();
    stop.store(true);
    clock.join();
    EXPECT_TRUE(warned);
    // Fewer than half as many warnings as retries shows that the warnings are spaced by time.
    EXPECT_LT(log.Count("still refused by "), log.Count("retrying lock on ") / 2);
    EXPECT_EQ(Holders(Show), (std::vector<int>{1, 1, 1}));
}

TEST_F(CloudLockTest, ObjectLocksTravelWithTheObjectIdAndKeepTheirOwnTable)
{
    Guid const id(cloudtest::Device(0x44), 0x00000011);
    ASSERT_TRUE(C(0).Lock(id, 0));
    // The group table is untouched.
    EXPECT_EQ(Holders(Show), (std::vector<int>{-1, -1, -1}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(C(i).LockHolder(id), G(0));
    EXPECT_FALSE(C(2).Lock(id, 0));
    EXPECT_TRUE(C(0).Unlock(id));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(C(i).LockHolder(id).IsValid());
    std::string const L = std::to_string(packet::LockObject);
    std::string const U = std::to_string(packet::UnlockObject);
    // Node 0 asks 1 and 2 and gets the lock. Node 2 is refused at node 0 and asks no further. The
    // release then goes to 2 before 1.
    EXPECT_EQ(Asked(), (std::vector<std::string>{"1:" + L, "2:" + L, "0:" + L, "2:" + U, "1:" + U}));
}

TEST_F(CloudLockTest, TheReceiverAnswersEachRequestAndIgnoresRefreshes)
{
    LockLog log;
    // A group record is its code and the group id, high byte first. An object record is its code,
    // the six node bytes and the serial, also high byte first.
    Bytes const lockGroup = {packet::LockGroup, 0, 0, 0, 7};
    Bytes const unlockGroup = {packet::UnlockGroup, 0, 0, 0, 7};
    Bytes const lockObject = {packet::LockObject, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x44, 0, 0, 0, 0x11};
    Guid const id(cloudtest::Device(0x44), 0x11);
    // An answer is framed too: a four-byte length of 1, then one byte that grants or refuses.
    Bytes const granted = {0, 0, 0, 1, 1};
    Bytes const refused = {0, 0, 0, 1, 0};
    struct Case {
        char const* name;
        int from;
        Bytes records;
        std::vector<Bytes> answers;
        int groupHolder;
        int objectHolder;
        std::uint8_t flags = 0;
    };
    // The cases run in order on node 0's tables and build on one another: the group granted to
    // node 1 in the first is what refuses node 2 in the third. A refresh record is its code byte
    // alone, so the release behind it is read from the very next byte and frees the group. A lock
    // request cut short still gets an answer, a refusal.
    Case const cases[] = {
        {"a free group is granted", 1, lockGroup, {granted}, 1, -1},
        {"the holder again is granted", 1, lockGroup, {granted}, 1, -1},
        {"another node is refused", 2, lockGroup, {refused}, 1, -1},
        {"a release from another node leaves the entry", 2, unlockGroup, {}, 1, -1},
        {"a refresh is read as nothing and the next record still counts",
         1,
         {packet::LockGroupRefresh, packet::UnlockGroup, 0, 0, 0, 7},
         {},
         -1,
         -1},
        {"a cut request is refused", 2, {packet::LockGroup, 0, 0}, {refused}, -1, -1},
        {"an object id is six node bytes and a word", 2, lockObject, {granted}, -1, 2},
        {"an object refresh changes nothing", 1, {packet::LockObjectRefresh}, {}, -1, 2},
        {"lock records by datagram are read past and dropped, unanswered",
         1,
         Bytes{packet::LockGroup, 0, 0, 0, 7, packet::UnlockObject, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x44, 0, 0, 0, 0x11},
         {},
         -1,
         2,
         packet::Datagram},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cloudtest::Answers(C(0), G(c.from), c.records, c.flags), c.answers);
        Gut::Guid const group = C(0).LockHolder(Show);
        Gut::Guid const object = C(0).LockHolder(id);
        // An invalid holder is turned into a default guid on both sides, so that "nobody" compares
        // equal.
        EXPECT_EQ(group.IsValid() ? group : Gut::Guid(), c.groupHolder < 0 ? Gut::Guid() : G(c.groupHolder));
        EXPECT_EQ(object.IsValid() ? object : Gut::Guid(), c.objectHolder < 0 ? Gut::Guid() : G(c.objectHolder));
    }
    EXPECT_EQ(log.Count("Group ID 7 unlock failure, locked by ", Os::Log::Error), 1u);
    // The leading space matters: without it the unlock failure counted above would match as well.
    EXPECT_EQ(log.Count(" lock failure, locked by ", Os::Log::Error), 1u);
    // The last case carries two lock records in one datagram, and each is reported by itself.
    EXPECT_EQ(log.Count("Lock record by datagram from Desktop-2-001a2b3c4d22 dropped", Os::Log::Error), 2u);

    // A datagram that does not say so is still one: no answer is written
    // into it, and it changes nothing.
    Bytes packet(packet::FixedPartSize - packet::LanHeaderSize, 0);
    qor::store_big_endian(packet.data(), static_cast<std::uint32_t>(C(0).Now()), 4);
    packet.insert(packet.end(), lockGroup.begin(), lockGroup.end());
    Net::UdpStream datagram;
    datagram.write(packet.data(), static_cast<unsigned int>(packet.size()));
    C(0).HandleMessage(datagram, G(2));
    // Answers would be written into the same stream, so an unchanged size means that there was
    // none.
    EXPECT_EQ(datagram.osize(), static_cast<std::int32_t>(packet.size()));
    EXPECT_FALSE(C(0).LockHolder(Show).IsValid());
    EXPECT_EQ(log.Count("Lock record by datagram from Desktop-3-001a2b3c4d33 dropped", Os::Log::Error), 1u);
}

// One member that answers every request with `answer`; what was asked is kept.
class OneMember : public cloud::Transport {
public:
    Gut::Guid const& Self() const override { return self; }
    Os::MillisecondSource const& Time() const override { return m_time; }
    bool SendToGroup(std::span<std::uint8_t const>) override { return true; }
    // Hears nothing: the member's answers come back on its requests.
    bool Attach(std::uint16_t, Receiver&) override { return true; }
    // Releases come through here and lock attempts through Request, so the list of time-outs
    // covers lock attempts alone.
    bool SendTo(Gut::Guid const&, ZubNet::TcpStream& message, bool, unsigned int) override
    {
        sent.push_back(cloudtest::Output(message));
        return true;
    }
    Reply Request(Gut::Guid const&, ZubNet::TcpStream& message, unsigned int timeoutMs,
                  std::vector<std::uint8_t>& out) override
    {
        sent.push_back(cloudtest::Output(message));
        timeouts.push_back(timeoutMs);
        // The answer bytes and the reply kind are set separately, so a test can pair an answered
        // request with an empty answer.
        out = answer;
        return reply;
    }
    bool IsNodeAlive(Gut::Guid const&) const override { return alive; }
    // The one member, ready.
    std::vector<ZubNet::Node::Attributes> Announced(Gut::NodeType type) const override
    {
        ZubNet::Node::Attributes attrs;
        attrs.m_guid = member;
        attrs.m_userProperties[index] = 2;
        // The cloud is given a list of node types to look for; answering for the member's own type
        // alone keeps it from being listed under the others.
        if (type != member.GetNodeType())
            return {};
        return {attrs};
    }
    void Wait(unsigned int) override {}
    void Announce(unsigned int) override {}
    void Leave() override {}

    Gut::Guid self = Node(1, 0x01);
    Gut::Guid member = Node(2, 0x02);
    // The user property in which the member announces its state. It has to match the index the
    // cloud is initialised with, or the member does not look ready to that cloud.
    unsigned int index = 0;
    Reply reply = Reply::Answered;
    Bytes answer = {1};
    bool alive = true;
    std::vector<Bytes> sent;
    std::vector<unsigned int> timeouts;

private:
    // A fixed time with four different bytes, so the send time can be recognised in a packet and
    // its byte order checked.
    testsupport::ManualSource m_time{0x01020304};
};

TEST(CloudLockRequest, IsOneFramedPacketWithoutIdOrFlags)
{
    OneMember lan;
    lan.index = 2;
    cloud::Cloud cloud;
    cloud.Initialize(lan, 2, {}, {}, cloud::Cloud::NoThreadStyle, cloudtest::NodeTypes);
    ASSERT_TRUE(cloud.Lock(Show, 0));
    // This object was not locked before. The release is sent all the same and counts as done.
    ASSERT_TRUE(cloud.Unlock(Guid(cloudtest::Device(0x44), 0x11)));
    ASSERT_EQ(lan.sent.size(), 2u);
    Bytes head = {0xA1, 0x02, 0, 0, 0, 3, 0, 0, 0, 1, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x01,
                  // send time, packet id (no node, invalid serial), flags
                  0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // The length leaves out its own four bytes: 16 bytes up to the send time, 15 from there
    // through the flags and a 5-byte group record make 36. The 11-byte object record makes 42.
    Bytes lock = {0, 0, 0, 36};
    lock.insert(lock.end(), head.begin(), head.end());
    lock.insert(lock.end(), {packet::LockGroup, 0, 0, 0, 7});
    Bytes unlock = {0, 0, 0, 42};
    unlock.insert(unlock.end(), head.begin(), head.end());
    unlock.insert(unlock.end(), {packet::UnlockObject, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x44, 0, 0, 0, 0x11});
    EXPECT_EQ(lan.sent[0], lock);
    EXPECT_EQ(lan.sent[1], unlock);
    // The wait for one answer is 1000 ms even though Lock was called with 0: the caller's time-out
    // limits further attempts, not the wait within an attempt.
    EXPECT_EQ(lan.timeouts, (std::vector<unsigned int>{1000}));
    cloud.Finalize();
}

TEST(CloudLockRequest, AnswersThatFailCountAsGrantedOnlyForANodeThatIsGone)
{
    using Reply = cloud::Transport::Reply;
    struct Case {
        char const* name;
        Reply reply;
        Bytes answer;
        bool alive;
        bool granted;
        char const* line;
    };
    // A failed request to a node that is still alive counts as a refusal, because that node may
    // hold the lock for someone else. One that is gone can no longer object and counts as a grant.
    // An unreachable host is taken as gone even while it is still announced. An answered request
    // with no byte in it is a refusal.
    Case const cases[] = {
        {"granted", Reply::Answered, {1}, true, true, nullptr},
        {"any non-zero byte grants", Reply::Answered, {2}, true, true, nullptr},
        {"refused", Reply::Answered, {0}, true, false, "Group ID 7 lock attempt refused from "},
        {"empty answer", Reply::Answered, {}, true, false, "Group ID 7 lock malformed reply from "},
        {"not sent, node alive", Reply::NotSent, {}, true, false, "Group ID 7 lock send failure to "},
        {"not sent, node gone", Reply::NotSent, {}, false, true, "Group ID 7 lock send failure to "},
        {"no answer, node alive", Reply::NoAnswer, {}, true, false, "Group ID 7 lock receive failure from "},
        {"no answer, node gone", Reply::NoAnswer, {}, false, true, "Group ID 7 lock receive failure from "},
        {"host unreachable, though announced",
         Reply::Unreachable,
         {},
         true,
         true,
         "Group ID 7 lock receive failure from "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OneMember lan;
        lan.reply = c.reply;
        lan.answer = c.answer;
        lan.alive = c.alive;
        cloud::Cloud cloud;
        cloud.Initialize(lan, 0, {}, {}, cloud::Cloud::NoThreadStyle, cloudtest::NodeTypes);
        // Made after Initialize, so lines from the start of the cloud are not in the counts.
        LockLog log;
        EXPECT_EQ(cloud.NetLocks().SendLockGroup(Show, lan.member), c.granted);
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        cloud.Finalize();
    }
}

TEST_F(CloudLockTest, AFailedReleaseIsSentAgainWhileItsNodeLives)
{
    LockLog log;
    ASSERT_TRUE(C(0).Lock(Show, 0));
    // The highest node stops answering but is still announced.
    lan.Vanish(G(2));
    EXPECT_TRUE(C(0).Unlock(Show));
    // The first attempt and three retries, after which the node is given up. Unlock still returns
    // true, and the other nodes are freed.
    EXPECT_EQ(log.Count("Group ID 7 unlock send failure to ", Os::Log::Error), 4u);
    EXPECT_EQ(log.Count("Group ID 7 retrying unlock on ", Os::Log::Warning), 3u);
    // Node 2's own table keeps the entry for node 0, since no release reached it.
    EXPECT_EQ(log.Count("Group ID 7 unlock given up on ", Os::Log::Error), 1u);
    // The others let go.
    EXPECT_EQ(Holders(Show), (std::vector<int>{-1, -1, 0}));
}

TEST_F(CloudLockTest, AGuidChangeKeepsTheLocksAndAnAloneNodeAsksNobody)
{
    ASSERT_TRUE(C(0).Lock(Show, 0));
    Gut::Guid const renamed = Node(4, 0x11);
    // Renames the holder at node 1 alone. From then on the old guid is refused there like any
    // other node, and a release has to name the new one.
    C(1).NetLocks().ChangeLocks(G(0), renamed);
    EXPECT_EQ(C(1).LockHolder(Show), renamed);
    EXPECT_FALSE(C(1).NetLocks().LockLocal(Show, G(0)));
    EXPECT_TRUE(C(1).NetLocks().UnlockLocal(Show, renamed));

    FakeLan alone;
    alone.tcpDelivery = true;
    FakeNode& node = alone.Add(Node(5, 0x55));
    // With no other member known, lock and release take place in the node's own table, and nothing
    // is sent.
    ASSERT_TRUE(node.cloud.Lock(Show, 0));
    EXPECT_EQ(node.cloud.LockHolder(Show), node.Self());
    EXPECT_TRUE(node.cloud.Unlock(Show));
    EXPECT_FALSE(node.cloud.LockHolder(Show).IsValid());
    EXPECT_TRUE(alone.Requests().empty());
    EXPECT_TRUE(node.tcp.empty());
}

class LockedItem : public cloud::Object {
public:
    LockedItem(cloud::Cloud* owner, cloud::GroupId group) : cloud::Object(owner, group, 0x51) {}
    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}
};

TEST_F(CloudLockTest, AScopedLockReleasesTheObjectOrTheGroupWithItsSection)
{
    cloud::HGroup const group = C(1).Group(Show);
    ASSERT_TRUE(group);
    cloud::details::Group& record = *group.Record();
    // Tried from another thread because this one is the holder, and the question is whether
    // somebody else could enter.
    auto const sectionFree = [&] { return testsupport::TryFromAnotherThread(record.lock); };
    // Taken by hand, as the group's locker takes it: the scoped lock releases it.
    auto const takeSection = [&]() GUT_NO_THREAD_SAFETY_ANALYSIS { record.lock.Lock(); };

    auto item = std::make_shared<LockedItem>(&C(1), Show);
    item->guid = Guid(cloudtest::Device(0x22), 0x0EE00005);
    takeSection();
    ASSERT_TRUE(C(1).Lock(Show, 0));
    // Set by hand because the lock was taken through the cloud directly; the scoped lock is
    // expected to clear it when it releases the group.
    record.netLocked = true;
    ASSERT_TRUE(C(1).Lock(item->guid, 0));
    {
        // The scoped lock takes nothing itself: it takes over a lock that is already held and
        // gives it back at the end of its scope. Given an object, it releases the object's lock
        // and leaves the group alone.
        cloud::ScopedNetLock const hold(cloud::HObject<cloud::Object>(item), group);
    }
    // The object's lock went; the group's and its section stay.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(C(i).LockHolder(item->guid).IsValid());
    EXPECT_EQ(Holders(Show), (std::vector<int>{1, 1, 1}));
    EXPECT_FALSE(sectionFree());
    {
        // With an empty object handle the group is what gets released: its lock on all nodes, its
        // netLocked mark and its section.
        cloud::ScopedNetLock const hold(cloud::HObject<cloud::Object>(), group);
    }
    EXPECT_EQ(Holders(Show), (std::vector<int>{-1, -1, -1}));
    EXPECT_FALSE(record.netLocked);
    EXPECT_TRUE(sectionFree());
}

TEST_F(CloudLockTest, ThreeNodesCountToThreeHundredWithoutOverlap)
{
    LockLog log;
    // A plain int with no protection but the group lock, so an overlap can lose counts.
    int counter = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 100; ++k) {
                if (!C(i).Lock(Show, cloud::Cloud::NoLockTimeout))
                    return;
                // A value other than 0 before the addition means that another node was inside at
                // the same time.
                if (inside.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                int const seen = counter;
                // Widens the gap between reading and writing the counter: two nodes in here
                // together would both write the same value, and the total would fall short of 300.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                counter = seen + 1;
                // Has to come before Unlock. Otherwise the next holder could enter while this one
                // is still counted and report an overlap that did not happen.
                inside.fetch_sub(1);
                C(i).Unlock(Show);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 300);
    EXPECT_EQ(overlaps.load(), 0);
    // They did meet.
    EXPECT_GT(log.Count("retrying lock on "), 0u);
    EXPECT_EQ(Holders(Show), (std::vector<int>{-1, -1, -1}));
}

TEST_F(CloudLockTest, AVanishedHolderFreesTheLockOnceItExpires)
{
    // The middle node takes the lock and vanishes without a release.
    ASSERT_TRUE(C(1).Lock(Show, cloud::Cloud::NoLockTimeout));
    auto const vanished = std::chrono::steady_clock::now();
    lan.Vanish(G(1));
    std::atomic<int> got{-1};
    std::atomic<long> afterMs{-1};
    std::vector<std::thread> waiters;
    for (int i : {0, 2})
        waiters.emplace_back([&, i] {
            ASSERT_TRUE(C(i).Lock(Show, cloud::Cloud::NoLockTimeout));
            int expected = -1;
            // Only the first waiter to get the lock finds -1 here, so the time stored is that of
            // the first grant after the holder vanished.
            if (got.compare_exchange_strong(expected, i))
                afterMs.store(static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - vanished)
                        .count()));
            // Holds the lock for a moment, so the other waiter has to get it by a release and not
            // by the expiry alone.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            C(i).Unlock(Show);
        });
    // The LAN's expiry step, as the node table runs it.
    bool expired = false;
    // Allows six seconds, 300 steps of 20 ms, about twice the time the expiry is expected to take.
    for (int step = 0; step < 300 && !expired; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        expired = lan.Probe();
    }
    // Joined before the assertion below, which would otherwise leave the test with threads still
    // running.
    for (std::thread& waiter : waiters)
        waiter.join();
    ASSERT_TRUE(expired);
    // Not before three seconds, or a node that is merely slow would lose its lock. The upper bound
    // leaves half a second for the probe step and the waiters' next attempt.
    EXPECT_GE(afterMs.load(), 3000);
    EXPECT_LE(afterMs.load(), 3500);
    // Both got it in turn; nothing is left held.
    EXPECT_EQ(C(0).LockHolder(Show).IsValid(), false);
    EXPECT_EQ(C(2).LockHolder(Show).IsValid(), false);
}

} // namespace
