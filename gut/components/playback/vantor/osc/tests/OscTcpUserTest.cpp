// A TCP connection's framing, fed through one end of a local stream pair so
// that every read sees exactly the bytes written before it.

#include "playback/vantor/osc/tests/OscRig.h"

#include "testsupport/system/ScopedProductType.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using osctest::Pack;
using testsupport::HostPost;

std::string Length(std::string const& packet)
{
    std::string out;
    osctest::Word(out, static_cast<std::uint32_t>(packet.size()));
    return out + packet;
}

std::string Slip(std::string const& packet)
{
    std::string out = "\xC0";
    for (char c : packet)
        out += c == '\xC0' ? std::string("\xDB\xDC") : c == '\xDB' ? std::string("\xDB\xDD") : std::string(1, c);
    return out + "\xC0";
}

std::string const GoPacket = Pack("/zub/hardware/go/3/1");
std::string const PausePacket = Pack("/zub/hardware/pause/2/1");
// A blob holding both bytes that SLIP escapes.
std::string const BlobPacket = Pack("/zub/hardware/go/4/1", {osctest::Blob("\xC0\xDB\xC0")});

class OscTcpUserTest : public osctest::OscRig {
protected:
    OscTcpUserTest()
    {
        int pair[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        m_peer = pair[1];
        m_user.emplace(*m_controller, Net::Address(Net::HostIp(0x7F000001), Net::HostPort(4321)),
                       Net::Socket(pair[0], Net::Socket::Tcp));
        pb::OscControllerLogContext();
        m_debug.emplace("PB.OscController", Os::Log::All);
        pb::OscController::input_enabled.store(true);
    }
    ~OscTcpUserTest() override
    {
        m_user.reset();
        if (m_peer >= 0)
            ::close(m_peer);
    }

    void Write(std::string const& bytes)
    {
        ASSERT_EQ(::send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // The posts the packets make when handed over one by one.
    std::vector<HostPost> Reference(std::vector<std::string> const& packets)
    {
        std::vector<HostPost> posts;
        for (std::string const& p : packets)
            for (HostPost const& post : Feed(p))
                posts.push_back(post);
        m_app.ClearPosts();
        m_log->Clear();
        return posts;
    }

    // The stream written in the pieces given, each read before the next.
    std::vector<HostPost> Stream(std::vector<std::string> const& pieces)
    {
        for (std::string const& piece : pieces) {
            Write(piece);
            m_user->readData();
        }
        return Posts();
    }

    testsupport::ScopedProductType const m_product{Os::ProductZub4};
    std::optional<testsupport::ScopedLogMask> m_debug;
    std::optional<pb::OscController::OscTcpUser> m_user;
    int m_peer = -1;
};

struct FramingCase {
    char const* name;
    std::vector<std::string> pieces;
    std::vector<std::string> dispatched;
    char const* error;
};

TEST_F(OscTcpUserTest, FramesEachPacketByItsFirstByte)
{
    std::string const go = Length(GoPacket);
    std::string const slipGo = Slip(GoPacket);
    std::string const blob = Slip(BlobPacket);
    std::size_t const escape = blob.find('\xDB');
    std::vector<FramingCase> const cases{
        {"length then message in two reads", {go.substr(0, 4), go.substr(4)}, {GoPacket}, nullptr},
        {"length split inside its header", {go.substr(0, 2), go.substr(2)}, {GoPacket}, nullptr},
        {"length packet then SLIP frame in one read", {go + Slip(PausePacket)}, {GoPacket, PausePacket}, nullptr},
        {"SLIP frame then length packet in one read", {Slip(PausePacket) + go}, {PausePacket, GoPacket}, nullptr},
        {"SLIP frame split over two reads", {slipGo.substr(0, 6), slipGo.substr(6)}, {GoPacket}, nullptr},
        {"SLIP frame whose first read is its END alone", {slipGo.substr(0, 1), slipGo.substr(1)}, {GoPacket}, nullptr},
        {"SLIP escapes, cut after the escape byte",
         {blob.substr(0, escape + 1), blob.substr(escape + 1)},
         {BlobPacket},
         nullptr},
        {"empty SLIP frames between packets", {std::string("\xC0\xC0") + slipGo + "\xC0"}, {GoPacket}, nullptr},
        {"a length of 0 is skipped", {std::string(4, '\0') + go}, {GoPacket}, nullptr},
        {"a header larger than what follows waits", {go.substr(0, go.size() - 1)}, {}, nullptr},
        {"header 0xFFFFFFF0",
         {std::string("\xFF\xFF\xFF\xF0", 4) + GoPacket + go},
         {},
         "exceeded max packet size of 65535"},
        // Without its leading END the frame starts "/zub", a length far too large.
        {"SLIP without its leading END", {GoPacket + "\xC0"}, {}, "exceeded max packet size of 65535"},
        {"packets before an oversized header are kept",
         {go + std::string("\x00\x01\x00\x00", 4)},
         {GoPacket},
         "exceeded max packet size of 65535"},
    };
    for (FramingCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HostPost> const expected = Reference(c.dispatched);
        EXPECT_EQ(Stream(c.pieces), expected);
        EXPECT_EQ(m_user->m_dead, c.error != nullptr);
        if (c.error) {
            EXPECT_EQ(LogCount(Os::Log::Error, c.error), 1u);
        }
        // A fresh connection for the next case.
        m_user.reset();
        ::close(m_peer);
        int pair[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        m_peer = pair[1];
        m_user.emplace(*m_controller, Net::Address(Net::HostIp(0x7F000001), Net::HostPort(4321)),
                       Net::Socket(pair[0], Net::Socket::Tcp));
        m_app.ClearPosts();
        m_log->Clear();
    }
}

// However the stream is cut, the same packets come out once each, in order.
TEST_F(OscTcpUserTest, AStreamCutAnywhereDispatchesEachPacketOnce)
{
    std::string const stream = Length(GoPacket) + Slip(BlobPacket) + Length(PausePacket) + Slip(GoPacket);
    std::vector<HostPost> const expected = Reference({GoPacket, BlobPacket, PausePacket, GoPacket});
    ASSERT_EQ(expected.size(), 4u);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        m_app.ClearPosts();
        EXPECT_EQ(Stream({stream.substr(0, cut), stream.substr(cut)}), expected);
        EXPECT_FALSE(m_user->m_dead);
        EXPECT_TRUE(m_user->m_rxBuffer.empty());
    }
    m_app.ClearPosts();
    std::vector<std::string> bytes;
    for (char c : stream)
        bytes.emplace_back(1, c);
    EXPECT_EQ(Stream(bytes), expected);
    m_log->Clear();
    Write(Slip(GoPacket));
    m_user->readData();
    EXPECT_EQ(LogCount(Os::Log::Debug,
                       "TCP/SLIP IN: " + std::to_string(GoPacket.size()) + " byte OSC message from 127.0.0.1:4321"),
              1u);
    Write(Length(PausePacket));
    m_user->readData();
    EXPECT_EQ(LogCount(Os::Log::Debug,
                       "TCP/HDR IN: " + std::to_string(PausePacket.size()) + " byte OSC message from 127.0.0.1:4321"),
              1u);
}

TEST_F(OscTcpUserTest, TheLargestPacketPassesAndOneMoreByteIsRefused)
{
    std::string const largest = Length(std::string(pb::OscController::OscTcpUser::MaxPacket, '\0'));
    Write(largest);
    // A call reads at most 100 KiB; the packet and its header are less.
    m_user->readData();
    EXPECT_FALSE(m_user->m_dead);
    EXPECT_EQ(LogCount(Os::Log::Debug, "TCP/HDR IN: 65535 byte OSC message from 127.0.0.1:4321"), 1u);
    EXPECT_TRUE(m_user->m_rxBuffer.empty());

    // A SLIP frame decoding to more than the limit is refused as it grows.
    Write("\xC0" + std::string(pb::OscController::OscTcpUser::MaxPacket + 1, 'x'));
    m_user->readData();
    EXPECT_TRUE(m_user->m_dead);
    EXPECT_EQ(LogCount(Os::Log::Error, "exceeded max packet size of 65535"), 1u);
    EXPECT_TRUE(m_user->m_rxBuffer.empty());
}

TEST_F(OscTcpUserTest, ThePeerClosingEndsTheConnection)
{
    std::vector<HostPost> const expected = Reference({GoPacket});
    Write(Length(GoPacket));
    ASSERT_EQ(::shutdown(m_peer, SHUT_WR), 0);
    m_user->readData();
    EXPECT_EQ(Posts(), expected);
    EXPECT_TRUE(m_user->m_dead);
    EXPECT_EQ(LogCount(Os::Log::Information, "Connection was closed"), 1u);
    m_user.reset();
    EXPECT_EQ(LogCount(Os::Log::Debug, "Closed TCP connection to 127.0.0.1:4321"), 1u);
}

TEST_F(OscTcpUserTest, WritesInTheOutputProtocolsFraming)
{
    oscpkt::PacketWriter writer;
    writer.init().addMessage(oscpkt::Message("/zub/status/time").pushStr("12:34:56"));
    std::string const packet(writer.packetData(), writer.packetSize());
    auto const output = [&](int protocol) {
        ChangeConsole([&](Lumadex::ConsoleClient& c) {
            c.oscOptions.oscOutEnabled = true;
            c.oscOptions.oscOutAddress = 0x7F000001;
            c.oscOptions.oscOutPort = 9000;
            c.oscOptions.oscOutProtocolType = protocol;
        });
        m_controller->LogicalNodeChangeHandler({}, Nodes().GetMyNode());
    };
    auto const received = [&] {
        std::string bytes(4096, '\0');
        ssize_t const n = ::recv(m_peer, bytes.data(), bytes.size(), MSG_DONTWAIT);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    };
    output(Lumadex::OscOptions::TCP_SLIP);
    m_user->writeData(writer);
    EXPECT_EQ(received(), Slip(packet));
    output(Lumadex::OscOptions::TCP_HDR);
    m_user->writeData(writer);
    EXPECT_EQ(received(), Length(packet));
    output(Lumadex::OscOptions::UDP);
    m_user->writeData(writer);
    EXPECT_EQ(received(), "");
    EXPECT_FALSE(m_user->m_dead);

    output(Lumadex::OscOptions::TCP_HDR);
    ::close(m_peer);
    m_peer = -1;
    m_user->writeData(writer);
    EXPECT_TRUE(m_user->m_dead);
    std::size_t errors = 0;
    for (std::string const& line : Lines(Os::Log::Error))
        errors += line.rfind("error sending TCP: ", 0) == 0;
    EXPECT_EQ(errors, 1u);
}

TEST_F(OscTcpUserTest, AnOutgoingConnectCompletesOrFails)
{
    // The stream pair is writable at once: the connect has completed.
    m_user->m_connected = false;
    m_user->checkErrors();
    EXPECT_TRUE(m_user->m_connected);
    EXPECT_FALSE(m_user->m_dead);
    EXPECT_EQ(LogCount(Os::Log::Information, "Connected to 127.0.0.1:4321"), 1u);

    // A port of loopback where nothing listens refuses the connect.
    Net::Socket probe(Net::Socket::Tcp);
    ASSERT_TRUE(probe.Bind(Net::Address(Net::HostIp(0x7F000001), Net::HostPort(0))));
    Net::Address const closed = probe.GetAddress();
    probe.Close();
    Net::Socket socket(Net::Socket::Tcp);
    ASSERT_TRUE(socket.SetBlocking(false));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(closed.GetHostIp());
    to.sin_port = htons(closed.GetHostPort());
    ::connect(socket.GetDescriptor(), reinterpret_cast<sockaddr*>(&to), sizeof to);
    pb::OscController::OscTcpUser refused(*m_controller, closed, socket);
    refused.m_connected = false;
    refused.m_outgoing = true;
    for (int i = 0; i < 500 && !refused.m_dead; ++i) {
        refused.checkErrors();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(refused.m_dead);
    EXPECT_FALSE(refused.m_connected);
    EXPECT_EQ(LogCount(Os::Log::Error, "connection failed"), 1u);
}

} // namespace
