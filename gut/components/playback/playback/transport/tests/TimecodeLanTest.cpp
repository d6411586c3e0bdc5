// Timecode on the test LAN: each node is this test program again, in a node
// namespace of its own. One node sends a frame, a query, a jump and an
// enable; the other hears each while it listens. tshark on the LAN's bridge
// reads the messages' sizes from the ip, udp and tcp fields, since no
// dissector knows their payload: frames to base + 5, commands to base + 13,
// the enable over TCP alone.

#include "playback/playback/transport/pb_timecode_control.h"
#include "playback/playback/transport/pb_timecode_data.h"

#include "system/qorlib/text.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/system/ChildProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t TimecodeLanPort = 6600;
constexpr char const* TimecodeDataGroup = "239.25.200.5";
constexpr char const* TimecodeControlGroup = "239.25.200.13";

pb::Timecode::Id const LanId(3, VirtualDevice::Id(VirtualDevice::Timecode, 1));

class SayingReceiver : public pb::Timecode::DataTransceiver::Func {
public:
    ~SayingReceiver() override { Leave(); }
    void HandleFrame(pb::Timecode::Id const& id, pb::Timecode::Frame const& frame) override
    {
        qor::text_base<char> text(256, 0);
        text << "frame " << id << " " << frame.GetFrame();
        testsupport::PlaybackLanSay(text.c_str());
    }
};

// Run by the LAN test as a node: "listen" registers a frame receiver and
// connects to the control signals, "send" sends a frame, a query and a jump,
// "enable" an enable to the other node of its type; "quit" stops.
TEST(TimecodeLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    testsupport::PlaybackLanNode node(*area, L"timecode", TimecodeLanPort);
    ASSERT_TRUE(node.Joined());
    pb::Timecode::DataTransceiver data(*ZubNet::Get());
    pb::Timecode::ControlTransceiver control(*ZubNet::Get());
    SayingReceiver receiver;
    node.Serve([&](std::string const& line) {
        if (line == "listen") {
            data.Register(receiver);
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::queryReceived,
                             [](pb::Timecode::Id const&, Gut::Guid const&) { testsupport::PlaybackLanSay("query"); });
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::enableReceived,
                             [](pb::Timecode::Id const&, Gut::Guid const&) { testsupport::PlaybackLanSay("enable"); });
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::jumpReceived,
                             [](pb::Timecode::Id const&, Gut::Guid const&, Hardware::Timecode::Frame const& frame) {
                                 testsupport::PlaybackLanSay("jump " + frame.toString());
                             });
            testsupport::PlaybackLanSay("listening");
        } else if (line == "send") {
            bool const sent = data.SendFrame(LanId, pb::Timecode::Frame(Hardware::Timecode::Index(25 * 3600), 25.0)) &&
                              control.SendQuery(LanId) &&
                              control.SendJump(LanId, Hardware::Timecode::Frame(0, 0, 10, 0));
            testsupport::PlaybackLanSay(sent ? "sent" : "not sent");
        } else if (line == "enable") {
            bool sent = false;
            for (ZubNet::Node::Attributes const& peer :
                 ZubNet::Get()->GetAttributesManager().GetAttributesList(OB, true))
                if (peer.GetGuid() != ZubNet::GetGuid())
                    sent = control.SendEnable(peer.GetGuid(), LanId);
            testsupport::PlaybackLanSay(sent ? "enabled" : "not enabled");
        }
    });
}

class TimecodeLan : public testsupport::PlaybackLanCaptureTest {
protected:
    TimecodeLan() : PlaybackLanCaptureTest(2, "TimecodeLanNode.Role") {}

    bool Await(unsigned int index, std::string const& answer, std::chrono::milliseconds limit)
    {
        return m_nodes.Await(index, 0, answer, limit).has_value();
    }
};

TEST_F(TimecodeLan, FramesAndCommandsBetweenTwoNodes)
{
    // Every message to the two groups and every TCP segment with a payload:
    // destination, UDP port and length, TCP payload length.
    Capture("(udp and dst net 239.25.200.0/24) or tcp", {"ip.dst", "udp.dstport", "udp.length", "tcp.len"});
    if (HasFatalFailure())
        return;

    Launch(0, 0, OB);
    Launch(1, 1, OB);
    m_nodes[1].Send("listen");
    ASSERT_TRUE(Await(1, "listening", 10s));
    // The listener's joins travel before the sender's first datagram does.
    std::this_thread::sleep_for(500ms);
    m_nodes[0].Send("send");
    ASSERT_TRUE(Await(0, "sent", 10s));
    EXPECT_TRUE(Await(1, "frame Node:3:Timecode:1 01:00:00:00", 10s));
    EXPECT_TRUE(Await(1, "query", 10s));
    EXPECT_TRUE(Await(1, "jump 00:00:10:00", 10s));
    m_nodes[0].Send("enable");
    ASSERT_TRUE(Await(0, "enabled", 10s));
    EXPECT_TRUE(Await(1, "enable", 10s));

    // A frame is 64 bytes, a query 28, a jump 45, each its own datagram; the
    // enable's 28 go behind their 4-byte length over TCP and never by UDP.
    std::string const data = std::string(TimecodeDataGroup) + "\t6600\t72";
    std::string const query = std::string(TimecodeControlGroup) + "\t6600\t36";
    std::string const jump = std::string(TimecodeControlGroup) + "\t6600\t53";
    EXPECT_TRUE(m_capture->AwaitLine([&](std::string const& line) { return line.rfind(jump, 0) == 0; }, 10s));
    EXPECT_TRUE(m_capture->AwaitLine(
        [](std::string const& line) { return line.size() > 3 && line.substr(line.size() - 3) == "\t32"; }, 10s))
        << "no TCP segment of 32 bytes";
    std::size_t datas = 0;
    std::size_t controls = 0;
    std::string seen;
    for (std::string const& line : Captured()) {
        seen += "[" + line + "] ";
        datas += line.rfind(data, 0) == 0;
        controls += line.rfind(TimecodeControlGroup, 0) == 0;
        EXPECT_TRUE(line.rfind(TimecodeControlGroup, 0) != 0 || line.rfind(query, 0) == 0 || line.rfind(jump, 0) == 0)
            << line;
    }
    EXPECT_EQ(datas, 1u) << seen;
    EXPECT_EQ(controls, 2u) << "the enable went by TCP alone: " << seen;
}

} // namespace
