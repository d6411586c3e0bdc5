// The playback feedback collector on a real LAN framework in a network
// namespace of the test's own, fed by the fake engine of the test support,
// a Python program written from the message's description, speaking for
// two engines that the LAN knows, each from its own address. The collector
// runs on a clock the test moves.

#include "playback/vantor/feedback/datacollator.h"

#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace collatorlantest {

constexpr std::uint16_t Port = 6760;
constexpr Net::HostIp EngineIps[] = {0x7F000002, 0x7F000003};

Gut::Guid EngineGuid(unsigned int index)
{
    return Gut::Guid(19, index + 1,
                     Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 19, 7, std::uint8_t(index)}));
}

std::string Hex(std::vector<std::uint8_t> const& bytes)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string Dotted(Net::HostIp ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

cloud::Guid const Watched(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}), 7);
cloud::Guid const Unreported(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x56}), 1);

class PlaybackDataCollatorLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "python3 is not installed";
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));
        ASSERT_TRUE(testsupport::OwnTcpAddress(*ZubNet::Get()).IsValid());
        testsupport::ChildProgram::Options options;
        options.arguments = {GUT_FAKE_PLAYBACK_ENGINE, std::to_string(Port)};
        for (unsigned int i = 0; i < 2; ++i) {
            m_peers.push_back(std::make_unique<testsupport::FakePeer>(EngineGuid(i), EngineIps[i], Port));
            ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), *m_peers.back()));
            testsupport::ByteStream guid;
            guid << EngineGuid(i);
            options.arguments.push_back(Dotted(EngineIps[i]) + "=" + Hex(guid.Bytes()));
        }
        PlaybackDataCollatorLogContext();
        DataCollatorLogContext();
        m_debug.emplace("PB.Feedback.PlaybackDataCollator", Os::Log::All);
        m_nodeDebug.emplace("PB.Feedback.DataCollator", Os::Log::All);
        m_collator.emplace(m_clock.Monotonic(), m_clock.Wall());
        m_collator->Initialize();
        m_engine = std::make_unique<testsupport::ChildProgram>("/usr/bin/python3", options);
        ASSERT_TRUE(m_engine->StartError().empty()) << m_engine->StartError();
    }
    void TearDown() override
    {
        if (m_engine) {
            m_engine->Send("quit");
            EXPECT_EQ(m_engine->AwaitExit(std::chrono::seconds(10)), 0);
        }
        if (m_collator)
            m_collator->Finalize();
        m_collator.reset();
        m_peers.clear();
        ZubNet::Get()->Shutdown();
    }

    void Say(std::string const& line) { ASSERT_TRUE(m_engine->Send(line)); }
    // Ends the engine's datagram with the marker; the body it sent, once
    // the collector has taken it.
    std::string End(unsigned int engine, char const* marker, bool complete)
    {
        std::string const received = "Node " + std::string(EngineGuid(engine).GetTextName(true).c_str()) +
                                     " data received " + (complete ? "true" : "false");
        std::size_t const before = m_log->Count(Os::Log::Debug, received);
        std::size_t const from = m_engine->Lines().size();
        Say("end " + std::to_string(engine) + " " + marker);
        auto const sent = m_engine->AwaitLineFrom(
            from, [&](testsupport::ChildProgram::Line const& l) { return l.text.starts_with("sent "); },
            std::chrono::seconds(10));
        EXPECT_TRUE(sent.has_value());
        EXPECT_TRUE(testsupport::Eventually([&] { return m_log->Count(Os::Log::Debug, received) > before; }, 5000, 5))
            << received;
        return sent ? sent->line.text.substr(7) : "";
    }
    PlaybackDataElement Element(cloud::Guid const& playset) const
    {
        PlaybackDataElement element;
        EXPECT_TRUE(m_collator->GetPlaybackData(playset, element));
        return element;
    }

    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl m_unlimited;
    // Made once the context is: a mask set on a name not yet made is lost.
    std::optional<testsupport::ScopedLogMask> m_debug;
    std::optional<testsupport::ScopedLogMask> m_nodeDebug;
    testsupport::ManualClock m_clock;
    std::vector<std::unique_ptr<testsupport::FakePeer>> m_peers;
    std::optional<PlaybackDataCollator> m_collator;
    std::unique_ptr<testsupport::ChildProgram> m_engine;
};

TEST_F(PlaybackDataCollatorLanTest, TheEnginesSetsArePublishedOnceEveryEngineHasEndedOne)
{
    m_collator->AddPlaySet(Watched);
    m_collator->AddPlaySet(Unreported);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Playback collator add 001122334455:7"), 1u);

    Say("record 0 001122334455:8 1 1 1 0");
    End(0, "01", false);
    EXPECT_EQ(Element(Watched).data.cue, 0xFFFF) << "nothing published before the set's end";
    Say("record 0 001122334455:7 C011 5 FFFF 10000");
    EXPECT_EQ(End(0, "02", true), "00001122334455000000070000c0110005ffff000100000000000002");
    PlaybackDataElement const watched = Element(Watched);
    EXPECT_EQ(watched.data.flags, 0xD011u);
    EXPECT_EQ(watched.data.cue, 5);
    EXPECT_EQ(watched.data.markCue, 0xFFFF);
    EXPECT_EQ(watched.data.reportedValue, 0x10000);
    EXPECT_EQ(Element(Unreported).data.flags, 0x9000u);

    // A second engine: its unfinished set holds the first engine's back.
    Say("record 1 001122334455:7 1 6 FFFF 0 2/3/100/1000");
    End(1, "01", false);
    Say("record 0 001122334455:7 1 7 FFFF 0");
    End(0, "02", true);
    EXPECT_EQ(Element(Watched).data.cue, 5);
    End(1, "02", true);
    EXPECT_EQ(Element(Watched).data.cue, 7);
    EXPECT_EQ(Element(Watched).fades.size(), 1u);
    EXPECT_EQ(Element(Watched).data.flags, 1u);
}

// A bad marker and a lying fade count end their datagrams with the Warning,
// leaving the engine's set unfinished; after two seconds the silent engine
// no longer holds the other back.
TEST_F(PlaybackDataCollatorLanTest, BadDatagramsAreDroppedAndASilentEngineStopsCounting)
{
    m_collator->AddPlaySet(Watched);
    Say("record 0 001122334455:7 0 1 FFFF 0");
    End(0, "02", true);
    Say("record 1 001122334455:7 0 2 FFFF 0");
    Say("raw 1 07");
    Say("record 1 001122334455:7 0 3 FFFF 0");
    End(1, "02", false);
    Say("raw 1 0000112233445500000007000000000004000500000000ffffffff");
    End(1, "02", false);
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "PlaybackDataCollator Playset marker missing "), 2u);
    Say("record 0 001122334455:7 0 4 FFFF 0");
    End(0, "02", true);
    EXPECT_EQ(Element(Watched).data.cue, 1) << "engine 1 has not finished a set";
    m_clock.Advance(DataCollator::StaleMs + 1);
    Say("record 0 001122334455:7 0 5 FFFF 0");
    End(0, "02", true);
    EXPECT_EQ(Element(Watched).data.cue, 5);
}

// An engine that the LAN framework finds gone (it stopped announcing) leaves
// the active list, and the other engine's next set publishes.
TEST_F(PlaybackDataCollatorLanTest, AnEngineThatWentDownNoLongerHoldsTheOthersBack)
{
    m_collator->AddPlaySet(Watched);
    Say("record 1 001122334455:7 0 1 FFFF 0");
    End(1, "01", false);
    Say("record 0 001122334455:7 0 2 FFFF 0");
    End(0, "02", true);
    EXPECT_EQ(Element(Watched).data.cue, 0xFFFF);
    std::string const removed =
        "Node " + std::string(EngineGuid(1).GetTextName(true).c_str()) + " removed from active list";
    // Engine 0 goes on announcing itself; engine 1 is silent until it expires.
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            m_peers[0]->Announce();
            return m_log->Count(Os::Log::Debug, removed) == 1;
        },
        20000, 100));
    Say("record 0 001122334455:7 0 3 FFFF 0");
    End(0, "02", true);
    EXPECT_EQ(Element(Watched).data.cue, 3);
}

} // namespace collatorlantest
