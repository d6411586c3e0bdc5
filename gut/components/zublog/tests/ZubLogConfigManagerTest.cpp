/*
 * Checks a ConfigManager's handlers over one TCP connection by the bytes they answer, the masks
 * and flood limits they leave behind and the lines they log. Ask sends a framed request from the
 * client end, reads the header back off m_stream and calls the handler in the same thread; Answer
 * then reads the client end for a reply. An expected reply has to be taken before the next
 * request, or it would be read as that one's answer. The context, the log manager and the mask
 * ceilings outlive a fixture, so tests that change them put them back.
 */
#include "zublog/zublog_config_manager.h"
#include "zublog/zublog_log.h"

#include "zublog/tests/LanPeer.h"

#include "system/net/tests/Loopback.h"
#include "system/os/oslogmanager.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogState.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ZubLog::ConfigManager;
using ZubLog::LogState;
using zublogtest::Bytes;
using zublogtest::Encode;

Gut::Guid const Asker(3, 5, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0d, 0x0e, 0x0f}));

Os::Log::Context const& TestContext()
{
    // Built on the first call and shared by the tests of this process, so a mask that one test
    // sets is what the next one finds unless it is restored.
    static Os::Log::Context const context("ZubLogConfigTest", Os::Log::AllButDebug);
    return context;
}

// One connection: the test is the asking node, the manager answers on the
// stream the message server would hand it.
class ZubLogConfigManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The context has to exist before a request names it or a log state is expected to list
        // it, whichever test runs first.
        TestContext();
        m_stream.SetSocket(m_pair.server);
        m_stream.SetCloseOnReceiveTimeout(false);
    }

    // Sends a request and hands what follows its command to `handle`, as the
    // message server and the dispatch do; the handler's result.
    template <class Handle>
    bool Ask(std::uint16_t command, Bytes const& argument, Handle handle)
    {
        testsupport::ByteStream body;
        body << ZubNet::Message::Header(ConfigManager::MessageType, Asker) << command;
        Bytes message = body.Bytes();
        message.insert(message.end(), argument.begin(), argument.end());
        // One thread plays both ends: the frame waits in the connection's buffers until the fetch
        // below takes it.
        EXPECT_TRUE(testsupport::RawTcpPeer::SendFrame(m_pair.client, message));

        // The same stream serves request after request. Without the flush, bytes that a refused or
        // malformed request left unread could stand in front of the next header.
        m_stream.ioflush();
        EXPECT_TRUE(m_stream.ifetch(0));
        std::uint16_t type = 0;
        Gut::Guid sender;
        m_stream >> type;
        Gut::operator>>(m_stream, sender);
        EXPECT_EQ(type, ConfigManager::MessageType);
        EXPECT_EQ(sender, Asker);
        if (command != 0) {
            std::uint16_t read = 0;
            m_stream >> read;
            EXPECT_EQ(read, command);
        }
        return handle(m_stream, sender);
    }

    // The answer's bytes without their length, or none within the time.
    std::optional<Bytes> Answer(unsigned int ms = 300) { return testsupport::RawTcpPeer::ReadFrame(m_pair.client, ms); }

    bool Logged(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return std::any_of(texts.begin(), texts.end(), [&](std::string const& t) { return t == text; });
    }

    // Never initialized in these tests, so it knows no node. It is declared before the manager and
    // the stream because both are built on it, and it is destroyed after them.
    ZubNet::Framework m_lan;
    ConfigManager m_manager{m_lan};
    // The cases log the same texts again and again within moments; flood control could hold back a
    // line that a test looks for.
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ConfigManagerTest"};
    nettest::TcpPair m_pair;
    ZubNet::TcpStream m_stream{m_lan};
};

TEST_F(ZubLogConfigManager, AnswersTheLogStateAndCallStacks)
{
    // The handler is called directly, not through HandleMessage, which refuses Asker because no
    // such node is known.
    auto get = [&](Net::Stream& s, Gut::Guid const& g) { return m_manager.HandleGetLogState(s, g); };
    // The first answer makes the contexts its sending logs under; the second
    // finds them all.
    ASSERT_TRUE(Ask(ConfigManager::GetLogStateCommand, {}, get));
    ASSERT_TRUE(Answer());
    // Taken from the log manager after the first answer and before the second request, so both
    // sides describe the same set of contexts.
    LogState expected;
    expected.SetContextTree(Os::Log::Manager::Get()->GetContextTree());
    expected.SetMaxFloodPeriod(Os::Log::Manager::Get()->GetMaxFloodPeriod());
    expected.SetMaxFloodCount(Os::Log::Manager::Get()->GetMaxFloodCount());
    ASSERT_TRUE(Ask(ConfigManager::GetLogStateCommand, {}, get));
    std::optional<Bytes> const state = Answer();
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, Encode(expected));
    // Guards against two empty trees comparing equal: the test's own context must be listed with a
    // mask.
    EXPECT_NE(expected.GetContextTree()["ZubLogConfigTest"].value(), 0);

    // A line this node wrote, and one it never did.
    OS_LOG(TestContext(), Os::Log::Error, "remember my stack");
    std::vector<testsupport::LogRecord> const records = m_log->Records();
    ASSERT_FALSE(records.empty());
    // The newest record is the line just logged, and its sequence number is the key under which
    // the manager looks up the call stack.
    unsigned int const sequence = records.back().sequence;
    auto stack = [&](Net::Stream& s, Gut::Guid const& g) { return m_manager.HandleGetCallStack(s, g); };

    ASSERT_TRUE(Ask(ConfigManager::GetCallStackCommand, Encode(sequence), stack));
    std::optional<Bytes> const known = Answer();
    ASSERT_TRUE(known);
    testsupport::ByteStream text(*known);
    qor::cstring read;
    text >> read;
    EXPECT_TRUE(text.igood());
    EXPECT_EQ(read, Os::Log::Manager::Get()->GetCallStack(sequence));
    EXPECT_FALSE(read.empty());

    ASSERT_TRUE(Ask(ConfigManager::GetCallStackCommand, Encode(sequence + 100000u), stack));
    // A number far past the lines logged so far has no stack. It is still answered, with an empty
    // text of four zero bytes, unlike the malformed request below.
    EXPECT_EQ(Answer(), (Bytes{0, 0, 0, 0}));

    // A sequence number cut short is answered with silence.
    ASSERT_TRUE(Ask(ConfigManager::GetCallStackCommand, {0, 1}, stack));
    // Two bytes arrived where the number takes four. The handler still returned true, so its
    // result does not tell a malformed request from an answered one; the silence and the log line
    // do.
    EXPECT_FALSE(Answer());
    EXPECT_TRUE(Logged("Malformed callstack source received from " + std::string(Asker.GetTextName(true).c_str())));
}

// What a set request changes: the masks only when the tree names contexts,
// each limit only when it is not 0; a request cut short changes nothing.
TEST_F(ZubLogConfigManager, SetsWhatTheRequestNames)
{
    testsupport::ScopedLogState restore;
    Os::Log::Manager& log = *Os::Log::Manager::Get();
    log.SetMaxFloodPeriod(40);
    log.SetMaxFloodCount(150);
    auto set = [&](Net::Stream& s, Gut::Guid const& g) { return m_manager.HandleSetLogState(s, g); };
    auto state = [](unsigned short mask, unsigned int period, unsigned int count) {
        LogState s;
        // With mask 0 the tree stays empty, which is the case of no context named, not of a
        // context given the mask 0.
        if (mask)
            s.GetContextTree()["ZubLogConfigTest"] = mask;
        s.SetMaxFloodPeriod(period);
        s.SetMaxFloodCount(count);
        return Encode(s);
    };
    struct Case {
        char const* name;
        Bytes argument;
        Os::Log::Severity mask;
        unsigned int period;
        unsigned int count;
        bool malformed;
    };
    // The cases build on each other and must keep their order. The second sets the mask to
    // Critical and the count to 200 but keeps period 40; the third changes the limits to 25 and 99
    // and keeps Critical; the last must leave exactly those values.
    Case const cases[] = {
        {"nothing named changes nothing", state(0, 0, 0), Os::Log::AllButDebug, 40, 150, false},
        {"masks, the period kept", state(Os::Log::Critical, 0, 200), Os::Log::Critical, 40, 200, false},
        {"both limits", state(0, 25, 99), Os::Log::Critical, 25, 99, false},
        {"cut inside the count",
         [&] {
             // Only the count loses a byte. The mask Debug and the period 10 arrive whole, so a
             // handler that applied fields as it read them would be caught here.
             Bytes b = state(Os::Log::Debug, 10, 10);
             b.pop_back();
             return b;
         }(),
         Os::Log::Critical, 25, 99, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        ASSERT_TRUE(Ask(ConfigManager::SetLogStateCommand, c.argument, set));
        EXPECT_FALSE(Answer(100));
        EXPECT_EQ(TestContext().GetMask(), c.mask);
        EXPECT_EQ(log.GetMaxFloodPeriod(), c.period);
        EXPECT_EQ(log.GetMaxFloodCount(), c.count);
        // Checked both ways: the line must appear for the cut request and be absent for the
        // others, which is why the log is cleared before each case.
        EXPECT_EQ(Logged("Malformed log state received from " + std::string(Asker.GetTextName(true).c_str())),
                  c.malformed);
    }
}

// A state beyond what a peer may send is refused whole: nothing of it is
// applied, and one larger than a state may be is not read at all.
TEST_F(ZubLogConfigManager, RefusesAStateBeyondItsLimits)
{
    testsupport::ScopedLogState restore;
    Os::Log::Manager& log = *Os::Log::Manager::Get();
    log.SetMaxFloodPeriod(40);
    auto set = [&](Net::Stream& s, Gut::Guid const& g) { return m_manager.HandleSetLogState(s, g); };
    Os::Log::Severity const mask = TestContext().GetMask();
    // Builds a single chain of nodes: deep(3) gives ZubLogConfigTest.level.level. The nameless
    // root is not counted, as a chain of MaxLevels is accepted below. The mask and the period 99
    // would show if any part of a refused state were applied.
    auto deep = [](unsigned levels) {
        LogState state;
        LogState::ContextTree* node = &state.GetContextTree()["ZubLogConfigTest"];
        *node = Os::Log::Critical;
        for (unsigned i = 1; i < levels; ++i)
            node = &(*node)["level"];
        state.SetMaxFloodPeriod(99);
        return Encode(state);
    };
    // A state of two levels, padded with zeros to one byte over the limit, so that its size and
    // not its depth is the ground for refusal.
    Bytes large = deep(2);
    large.resize(LogState::MaxSize + 1);
    struct Case {
        char const* name;
        Bytes argument;
        char const* excess;
    };
    Case const cases[] = {
        {"too many levels", deep(LogState::MaxLevels + 1), "too many levels"},
        {"more bytes than a state may be", large, "too large"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        ASSERT_TRUE(Ask(ConfigManager::SetLogStateCommand, c.argument, set));
        EXPECT_FALSE(Answer(100));
        EXPECT_EQ(TestContext().GetMask(), mask);
        EXPECT_EQ(log.GetMaxFloodPeriod(), 40u);
        EXPECT_TRUE(Logged("Log state refused from " + std::string(Asker.GetTextName(true).c_str()) + ": " + c.excess));
    }
    // As deep as allowed, it is applied.
    ASSERT_TRUE(Ask(ConfigManager::SetLogStateCommand, deep(LogState::MaxLevels), set));
    // Together with the refusal of MaxLevels + 1 this pins the limit from both sides.
    EXPECT_EQ(TestContext().GetMask(), Os::Log::Critical);
    EXPECT_EQ(log.GetMaxFloodPeriod(), 99u);
}

// A context limited to a ceiling takes a remote state's mask cut to it,
// lowered as the state asks; its local mask is not held to it.
TEST_F(ZubLogConfigManager, ARemoteStateRaisesALimitedContextNoHigherThanItsCeiling)
{
    testsupport::ScopedLogState restore;
    // The ceiling belongs to the context's name and is set through a static call, so it is not
    // tied to this fixture's manager.
    ConfigManager::LimitRemoteMask("ZubLogConfigTest", Os::Log::AllButDebug);
    auto set = [&](Net::Stream& s, Gut::Guid const& g) { return m_manager.HandleSetLogState(s, g); };
    auto state = [](Os::Log::Severity mask) {
        LogState s;
        s.GetContextTree()["ZubLogConfigTest"] = mask;
        return Encode(s);
    };
    // The mask taken is the bits that the asked mask and the ceiling share. All is cut to
    // AllButDebug, Critical passes unchanged, and Debug shares no bit with the ceiling, so None is
    // left. The last case asks for All again from None, which shows that the ceiling limits the
    // request and not the mask held before.
    struct Case {
        Os::Log::Severity asked;
        Os::Log::Severity taken;
    } const cases[] = {{Os::Log::All, Os::Log::AllButDebug},
                       {Os::Log::Critical, Os::Log::Critical},
                       {Os::Log::Debug, Os::Log::None},
                       {Os::Log::All, Os::Log::AllButDebug}};
    for (Case const& c : cases) {
        ASSERT_TRUE(Ask(ConfigManager::SetLogStateCommand, state(c.asked), set));
        EXPECT_EQ(TestContext().GetMask(), c.taken) << c.asked;
    }
    // A state that does not name it leaves it alone.
    LogState other;
    other.GetContextTree()["SomeOtherContext"] = Os::Log::All;
    ASSERT_TRUE(Ask(ConfigManager::SetLogStateCommand, Encode(other), set));
    // This is the mask the last case left, not one the other state set.
    EXPECT_EQ(TestContext().GetMask(), Os::Log::AllButDebug);
    // A ceiling of All cuts nothing, so later tests can set any mask on this context remotely.
    ConfigManager::LimitRemoteMask("ZubLogConfigTest", Os::Log::All);
}

// Without a node at the asking address nothing is answered or changed.
TEST_F(ZubLogConfigManager, RefusesASenderItCannotVouchFor)
{
    testsupport::ScopedLogState restore;
    unsigned int const period = Os::Log::Manager::Get()->GetMaxFloodPeriod();
    // Goes through HandleMessage because the check of the sender is made there; the single
    // handlers answered the same Asker in the tests above.
    auto handle = [&](Net::Stream& s, Gut::Guid const& g) { return m_manager.HandleMessage(s, g); };
    for (std::uint16_t const command : {1, 2, 3, 4}) {
        SCOPED_TRACE(command);
        m_log->Clear();
        Bytes argument = {0, 1};
        if (command == ConfigManager::GetCallStackCommand)
            argument = {0, 0, 0, 1};
        if (command == ConfigManager::SetLogStateCommand)
            argument = Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0, 0, 1};
        Bytes request = Encode(command);
        request.insert(request.end(), argument.begin(), argument.end());
        ASSERT_TRUE(Ask(0, request, handle));
        EXPECT_FALSE(Answer(100));
        EXPECT_EQ(Os::Log::Manager::Get()->GetMaxFloodPeriod(), period);
        std::vector<std::string> const texts = m_log->Texts();
        // Only the start of the line is compared, so the test does not depend on how the sender is
        // written after it.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [](std::string const& t) { return t.rfind("Config command refused from ", 0) == 0; }));
    }
}

} // namespace
