/*
 * Tests how a node announces itself, learns of others, expires them and pushes its record to them.
 * A real framework runs against fake peers, which are plain sockets on other loopback addresses
 * that write the messages by hand. What the node does is seen from three sides: the events a
 * recording handler hears, the datagrams and pushes that reach the peer, and the lines in the log.
 * Most tests run on a clock moved by hand and call the watchdog themselves, so deadlines can be
 * checked to the millisecond. Events arrive on the framework's threads, so tests wait for a count
 * before they look.
 */
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "system/messaging/message_types.h"
#include "system/net/tests/Loopback.h"
#include "system/net/udpstream.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/Flag.h"
#include "testsupport/system/InNetNamespace.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedEnv.h"
#include "testsupport/system/ScopedLogMasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ZubNet::Node::Attributes;
using ZubNet::Node::AttributesManager;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t Port = 6660;
constexpr Net::HostIp PeerIp = 0x7F000002; // 127.0.0.2
Gut::DeviceId const PeerDevice({0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c});
// The log shows this guid as Desktop-2-001b210a0b0c, the text the counted lines contain.
Gut::Guid const PeerGuid(Desktop, 2, PeerDevice);

// The manager's clock in the tests: it moves only when a test moves it.
testsupport::ManualClock g_clock;
// Tests take their start from here and not from zero, as g_clock is one object shared by all of
// them.
Os::TimeMs Now()
{
    return g_clock.Monotonic().Stamp();
}

// The bits as the tests pin them: 0x1 down, 0x2 up, 0x4 guid, 0x8 run state, 0x10 hardware
// address, 0x20 UDP address, 0x40 TCP address, and 0x100 shifted left by the index for a user
// property, so that property 7 is 0x8000.
struct Event {
    unsigned int bits;
    Attributes previous;
    Attributes current;
};

// Records the events about the fake peer's device (the node also hears its
// own announcements, which the tests leave aside).
class RecordingNodeHandler : public ZubNet::Node::EventHandler {
public:
    explicit RecordingNodeHandler(bool versioned = true) : m_versioned(versioned) {}
    // Leaves the manager before the members go, as an event could otherwise reach a handler half
    // destroyed. The manager has to outlive the handler for this.
    ~RecordingNodeHandler() override
    {
        if (AttributesManager* manager = m_registeredWith)
            manager->Unregister(*this);
    }

    void HandleEvent(unsigned int bits, Attributes const& previous, Attributes const& current) override
    {
        if (current.GetGuid().GetDeviceId() != PeerDevice)
            return;
        // Runs on the delivering thread, before the event is recorded and without m_lock. A test
        // can so hold a delivery open and still call Events from another thread.
        if (during)
            during();
        qor::checked_lock hold(m_lock);
        m_events.push_back({bits, previous, current});
    }
    // A versioned handler hears nothing of nodes whose version differs from this node's; one that
    // answers false hears of them too.
    bool IsVersioned() const override { return m_versioned; }

    void RegisterWith(AttributesManager& manager, unsigned int mask)
    {
        m_registeredWith = &manager;
        manager.Register(*this, mask);
    }
    // Returns a copy, so that a test can go through it while the receiver adds more.
    std::vector<Event> Events() const
    {
        qor::checked_lock hold(m_lock);
        return m_events;
    }
    std::vector<unsigned int> Bits() const
    {
        std::vector<unsigned int> bits;
        for (Event const& e : Events())
            bits.push_back(e.bits);
        return bits;
    }
    // Waits up to two seconds for at least count events. More than that also passes, so tests that
    // need an exact number check it afterwards.
    bool Await(std::size_t count) const
    {
        return testsupport::Eventually([&] { return Events().size() >= count; }, 2000, 2);
    }

    std::function<void()> during;

private:
    bool m_versioned;
    AttributesManager* m_registeredWith = nullptr;
    mutable qor::checked_mutex m_lock;
    std::vector<Event> m_events GUT_GUARDED_BY(m_lock);
};

// A framework on the session port in the test's namespace, on the fake
// clock, and a fake peer: a plain UDP socket on 127.0.0.2 that sends
// announcements by hand and reads what the node sends it.
class Rig {
public:
    // The clock is put in before Initialize, so that the manager runs on it from its start, and
    // the handler is registered before the peer exists, so that it misses nothing about it.
    Rig()
    {
        manager().SetClock(g_clock.Monotonic());
        EXPECT_TRUE(framework.Initialize(Port));
        handler.RegisterWith(manager(), 0xFFFFFFFF);
        EXPECT_TRUE(peer.Bind(Net::Address(PeerIp, Net::HostPort(0))));
        peerAt = peer.GetAddress();
    }
    // Stops the framework while the handler and the log recorder still exist. Members are
    // destroyed in reverse order, so both would go before the framework, whose threads call them.
    ~Rig() { framework.Shutdown(); }

    AttributesManager& manager() { return framework.GetAttributesManager(); }
    Net::Address NodeAt() const { return framework.GetUdpListener().GetUnicastAddress(); }

    // The peer's record as its announcements carry it.
    Attributes Record(Gut::Guid const& guid = PeerGuid) const
    {
        Attributes a;
        a.m_version = ZubNet::GetVersion();
        a.m_guid = guid;
        a.m_runState = Gut::Running;
        a.m_hardwareAddress = {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c};
        // The IP does not travel in the record: the node takes it from the datagram's source. It
        // is set here so that the record's addresses are those the node should work out.
        a.m_ip = PeerIp;
        a.m_udpPort = peerAt.GetHostPort();
        a.m_tcpPort = 7001;
        return a;
    }

    // An announcement to the node's unicast socket; the header's guid is
    // the record's unless given.
    void Announce(Attributes const& record, bool reply, std::optional<Gut::Guid> header = std::nullopt)
    {
        testsupport::ByteStream out;
        out << ZubNet::Message::Header(ZubNet::Node::AttributesMessageType, header.value_or(record.GetGuid())) << record
            << std::uint8_t(reply ? 1 : 0);
        SendRaw(out.Bytes());
    }
    void SendRaw(Bytes const& bytes)
    {
        ASSERT_EQ(peer.SendTo(bytes.data(), bytes.size(), NodeAt(), 1000), int(bytes.size()));
    }

    // The node's announcements that reach the peer within `ms`, with their
    // reply-request flags.
    std::vector<std::pair<Attributes, bool>> Answers(unsigned int ms)
    {
        std::vector<std::pair<Attributes, bool>> answers;
        // Each receive waits the full time again, so the call returns once the node has been quiet
        // for that long, or after 20 answers.
        for (int i = 0; i < 20; ++i) {
            Net::UdpStream in;
            in.SetTimeout(ms);
            if (!in.Receive(peer, 0))
                break;
            EXPECT_EQ(in.isize(), int(ZubNet::Node::AnnouncementSize));
            std::uint16_t type = 0;
            Gut::Guid sender;
            in >> type >> sender;
            Attributes a;
            // Starts true, so that a false in the result was really read from the message.
            bool reply = true;
            EXPECT_TRUE(ZubNet::Node::ReadAnnouncement(in, a, reply));
            EXPECT_EQ(type, ZubNet::Node::AttributesMessageType);
            EXPECT_EQ(sender, ZubNet::GetGuid());
            answers.emplace_back(a, reply);
        }
        return answers;
    }

    // A change the handler must hear, so that what came before it has been
    // processed on the same receiver.
    void Settle(Attributes& record, std::size_t eventsBefore)
    {
        // Works on the caller's record, which so stays equal to what the node holds. Property 7
        // gets a new value on each call, and with it an event of 0x8000.
        record.m_userProperties[7] += 1;
        Announce(record, false);
        ASSERT_TRUE(handler.Await(eventsBefore + 1));
    }

    // Counts the log lines that contain the text, so a test can demand that something was logged
    // exactly once.
    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = log->Texts();
        return std::count_if(texts.begin(), texts.end(),
                             [&](std::string const& t) { return t.find(text) != std::string::npos; });
    }

    // Declared before the handler and so destroyed after it: the handler's destructor still calls
    // the manager.
    ZubNet::Framework framework;
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log{"AttributesManagerTest"};
    // Opens these two log contexts fully, as many of the tests count lines written there.
    testsupport::ScopedLogMasks masks{{{"ZubNet.Node.Attributes", Os::Log::All}, {"ZubNet.Node.Expiry", Os::Log::All}}};
    RecordingNodeHandler handler;
    Net::Socket peer{Net::Socket::Udp};
    Net::Address peerAt;
};

TEST(AttributesManagerTest, TheExpiryComesFromTheEnvironment)
{
    struct Case {
        char const* value;
        unsigned int expiry;
    };
    // No value, an empty one, 0 and text without leading digits all give the default of 3000.
    // Digits count up to the first other character, so "1500ms" is 1500, and a number too large is
    // held at 0x7FFFFFFF.
    for (Case const c : {Case{nullptr, 3000}, Case{"10000", 10000}, Case{"0", 3000}, Case{"", 3000}, Case{"abc", 3000},
                         Case{"1500ms", 1500}, Case{"99999999999", 0x7FFFFFFF}}) {
        testsupport::ScopedEnv env("ZUBNET_NODE_EXPIRY", c.value);
        // Never started, the framework has no destination: nothing leaves.
        ZubNet::Framework framework;
        AttributesManager& manager = framework.GetAttributesManager();
        ASSERT_TRUE(manager.Initialize());
        EXPECT_EQ(manager.GetExpiry(), c.expiry) << (c.value ? c.value : "unset");
        // The sending and watchdog periods stay the same whatever the expiry.
        EXPECT_EQ(manager.GetSendPeriod(), 250u);
        EXPECT_EQ(manager.GetWatchdogPeriod(), 500u);
        manager.Shutdown(false);
    }
}

TEST(AttributesManagerTest, AnnouncesItselfToTheBaseGroup)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Net::Socket group(Net::Socket::Udp);
        ASSERT_TRUE(group.SetAddressReuse(true));
        ASSERT_TRUE(group.Bind(Net::Address(Net::HostIp(0), Port)));
        // Joined before the framework starts, as the first announcement leaves during Initialize
        // and would be missed otherwise.
        ASSERT_TRUE(group.JoinMulticastGroup(ZubNet::Framework::MulticastBase(Port), nettest::Loopback));
        ZubNet::Framework framework;
        // Set before the start, and still expected in the announcements below.
        framework.GetAttributesManager().SetUserProperty(3, 2);
        // The properties have the indices 0 to 7, so 8 is the first one refused.
        EXPECT_THROW(framework.GetAttributesManager().SetUserProperty(8, 1), qor::boundary);
        // The first announcement leaves inside Initialize, so the fifth can
        // come no sooner than four periods after this; and no later than four
        // periods and a margin after the first was heard.
        auto const start = std::chrono::steady_clock::now();
        ASSERT_TRUE(framework.Initialize(Port));

        std::vector<Bytes> heard;
        std::chrono::steady_clock::time_point first;
        for (int i = 0; i < 5; ++i) {
            // Larger than the 83 bytes expected, so that a message too long would show in its
            // size.
            Bytes bytes(100);
            Net::Address from;
            int const n = group.ReceiveFrom(bytes.data(), bytes.size(), from, 1000);
            ASSERT_GT(n, 0);
            if (i == 0)
                first = std::chrono::steady_clock::now();
            bytes.resize(std::size_t(n));
            heard.push_back(bytes);
        }
        auto const fifth = std::chrono::steady_clock::now();
        // The first asks for answers, the periodic ones do not.
        for (std::size_t i = 0; i < heard.size(); ++i) {
            ASSERT_EQ(heard[i].size(), ZubNet::Node::AnnouncementSize);
            EXPECT_EQ(heard[i][82], i == 0 ? 1 : 0) << i;
        }
        // Five messages are four periods of 250 ms apart. The fifth may come 950 ms after the
        // start at the earliest, and less than 1400 ms after the first was heard.
        EXPECT_GE(fifth - start, std::chrono::milliseconds(4 * 250 - 50));
        EXPECT_LT(fifth - first, std::chrono::milliseconds(4 * 250 + 400));

        // The second message stands for the periodic ones.
        testsupport::ByteStream bytes(heard[1]);
        std::uint16_t type = 0;
        Gut::Guid sender;
        bytes >> type >> sender;
        EXPECT_EQ(type, 0x9501);
        EXPECT_EQ(sender, ZubNet::GetGuid());
        // The record's own bytes: guid at 6, UDP port at 30, property 3 at 46.
        Bytes const& b = heard[1];
        Net::HostPort const udp = framework.GetUdpListener().GetUnicastAddress().GetHostPort();
        // The record starts behind the 16-byte header, and its numbers have the high byte first:
        // port 6660 would be 0x1A, 0x04.
        EXPECT_EQ((Bytes{b[16 + 30], b[16 + 31]}), (Bytes{std::uint8_t(udp >> 8), std::uint8_t(udp)}));
        EXPECT_EQ((Bytes{b[16 + 46], b[16 + 47], b[16 + 48], b[16 + 49]}), (Bytes{0, 0, 0, 2}));
    });
}

TEST(AttributesManagerTest, ANewNodeIsUpAndAnsweredOnceWhateverItAsks)
{
    struct Case {
        bool reply;
    };
    // A node not seen before is answered even when it did not ask, so that it learns of this one
    // without waiting for the next period.
    for (Case const c : {Case{false}, Case{true}}) {
        GUT_RUN_IN_NET_NAMESPACE([&] {
            Rig rig;
            Attributes record = rig.Record();
            rig.Announce(record, c.reply);
            ASSERT_TRUE(rig.handler.Await(1));
            std::vector<Event> events = rig.handler.Events();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].bits, 0x2u);
            EXPECT_EQ(events[0].previous.GetGuid(), PeerGuid);
            EXPECT_EQ(events[0].current.GetUdpAddress(), rig.peerAt) << "the IP is the source's";
            EXPECT_EQ(rig.manager().GetAttributes(PeerGuid, true).GetTcpAddress(), Net::Address(PeerIp, 7001));

            auto answers = rig.Answers(300);
            ASSERT_EQ(answers.size(), 1u) << "reply " << c.reply;
            // The answer must not ask for another one, or two nodes would go on answering each
            // other.
            EXPECT_FALSE(answers[0].second);
            EXPECT_EQ(answers[0].first.GetGuid(), ZubNet::GetGuid());
            EXPECT_EQ(answers[0].first.m_udpPort, rig.NodeAt().GetHostPort());

            // The same again: no event, no answer.
            rig.Announce(record, false);
            // If the repeat had made an event, it would stand between the 0x2 and the 0x8000 of
            // this change.
            rig.Settle(record, 1);
            EXPECT_EQ(rig.handler.Bits(), (std::vector<unsigned int>{0x2, 0x8000}));
            EXPECT_TRUE(rig.Answers(100).empty());
            EXPECT_EQ(rig.Count("Desktop-2-001b210a0b0c is up"), 1u);
        });
    }
}

TEST(AttributesManagerTest, AKnownNodeAskingForAnAnswerGetsExactlyOne)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        Attributes record = rig.Record();
        rig.Announce(record, false);
        ASSERT_TRUE(rig.handler.Await(1));
        // Takes the answer a new node gets, so that the next count holds only the one asked for.
        ASSERT_EQ(rig.Answers(300).size(), 1u);
        rig.Announce(record, true);
        auto const answers = rig.Answers(300);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0].second);
        // Still just the up event: asking for an answer is not a change of the record.
        EXPECT_EQ(rig.handler.Events().size(), 1u);
    });
}

TEST(AttributesManagerTest, ChangesOfOneRecordComeInOneEvent)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        Attributes const first = rig.Record();
        rig.Announce(first, false);
        ASSERT_TRUE(rig.handler.Await(1));

        // Each case changes the record the one before it left, names the bits that one event must
        // carry, and gives a piece of the log line. Bits of 0 mean that no event may come.
        struct Case {
            char const* name;
            std::function<void(Attributes&)> change;
            unsigned int bits;
            char const* line;
        };
        std::vector<Case> const cases = {
            {"run state and property 2",
             [](Attributes& a) {
                 a.m_runState = Gut::ShowLoad;
                 a.m_userProperties[2] = 5;
             },
             0x8 | 0x400, " runstate changed from Running to Show Load"},
            {"hardware address", [](Attributes& a) { a.m_hardwareAddress[5] = 0xEE; }, 0x10,
             " hardware address changed from 00:1b:21:0a:0b:0c to 00:1b:21:0a:0b:ee"},
            {"TCP port", [](Attributes& a) { a.m_tcpPort = 7002; }, 0x40,
             " TCP address changed from 127.0.0.2:7001 to 127.0.0.2:7002"},
            {"property 0", [](Attributes& a) { a.m_userProperties[0] = 1; }, 0x100,
             " User property 0 changed from 0 to 1"},
            {"version alone", [](Attributes& a) { a.m_version = software_id(9, 9, 9, 9); }, 0, nullptr},
            {"UDP port", [](Attributes& a) { a.m_udpPort = 1; }, 0x20, " UDP address changed from 127.0.0.2:"},
        };
        // What the node should hold at this point. It is carried along, so a bit left over from an
        // earlier case would make the next comparison fail.
        Attributes stored = first;
        std::size_t expected = 1;
        for (Case const& c : cases) {
            Attributes next = stored;
            next.m_version = first.m_version;
            c.change(next);
            rig.Announce(next, false);
            // Settle sends the stored record with property 7 raised. The event after it has 0x8000
            // alone, and its previous record shows the old version, so the changed one was not
            // taken in.
            if (c.bits == 0) {
                // Not an event, and the entry keeps the record it had.
                rig.Settle(stored, expected);
                ++expected;
                EXPECT_EQ(rig.handler.Events().back().bits, 0x8000u) << c.name;
                EXPECT_EQ(rig.handler.Events().back().previous.m_version, first.m_version) << c.name;
                continue;
            }
            ASSERT_TRUE(rig.handler.Await(expected + 1)) << c.name;
            Event const e = rig.handler.Events().back();
            EXPECT_EQ(e.bits, c.bits) << c.name;
            // The previous record must be the one from before this message, and the current one
            // must already have the change.
            EXPECT_EQ(e.previous.m_runState, stored.m_runState) << c.name;
            EXPECT_EQ(e.previous.m_userProperties[2], stored.m_userProperties[2]) << c.name;
            EXPECT_EQ(e.current.m_tcpPort, next.m_tcpPort) << c.name;
            EXPECT_EQ(rig.Count(c.line), 1u) << c.name;
            stored = next;
            ++expected;
        }
    });
}

TEST(AttributesManagerTest, ANewNodeIndexOnTheSameDeviceIsAGuidChange)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        rig.Announce(rig.Record(), false);
        ASSERT_TRUE(rig.handler.Await(1));
        // The same device on the same UDP port under a new index counts as the same node started
        // again, so one event tells of it and not a down and an up.
        Gut::Guid const restarted(Desktop, 3, PeerDevice);
        rig.Announce(rig.Record(restarted), false);
        ASSERT_TRUE(rig.handler.Await(2));
        Event const e = rig.handler.Events().back();
        EXPECT_EQ(e.bits, 0x4u);
        EXPECT_EQ(e.previous.GetGuid(), PeerGuid);
        EXPECT_EQ(e.current.GetGuid(), restarted);
        // An unknown guid gives a record whose guid is not valid; the tests ask in this way
        // whether the node is in the table.
        EXPECT_FALSE(rig.manager().GetAttributes(PeerGuid, false).GetGuid().IsValid());
        EXPECT_EQ(rig.manager().GetAttributes(restarted, true).GetGuid(), restarted);
        EXPECT_EQ(rig.Count("Guid change from Desktop-2-001b210a0b0c to Desktop-3-001b210a0b0c"), 1u);

        // Another UDP port on the same device is another node.
        Gut::Guid const beside(Desktop, 4, PeerDevice);
        Attributes other = rig.Record(beside);
        other.m_udpPort = 1;
        rig.Announce(other, false);
        ASSERT_TRUE(rig.handler.Await(3));
        EXPECT_EQ(rig.handler.Events().back().bits, 0x2u);
        EXPECT_EQ(rig.handler.Bits(), (std::vector<unsigned int>{0x2, 0x4, 0x2}));
    });
}

// Messages that do not stand for their sender change nothing.
TEST(AttributesManagerTest, BadAnnouncementsAreRefused)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        Attributes invalid = rig.Record(Gut::Guid());
        Gut::Guid const other(Desktop, 9, Gut::DeviceId({0x00, 0x1b, 0x21, 9, 9, 9}));
        testsupport::ByteStream whole;
        whole << ZubNet::Message::Header(ZubNet::Node::AttributesMessageType, PeerGuid) << rig.Record()
              << std::uint8_t(0);
        Bytes shortBody = whole.Bytes();
        // Header and record are whole and only the reply byte is missing: 82 bytes where 83 are
        // needed.
        shortBody.resize(16 + 66);

        rig.SendRaw(shortBody);
        // Three ways for header and record to disagree: a record without a valid guid, another
        // node's record under the peer's header, and the peer's record under another node's
        // header.
        rig.Announce(invalid, false, PeerGuid);
        rig.Announce(rig.Record(other), false, PeerGuid);
        rig.Announce(rig.Record(), false, other);
        // The messages are sent from one socket to one receiver, so once the line for the last one
        // is there, the three before it have been dealt with.
        EXPECT_TRUE(
            testsupport::Eventually([&] { return rig.Count(" from Desktop-9-001b21090909 discarded") == 1; }, 2000, 2));
        EXPECT_EQ(rig.Count("Malformed attributes from Desktop-2-001b210a0b0c"), 1u);
        EXPECT_EQ(rig.Count("Invalid attributes from Desktop-2-001b210a0b0c"), 1u);
        EXPECT_EQ(rig.Count("Attributes of Desktop-9-001b21090909 from Desktop-2-001b210a0b0c discarded"), 1u);
        EXPECT_TRUE(rig.handler.Events().empty());
        EXPECT_TRUE(rig.Answers(100).empty());
        EXPECT_FALSE(rig.manager().GetAttributes(PeerGuid, false).GetGuid().IsValid());
        EXPECT_FALSE(rig.manager().GetAttributes(other, false).GetGuid().IsValid());
    });
}

TEST(AttributesManagerTest, ANodeOfAnotherVersionIsKeptButVersionedHandlersDoNotHearOfIt)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        RecordingNodeHandler versioned(true);
        RecordingNodeHandler any(false);
        versioned.RegisterWith(rig.manager(), 0xFFFFFFFF);
        any.RegisterWith(rig.manager(), 0xFFFFFFFF);
        rig.handler.RegisterWith(rig.manager(), 0); // hears nothing now
        Attributes record = rig.Record();
        record.m_version = software_id(2, 0, 0, 0);
        rig.Announce(record, false);
        ASSERT_TRUE(any.Await(1));
        // The table keeps the node. The second argument set to true asks for nodes of this version
        // only, and then it is not found.
        EXPECT_EQ(rig.manager().GetAttributes(PeerGuid, false).GetGuid(), PeerGuid);
        EXPECT_FALSE(rig.manager().GetAttributes(PeerGuid, true).GetGuid().IsValid());
        EXPECT_TRUE(rig.manager().GetAttributesList(Desktop, true).empty());
        EXPECT_EQ(rig.manager().GetAttributesList(Desktop, false).size(), 1u);

        // The clock goes past the 3000 ms deadline, so the node's down event can be checked
        // against the same rule as its up event.
        g_clock.Advance(5000);
        rig.manager().HandleWatchdog(Now());
        ASSERT_TRUE(any.Await(2));
        EXPECT_EQ(any.Bits(), (std::vector<unsigned int>{0x2, 0x1}));
        EXPECT_TRUE(versioned.Events().empty());
        EXPECT_TRUE(rig.handler.Events().empty());
    });
}

TEST(AttributesManagerTest, HandlersHearOnlyTheirMask)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        RecordingNodeHandler down;
        RecordingNodeHandler property0;
        down.RegisterWith(rig.manager(), 0x1);
        property0.RegisterWith(rig.manager(), 0x100);
        Attributes record = rig.Record();
        // The three messages make the events 0x2, 0x200 and 0x100. Only the last fits the mask of
        // property0, and none fits that of down.
        rig.Announce(record, false);
        record.m_userProperties[1] = 1;
        rig.Announce(record, false);
        record.m_userProperties[0] = 1;
        rig.Announce(record, false);
        ASSERT_TRUE(rig.handler.Await(3));
        EXPECT_EQ(rig.handler.Bits(), (std::vector<unsigned int>{0x2, 0x200, 0x100}));
        EXPECT_EQ(property0.Bits(), (std::vector<unsigned int>{0x100}));
        EXPECT_TRUE(down.Events().empty());

        // Registering again replaces the mask.
        property0.RegisterWith(rig.manager(), 0x1);
        // Exactly the default expiry: the deadline itself already counts as expired.
        g_clock.Advance(3000);
        rig.manager().HandleWatchdog(Now());
        EXPECT_EQ(down.Bits(), (std::vector<unsigned int>{0x1}));
        EXPECT_EQ(property0.Bits(), (std::vector<unsigned int>{0x100, 0x1}));
        EXPECT_TRUE(rig.manager().GetAttributesList(Desktop, false).empty());
    });
}

// Deadlines on the manager's clock: the first one 3000 ms whatever the
// expiry, later ones the expiry from each message, never moved back.
TEST(AttributesManagerTest, ASilentNodeExpiresOnceAtItsDeadline)
{
    // All times are milliseconds after the first message; again is when the second one comes.
    struct Case {
        char const* expiry;
        std::uint32_t firstDown;
        // A second message this much later moves the deadline to its own.
        std::uint32_t again;
        std::uint32_t secondDown;
    };
    // The first deadline is the larger of 3000 and the expiry. A message at 1000 with an expiry of
    // 1000 would give 2000, so 3000 stays; with an expiry of 10000 it gives 11000.
    for (Case const c :
         {Case{nullptr, 3000, 1000, 4000}, Case{"1000", 3000, 1000, 3000}, Case{"10000", 10000, 1000, 11000}}) {
        GUT_RUN_IN_NET_NAMESPACE([&] {
            // Set before the Rig is made, as the manager must find it when it starts.
            testsupport::ScopedEnv env("ZUBNET_NODE_EXPIRY", c.expiry);
            for (bool twice : {false, true}) {
                Rig rig;
                std::uint32_t const start = Now();
                rig.Announce(rig.Record(), false);
                ASSERT_TRUE(rig.handler.Await(1));
                std::uint32_t down = c.firstDown;
                if (twice) {
                    g_clock.AdvanceToStamp(start + c.again);
                    Attributes record = rig.Record();
                    rig.Settle(record, 1);
                    down = c.secondDown;
                }
                std::size_t const before = rig.handler.Events().size();
                // The pass gets its time as an argument while g_clock stays behind the deadline.
                // The framework's own watchdog passes therefore cannot expire the node first. One
                // millisecond early, nothing may happen.
                rig.manager().HandleWatchdog(Os::TimeMs(start + down - 1));
                EXPECT_EQ(rig.handler.Events().size(), before) << (c.expiry ? c.expiry : "default");
                rig.manager().HandleWatchdog(Os::TimeMs(start + down));
                // A later pass finds the node gone and must not tell its end a second time.
                rig.manager().HandleWatchdog(Os::TimeMs(start + down + 500));
                ASSERT_EQ(rig.handler.Events().size(), before + 1) << (c.expiry ? c.expiry : "default");
                Event const e = rig.handler.Events().back();
                EXPECT_EQ(e.bits, 0x1u);
                EXPECT_EQ(e.previous.GetGuid(), PeerGuid);
                EXPECT_FALSE(rig.manager().GetAttributes(PeerGuid, false).GetGuid().IsValid());
                EXPECT_EQ(rig.Count("Desktop-2-001b210a0b0c is down "), 1u);
                // The passes above were given times ahead of g_clock; the clock is moved beyond
                // them before the next Rig starts.
                g_clock.AdvanceToStamp(start + 100000);
            }
        });
    }
}

// The whole path on the real clock: a peer heard twice, 2500 ms apart, with
// an expiry of 1000 ms set in the environment, is down 3500 ms after the
// first message (not 5500, the default's), within one watchdog period.
TEST(AttributesManagerTest, OnTheRealClockTheEnvironmentsExpiryHolds)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        testsupport::ScopedEnv env("ZUBNET_NODE_EXPIRY", "1000");
        ZubNet::Framework framework;
        RecordingNodeHandler handler;
        // Up and down only, so that nothing else can disturb the counts.
        handler.RegisterWith(framework.GetAttributesManager(), 0x3);
        ASSERT_TRUE(framework.Initialize(Port));
        Net::Socket peer(Net::Socket::Udp);
        ASSERT_TRUE(peer.Bind(Net::Address(PeerIp, Net::HostPort(0))));
        Attributes record;
        record.m_version = ZubNet::GetVersion();
        record.m_guid = PeerGuid;
        record.m_udpPort = peer.GetAddress().GetHostPort();
        testsupport::ByteStream out;
        out << ZubNet::Message::Header(ZubNet::Node::AttributesMessageType, PeerGuid) << record << std::uint8_t(0);
        Net::Address const node = framework.GetUdpListener().GetUnicastAddress();

        auto const start = std::chrono::steady_clock::now();
        ASSERT_EQ(peer.SendTo(out.Bytes().data(), out.Bytes().size(), node, 1000), int(out.Bytes().size()));
        ASSERT_TRUE(handler.Await(1));
        // Still inside the first 3000 ms, so the node is known when it is heard again. The new
        // deadline is 2500 + 1000 = 3500.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(2500));
        ASSERT_EQ(peer.SendTo(out.Bytes().data(), out.Bytes().size(), node, 1000), int(out.Bytes().size()));
        ASSERT_TRUE(testsupport::Eventually([&] { return handler.Events().size() == 2; }, 3000, 5));
        auto const down = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(handler.Bits(), (std::vector<unsigned int>{0x2, 0x1}));
        EXPECT_GE(down, std::chrono::milliseconds(3500));
        // The watchdog looks every 500 ms, so the end can be seen that much late; 250 ms more are
        // left for the scheduling.
        EXPECT_LT(down, std::chrono::milliseconds(3500 + 500 + 250));
        framework.Shutdown();
    });
}

// The timer's passes expire on their own, across the wrap of the clock.
TEST(AttributesManagerTest, TheWatchdogTimerExpiresAcrossTheWrap)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        // 1536 ms before the 32-bit clock wraps. The deadline, 3000 ms on, comes out as 1464 and
        // so below the start; a plain comparison of the two would expire the node at once.
        constexpr std::uint32_t start = 0xFFFFFA00u;
        g_clock.AdvanceToStamp(start);
        Rig rig;
        rig.Announce(rig.Record(), false);
        ASSERT_TRUE(rig.handler.Await(1));
        g_clock.AdvanceToStamp(start + 2999u); // past the wrap
        // Real time, longer than one watchdog period of 500 ms, so that a pass runs with the clock
        // one millisecond short of the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(rig.handler.Events().size(), 1u);
        g_clock.AdvanceToStamp(start + 3000u);
        ASSERT_TRUE(rig.handler.Await(2));
        EXPECT_EQ(rig.handler.Events().back().bits, 0x1u);
    });
}

TEST(AttributesManagerTest, ARestartKeepsTheNodesForFifteenSeconds)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        rig.Announce(rig.Record(), false);
        ASSERT_TRUE(rig.handler.Await(1));
        // Moves the restart away from the first message, so that the 15 seconds can be seen to
        // count from the restart.
        g_clock.Advance(1000);
        std::uint32_t const restart = Now();
        ASSERT_TRUE(rig.framework.Restart());
        // The node is still in the table although it has not been heard since the restart.
        EXPECT_EQ(rig.manager().GetAttributes(PeerGuid, true).GetGuid(), PeerGuid);
        // Far beyond the usual 3000 ms, yet the node must stay until the full 15000 have passed.
        rig.manager().HandleWatchdog(Os::TimeMs(restart + 14999));
        EXPECT_EQ(rig.handler.Events().size(), 1u);
        rig.manager().HandleWatchdog(Os::TimeMs(restart + 15000));
        EXPECT_EQ(rig.handler.Bits(), (std::vector<unsigned int>{0x2, 0x1}));

        // A shut-down forgets them without events.
        rig.Announce(rig.Record(), false);
        ASSERT_TRUE(rig.handler.Await(3));
        rig.framework.Shutdown();
        EXPECT_TRUE(rig.manager().GetAttributesList(false).empty());
        // The third event is the node coming up again; emptying the table at the shut-down adds
        // none.
        EXPECT_EQ(rig.handler.Events().size(), 3u);
    });
}

// The TCP side of a push: the message framed by its length, and the answer
// a 32-bit zero behind its own length, on the same connection.
TEST(AttributesManagerTest, AnAnnouncementOverTcpIsAnsweredWithAZero)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        nettest::TcpPair pair;
        ZubNet::TcpStream out(rig.framework);
        out.SetSocket(pair.client);
        out.BeginMessage();
        Attributes record = rig.Record();
        ZubNet::Node::WriteAnnouncement(out, record, false);
        out.EndMessage();
        ASSERT_TRUE(out.Send());

        ZubNet::TcpStream in(rig.framework);
        // The address first: another one lets go of the socket.
        in.SetAddress(Net::Address(PeerIp, 0));
        in.SetSocket(pair.server);
        ASSERT_TRUE(in.ifetch(0));
        // The handler is called with the header already read, so the test takes the type and the
        // guid off the stream itself.
        std::uint16_t type = 0;
        Gut::Guid sender;
        in >> type >> sender;
        EXPECT_TRUE(rig.manager().HandleAttrsMsg(in, sender));
        // No wait is needed: the message was handled on this thread, and the event was delivered
        // before the call returned.
        EXPECT_EQ(rig.handler.Bits(), (std::vector<unsigned int>{0x2}));

        std::uint8_t answer[16];
        ASSERT_EQ(pair.client.Receive(answer, 8, 2000), 8);
        // The length 4 with its high byte first, then the 32-bit zero.
        EXPECT_EQ(Bytes(answer, answer + 8), (Bytes{0, 0, 0, 4, 0, 0, 0, 0}));
        EXPECT_EQ(pair.client.Receive(answer, sizeof answer, 100), 0) << "nothing more";
    });
}

TEST(AttributesManagerTest, MessagesWhileStoppedAreDiscarded)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        rig.manager().Shutdown(true);
        testsupport::ByteStream bytes;
        // Only the body is written, as HandleAttrsMsg gets the sender's guid beside a stream that
        // is past the header.
        bytes << rig.Record() << std::uint8_t(0);
        Net::UdpStream in;
        in.write(bytes.Bytes().data(), unsigned(bytes.Bytes().size()));
        // The node's own announcement may have been under way at the shut-down.
        std::size_t const before = rig.Count("Manager has been shut down, discarding attributes");
        // True although the record is dropped; the log line and the table show that nothing was
        // taken in.
        EXPECT_TRUE(rig.manager().HandleAttrsMsg(in, PeerGuid));
        EXPECT_EQ(rig.Count("Manager has been shut down, discarding attributes"), before + 1);
        EXPECT_FALSE(rig.manager().GetAttributes(PeerGuid, false).GetGuid().IsValid());
    });
}

// A handler that another thread unregisters while its event is being
// delivered stays until the delivery ends; after that it hears nothing.
TEST(AttributesManagerTest, UnregisterWaitsForADeliveryUnderWay)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        testsupport::Flag inside;
        testsupport::Flag release;
        std::atomic<bool> delivering{false};
        // delivering is true just while the handler is held inside its event. The other thread
        // reads it after Unregister returns, which must not happen before that ends.
        rig.handler.during = [&] {
            delivering = true;
            inside.Set();
            EXPECT_TRUE(release.Wait(5000));
            delivering = false;
        };
        rig.Announce(rig.Record(), false);
        ASSERT_TRUE(inside.Wait(2000));
        std::atomic<bool> unregistered{false};
        std::thread other([&] {
            rig.manager().Unregister(rig.handler);
            EXPECT_FALSE(delivering.load());
            unregistered = true;
        });
        // Gives the other thread time to get into Unregister. Without the pause, the check below
        // could pass just because the call had not begun.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(unregistered.load()) << "Unregister returned during the delivery";
        // The handler already counts as unregistered while the call still waits for the delivery
        // to end.
        EXPECT_FALSE(rig.handler.IsRegistered());
        release.Set();
        other.join();
        // Cleared after the join: with the handler unregistered and its delivery over, no other
        // thread reads it any more.
        rig.handler.during = nullptr;
        // The event that was under way is still recorded, as during runs before the recording.
        ASSERT_TRUE(rig.handler.Await(1));

        g_clock.Advance(5000);
        rig.manager().HandleWatchdog(Now());
        // The node's end goes by without a second event for this handler.
        EXPECT_EQ(rig.handler.Events().size(), 1u);
    });
}

// A node expired by the watchdog thread while its next announcement already
// waits on the receiver: a handler whose delivery of the expiry is slow hears
// the node up again after it, not before, so that what it keeps of the node
// at the end is the table's: up (a console stopped past its expiry and
// resumed was left out of its peers' cloud for good).
TEST(AttributesManagerTest, AnExpiryAndTheAnnouncementAfterItAreToldInThatOrder)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        rig.Announce(rig.Record(), false);
        ASSERT_TRUE(rig.handler.Await(1));
        testsupport::Flag expiring;
        std::atomic<bool> first{true};
        rig.handler.during = [&] {
            // Only the first delivery, the expiry, is held open; the ones after it pass straight
            // through.
            if (!first.exchange(false))
                return;
            expiring.Set();
            // Held until the table has the node again and, where the
            // receiver tells its own event, until that has been told.
            EXPECT_TRUE(testsupport::Eventually(
                [&] { return rig.manager().GetAttributes(PeerGuid, false).GetGuid().IsValid(); }, 5000, 2));
            // One event, the first up, is recorded so far. In the right order no second one can
            // come while this delivery is open, so the wait runs out its 1500 ms, and its result
            // is not checked.
            testsupport::Eventually([&] { return rig.handler.Events().size() >= 2; }, 1500, 2);
        };
        g_clock.Advance(5000);
        std::thread watchdog([&] { rig.manager().HandleWatchdog(Now()); });
        ASSERT_TRUE(expiring.Wait(2000));
        // Sent while the handler is still inside the expiry's delivery, which is the overlap the
        // test is after.
        rig.Announce(rig.Record(), false);
        watchdog.join();
        ASSERT_TRUE(rig.handler.Await(3));
        rig.handler.during = nullptr;
        // Up, down, up: were the new announcement told first, the list would end in 0x1 while the
        // table has the node.
        EXPECT_EQ(rig.handler.Bits(), (std::vector<unsigned int>{0x2u, 0x1u, 0x2u}));
        EXPECT_TRUE(rig.manager().GetAttributes(PeerGuid, false).GetGuid().IsValid());
    });
}

TEST(AttributesManagerTest, SendingByGuid)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        Net::Socket group(Net::Socket::Udp);
        ASSERT_TRUE(group.SetAddressReuse(true));
        ASSERT_TRUE(group.Bind(Net::Address(Net::HostIp(0), Port)));
        ASSERT_TRUE(group.JoinMulticastGroup(ZubNet::Framework::MulticastBase(Port), nettest::Loopback));
        rig.Announce(rig.Record(), false);
        ASSERT_TRUE(rig.handler.Await(1));
        // Takes the answer to the new node, so that the peer's socket holds nothing but what is
        // sent below.
        ASSERT_EQ(rig.Answers(300).size(), 1u);

        // A known node: to its UDP address.
        ZubNet::UdpStream stream(rig.framework);
        stream.BeginMessage();
        stream << ZubNet::Message::Header(0xEA75) << std::uint8_t(1);
        ASSERT_TRUE(stream.Send(PeerGuid));
        EXPECT_EQ(stream.GetAddress(), rig.peerAt);
        Bytes bytes(64);
        Net::Address from;
        // The 16-byte header and one byte of body.
        EXPECT_EQ(rig.peer.ReceiveFrom(bytes.data(), bytes.size(), from, 1000), 17);

        // An unknown one: the destination stays, the base group by default.
        Gut::Guid const unknown(Desktop, 7, PeerDevice);
        ZubNet::UdpStream fresh(rig.framework);
        fresh.BeginMessage();
        fresh << ZubNet::Message::Header(0xEA75) << std::uint8_t(2);
        ASSERT_TRUE(fresh.Send(unknown));
        EXPECT_EQ(fresh.GetAddress(), Net::Address(ZubNet::Framework::MulticastBase(Port), Port));
        EXPECT_EQ(rig.Count("No valid address for Desktop-7-001b210a0b0c"), 1u);
        bool heard = false;
        // The node's own 83-byte announcements go to the same group every 250 ms. Up to 20
        // datagrams are looked through for the one of 17 bytes whose body is 2.
        for (int i = 0; i < 20 && !heard; ++i) {
            bytes.assign(100, 0);
            int const n = group.ReceiveFrom(bytes.data(), bytes.size(), from, 1000);
            heard = n == 17 && bytes[16] == 2;
        }
        EXPECT_TRUE(heard);

        // The manager's own send by guid goes the same way.
        ASSERT_TRUE(rig.manager().SendAttributes(PeerGuid, true));
        auto const answers = rig.Answers(300);
        ASSERT_EQ(answers.size(), 1u);
        // The flag given to SendAttributes goes out as the reply request.
        EXPECT_TRUE(answers[0].second);
    });
}

} // namespace

namespace {

// A fake node that takes pushes over TCP: a UDP socket it announces from and
// a listening socket on its own loopback address.
struct TcpNode {
    explicit TcpNode(int i)
        : ip(0x7F00000A + static_cast<Net::HostIp>(i)),
          guid(Desktop, static_cast<Gut::NodeIndex>(10 + i),
               Gut::DeviceId({0x00, 0x1b, 0x21, 0x55, 0, std::uint8_t(i)}))
    {
        EXPECT_TRUE(udp.Bind(Net::Address(ip, Net::HostPort(0))));
        EXPECT_TRUE(Listen());
    }

    // Can be called again: the node then listens on a new port, which its next record names, as
    // Record asks the socket each time.
    bool Listen()
    {
        listening = Net::Socket(Net::Socket::Tcp);
        return listening.Bind(Net::Address(ip, Net::HostPort(0))) && listening.Listen(8);
    }

    Attributes Record() const
    {
        Attributes a;
        a.m_version = ZubNet::GetVersion();
        a.m_guid = guid;
        a.m_ip = ip;
        a.m_udpPort = udp.GetAddress().GetHostPort();
        a.m_tcpPort = listening.GetAddress().GetHostPort();
        return a;
    }

    void Announce(Rig& rig, Attributes const& record)
    {
        testsupport::ByteStream out;
        out << ZubNet::Message::Header(ZubNet::Node::AttributesMessageType, guid) << record << std::uint8_t(0);
        ASSERT_EQ(udp.SendTo(out.Bytes().data(), out.Bytes().size(), rig.NodeAt(), 1000), int(out.Bytes().size()));
        // Waits for the TCP address and not just for the guid: a node that has moved is already
        // known, and its old record would end the wait too early.
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return rig.manager().GetAttributes(guid, false).GetTcpAddress() == record.GetTcpAddress(); }, 2000,
            2));
    }

    // The next push on the connection: its 83 bytes, or none in time.
    static Bytes ReadPush(Net::Socket& connection, unsigned int ms = 2000)
    {
        // The length has its high byte first and 83 fits into the last byte, so that one is
        // compared.
        std::uint8_t length[4] = {};
        if (connection.Receive(length, 4, ms) != 4 || length[3] != ZubNet::Node::AnnouncementSize)
            return {};
        Bytes push(ZubNet::Node::AnnouncementSize);
        if (connection.Receive(push.data(), push.size(), ms) != int(push.size()))
            return {};
        return push;
    }
    static void Answer(Net::Socket& connection)
    {
        std::uint8_t const zero[8] = {0, 0, 0, 4, 0, 0, 0, 0};
        EXPECT_EQ(connection.Send(zero, sizeof zero, 1000), 8);
    }
    // Whether the node closed the connection.
    static bool Closed(Net::Socket& connection)
    {
        std::uint8_t byte;
        // A separate result tells an orderly close from a byte received and from two seconds
        // without either.
        return connection.Receive(&byte, 1, 2000) == Net::Socket::GracefulShutdown;
    }

    Net::HostIp ip;
    Gut::Guid guid;
    Net::Socket udp{Net::Socket::Udp};
    Net::Socket listening;
};

TEST(AttributesSyncTest, PushesToEveryNodeThenWaitsForEachAnswer)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        auto const quick = std::chrono::steady_clock::now();
        // With nobody to push to, the sync succeeds at once and does not use up its budget.
        EXPECT_TRUE(rig.manager().SyncAttributes(1000)) << "no other node";
        EXPECT_LT(std::chrono::steady_clock::now() - quick, std::chrono::milliseconds(100));

        std::vector<std::unique_ptr<TcpNode>> nodes;
        for (int i = 0; i < 3; ++i) {
            nodes.push_back(std::make_unique<TcpNode>(i));
            nodes.back()->Announce(rig, nodes.back()->Record());
        }
        // Changed after the nodes announced themselves, so the push has to carry the record as it
        // is now.
        rig.manager().SetUserProperty(1, 2);
        Net::HostPort const tcpPort = rig.framework.GetTcpListener().GetAddress().GetHostPort();
        std::vector<Net::Socket> connections;
        for (int round = 0; round < 2; ++round) {
            std::atomic<int> result{-1};
            // SyncAttributes blocks until the answers are in, so it runs on its own thread while
            // this one plays the nodes.
            std::thread sync([&] { result = rig.manager().SyncAttributes(2000) ? 1 : 0; });
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                // Connections are accepted in the first round only; the second has to find its
                // push on the same ones.
                if (round == 0) {
                    Net::Address from;
                    connections.push_back(nodes[i]->listening.Accept(from, 2000));
                }
                Bytes const push = TcpNode::ReadPush(connections[i]);
                ASSERT_EQ(push.size(), ZubNet::Node::AnnouncementSize) << "node " << i << " round " << round;
                EXPECT_EQ((Bytes{push[0], push[1]}), (Bytes{0x95, 0x01}));
                // The TCP port follows the UDP port, at 32 in the record.
                EXPECT_EQ((Bytes{push[16 + 32], push[16 + 33]}),
                          (Bytes{std::uint8_t(tcpPort >> 8), std::uint8_t(tcpPort)}));
                // The properties start at 34 with four bytes each, so property 1 takes 38 to 41
                // and its low byte is the last.
                EXPECT_EQ(push[16 + 41], 2) << "user property 1";
                EXPECT_EQ(push[82], 0) << "no reply asked";
                TcpNode::Answer(connections[i]);
            }
            sync.join();
            EXPECT_EQ(result.load(), 1) << "round " << round;
        }
        // The second round went over the cached connections.
        for (auto const& node : nodes) {
            Net::Address from;
            EXPECT_FALSE(node->listening.Accept(from, 50).IsValid());
        }
    });
}

// A node that takes the push but never answers costs the whole budget; the
// nodes after it are not waited for, and no connection whose answer went
// unread stays open.
TEST(AttributesSyncTest, ANodeThatNeverAnswersEndsTheSyncAtItsBudget)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        TcpNode silent(0);
        TcpNode late(1);
        // The test relies on the silent node being waited for first, which its lower guid is to
        // ensure.
        ASSERT_TRUE(silent.guid < late.guid);
        silent.Announce(rig, silent.Record());
        late.Announce(rig, late.Record());
        std::atomic<bool> result{true};
        auto const start = std::chrono::steady_clock::now();
        std::thread sync([&] { result = rig.manager().SyncAttributes(300); });
        Net::Address from;
        Net::Socket first = silent.listening.Accept(from, 2000);
        Net::Socket second = late.listening.Accept(from, 2000);
        EXPECT_EQ(TcpNode::ReadPush(first).size(), ZubNet::Node::AnnouncementSize);
        EXPECT_EQ(TcpNode::ReadPush(second).size(), ZubNet::Node::AnnouncementSize);
        sync.join();
        auto const took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(result.load());
        // Ten milliseconds less than the budget allow for rounding; the upper limit shows that the
        // second node was not given a budget of its own.
        EXPECT_GE(took, std::chrono::milliseconds(290));
        EXPECT_LT(took, std::chrono::milliseconds(800));
        EXPECT_EQ(rig.Count("Attributes response failure from Desktop-10-001b21550000"), 1u);
        EXPECT_EQ(rig.Count("Attributes sync timed out"), 1u);
        // No failure is logged for the second node, as the sync ended before its answer was due.
        EXPECT_EQ(rig.Count("failure from Desktop-11-001b21550001"), 0u);
        EXPECT_TRUE(TcpNode::Closed(first));
        // This answer comes after the sync gave up. On a connection kept open, the next push would
        // read it as its own.
        TcpNode::Answer(second);
        EXPECT_TRUE(TcpNode::Closed(second));
    });
}

TEST(AttributesSyncTest, ANodeOfAnotherVersionIsNotPushedTo)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        TcpNode other(0);
        Attributes record = other.Record();
        record.m_version = software_id(2, 0, 0, 0);
        other.Announce(rig, record);
        // The node is known but has another version, so the sync finds no address for it and
        // reports a failure without connecting.
        EXPECT_FALSE(rig.manager().SyncAttributes(300));
        EXPECT_EQ(rig.Count("No valid address for Desktop-10-001b21550000"), 1u);
        Net::Address from;
        EXPECT_FALSE(other.listening.Accept(from, 50).IsValid());
    });
}

// A node that refuses the connection: both lines name the connect's own
// error, not that of the empty handle the stream is left with.
TEST(AttributesSyncTest, AFailureIsLoggedWithTheConnectionsOwnError)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        TcpNode gone(0);
        gone.Announce(rig, gone.Record());
        // Closed after the announcement, so that the node holds a port where nobody listens any
        // more.
        gone.listening.Close();
        EXPECT_FALSE(rig.manager().SyncAttributes(1000));
        EXPECT_EQ(rig.Count("Attributes send failure to Desktop-10-001b21550000: Connection refused"), 1u);
        EXPECT_EQ(rig.Count("Attributes response failure from Desktop-10-001b21550000: Connection refused"), 1u);
        EXPECT_EQ(rig.Count("Socket not initialized"), 0u);
    });
}

// The TCP stream manager hears of a node that moves or goes down and lets
// go of its cached connection, which then closes; the next stream to the
// node connects to where its record now points.
TEST(AttributesSyncTest, TheConnectionCacheForgetsANodeThatMovesOrGoesDown)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        Rig rig;
        testsupport::ScopedLogMasks tcp{{{"ZubNet", Os::Log::All}, {"ZubNet.TcpStream", Os::Log::All}}};
        TcpNode node(0);
        node.Announce(rig, node.Record());
        // One push and its answer, played from the node's side. With accept true a new connection
        // must arrive first; otherwise the push is expected on the one given.
        auto exchange = [&](Net::Socket& connection, bool accept) {
            std::atomic<bool> result{false};
            std::thread sync([&] { result = rig.manager().SyncAttributes(2000); });
            Net::Address from;
            if (accept)
                connection = node.listening.Accept(from, 2000);
            EXPECT_EQ(TcpNode::ReadPush(connection).size(), ZubNet::Node::AnnouncementSize);
            TcpNode::Answer(connection);
            sync.join();
            EXPECT_TRUE(result.load());
        };
        Net::Socket first;
        exchange(first, true);

        // By guid, a stream goes where the record points.
        ZubNet::TcpStream stream(rig.framework);
        stream.SetAddress(node.guid);
        EXPECT_EQ(stream.GetAddress(), node.Record().GetTcpAddress());
        EXPECT_EQ(stream.GetGuid(), node.guid);
        // The device is known from the other tests' peer, but no node in this table has the guid,
        // so the stream keeps its address and guid.
        stream.SetAddress(Gut::Guid(Desktop, 99, PeerDevice));
        EXPECT_EQ(stream.GetGuid(), node.guid) << "an unknown node changes nothing";
        EXPECT_EQ(rig.Count("No valid address for Desktop-99-001b210a0b0c"), 1u);

        // Keeps the old listener open while Listen binds the new one, so that the kernel cannot
        // hand out the same port and the record really changes.
        Net::Socket const old = node.listening;
        ASSERT_TRUE(node.Listen());
        node.Announce(rig, node.Record());
        // The change of the TCP address alone makes the node close the connection; no new push is
        // needed.
        EXPECT_TRUE(TcpNode::Closed(first)) << "moved";
        EXPECT_EQ(rig.Count("Removing managed socket for Desktop-10-001b21550000"), 1u);
        Net::Socket second;
        // A fresh connection has to be accepted on the new port, which shows that the cached one
        // was not used again.
        exchange(second, true);

        g_clock.Advance(5000);
        rig.manager().HandleWatchdog(Now());
        EXPECT_TRUE(TcpNode::Closed(second)) << "down";
        // The count goes on from the removal at the move: once for that, once for the expiry.
        EXPECT_EQ(rig.Count("Removing managed socket for Desktop-10-001b21550000"), 2u);
    });
}

} // namespace
