#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/node/zubnet_node_rtmgr.h"
#include "zubnet/server/zubnet_message.h"

#include "system/messaging/message_types.h"
#include "system/net/udpstream.h"
#include "system/os/osdiagnostics.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/InNetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using ZubNet::Node::Diagnostics;
using RawPeer = testsupport::RawTcpPeer;

constexpr std::uint16_t RuntimePort = 6671;
constexpr Net::HostIp RuntimePeerIp = 0x7F000001;
constexpr Net::HostIp OtherIp = 0x7F000002;
constexpr Net::HostIp MovedIp = 0x7F000003;
// A message type no handler of the system takes.
constexpr std::uint16_t BehindType = 0xEA60;

Bytes Text(std::string const& s)
{
    std::uint32_t const n = static_cast<std::uint32_t>(s.size());
    Bytes b;
    for (int shift : {24, 16, 8, 0})
        b.push_back(static_cast<std::uint8_t>(n >> shift));
    for (char c : s)
        b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes GuidBytes(Gut::Guid const& guid)
{
    testsupport::ByteStream out;
    Gut::operator<<(out, guid);
    return out.Bytes();
}

// A node of the test's own, made of raw sockets: it announces itself to the
// node under test, listens where it announced, and sends commands over a
// connection it opens from its address.
class FakePeer {
public:
    FakePeer(Gut::Guid guid, Net::HostIp ip) : m_guid(guid), m_ip(ip), m_tcp(8, Net::Address(ip, 0))
    {
        EXPECT_TRUE(m_udp.Bind(Net::Address(ip, 0)));
    }

    Gut::Guid const& Guid() const { return m_guid; }
    RawPeer& Tcp() { return m_tcp; }

    // Announces this node's record with the node's own software version and
    // waits until the node took it (by default: until it knows the node) and
    // has validated it. The node validates a sender only after its table
    // holds it, so the table alone does not tell; a datagram sent behind the
    // announcement does, as one receiver reads the socket in order.
    bool Announce(ZubNet::Framework& framework,
                  std::function<bool(ZubNet::Node::Attributes const&)> const& taken = nullptr)
    {
        struct Behind : ZubNet::Server::RawMessageHandler {
            bool HandleRawMessage(Net::Stream&) override
            {
                reached = true;
                return true;
            }
            std::atomic<bool> reached{false};
        } behind;
        if (!framework.GetServer().RegisterRaw(BehindType, behind))
            return false;
        bool const validated = AnnounceBefore(framework, taken, behind.reached);
        framework.GetServer().UnregisterRaw(BehindType);
        return validated;
    }

    // The announcement, then the datagram behind it.
    bool AnnounceBefore(ZubNet::Framework& framework, std::function<bool(ZubNet::Node::Attributes const&)> const& taken,
                        std::atomic<bool> const& behind)
    {
        ZubNet::Node::Attributes a;
        a.m_version = ZubNet::GetVersion();
        a.m_guid = m_guid;
        a.m_runState = Gut::Running;
        a.m_udpPort = m_udp.GetAddress().GetHostPort();
        a.m_tcpPort = m_tcp.Address().GetHostPort();
        Net::UdpStream out;
        out.SetSocket(m_udp);
        out.SetAddress(framework.GetUdpListener().GetUnicastAddress());
        out.BeginMessage();
        ZubNet::Node::WriteAnnouncement(out, a, false);
        out.EndMessage();
        if (!out.Send() || !SendDatagram(framework, {BehindType >> 8, BehindType & 0xFF}))
            return false;
        return testsupport::Eventually(
            [&] {
                ZubNet::Node::Attributes const got = framework.GetAttributesManager().GetAttributes(m_guid, true);
                return behind.load() && got.GetGuid().IsValid() && (!taken || taken(got));
            },
            2000, 5);
    }

    std::uint16_t UdpPort() const { return m_udp.GetAddress().GetHostPort(); }

    // A connection to the node's listener from `ip` (the peer's own by default).
    Net::Socket Connect(ZubNet::Framework& framework, Net::HostIp ip = 0)
    {
        Net::Socket s(Net::Socket::Tcp);
        EXPECT_TRUE(s.Bind(Net::Address(ip ? ip : m_ip, 0)));
        EXPECT_TRUE(s.Connect(framework.GetTcpListener().GetAddress(), 1000));
        return s;
    }

    // The runtime message: the header and, where given, the command byte.
    Bytes Command(std::optional<std::uint8_t> command) const
    {
        Bytes b = Join({{0x95, 0x03}, GuidBytes(m_guid)});
        if (command)
            b.push_back(*command);
        return b;
    }

    // The same as one datagram to the node's unicast socket.
    bool SendDatagram(ZubNet::Framework& framework, Bytes const& bytes)
    {
        return m_udp.SendTo(bytes.data(), bytes.size(), framework.GetUdpListener().GetUnicastAddress(), 1000) ==
               static_cast<int>(bytes.size());
    }

private:
    Gut::Guid m_guid;
    Net::HostIp m_ip;
    Net::Socket m_udp{Net::Socket::Udp};
    RawPeer m_tcp;
};

// A diagnostics provider with one known value.
struct Probe {
    bool Fill(Os::Diagnostics::Tree& tree)
    {
        tree["Value"] = Os::Diagnostics::Element{"42", 2};
        return true;
    }
};

class RuntimeTest : public ::testing::Test {
protected:
    testsupport::TestApplication m_application;
    ZubNet::Framework m_framework;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"RuntimeTest"};
    testsupport::ScopedLogMasks m_masks{{{"ZubNet", Os::Log::All},
                                         {"ZubNet.Node", Os::Log::All},
                                         {"ZubNet.Node.Runtime", Os::Log::All},
                                         {"ZubNet.Server.Receiver.Route", Os::Log::All}}};

    std::size_t Count(std::string const& text, Os::Log::Severity severity = 0) const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& r : m_log->Records())
            n += r.text.find(text) != std::string::npos && (severity == 0 || r.severity == severity);
        return n;
    }
    bool Logged(std::string const& text) const
    {
        return testsupport::Eventually([&] { return Count(text) > 0; }, 2000, 5);
    }
    std::vector<Gut::Message> Posted() const { return m_application.Pending(); }
    std::size_t RuntimeLines() const
    {
        std::vector<testsupport::LogRecord> const records = m_log->Records();
        return static_cast<std::size_t>(std::count_if(
            records.begin(), records.end(), [](auto const& r) { return r.context == "ZubNet.Node.Runtime"; }));
    }
    ZubNet::Node::RuntimeManager& Runtime() { return m_framework.GetRuntimeManager(); }
};

// The commands as they leave: one framed message each, the header with
// this node's guid and the command byte, to the address the node announced.
TEST_F(RuntimeTest, EachCommandLeavesAsOneFramedMessageToTheNode)
{
    GUT_RUN_IN_NET_NAMESPACE([&] {
        ASSERT_TRUE(m_framework.Initialize(RuntimePort));
        FakePeer peer(Gut::Guid(Desktop, 4, Gut::DeviceId({0, 0x1b, 0x21, 4, 4, 4})), RuntimePeerIp);
        ASSERT_TRUE(peer.Announce(m_framework));
        Bytes const own = GuidBytes(ZubNet::GetGuid());
        struct Case {
            char const* name;
            std::uint8_t command;
            std::function<bool()> send;
        };
        std::vector<Case> const cases = {
            {"hard reset", 3, [&] { return Runtime().HardResetNode(peer.Guid()); }},
            {"soft reset", 2, [&] { return Runtime().SoftResetNode(peer.Guid()); }},
            {"diagnostics reset", 1, [&] { return Runtime().ResetDiagnostics(peer.Guid()); }},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(c.send());
            Net::Socket in = peer.Tcp().Accept();
            ASSERT_TRUE(in.IsValid());
            EXPECT_EQ(RawPeer::ReadFrame(in), Join({{0x95, 0x03}, own, {c.command}}));
        }

        // Nobody there: each fails with its line.
        Gut::Guid const stranger(Desktop, 9, Gut::DeviceId({0, 0x1b, 0x21, 9, 9, 9}));
        EXPECT_FALSE(Runtime().HardResetNode(stranger));
        EXPECT_FALSE(Runtime().SoftResetNode(stranger));
        EXPECT_FALSE(Runtime().ResetDiagnostics(stranger));
        EXPECT_TRUE(Runtime().GetDiagnostics(stranger).empty());
        std::string const name = stranger.GetTextName(true).c_str();
        for (char const* line :
             {"Hard reset send failure to ", "Soft reset send failure to ", "Node diagnostics reset send failure to ",
              "Node diagnostics request send failure to "})
            EXPECT_EQ(Count(line + name, Os::Log::Error), 1u) << line;
        m_framework.Shutdown();
    });
}

// What a diagnostics request makes of the answers a node may give.
TEST_F(RuntimeTest, ReadsTheDiagnosticsAnswerAsFarAsItIsWhole)
{
    GUT_RUN_IN_NET_NAMESPACE([&] {
        ASSERT_TRUE(m_framework.Initialize(RuntimePort));
        FakePeer peer(Gut::Guid(Desktop, 4, Gut::DeviceId({0, 0x1b, 0x21, 4, 4, 4})), RuntimePeerIp);
        ASSERT_TRUE(peer.Announce(m_framework));
        std::string const name = peer.Guid().GetTextName(true).c_str();

        // The root's value, kind and child count, then each child by name.
        Bytes const leaf = Join({Text("a"), Text("x"), {0, 2}, {0, 0, 0, 0}});
        Bytes const branch =
            Join({Text("b"), Text(""), {0, 1}, {0, 0, 0, 1}, Text("c"), Text("y"), {0, 1}, {0, 0, 0, 0}});
        Bytes const whole = Join({Text("top"), {0, 1}, {0, 0, 0, 2}, leaf, branch});
        Bytes deep;
        for (int i = 0; i < 300; ++i)
            deep = Join({deep, Text(""), {0, 1}, {0, 0, 0, 1}, Text("n")});
        // Each path read, with its value and kind.
        struct Value {
            std::string path;
            std::string text;
            int kind;
        };
        using Values = std::vector<Value>;
        struct Case {
            char const* name;
            std::optional<Bytes> answer; // none: no answer at all
            Values values;
            unsigned int children; // of the root
            bool malformed;
        };
        std::vector<Case> const cases = {
            {"a whole tree", whole, {{"", "top", 1}, {"a", "x", 2}, {"b", "", 1}, {"b!c", "y", 1}}, 2, false},
            {"cut right after a child's name",
             Join({Text("top"), {0, 1}, {0, 0, 0, 2}, leaf, Text("b")}),
             {{"", "top", 1}, {"a", "x", 2}, {"b", "", 1}},
             2,
             true},
            {"a child count beyond the input",
             Join({Text("top"), {0, 1}, {0xFF, 0xFF, 0xFF, 0xFF}}),
             {{"", "top", 1}},
             0,
             true},
            {"nested deeper than a reader takes", deep, {{"n!n!n", "", 1}}, 1, true},
            {"no answer in time", std::nullopt, {}, 0, false},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            std::size_t const malformed = Count("Malformed node diagnostics from " + name, Os::Log::Error);
            std::size_t const missing = Count("Node diagnostics receive failure from " + name, Os::Log::Error);
            Diagnostics tree;
            std::thread asking([&] { tree = Runtime().GetDiagnostics(peer.Guid()); });
            Net::Socket in = peer.Tcp().Accept();
            EXPECT_TRUE(in.IsValid());
            EXPECT_EQ(RawPeer::ReadFrame(in), Join({{0x95, 0x03}, GuidBytes(ZubNet::GetGuid()), {0}}));
            if (c.answer) {
                EXPECT_TRUE(RawPeer::SendFrame(in, *c.answer));
            }
            asking.join();
            // Before the lookups below, which make what they do not find.
            EXPECT_EQ(tree.size(), c.children);
            for (Value const& v : c.values) {
                EXPECT_EQ(tree[v.path.c_str()].value().value, qor::string<char>(v.text.c_str())) << v.path;
                EXPECT_EQ(tree[v.path.c_str()].value().status, v.kind) << v.path;
            }
            EXPECT_EQ(Count("Malformed node diagnostics from " + name, Os::Log::Error) - malformed,
                      c.malformed ? 1u : 0u);
            EXPECT_EQ(Count("Node diagnostics receive failure from " + name, Os::Log::Error) - missing,
                      c.answer ? 0u : 1u);
        }
        m_framework.Shutdown();
    });
}

// A fake peer against a real node: every command, and what the node does.
TEST_F(RuntimeTest, ServesEachCommandOfAKnownNode)
{
    GUT_RUN_IN_NET_NAMESPACE([&] {
        Probe probe;
        Os::Diagnostics::Functor<Probe> provider(&probe, &Probe::Fill);
        ASSERT_TRUE(Os::Diagnostics::Manager::Get().Register(provider, "Test!Probe"));
        ASSERT_TRUE(m_framework.Initialize(RuntimePort));
        FakePeer peer(Gut::Guid(Desktop, 4, Gut::DeviceId({0, 0x1b, 0x21, 4, 4, 4})), RuntimePeerIp);
        ASSERT_TRUE(peer.Announce(m_framework));
        std::string const name = peer.Guid().GetTextName(true).c_str();
        Net::Socket link = peer.Connect(m_framework);
        std::string const at = "127.0.0.1:" + std::to_string(link.GetAddress().GetHostPort());

        // The diagnostics as the answer on the same connection.
        ASSERT_TRUE(RawPeer::SendFrame(link, peer.Command(0)));
        std::optional<Bytes> const answer = RawPeer::ReadFrame(link);
        ASSERT_TRUE(answer);
        Bytes const probed =
            Join({Text("Probe"), Text(""), {0, 1}, {0, 0, 0, 1}, Text("Value"), Text("42"), {0, 2}, {0, 0, 0, 0}});
        EXPECT_NE(std::search(answer->begin(), answer->end(), probed.begin(), probed.end()), answer->end());
        EXPECT_TRUE(Logged("Node diagnostics <root>\n"));

        // A diagnostics reset: nothing, not even a line.
        std::size_t const lines = RuntimeLines();
        ASSERT_TRUE(RawPeer::SendFrame(link, peer.Command(1)));
        EXPECT_FALSE(RawPeer::ReadFrame(link, 200));
        EXPECT_EQ(RuntimeLines(), lines);
        EXPECT_TRUE(Posted().empty());

        // Resets are posted to the program itself, each logged with who asked.
        struct Reset {
            std::uint8_t command;
            unsigned int message;
            char const* line;
        };
        std::size_t resets = 0;
        for (Reset const r : {Reset{2, Gut::MID_SOFT_RESET_NODE, "Soft reset asked by "},
                              Reset{3, Gut::MID_HARD_RESET_NODE, "Hard reset asked by "}}) {
            SCOPED_TRACE(r.line);
            ASSERT_TRUE(RawPeer::SendFrame(link, peer.Command(r.command)));
            ASSERT_TRUE(Logged(r.line + name + " at " + at));
            EXPECT_EQ(Count(r.line, Os::Log::Warning), 1u);
            // The line goes before the post, on the receiver's thread.
            ++resets;
            ASSERT_TRUE(testsupport::Eventually([&] { return Posted().size() == resets; }, 2000, 5));
            std::vector<Gut::Message> const posted = Posted();
            EXPECT_EQ(posted.back().GetMID(), r.message);
            EXPECT_EQ(posted.back().GetData1(), 0u);
            EXPECT_EQ(posted.back().GetData2(), 0u);
        }
        EXPECT_EQ(Gut::MID_HARD_RESET_NODE, 64);
        EXPECT_EQ(Gut::MID_SOFT_RESET_NODE, 65);

        // An unknown command is logged, its byte shown so that it cannot
        // write into the log; a header without a command is malformed.
        ASSERT_TRUE(RawPeer::SendFrame(link, peer.Command(0x80)));
        EXPECT_TRUE(Logged("Unknown ZubNet runtime command \\x80 from " + name));
        ASSERT_TRUE(RawPeer::SendFrame(link, peer.Command('Z')));
        EXPECT_TRUE(Logged("Unknown ZubNet runtime command Z from " + name));
        ASSERT_TRUE(RawPeer::SendFrame(link, peer.Command(std::nullopt)));
        EXPECT_TRUE(Logged("Malformed ZubNet runtime message from " + name));
        EXPECT_EQ(Posted().size(), 2u);
        m_framework.Shutdown();
    });
}

// Only a known node, at the address it announced and over TCP, may command.
TEST_F(RuntimeTest, RefusesCommandsFromAnyoneButAKnownNodeAtItsAddress)
{
    GUT_RUN_IN_NET_NAMESPACE([&] {
        ASSERT_TRUE(m_framework.Initialize(RuntimePort));
        FakePeer known(Gut::Guid(Desktop, 4, Gut::DeviceId({0, 0x1b, 0x21, 4, 4, 4})), RuntimePeerIp);
        ASSERT_TRUE(known.Announce(m_framework));
        FakePeer unannounced(Gut::Guid(Desktop, 5, Gut::DeviceId({0, 0x1b, 0x21, 5, 5, 5})), RuntimePeerIp);
        std::string const name = known.Guid().GetTextName(true).c_str();

        // Never announced: the server never hands it on.
        Net::Socket link = unannounced.Connect(m_framework);
        ASSERT_TRUE(RawPeer::SendFrame(link, unannounced.Command(2)));
        EXPECT_TRUE(Logged("has not validated its software version"));

        // The known node's guid from another address.
        Net::Socket elsewhere = known.Connect(m_framework, OtherIp);
        ASSERT_TRUE(RawPeer::SendFrame(elsewhere, known.Command(2)));
        EXPECT_TRUE(Logged("validated from"));

        // Its own address, but as a datagram, whose source anyone can write.
        ASSERT_TRUE(known.SendDatagram(m_framework, known.Command(3)));
        EXPECT_TRUE(Logged("Refusing ZubNet runtime command 3 from " + name +
                           " at 127.0.0.1:" + std::to_string(known.UdpPort()) + ": not over TCP"));

        // The node announced itself from another address since; its first
        // address, which the server still hears it from, is not its own now.
        FakePeer moved(known.Guid(), MovedIp);
        ASSERT_TRUE(moved.Announce(m_framework, [&](ZubNet::Node::Attributes const& a) { return a.m_ip == MovedIp; }));
        Net::Socket old = known.Connect(m_framework);
        ASSERT_TRUE(RawPeer::SendFrame(old, known.Command(2)));
        EXPECT_TRUE(Logged("Refusing ZubNet runtime command 2 from " + name + " at 127.0.0.1:" +
                           std::to_string(old.GetAddress().GetHostPort()) + ": not the address the node announced"));

        // Once the node expired it is not known any more.
        ZubNet::Node::AttributesManager& attributes = m_framework.GetAttributesManager();
        attributes.HandleWatchdog(attributes.Now() + 60000);
        ASSERT_FALSE(attributes.GetAttributes(known.Guid(), true).GetGuid().IsValid());
        Net::Socket late = known.Connect(m_framework);
        ASSERT_TRUE(RawPeer::SendFrame(late, known.Command(2)));
        EXPECT_TRUE(Logged("Refusing ZubNet runtime command 2 from " + name +
                           " at 127.0.0.1:" + std::to_string(late.GetAddress().GetHostPort()) + ": not a known node"));

        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(Posted().empty());
        EXPECT_EQ(Count("reset asked by"), 0u);
        m_framework.Shutdown();
    });
}

} // namespace
