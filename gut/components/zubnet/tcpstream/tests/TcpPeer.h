#pragma once

// What the TCP listener and stream tests talk to: a running framework on
// 127.0.0.1 whose server answers one message type.

#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "system/net/stream.h"
#include "system/net/tests/Loopback.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zubnettest {

inline constexpr std::uint16_t EchoType = 0xEA81;
inline Gut::Guid const Sender(3, 9, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 9, 9}));

// A message of EchoType with a payload, framed: a payload starting with 1
// asks for an answer.
inline void WriteEcho(ZubNet::TcpStream& stream, std::vector<std::uint8_t> const& payload)
{
    stream.BeginMessage();
    stream << ZubNet::Message::Header(EchoType, Sender);
    if (!payload.empty())
        stream.write(payload.data(), static_cast<unsigned int>(payload.size()));
    stream.EndMessage();
}

// The unread rest of a stream's input.
inline std::vector<std::uint8_t> Rest(Net::Stream& stream)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(0, stream.isize())));
    if (!bytes.empty())
        stream.read(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return bytes;
}

// Keeps where each message came from and what it carried, and answers on
// the same connection with the same payload where asked.
class EchoHandler : public ZubNet::Server::MessageHandler {
public:
    struct Delivery {
        Net::Address from;
        std::vector<std::uint8_t> payload;
    };

    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream& stream, Gut::Guid const&) override
    {
        Delivery d{stream.GetAddress(), Rest(stream)};
        // Recorded before the answer, which lets the asker go on: deliveries
        // on different connections then keep the order they were asked in.
        {
            qor::checked_lock hold(m_lock);
            m_deliveries.push_back(d);
        }
        if (!d.payload.empty() && d.payload[0] == 1) {
            auto& answer = dynamic_cast<ZubNet::TcpStream&>(stream);
            WriteEcho(answer, d.payload);
            answer.Send();
        }
        return true;
    }

    std::vector<Delivery> Deliveries() const
    {
        qor::checked_lock hold(m_lock);
        return m_deliveries;
    }
    // Waits until `count` messages arrived.
    bool Await(std::size_t count, unsigned int ms = 2000) const
    {
        return testsupport::Eventually([&] { return Deliveries().size() >= count; }, ms, 2);
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<Delivery> m_deliveries GUT_GUARDED_BY(m_lock);
};

// A framework started on the loopback adapter of a network namespace of the
// test's own, so that its node announcements reach no other test's node,
// with the echo handler registered and the stream lines recorded.
class LanFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(m_framework.Initialize(6600));
        ASSERT_TRUE(m_framework.GetServer().Register(EchoType, m_echo));
    }
    void TearDown() override
    {
        m_framework.GetServer().Unregister(EchoType);
        m_framework.Shutdown();
    }

    Net::Address Listener() const { return m_framework.GetTcpListener().GetAddress(); }

    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](std::string const& t) { return t.find(text) != std::string::npos; }));
    }

    ZubNet::Framework m_framework;
    EchoHandler m_echo;
    testsupport::ScopedLogRecorder m_log{"TcpStreamTest"};
    testsupport::ScopedLogMasks m_masks{
        {{"ZubNet", Os::Log::All}, {"ZubNet.TcpStream", Os::Log::All}, {"ZubNet.TcpListener", Os::Log::All}}};
};

// The payload of an echo frame from a raw peer, after the header.
inline std::optional<std::vector<std::uint8_t>> ReadEcho(Net::Socket& socket, unsigned int ms = 2000)
{
    auto frame = testsupport::RawTcpPeer::ReadFrame(socket, ms);
    if (!frame || frame->size() < ZubNet::Message::HeaderSize)
        return std::nullopt;
    return std::vector<std::uint8_t>(frame->begin() + ZubNet::Message::HeaderSize, frame->end());
}

} // namespace zubnettest
