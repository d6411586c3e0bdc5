#include "zublog/tests/LanPeer.h"

#include "zublog/zublog_log.h"

#include "system/os/oslogmanager.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogState.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace zublogtest;
using ZubLog::ConfigManager;
using ZubLog::LogState;

Gut::Guid const PeerGuid(3, 4, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x04, 0x04, 0x04}));

// The request a node sends: the header in `from`'s name, the command, the argument.
Bytes Request(Gut::Guid const& from, std::uint16_t command, Bytes const& argument = {})
{
    testsupport::ByteStream out;
    out << ZubNet::Message::Header(ConfigManager::MessageType, from) << command;
    Bytes message = out.Bytes();
    message.insert(message.end(), argument.begin(), argument.end());
    return message;
}

bool Logged(testsupport::ScopedLogRecorder const& log, std::string const& text)
{
    std::vector<std::string> const texts = log->Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A fake peer asks a real node over the node's TCP listener: answers come
// back on the same connection, other commands and other hosts get silence.
TEST(ZubLogConfigLan, AFakePeerAsksARealNode)
{
    ZUBLOG_IN_NAMESPACE([] {
        testsupport::ScopedLogState restore;
        ZubNet::Framework lan;
        ZubLog::Framework service(lan);
        testsupport::ScopedLogRecorder log("ConfigRecorder");
        ASSERT_TRUE(lan.Initialize(Port));
        ASSERT_TRUE(service.Initialize());
        FakePeer peer(PeerGuid, PeerIp);
        ASSERT_TRUE(MakeKnown(lan, peer));
        ZubNet::Node::Attributes self;
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                self = lan.GetAttributesManager().GetAttributes(ZubNet::GetGuid(), false);
                return self.GetGuid().IsValid();
            },
            3000, 20));
        Net::Address const node = self.GetTcpAddress();
        ASSERT_NE(node.GetHostPort(), 0);

        auto connect = [&](Net::HostIp from) {
            Net::Socket socket(Net::Socket::Tcp);
            EXPECT_TRUE(socket.Bind(Net::Address(from, Net::HostPort(0))));
            EXPECT_TRUE(socket.Connect(node, 2000));
            return socket;
        };
        Net::Socket asking = connect(PeerIp);
        auto ask = [&](Net::Socket& socket, Bytes const& request, unsigned int ms = 2000) {
            EXPECT_TRUE(testsupport::RawTcpPeer::SendFrame(socket, request));
            return testsupport::RawTcpPeer::ReadFrame(socket, ms);
        };

        // The log state, once the contexts the answer's sending logs under exist.
        ZubLog::ConfigManagerLogContext();
        ask(asking, Request(PeerGuid, 1));
        std::optional<Bytes> const state = ask(asking, Request(PeerGuid, 1));
        ASSERT_TRUE(state);
        testsupport::ByteStream in(*state);
        LogState read;
        in >> read;
        EXPECT_TRUE(in.igood() && in.Rest().empty());
        EXPECT_EQ(read.GetMaxFloodPeriod(), Os::Log::Manager::Get()->GetMaxFloodPeriod());
        EXPECT_EQ(read.GetMaxFloodCount(), Os::Log::Manager::Get()->GetMaxFloodCount());
        EXPECT_EQ(read.GetContextTree()["ZubLog.ConfigManager"].value(), Os::Log::AllButDebug);

        // A call stack the node no longer remembers is an empty text.
        EXPECT_EQ(ask(asking, Request(PeerGuid, 3, Encode(0xFFFFFFF0u))), (Bytes{0, 0, 0, 0}));

        // A set request applies and is not answered.
        LogState limits;
        limits.SetMaxFloodPeriod(33);
        EXPECT_FALSE(ask(asking, Request(PeerGuid, 2, Encode(limits)), 300));
        EXPECT_EQ(Os::Log::Manager::Get()->GetMaxFloodPeriod(), 33u);

        // Command 4 is logged and answered with silence.
        EXPECT_FALSE(ask(asking, Request(PeerGuid, 4), 300));
        EXPECT_TRUE(Logged(log, "Invalid config command 4"));

        // The peer's guid from another host, and a guid never announced.
        for (auto [from, guid] : {std::pair{OtherIp, PeerGuid}, std::pair{PeerIp, Gut::Guid(3, 9, Gut::DeviceId())}}) {
            Net::Socket other = connect(from);
            EXPECT_FALSE(ask(other, Request(guid, 1), 300));
            limits.SetMaxFloodPeriod(44);
            EXPECT_FALSE(ask(other, Request(guid, 2, Encode(limits)), 300));
            EXPECT_EQ(Os::Log::Manager::Get()->GetMaxFloodPeriod(), 33u);
        }
        std::vector<std::string> const texts = log->Texts();
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](std::string const& t) { return t.rfind("Config command refused from ", 0) == 0; }),
                  4);
    });
}

// The node asks a fake peer, which serves one connection: the exact request
// bytes, the answer taken, and the failures when the peer is silent or unknown.
TEST(ZubLogConfigLan, ARealNodeAsksAFakePeer)
{
    ZUBLOG_IN_NAMESPACE([] {
        ZubNet::Framework lan;
        ZubLog::Framework service(lan);
        testsupport::ScopedLogRecorder log("ConfigRecorder");
        ASSERT_TRUE(lan.Initialize(Port));
        ASSERT_TRUE(service.Initialize());
        testsupport::RawTcpPeer listening(4, Net::Address(PeerIp, Net::HostPort(0)));
        FakePeer peer(PeerGuid, PeerIp, listening.Address().GetHostPort());
        ASSERT_TRUE(MakeKnown(lan, peer));
        ConfigManager& manager = service.GetConfigManager();
        std::string const peerName = PeerGuid.GetTextName(true).c_str();

        LogState answer;
        answer.GetContextTree()["Remote.Sub"] = Os::Log::Warning;
        answer.SetMaxFloodPeriod(40);
        answer.SetMaxFloodCount(150);

        // The peer takes one request, on the connection it has or a new one
        // (whichever the node uses), and answers it, or not.
        Net::Socket served;
        auto serve = [&](std::optional<Bytes> const& reply) -> std::optional<Bytes> {
            for (unsigned int round = 0; round < 100; ++round) {
                if (Net::Socket fresh = listening.Accept(20); fresh.IsValid())
                    served = fresh;
                if (!served.IsValid())
                    continue;
                if (std::optional<Bytes> request = testsupport::RawTcpPeer::ReadFrame(served, 20)) {
                    if (reply)
                        testsupport::RawTcpPeer::SendFrame(served, *reply);
                    return request;
                }
            }
            return std::nullopt;
        };
        auto header = [](std::uint16_t command) {
            testsupport::ByteStream out;
            out << ZubNet::Message::Header(ConfigManager::MessageType, ZubNet::GetGuid()) << command;
            return out.Bytes();
        };
        auto with = [](Bytes a, Bytes const& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };

        std::optional<Bytes> request;
        std::thread peerThread([&] { request = serve(Encode(answer)); });
        LogState const got = manager.GetLogState(PeerGuid);
        peerThread.join();
        EXPECT_EQ(request, header(1));
        EXPECT_TRUE(got == answer);

        peerThread = std::thread([&] { request = serve(Encode(qor::cstring("frame 0\nframe 1\n"))); });
        EXPECT_EQ(manager.GetCallStack(PeerGuid, 7), qor::cstring("frame 0\nframe 1\n"));
        peerThread.join();
        EXPECT_EQ(request, with(header(3), {0, 0, 0, 7}));

        peerThread = std::thread([&] { request = serve(std::nullopt); });
        EXPECT_TRUE(manager.SetLogState(PeerGuid, answer));
        peerThread.join();
        EXPECT_EQ(request, with(header(2), Encode(answer)));

        // Silence: the wait ends with the stream's time-out.
        peerThread = std::thread([&] { request = serve(std::nullopt); });
        EXPECT_TRUE(manager.GetLogState(PeerGuid) == LogState());
        peerThread.join();
        EXPECT_TRUE(Logged(log, "Receive failure from " + peerName));

        Gut::Guid const unknown(3, 9, Gut::DeviceId());
        EXPECT_EQ(manager.GetCallStack(unknown, 1), qor::cstring());
        EXPECT_FALSE(manager.SetLogState(unknown, answer));
        EXPECT_TRUE(Logged(log, "Send failure to " + std::string(unknown.GetTextName(true).c_str())));
    });
}

} // namespace
