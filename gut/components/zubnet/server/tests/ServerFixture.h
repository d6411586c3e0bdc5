#pragma once

// A message server on a framework that is never started, reading a UDP
// socket on 127.0.0.1, with a recording log and handlers that record what
// reaches them.

#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "system/net/stream.h"
#include "system/net/tests/Loopback.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zubnettest {

inline constexpr std::uint16_t CheckedType = 0xEA61;
inline constexpr std::uint16_t RawType = 0xEA62;
inline constexpr std::uint16_t ProviderType = 0xEA63;
inline constexpr std::uint16_t UnknownType = 0xEA64;

inline Gut::Guid const Peer(3, 7, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 1, 2, 3}));

// One call that reached a handler.
struct Delivery {
    Gut::Guid sender;
    std::vector<std::uint8_t> payload;
    std::string thread;
};

// A handler of either kind that keeps the unread rest of each message.
class RecordingHandler : public ZubNet::Server::MessageHandler, public ZubNet::Server::RawMessageHandler {
public:
    explicit RecordingHandler(bool authNeeded = false, bool authProvider = false)
        : m_authNeeded(authNeeded), m_authProvider(authProvider)
    {}

    bool IsAuthNeeded() const override { return m_authNeeded; }
    bool IsAuthProvider() const override { return m_authProvider; }
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override { return Take(stream, sender); }
    bool HandleRawMessage(Net::Stream& stream) override { return Take(stream, Gut::Guid()); }

    // Runs inside each call, before it is recorded.
    std::function<bool(std::vector<std::uint8_t> const& payload)> during;

    std::vector<Delivery> Deliveries() const
    {
        qor::checked_lock hold(m_lock);
        return m_deliveries;
    }
    std::size_t Count() const { return Deliveries().size(); }

private:
    bool Take(Net::Stream& stream, Gut::Guid const& sender)
    {
        Delivery d{sender, {}, {}};
        d.payload.resize(static_cast<std::size_t>(std::max(0, stream.isize())));
        if (!d.payload.empty())
            stream.read(d.payload.data(), static_cast<unsigned int>(d.payload.size()));
        qor::string<wchar_t> const name = Os::Thread::GetName(Os::Thread::GetId());
        d.thread.assign(name.begin(), name.end());
        bool const result = during ? during(d.payload) : true;
        qor::checked_lock hold(m_lock);
        m_deliveries.push_back(std::move(d));
        return result;
    }

    bool m_authNeeded;
    bool m_authProvider;
    mutable qor::checked_mutex m_lock;
    std::vector<Delivery> m_deliveries GUT_GUARDED_BY(m_lock);
};

// The bytes of a message: type, the guid where given, payload.
inline std::vector<std::uint8_t> Frame(std::uint16_t type, Gut::Guid const* sender,
                                       std::vector<std::uint8_t> const& payload = {})
{
    testsupport::ByteStream out;
    if (sender)
        out << ZubNet::Message::Header(type, *sender);
    else
        out << type;
    std::vector<std::uint8_t> bytes = out.Bytes();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_log.IsRegistered());
        ASSERT_TRUE(server().Initialize());
        Listen();
    }

    // A new receiving socket and sender, in the calling thread's network namespace.
    void Listen()
    {
        m_receiving = nettest::BoundUdp(m_at);
        server().CreateReceiver(m_receiving);
        m_sending = nettest::BoundUdp(m_from);
    }

    ZubNet::Server& server() { return m_framework.GetServer(); }

    void Send(std::vector<std::uint8_t> const& bytes) { SendFrom(m_sending, bytes); }
    void SendFrom(Net::Socket& socket, std::vector<std::uint8_t> const& bytes)
    {
        ASSERT_EQ(socket.SendTo(bytes.data(), bytes.size(), m_at, 1000), static_cast<int>(bytes.size()));
    }

    // Waits for a log line that contains the text.
    bool Logged(std::string const& text, unsigned int ms = 2000)
    {
        return testsupport::Eventually([&] { return Count(text) > 0; }, ms, 5);
    }
    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return std::count_if(texts.begin(), texts.end(),
                             [&](std::string const& t) { return t.find(text) != std::string::npos; });
    }

    // First, so that its log contexts exist when the masks are set.
    ZubNet::Framework m_framework;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ServerTest"};
    // Debug lines show where a message went.
    testsupport::ScopedLogMasks m_masks{{{"ZubNet", Os::Log::All},
                                         {"ZubNet.Server", Os::Log::All},
                                         {"ZubNet.Server.Receiver", Os::Log::All},
                                         {"ZubNet.Server.Receiver.Route", Os::Log::All},
                                         {"ZubNet.TcpStream", Os::Log::All}}};
    Net::Address m_at;
    Net::Address m_from;
    Net::Socket m_receiving;
    Net::Socket m_sending;
};

} // namespace zubnettest
