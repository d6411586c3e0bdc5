#include "zublog/tests/LanPeer.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "zubnet/udpstream/zubnet_udplistener.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <string>

namespace {

using namespace zublogtest;

Gut::Guid const
    ListenerPeerGuid(3, 4, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x04, 0x04, 0x04}));
Gut::Guid const Stranger(3, 6, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x06, 0x06, 0x06}));

Os::Log::Context const& ListenerContext()
{
    static Os::Log::Context const context("ZubLogListenerTest", Os::Log::All);
    return context;
}

ZubLog::Line PeerLine(std::string_view text)
{
    ZubLog::Line line;
    line.sequence = 41;
    line.time = 123456;
    line.context = "Remote.Context";
    line.severity = Os::Log::Information;
    line.process = "rx5k";
    line.thread = "Main";
    line.function = "void remote()";
    line.file = "remote.cpp";
    line.line = 12;
    line.text = text;
    return line;
}

// What reached logReceived from the peer, on whichever thread; the node's
// own lines come back to it too.
class Collector : public QObject {
public:
    explicit Collector(ZubLog::Framework& service) : m_service(service)
    {
        QObject::connect(
            &service, &ZubLog::Framework::logReceived, this,
            [this](ZubLog::Signal const& line) {
                if (line.sender != ListenerPeerGuid)
                    return;
                if (during)
                    during(line);
                qor::checked_lock hold(m_lock);
                m_lines.push_back(line);
            },
            Qt::DirectConnection);
    }

    // Lines reach it directly on the service's receiving threads, which
    // must be done with it before it goes: its members die before the
    // QObject part disconnects.
    ~Collector() override { m_service.Shutdown(); }

    std::function<void(ZubLog::Signal const&)> during;

    std::vector<std::string> Texts() const
    {
        qor::checked_lock hold(m_lock);
        std::vector<std::string> texts;
        for (ZubLog::Signal const& line : m_lines)
            texts.emplace_back(line.text.data(), line.text.size());
        return texts;
    }
    std::vector<ZubLog::Signal> Lines() const
    {
        qor::checked_lock hold(m_lock);
        return m_lines;
    }
    bool Has(std::string const& text, unsigned int ms) const
    {
        return testsupport::Eventually(
            [&] {
                std::vector<std::string> const texts = Texts();
                return std::find(texts.begin(), texts.end(), text) != texts.end();
            },
            ms, 5);
    }

private:
    ZubLog::Framework& m_service;
    mutable qor::checked_mutex m_lock;
    std::vector<ZubLog::Signal> m_lines GUT_GUARDED_BY(m_lock);
};

// Lines of known nodes reach the signal with every field; a line in a known
// node's name from another address, one of a node never heard and one cut
// short do not.
TEST(ZubLogListener, EmitsTheLinesOfKnownNodesOnly)
{
    ZUBLOG_IN_NAMESPACE([] {
        ZubNet::Framework lan;
        ZubLog::Framework service(lan);
        testsupport::ScopedLogRecorder log("ListenerRecorder");
        ASSERT_TRUE(lan.Initialize(Port));
        ASSERT_TRUE(service.Initialize());
        Collector collector(service);
        FakePeer peer(ListenerPeerGuid, PeerIp);
        FakePeer impostor(ListenerPeerGuid, OtherIp);
        FakePeer stranger(Stranger, PeerIp);
        ASSERT_TRUE(MakeKnown(lan, peer));

        Net::Address const group(LogGroup, Port);
        peer.SendTo(LineBytes(ListenerPeerGuid, PeerLine("from the peer")), group);
        ASSERT_TRUE(collector.Has("from the peer", 2000));
        std::vector<ZubLog::Signal> const lines = collector.Lines();
        ZubLog::Signal expected;
        expected.sender = ListenerPeerGuid;
        expected.sequence = 41;
        expected.time = 123456;
        expected.context = "Remote.Context";
        expected.severity = Os::Log::Information;
        expected.process = "rx5k";
        expected.thread = "Main";
        expected.function = "void remote()";
        expected.file = "remote.cpp";
        expected.line = 12;
        expected.text = "from the peer";
        EXPECT_EQ(lines.back(), expected);

        Bytes cut = LineBytes(ListenerPeerGuid, PeerLine("cut"));
        cut.resize(cut.size() - 5);
        struct Case {
            char const* name;
            FakePeer& from;
            Bytes bytes;
        };
        Case const cases[] = {
            {"the peer's guid from another address", impostor, LineBytes(ListenerPeerGuid, PeerLine("impostor"))},
            {"a node never heard", stranger, LineBytes(Stranger, PeerLine("stranger"))},
            {"a line cut short", peer, cut},
        };
        int marker = 0;
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            c.from.SendTo(c.bytes, group);
            // Behind it on the same socket: once the marker is in, the line would be too.
            std::string const text = "marker " + std::to_string(++marker);
            peer.SendTo(LineBytes(ListenerPeerGuid, PeerLine(text)), group);
            ASSERT_TRUE(collector.Has(text, 2000));
        }
        std::vector<std::string> const texts = collector.Texts();
        EXPECT_EQ(texts, (std::vector<std::string>{"from the peer", "marker 1", "marker 2", "marker 3"}));
        std::vector<std::string> const logged = log->Texts();
        EXPECT_EQ(
            std::count(logged.begin(), logged.end(),
                       "malformed log entry received from " + std::string(ListenerPeerGuid.GetTextName(true).c_str())),
            1);

        // A line that reaches the node's unicast socket is heard on that
        // socket's own receiver, with the same check.
        peer.SendTo(LineBytes(ListenerPeerGuid, PeerLine("unicast")), lan.GetUdpListener().GetUnicastAddress());
        EXPECT_TRUE(collector.Has("unicast", 2000));
    });
}

// A line that a slot logs while it handles a received line stays on this
// node; lines logged elsewhere go out as ever.
TEST(ZubLogListener, LinesLoggedByASlotAreNotSentAgain)
{
    ZUBLOG_IN_NAMESPACE([] {
        ZubNet::Framework lan;
        ZubLog::Framework service(lan);
        testsupport::ScopedLogRecorder log("ListenerRecorder");
        GroupReceiver group(LogGroup);
        ASSERT_TRUE(lan.Initialize(Port));
        ASSERT_TRUE(service.Initialize());
        Collector collector(service);
        collector.during = [](ZubLog::Signal const& line) {
            OS_LOG(ListenerContext(), Os::Log::Error, "echo of " << line.text.c_str());
        };
        FakePeer peer(ListenerPeerGuid, PeerIp);
        ASSERT_TRUE(MakeKnown(lan, peer));

        peer.SendTo(LineBytes(ListenerPeerGuid, PeerLine("heard")), Net::Address(LogGroup, Port));
        ASSERT_TRUE(collector.Has("heard", 2000));
        OS_LOG(ListenerContext(), Os::Log::Error, "after");

        // Every line of the test's context that went out, up to "after".
        std::vector<std::string> sent;
        auto const ofThisTest = [](Bytes const& bytes) {
            std::optional<ZubLog::Signal> const line = ReadLine(bytes);
            return line && line->context == qor::cstring("ZubLogListenerTest");
        };
        for (unsigned int round = 0; round < 10 && (sent.empty() || sent.back() != "after"); ++round) {
            std::optional<Bytes> const bytes = group.Next(ZubLog::LogLineType, 2000, ofThisTest);
            ASSERT_TRUE(bytes);
            qor::cstring const text = ReadLine(*bytes)->text;
            sent.emplace_back(text.data(), text.size());
        }
        EXPECT_EQ(sent, (std::vector<std::string>{"after"}));
        std::vector<std::string> const logged = log->Texts();
        EXPECT_NE(std::find(logged.begin(), logged.end(), "echo of heard"), logged.end());
    });
}

} // namespace
