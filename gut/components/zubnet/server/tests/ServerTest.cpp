/*
 * Exercises the message server through real loopback sockets: frames go in by UDP or TCP, and the
 * tests judge by what recording handlers received and by the lines in the recorded log. The
 * receivers run on threads of their own, so a test waits for an effect before it checks it. To
 * prove that nothing happened, several tests send a further frame of an unknown type and wait for
 * its log line, since a receiver takes its frames in order. Handlers are mostly locals of a test
 * and are unregistered before it ends, because the server outlives them.
 */
#include "zubnet/server/tests/ServerFixture.h"

#include "system/qorlib/exception.h"
#include "testsupport/system/Flag.h"
#include "testsupport/system/ManualClock.h"

#include <stdexcept>
#include <thread>

namespace zubnettest {
namespace {

// Registered in the routing test with a handler of each kind, to show which one wins.
constexpr std::uint16_t BothType = 0xEA65;
// Its handler needs a validated sender.
constexpr std::uint16_t GatedType = 0xEA66;

// The name a receiver gives its thread and its log lines: a prefix for the protocol and the
// socket's descriptor, such as ZubNetUdp12 for descriptor 12.
std::string DescriptorName(char const* prefix, Net::Socket const& socket)
{
    return prefix + std::to_string(socket.GetDescriptor());
}

// Gate holds the body of the validation test, which has to run inside a network namespace.
class ServerTest : public ServerFixture {
protected:
    void Gate();
};

TEST_F(ServerTest, RoutesEachFrameByItsTypeAndKind)
{
    RecordingHandler checked;
    RecordingHandler raw;
    RecordingHandler bothChecked;
    RecordingHandler bothRaw;
    ASSERT_TRUE(server().Register(CheckedType, checked));
    ASSERT_TRUE(server().RegisterRaw(RawType, raw));
    ASSERT_TRUE(server().Register(BothType, bothChecked));
    ASSERT_TRUE(server().RegisterRaw(BothType, bothRaw));

    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        char const* line;               // the line it gives, or null
        RecordingHandler* handler;      // the handler it reaches, or null
        std::vector<std::uint8_t> rest; // what that handler reads
    };
    // Each entry breaks or meets one need of the router. One byte cannot hold the two-byte type; a
    // guid takes 14 bytes, so three are too few; a raw type is delivered without any guid being
    // read.
    std::vector<Case> const cases = {
        {"one byte", {0xEA}, "Malformed message", nullptr, {}},
        {"a guid-checked type alone", Frame(CheckedType, nullptr), "Guid read failure", nullptr, {}},
        {"a guid cut short", Frame(CheckedType, nullptr, {1, 2, 3}), "Guid read failure", nullptr, {}},
        {"a type nobody took", Frame(UnknownType, &Peer), "Handler for message type ea64 not found", nullptr, {}},
        {"a raw type", Frame(RawType, nullptr, {9, 8}), nullptr, &raw, {9, 8}},
        {"a guid-checked type", Frame(CheckedType, &Peer, {5}), nullptr, &checked, {5}},
        {"a type registered both ways", Frame(BothType, &Peer, {6}), nullptr, &bothChecked, {6}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Handlers keep their deliveries from case to case, so the check is for one more than
        // before.
        std::size_t const before = c.handler ? c.handler->Count() : 0;
        // Cleared before sending, so that a line from an earlier case cannot satisfy this one.
        m_log->Clear();
        Send(c.bytes);
        if (c.line) {
            EXPECT_TRUE(Logged(c.line));
        }
        if (c.handler) {
            ASSERT_TRUE(testsupport::Eventually([&] { return c.handler->Count() == before + 1; }, 2000, 5));
            Delivery const d = c.handler->Deliveries().back();
            EXPECT_EQ(d.payload, c.rest);
            // Raw messages name no sender, which the recording handler stores as a default guid.
            EXPECT_EQ(d.sender, c.handler == &raw ? Gut::Guid() : Peer);
            EXPECT_EQ(d.thread, DescriptorName("ZubNetUdp", m_receiving));
            EXPECT_TRUE(Logged("Routing message type 0x"));
        }
    }
    // With both kinds registered the guid-checked handler took the message, and the raw one was
    // not called as well.
    EXPECT_EQ(bothRaw.Count(), 0u);

    // Without its guid-checked handler the type goes to the raw one, guid and all.
    EXPECT_TRUE(server().Unregister(BothType));
    Send(Frame(BothType, &Peer, {6}));
    ASSERT_TRUE(testsupport::Eventually([&] { return bothRaw.Count() == 1; }, 2000, 5));
    // The raw handler reads everything after the type: the 14 bytes of the guid and the one of
    // payload.
    EXPECT_EQ(bothRaw.Deliveries()[0].payload.size(), Gut::Guid::BinarySize + 1);
    // The handlers die with this body while the server's receiver is still running, so each
    // registration has to go first.
    EXPECT_TRUE(server().UnregisterRaw(BothType));
    EXPECT_TRUE(server().UnregisterRaw(RawType));
    EXPECT_TRUE(server().Unregister(CheckedType));
}

TEST_F(ServerTest, KeepsTheFirstHandlerOfAType)
{
    RecordingHandler first;
    RecordingHandler second;
    ASSERT_TRUE(server().Register(CheckedType, first));
    EXPECT_FALSE(server().Register(CheckedType, second));
    ASSERT_TRUE(server().RegisterRaw(RawType, first));
    EXPECT_FALSE(server().RegisterRaw(RawType, second));

    // Register reports a taken type as a warning and RegisterRaw as an error. The records stand in
    // the order of the two refused calls, so comparing the whole list checks both severities.
    std::vector<testsupport::LogRecord> const records = m_log->Records();
    std::vector<Os::Log::Severity> severities;
    for (testsupport::LogRecord const& r : records)
        if (r.text.find(" is already registered") != std::string::npos)
            severities.push_back(r.severity);
    EXPECT_EQ(severities, (std::vector<Os::Log::Severity>{Os::Log::Warning, Os::Log::Error}));
    EXPECT_TRUE(Logged("Message type 0xea61 is already registered"));

    Send(Frame(CheckedType, &Peer));
    ASSERT_TRUE(testsupport::Eventually([&] { return first.Count() == 1; }, 2000, 5));
    // The refused handler did not replace the first, nor was it added beside it.
    EXPECT_EQ(second.Count(), 0u);

    // A type nobody took has nothing to remove. The guid-checked and raw registrations are kept
    // apart, so the raw call does not find CheckedType, and a second removal of the same type
    // fails.
    EXPECT_FALSE(server().Unregister(UnknownType));
    EXPECT_FALSE(server().UnregisterRaw(CheckedType));
    EXPECT_TRUE(server().Unregister(CheckedType));
    EXPECT_FALSE(server().Unregister(CheckedType));
    EXPECT_TRUE(server().UnregisterRaw(RawType));
}

// A sender is heard by gated handlers only between a validation and a
// revocation, only from the address it validated from, and never after the
// server restarted until it validates again.
TEST_F(ServerTest, GatesSendersOnTheirValidation)
{
    // A second loopback address of a namespace of the test's own stands for another host.
    std::string const error = testsupport::RunInNetNamespace([&] { Gate(); });
    // An error here means that the namespace could not be set up, so the test is skipped; failed
    // expectations inside Gate are reported by gtest itself.
    if (!error.empty())
        GTEST_SKIP() << "no network namespace: " << error;
}

void ServerTest::Gate()
{
    // The sockets from SetUp belong to the namespace the test started in, so this one needs a
    // receiver and a sender of its own.
    Listen();
    RecordingHandler provider(false, true);
    // A provider's result is the verdict on the sender: true validates it, false revokes it. The
    // first payload byte chooses, 1 for a validation and anything else for a revocation.
    provider.during = [](std::vector<std::uint8_t> const& payload) { return !payload.empty() && payload[0] == 1; };
    RecordingHandler gated(true, false);
    ASSERT_TRUE(server().Register(ProviderType, provider));
    ASSERT_TRUE(server().Register(GatedType, gated));

    Net::Address elsewhere;
    Net::Socket other(Net::Socket::Udp);
    ASSERT_TRUE(other.Bind(Net::Address(Net::HostIp(0x7F000002), 0)));
    elsewhere = other.GetAddress();

    std::string const name = Peer.GetTextName(true).c_str();
    // The server names the address a sender validated from when it turns something away, so the
    // expected text needs the port that m_from was given.
    std::string const bound = name + " validated from 127.0.0.1:" + std::to_string(m_from.GetHostPort());
    std::string const from2 = "127.0.0.2:" + std::to_string(elsewhere.GetHostPort());
    // Deliveries the gated handler should have had so far.
    std::size_t heard = 0;
    struct Step {
        char const* name;
        bool fromElsewhere;
        std::uint16_t type;
        std::uint8_t payload;
        bool heard;       // reaches the gated handler
        std::string line; // the line the step gives
    };
    std::vector<Step> const steps = {
        {"gated before any validation", false, GatedType, 0, false,
         name + " has not validated its software version, Discarding message type ea66"},
        {"validation", false, ProviderType, 1, false, ""},
        {"gated after it", false, GatedType, 0, true, ""},
        {"the same guid from another host", true, GatedType, 0, false,
         bound + ", Discarding message type ea66 from " + from2},
        {"a validation from the other host", true, ProviderType, 1, false,
         bound + ", ignoring its validation from " + from2},
        {"still not from the other host", true, GatedType, 0, false, bound + ", Discarding message type ea66"},
        {"a revocation from the other host", true, ProviderType, 0, false,
         bound + ", ignoring its revocation from " + from2},
        {"still heard from its own", false, GatedType, 0, true, ""},
        {"revocation", false, ProviderType, 0, false, ""},
        {"gated after it", false, GatedType, 0, false, name + " has not validated its software version"},
        {"validation again", false, ProviderType, 1, false, ""},
        {"gated once more", false, GatedType, 0, true, ""},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        m_log->Clear();
        // Provider messages are counted even when the server ignores their verdict, so the count
        // rises by one in each provider step.
        std::size_t const provided = provider.Count();
        if (step.fromElsewhere)
            SendFrom(other, Frame(step.type, &Peer, {step.payload}));
        else
            Send(Frame(step.type, &Peer, {step.payload}));
        if (step.type == ProviderType) {
            ASSERT_TRUE(testsupport::Eventually([&] { return provider.Count() == provided + 1; }, 2000, 5));
        }
        if (!step.line.empty()) {
            EXPECT_TRUE(Logged(step.line));
        }
        if (step.heard) {
            ++heard;
            ASSERT_TRUE(testsupport::Eventually([&] { return gated.Count() == heard; }, 2000, 5));
        }
        // Whatever the step gave has been written once the next frame is through.
        Send(Frame(UnknownType, nullptr));
        // Both frames went to the same receiver, so once this line is there the step's own frame
        // has been dealt with.
        ASSERT_TRUE(Logged("Handler for message type ea64 not found"));
        // Now equality also proves the negative steps: a gated message that slipped through would
        // already have been counted.
        EXPECT_EQ(gated.Count(), heard);
    }

    // A restart of the server forgets every validation and keeps the handlers.
    server().Shutdown();
    // Shutdown stopped the receivers, so the restarted server needs a new one; the new socket's
    // address goes into m_at, where Send aims.
    ASSERT_TRUE(server().Initialize());
    Net::Socket again = nettest::BoundUdp(m_at);
    server().CreateReceiver(again);
    m_log->Clear();
    Send(Frame(GatedType, &Peer));
    EXPECT_TRUE(Logged(name + " has not validated its software version, Discarding message type ea66"));
    // Sent back to back without waiting: one receiver takes both in order, so the validation is in
    // force when the gated message arrives.
    Send(Frame(ProviderType, &Peer, {1}));
    Send(Frame(GatedType, &Peer));
    EXPECT_TRUE(testsupport::Eventually([&] { return gated.Count() == heard + 1; }, 2000, 5));
    server().Unregister(ProviderType);
    server().Unregister(GatedType);
}

// A provider that points the stream elsewhere to answer still validates the
// sender from the address the message came from.
TEST_F(ServerTest, ValidatesFromWhereTheMessageCame)
{
    struct Redirecting : ZubNet::Server::MessageHandler {
        bool IsAuthNeeded() const override { return false; }
        bool IsAuthProvider() const override { return true; }
        bool HandleMessage(Net::Stream& stream, Gut::Guid const&) override
        {
            stream.SetAddress(Net::Address(Net::HostIp(0x0A010203), 9));
            return true;
        }
    } provider;
    RecordingHandler gated(true, false);
    ASSERT_TRUE(server().Register(ProviderType, provider));
    ASSERT_TRUE(server().Register(GatedType, gated));
    Send(Frame(ProviderType, &Peer));
    Send(Frame(GatedType, &Peer));
    EXPECT_TRUE(testsupport::Eventually([&] { return gated.Count() == 1; }, 2000, 5));
    // The text appears when a message is turned away for its address, so none may be there.
    EXPECT_EQ(Count("validated from"), 0u);
    server().Unregister(ProviderType);
    server().Unregister(GatedType);
}

TEST_F(ServerTest, LogsHandlersSlowerThanFiftyMilliseconds)
{
    // Static: the server may read it after the test, until the fixture goes.
    static testsupport::ManualClock clock;
    // The server measures routing time with this clock, which moves only when the handler advances
    // it, so the test does not depend on the machine's speed.
    server().SetClock(clock.Monotonic());
    RecordingHandler handler;
    // The payload byte says how many milliseconds the call appears to take.
    handler.during = [](std::vector<std::uint8_t> const& payload) {
        clock.Advance(payload.at(0));
        return true;
    };
    ASSERT_TRUE(server().Register(CheckedType, handler));
    // 50 is the boundary and gives no line, 51 is the first value that does.
    for (std::uint8_t const ms : {std::uint8_t(50), std::uint8_t(51), std::uint8_t(200)}) {
        SCOPED_TRACE(int(ms));
        m_log->Clear();
        Send(Frame(CheckedType, &Peer, {ms}));
        // The elapsed time is known only after the handler has returned, so a second frame is sent
        // and its line awaited before the lines are counted.
        Send(Frame(UnknownType, nullptr));
        ASSERT_TRUE(Logged("Handler for message type ea64 not found"));
        std::size_t const lines = Count("Elapsed routing time for message type 0xea61: " + std::to_string(ms) + "ms");
        EXPECT_EQ(lines, ms > 50 ? 1u : 0u);
        // No line with some other duration may be there either.
        EXPECT_EQ(Count("Elapsed routing time"), lines);
    }
    server().Unregister(CheckedType);
}

TEST_F(ServerTest, AThrowingHandlerDoesNotEndItsReceiver)
{
    RecordingHandler handler;
    // One throw for each way an exception can arrive: the library's own type, a standard one, and
    // a plain int that has no text to log.
    handler.during = [](std::vector<std::uint8_t> const& payload) -> bool {
        switch (payload.at(0)) {
        case 1:
            throw qor::exception(L"foundation trouble");
        case 2:
            throw std::runtime_error("standard trouble");
        case 3:
            throw 7;
        default:
            return true;
        }
    };
    ASSERT_TRUE(server().Register(CheckedType, handler));
    struct Case {
        std::uint8_t what;
        char const* line;
    };
    for (Case const c : {Case{1, "foundation trouble"}, Case{2, "standard trouble"}, Case{3, "Unknown exception"}}) {
        SCOPED_TRACE(c.line);
        m_log->Clear();
        Send(Frame(CheckedType, &Peer, {c.what}));
        // Each case is awaited before the next one clears the log.
        EXPECT_TRUE(Logged(c.line));
    }
    // The recording handler stores a message after the hook has returned, so the calls that threw
    // are not in this count.
    std::size_t const before = handler.Count();
    // Delivery of this message shows that the receiver's thread survived all three.
    Send(Frame(CheckedType, &Peer, {0}));
    EXPECT_TRUE(testsupport::Eventually([&] { return handler.Count() == before + 1; }, 2000, 5));
    server().Unregister(CheckedType);
}

TEST_F(ServerTest, UnregisterWaitsForACallUnderWay)
{
    testsupport::Flag inside;
    testsupport::Flag release;
    RecordingHandler handler;
    // Holds the receiver's thread inside the call until the test lets go. The 5 s limit keeps a
    // failing test from hanging.
    handler.during = [&](std::vector<std::uint8_t> const&) {
        inside.Set();
        EXPECT_TRUE(release.Wait(5000));
        return true;
    };
    ASSERT_TRUE(server().Register(CheckedType, handler));
    Send(Frame(CheckedType, &Peer));
    // Only from here on is the call certain to be under way, which the removal below needs.
    ASSERT_TRUE(inside.Wait(2000));

    std::atomic<bool> unregistered{false};
    // On a thread of its own, because the removal blocks and this thread has to release the
    // handler.
    std::thread remover([&] {
        EXPECT_TRUE(server().Unregister(CheckedType));
        unregistered = true;
    });
    // Gives a removal that does not wait the time to return and be caught by the check that
    // follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(unregistered.load());
    release.Set();
    remover.join();
    EXPECT_TRUE(unregistered.load());
    // The call ran to its end and was recorded before the handler was let go.
    EXPECT_EQ(handler.Count(), 1u);
}

TEST_F(ServerTest, AHandlerMayUnregisterItself)
{
    RecordingHandler handler;
    // The removal runs on the receiver's own thread, inside the very call it would otherwise wait
    // for. If it waited here too, the thread would block on itself and the delivery would not be
    // recorded.
    handler.during = [&](std::vector<std::uint8_t> const&) { return server().Unregister(CheckedType); };
    ASSERT_TRUE(server().Register(CheckedType, handler));
    Send(Frame(CheckedType, &Peer));
    ASSERT_TRUE(testsupport::Eventually([&] { return handler.Count() == 1; }, 2000, 5));
    m_log->Clear();
    Send(Frame(CheckedType, &Peer));
    // The type has no handler any more, so the second frame is reported like one of an unknown
    // type.
    EXPECT_TRUE(Logged("Handler for message type ea61 not found"));
}

TEST_F(ServerTest, RefusesAReceiverWithoutSocket)
{
    // One socket that was never opened and one that was opened and closed: both are refused with
    // the same line.
    server().CreateReceiver(Net::Socket());
    EXPECT_TRUE(Logged("Invalid socket"));
    Net::Socket closed(Net::Socket::Udp);
    closed.Close();
    m_log->Clear();
    server().CreateReceiver(closed);
    EXPECT_TRUE(Logged("Invalid socket"));
}

// Length-prefixed messages over one connection, an answer back over it, and
// the receiver's end when the peer goes.
TEST_F(ServerTest, ReadsTcpConnectionsMessageByMessage)
{
    RecordingHandler checked;
    RecordingHandler raw;
    ASSERT_TRUE(server().Register(CheckedType, checked));
    ASSERT_TRUE(server().RegisterRaw(RawType, raw));
    nettest::TcpPair pair;
    server().CreateReceiver(pair.server);
    std::string const name = DescriptorName("ZubNetTcp", pair.server);

    // The prefix is the message's length in four bytes, high byte first, and does not count
    // itself: a message of 4 bytes goes out as 0, 0, 0, 4 and then its bytes.
    auto sendFramed = [&](std::vector<std::uint8_t> const& bytes) {
        std::uint32_t const n = static_cast<std::uint32_t>(bytes.size());
        std::vector<std::uint8_t> framed = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                            std::uint8_t(n)};
        framed.insert(framed.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(pair.client.Send(framed.data(), framed.size(), 1000), static_cast<int>(framed.size()));
    };

    // Length 4: a type and two bytes more.
    sendFramed(Frame(CheckedType, nullptr, {1, 2}));
    EXPECT_TRUE(Logged("Guid read failure"));
    // Follows the broken message on the same connection. It arrives whole, so a failed guid costs
    // one message and the receiver still finds the start of the next.
    sendFramed(Frame(RawType, nullptr, {1, 2}));
    ASSERT_TRUE(testsupport::Eventually([&] { return raw.Count() == 1; }, 2000, 5));
    EXPECT_EQ(raw.Deliveries()[0].payload, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(raw.Deliveries()[0].thread, name);

    // A handler's answer goes back over the connection it came by.
    checked.during = [](std::vector<std::uint8_t> const&) { return true; };
    // Answers from inside the call on the stream it was given: the message is framed between
    // BeginMessage and EndMessage, and ocommit tells whether it went out.
    struct Answering : ZubNet::Server::MessageHandler {
        bool IsAuthNeeded() const override { return false; }
        bool IsAuthProvider() const override { return false; }
        bool HandleMessage(Net::Stream& stream, Gut::Guid const&) override
        {
            stream.BeginMessage();
            stream << ZubNet::Message::Header(RawType, Peer) << std::uint8_t(42);
            stream.EndMessage();
            return stream.ocommit();
        }
    } answering;
    ASSERT_TRUE(server().Register(BothType, answering));
    sendFramed(Frame(BothType, &Peer));
    // 21 bytes: 4 of length, 16 of header and 1 of payload.
    std::uint8_t answer[4 + ZubNet::Message::HeaderSize + 1] = {};
    ASSERT_EQ(pair.client.Receive(answer, sizeof answer, 2000), static_cast<int>(sizeof answer));
    // The length says 17, the header and one byte without the prefix itself; then comes the type
    // 0xEA62.
    EXPECT_EQ(std::vector<std::uint8_t>(answer, answer + 6), (std::vector<std::uint8_t>{0, 0, 0, 17, 0xEA, 0x62}));
    EXPECT_EQ(answer[sizeof answer - 1], 42);

    // The peer's close ends the receiver; the next one reaps it.
    pair.client.Close();
    // Waited for before the next receiver is created, because only a receiver that has ended can
    // be reaped.
    EXPECT_TRUE(Logged("Stream error for receiver " + name));
    nettest::TcpPair next;
    server().CreateReceiver(next.server);
    // Creating a receiver is what clears away those that have ended.
    EXPECT_TRUE(Logged("Reaping terminated receiver " + name));

    // A zero length fails the stream.
    m_log->Clear();
    std::uint8_t const zero[4] = {};
    ASSERT_EQ(next.client.Send(zero, 4, 1000), 4);
    EXPECT_TRUE(Logged("Stream error for receiver " + DescriptorName("ZubNetTcp", next.server)));
    server().Unregister(BothType);
    server().Unregister(CheckedType);
    server().UnregisterRaw(RawType);
}

// Until a sender on the connection's host is validated, the connection may
// hold no more than a validation needs: a longer message closes it unread.
// Once the host is validated, long messages come through.
TEST_F(ServerTest, AConnectionHoldsLittleUntilItsHostIsValidated)
{
    // Has no hook set, so each of its messages returns true and validates the sender.
    RecordingHandler provider(false, true);
    RecordingHandler raw;
    ASSERT_TRUE(server().Register(ProviderType, provider));
    ASSERT_TRUE(server().RegisterRaw(RawType, raw));
    // Gives the outcome back instead of asserting it, because the server may close the stranger's
    // connection while the long message is still being sent.
    auto send = [](Net::Socket& client, std::vector<std::uint8_t> const& bytes) {
        std::uint32_t const n = static_cast<std::uint32_t>(bytes.size());
        std::vector<std::uint8_t> framed = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                            std::uint8_t(n)};
        framed.insert(framed.end(), bytes.begin(), bytes.end());
        return client.Send(framed.data(), framed.size(), 2000) == static_cast<int>(framed.size());
    };
    // Two bytes of type are added to each. The large message is therefore 2 over the limit, the
    // small one exactly at it, which must still pass.
    std::vector<std::uint8_t> const large(ZubNet::TcpStream::UnvalidatedMessageLength, 7);
    std::vector<std::uint8_t> const small(ZubNet::TcpStream::UnvalidatedMessageLength - 2, 8);

    nettest::TcpPair stranger;
    server().CreateReceiver(stranger.server);
    std::string const name = DescriptorName("ZubNetTcp", stranger.server);
    send(stranger.client, Frame(RawType, nullptr, large));
    EXPECT_TRUE(Logged("Message length " + std::to_string(large.size() + 2) + " exceeds the limit of " +
                       std::to_string(ZubNet::TcpStream::UnvalidatedMessageLength)));
    EXPECT_TRUE(Logged("Stream error for receiver " + name));
    // Closed on its length alone, without the handler having seen any of it.
    EXPECT_EQ(raw.Count(), 0u);

    // A new connection, since the first is gone. The small message comes before the validation to
    // show that the limit itself is allowed.
    nettest::TcpPair peer;
    server().CreateReceiver(peer.server);
    ASSERT_TRUE(send(peer.client, Frame(RawType, nullptr, small)));
    ASSERT_TRUE(testsupport::Eventually([&] { return raw.Count() == 1; }, 2000, 5));
    ASSERT_TRUE(send(peer.client, Frame(ProviderType, &Peer, {1})));
    ASSERT_TRUE(testsupport::Eventually([&] { return provider.Count() == 1; }, 2000, 5));
    // One receiver reads this connection message by message, so the validation has taken effect
    // before this length is judged.
    ASSERT_TRUE(send(peer.client, Frame(RawType, nullptr, large)));
    ASSERT_TRUE(testsupport::Eventually([&] { return raw.Count() == 2; }, 2000, 5));
    EXPECT_EQ(raw.Deliveries()[1].payload, large);
    server().Unregister(ProviderType);
    server().UnregisterRaw(RawType);
}

TEST_F(ServerTest, ShutdownStopsEveryReceiver)
{
    nettest::TcpPair pair;
    server().CreateReceiver(pair.server);
    std::string const tcp = DescriptorName("ZubNetTcp", pair.server);
    server().Shutdown();
    // Counted at once and not awaited: Shutdown has to return only after its receivers have
    // stopped and written their lines.
    EXPECT_EQ(Count("Receiver " + DescriptorName("ZubNetUdp", m_receiving) + " stopped"), 1u);
    EXPECT_EQ(Count("Receiver " + tcp + " stopped"), 1u);
    // The receivers let go of the connection; it stays open for its other
    // holders, who may still answer on it though its reads have ended.
    EXPECT_TRUE(pair.server.IsValid());
    // No receiver shares the socket any longer; the test holds the last reference.
    EXPECT_TRUE(pair.server.IsUnique());
    // Sending still works after the shutdown, and the client gets all four bytes.
    ASSERT_EQ(pair.server.Send("late", 4, 1000), 4);
    char answer[4];
    EXPECT_EQ(pair.client.Receive(answer, sizeof answer, 1000), 4);
}

} // namespace
} // namespace zubnettest
