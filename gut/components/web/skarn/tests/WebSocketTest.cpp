#include "web/skarn/tufao/websocket.h"

#include "web/skarn/tests/SkarnTestEngine.h"
#include "web/skarn/websocket_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using skarntest::CalmProbe;
using skarntest::Prober;
using skarntest::RawPeer;
using skarntest::TestEngine;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

skarntest::EchoHandler const socketAttackEcho("/echo", "SocketAttack");

// Sends each message back.
class MirrorService : public webSocket_Base {
public:
    explicit MirrorService(QObject* parent) : webSocket_Base(parent) {}
    void onNewMessage(QByteArray message) override { sendUtf8Message(message); }
};

// Made when the test runs, so that the tests of an engine without services see none.
void RegisterMirror()
{
    static WebSocket_Registration<MirrorService> const mirror("mirror", "SocketAttack");
}

webSettings SocketAttackSettings()
{
    webSettings settings;
    settings.limits.drainMs = 1000;
    return settings;
}

// One frame as a client sends it: masked unless told.
std::string ClientFrame(unsigned char opcode, std::string const& payload, bool fin = true, bool masked = true)
{
    std::string frame(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
    unsigned char const mask = masked ? 0x80 : 0;
    if (payload.size() < 126) {
        frame += static_cast<char>(mask | payload.size());
    } else if (payload.size() < 65536) {
        frame += static_cast<char>(mask | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    } else {
        frame += static_cast<char>(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF);
    }
    if (!masked)
        return frame + payload;
    char const key[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

std::string MirrorUpgrade(std::uint16_t port)
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: mirror\r\n\r\n";
}

// A peer whose upgrade to the mirror service went through.
std::unique_ptr<RawPeer> OpenMirror(std::uint16_t port)
{
    auto peer = std::make_unique<RawPeer>(port);
    peer->Send(MirrorUpgrade(port));
    EXPECT_THAT(peer->Read(5000, "\r\n\r\n"), StartsWith("HTTP/1.1 101 "));
    return peer;
}

// The code of the server's close frame among the frames after the handshake; -1 without one.
int CloseCodeOf(std::string const& read)
{
    std::size_t at = read.find("\r\n\r\n");
    if (at == std::string::npos)
        return -1;
    for (at += 4; at + 2 <= read.size();) {
        auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(read[i]); };
        std::size_t length = byte(at + 1) & 0x7F;
        std::size_t head = 2;
        if (length == 126) {
            length = at + 4 <= read.size() ? (byte(at + 2) << 8 | byte(at + 3)) : 0;
            head = 4;
        } else if (length == 127) {
            return -1;
        }
        if ((byte(at) & 0x0F) == 0x8)
            return length >= 2 && at + head + 2 <= read.size() ? (byte(at + head) << 8 | byte(at + head + 1)) : 1005;
        at += head + length;
    }
    return -1;
}

struct SocketAttack {
    char const* name;
    std::function<void(std::uint16_t port)> run;
};

SocketAttack const socketAttacks[] = {
    {"frame heads declaring a gigabyte",
     [](std::uint16_t port) {
         std::vector<std::unique_ptr<RawPeer>> peers;
         for (int i = 0; i < 4; ++i) {
             peers.push_back(OpenMirror(port));
             std::string head = ClientFrame(0x2, std::string(70000, 'g')).substr(0, 10);
             // 2^30 bytes declared, of which a little follows.
             head.replace(2, 8, std::string("\0\0\0\0\x40\0\0\0", 8));
             peers.back()->Send(head + "\x12\x34\x56\x78");
             peers.back()->Pour(std::string(65536, 'g'), 4 * 1024 * 1024, 3000);
         }
         for (auto& peer : peers) {
             EXPECT_EQ(CloseCodeOf(peer->Read(5000)), 1009);
             EXPECT_TRUE(peer->Closed());
         }
     }},
    {"pongs never read",
     [](std::uint16_t port) {
         auto peer = OpenMirror(port);
         int const small = 4096;
         ::setsockopt(peer->Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
         std::string pings;
         for (int i = 0; i < 100; ++i)
             pings += ClientFrame(0x9, std::string(100, 'p'));
         // 400,000 pings, each answered by a pong that the peer does not read.
         // The server stops reading once its output is full, so the peer's
         // sends stall; the close is due one drain deadline after that. The
         // time is counted from the peer's last send that went through, which
         // a loaded machine delays as much as the server.
         auto const start = std::chrono::steady_clock::now();
         auto lastSent = start;
         std::size_t sent = 0;
         bool closed = false;
         for (int round = 0; round < 1000000 && sent < 400000 * 106u; ++round) {
             ssize_t const count = ::send(peer->Descriptor(), pings.data(), pings.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
             if (count < 0 && errno != EAGAIN) {
                 closed = true;
                 break;
             }
             if (count > 0) {
                 sent += static_cast<std::size_t>(count);
                 lastSent = std::chrono::steady_clock::now();
             }
             pollfd hung{peer->Descriptor(), POLLRDHUP, 0};
             if (::poll(&hung, 1, count < 0 ? 10 : 0) > 0 && (hung.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                 closed = true;
                 break;
             }
             if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60))
                 break;
         }
         EXPECT_TRUE(closed);
         EXPECT_LT(sent, 400000 * 106u);
         // The drain deadline is one second; a loaded machine is granted more.
         EXPECT_LT(std::chrono::steady_clock::now() - lastSent, std::chrono::seconds(6));
     }},
    {"a fragmented message without end",
     [](std::uint16_t port) {
         auto peer = OpenMirror(port);
         peer->Send(ClientFrame(0x1, std::string(65536, 'f'), false));
         peer->Pour(ClientFrame(0x0, std::string(65536, 'f'), false), 8 * 1024 * 1024, 5000);
         EXPECT_EQ(CloseCodeOf(peer->Read(5000)), 1009);
         EXPECT_TRUE(peer->Closed());
     }},
};

} // namespace

TEST(WebSocketTest, AttacksLeaveOtherClientsServedAndMemoryBounded)
{
    RegisterMirror();
    for (SocketAttack const& attack : socketAttacks) {
        TestEngine engine("SocketAttack");
        engine.setSettings(SocketAttackSettings());
        ASSERT_TRUE(engine.Start());
        CalmProbe calm("SocketAttack");
        Prober probe(engine.Port());
        attack.run(engine.Port());
        probe.Stop();
        calm.Stop();
        skarntest::ExpectProbesHeld(probe, calm, attack.name);
        engine.stopIt();
    }
}

TEST(WebSocketTest, MessagesUpToTheLimitAreServedWhole)
{
    RegisterMirror();
    TestEngine engine("SocketAttack");
    ASSERT_TRUE(engine.Start());
    auto peer = OpenMirror(engine.Port());
    peer->Clear();
    auto const echoed = [&](char c) {
        std::size_t count = 0;
        for (int round = 0; round < 100 && count < 1024 * 1024 && !peer->Closed(); ++round)
            count = skarntest::Count(peer->Read(100), std::string(1, c));
        return count;
    };
    // One frame, then one message in two fragments, each as large as allowed.
    std::string const whole(1024 * 1024, 'w');
    peer->Send(ClientFrame(0x1, whole));
    EXPECT_EQ(echoed('w'), whole.size());
    peer->Clear();
    std::string const half(512 * 1024, 'h');
    peer->Send(ClientFrame(0x1, half, false) + ClientFrame(0x0, half));
    EXPECT_EQ(echoed('h'), whole.size());
    EXPECT_FALSE(peer->Closed());
}

TEST(WebSocketTest, AClosingSocketWaitsForItsPeerNoLongerThanTheDrain)
{
    // With the bound out of reach, only the close's own wait can end a
    // socket whose peer takes none of its sixteen megabytes of pongs.
    RegisterMirror();
    webSettings settings = SocketAttackSettings();
    settings.limits.outputBytes = 64 * 1024 * 1024;
    TestEngine engine("SocketAttack");
    engine.setSettings(settings);
    ASSERT_TRUE(engine.Start());
    auto peer = OpenMirror(engine.Port());
    int const small = 4096;
    ::setsockopt(peer->Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string pings;
    for (int i = 0; i < 1000; ++i)
        pings += ClientFrame(0x9, std::string(100, 'p'));
    for (int i = 0; i < 160; ++i)
        ASSERT_TRUE(peer->Send(pings));
    ASSERT_TRUE(peer->Send(ClientFrame(0x8, std::string("\x03\xE8", 2))));
    // The drain is a second; a loaded machine is granted more.
    long long const ms = skarntest::MsUntilClosedUnread(*peer, 15000);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 8000);
    engine.stopIt();
}

TEST(WebSocketTest, AnUnmaskedClientFrameClosesTheSocketAsAProtocolError)
{
    RegisterMirror();
    TestEngine engine("SocketAttack");
    ASSERT_TRUE(engine.Start());
    struct Case {
        char const* name;
        // Sends what the case sends, the upgrade among it or after OpenMirror's.
        std::function<std::unique_ptr<RawPeer>(std::uint16_t)> send;
        char const* echoed;
    };
    std::vector<Case> const cases = {
        {"alone, after the handshake",
         [](std::uint16_t port) {
             auto peer = OpenMirror(port);
             peer->Send(ClientFrame(0x1, "echo me", true, false));
             return peer;
         },
         nullptr},
        {"behind a masked frame of a 16-bit length",
         [](std::uint16_t port) {
             auto peer = OpenMirror(port);
             peer->Send(ClientFrame(0x1, std::string(300, 'm')));
             EXPECT_THAT(peer->Read(5000, std::string(300, 'm')), HasSubstr(std::string(300, 'm')));
             peer->Send(ClientFrame(0x1, "echo me", true, false));
             return peer;
         },
         "mmmmmmmmmm"},
        {"a ping's",
         [](std::uint16_t port) {
             auto peer = OpenMirror(port);
             peer->Send(ClientFrame(0x9, "echo me", true, false));
             return peer;
         },
         nullptr},
    };
    for (Case const& c : cases) {
        auto peer = c.send(engine.Port());
        std::string const read = peer->Read(5000);
        EXPECT_EQ(CloseCodeOf(read), 1002) << c.name;
        EXPECT_EQ(read.find("echo me"), std::string::npos) << c.name << ": the frame was answered";
        if (c.echoed) {
            EXPECT_NE(read.find(c.echoed), std::string::npos) << c.name << ": the masked frame was not answered";
        }
        EXPECT_TRUE(peer->Closed()) << c.name;
    }
}

TEST(WebSocketTest, MaskedFramesInAnyPiecesAreServed)
{
    RegisterMirror();
    TestEngine engine("SocketAttack");
    ASSERT_TRUE(engine.Start());
    auto peer = OpenMirror(engine.Port());
    peer->Clear();
    // A byte at a time, so that every head arrives cut at each of its bytes:
    // a 7-bit, a 16-bit and a 64-bit length.
    std::string const stream =
        ClientFrame(0x1, "x") + ClientFrame(0x1, std::string(200, 'y')) + ClientFrame(0x1, std::string(70000, 'z'));
    std::size_t const bytewise = ClientFrame(0x1, "x").size() + ClientFrame(0x1, std::string(200, 'y')).size() + 14;
    for (std::size_t at = 0; at < bytewise; ++at) {
        peer->Send(stream.substr(at, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    peer->Send(stream.substr(bytewise));
    std::string read;
    for (int round = 0; round < 50 && skarntest::Count(read, "z") < 70000 && !peer->Closed(); ++round)
        read = peer->Read(100);
    EXPECT_EQ(skarntest::Count(read, "x"), 1u);
    EXPECT_EQ(skarntest::Count(read, "y"), 200u);
    EXPECT_EQ(skarntest::Count(read, "z"), 70000u);
    EXPECT_FALSE(peer->Closed());
}
