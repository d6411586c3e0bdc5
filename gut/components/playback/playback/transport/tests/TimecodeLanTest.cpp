// Timecode on the test LAN: each node is this test program again, in a node
// namespace of its own. One node sends a frame, a query, a jump and an
// enable; the other hears each while it listens. tshark on the LAN's bridge
// reads the messages' sizes from the ip, udp and tcp fields, since no
// dissector knows their payload: frames to base + 5, commands to base + 13,
// the enable over TCP alone.

#include "playback/playback/transport/pb_timecode_control.h"
#include "playback/playback/transport/pb_timecode_data.h"

#include "system/os/osrootprefix.h"
#include "system/qorlib/text.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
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

void TimecodeSay(std::string const& line)
{
    testsupport::TellParent("tcnode " + line);
}

class SayingReceiver : public pb::Timecode::DataTransceiver::Func {
public:
    void HandleFrame(pb::Timecode::Id const& id, pb::Timecode::Frame const& frame) override
    {
        qor::text_base<char> text(256, 0);
        text << "frame " << id << " " << frame.GetFrame();
        TimecodeSay(text.c_str());
    }
};

// Run by the LAN test as a node, with its index and the topology's root in
// the environment: "listen" registers a frame receiver and connects to the
// control signals, "send" sends a frame, a query and a jump, "enable" an
// enable to the other node of its type; "quit" stops.
TEST(TimecodeLanNode, Role)
{
    char const* const netnum = std::getenv("TC_LAN_NETNUM");
    if (!netnum)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string const root = std::getenv("TC_LAN_ROOT");
    std::string const index = std::string("-netnum=") + netnum;
    Os::SetRootPrefix(root.c_str());
    char const* const arguments[] = {"timecode", index.c_str(), nullptr};
    testsupport::TestApplication application(L"timecode", 2, arguments, OB);
    Os::SetRootPrefix(root.c_str());
    Os::NetworkAdapter::Config preferred;
    preferred.name = L"eth0";
    ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
    ASSERT_TRUE(ZubNet::Get()->Initialize(TimecodeLanPort));
    pb::Timecode::DataTransceiver data(*ZubNet::Get());
    pb::Timecode::ControlTransceiver control(*ZubNet::Get());
    SayingReceiver receiver;
    TimecodeSay("ready");
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        if (line == "listen") {
            data.Register(receiver);
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::queryReceived,
                             [](pb::Timecode::Id const&, Gut::Guid const&) { TimecodeSay("query"); });
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::enableReceived,
                             [](pb::Timecode::Id const&, Gut::Guid const&) { TimecodeSay("enable"); });
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::jumpReceived,
                             [](pb::Timecode::Id const&, Gut::Guid const&, Hardware::Timecode::Frame const& frame) {
                                 TimecodeSay("jump " + frame.toString());
                             });
            TimecodeSay("listening");
        } else if (line == "send") {
            bool const sent = data.SendFrame(LanId, pb::Timecode::Frame(Hardware::Timecode::Index(25 * 3600), 25.0)) &&
                              control.SendQuery(LanId) &&
                              control.SendJump(LanId, Hardware::Timecode::Frame(0, 0, 10, 0));
            TimecodeSay(sent ? "sent" : "not sent");
        } else if (line == "enable") {
            bool sent = false;
            for (ZubNet::Node::Attributes const& node :
                 ZubNet::Get()->GetAttributesManager().GetAttributesList(OB, true))
                if (node.GetGuid() != ZubNet::GetGuid())
                    sent = control.SendEnable(node.GetGuid(), LanId);
            TimecodeSay(sent ? "enabled" : "not enabled");
        }
    }
    ZubNet::Get()->Shutdown();
}

class TimecodeLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_topology.Error().empty())
            GTEST_SKIP() << "needs a test LAN: " << m_topology.Error();
        if (::access("/usr/bin/tshark", X_OK) != 0)
            GTEST_SKIP() << "needs Debian's tshark (scripts/install-deps installs it)";
    }
    void TearDown() override
    {
        for (std::unique_ptr<testsupport::ChildProgram>& node : m_nodes)
            if (node) {
                node->Send("quit");
                node->CloseInput();
                if (node->AwaitExit(5s) == -1)
                    ADD_FAILURE() << "a node did not stop within 5 s";
            }
        m_nodes.clear();
        if (m_capture) {
            m_capture->Signal(SIGINT);
            if (m_capture->AwaitExit(5s) == -1)
                ADD_FAILURE() << "tshark did not stop within 5 s";
        }
        m_capture.reset();
    }

    void Launch(unsigned int index)
    {
        testsupport::ChildProgram::Options options;
        options.arguments = {"--gtest_filter=TimecodeLanNode.Role"};
        options.environment = {{"TC_LAN_NETNUM", std::to_string(index + 1)},
                               {"TC_LAN_ROOT", m_topology.Root()},
                               {"TMPDIR", m_topology.Root()}};
        options.errorFile = m_topology.Root() + "/node" + std::to_string(index) + ".err";
        if (m_nodes.size() <= index)
            m_nodes.resize(index + 1);
        m_topology.Node(index).Run([&] {
            m_nodes[index] = std::make_unique<testsupport::ChildProgram>(testsupport::OwnProgram(), options);
            return std::string();
        });
        ASSERT_TRUE(m_nodes[index]->StartError().empty()) << m_nodes[index]->StartError();
        ASSERT_TRUE(Await(index, "tcnode ready", 30s)) << "node " << index << " did not come up";
    }

    bool Await(unsigned int index, std::string const& start, std::chrono::milliseconds limit)
    {
        return m_nodes[index]
            ->AwaitLineFrom(
                0, [&](testsupport::ChildProgram::Line const& line) { return line.text.rfind(start, 0) == 0; }, limit)
            .has_value();
    }

    std::vector<std::string> Captured() const
    {
        std::vector<std::string> lines;
        for (testsupport::ChildProgram::Line const& line : m_capture->Lines())
            lines.push_back(line.text);
        return lines;
    }

    testsupport::LanTopology m_topology{2};
    std::vector<std::unique_ptr<testsupport::ChildProgram>> m_nodes;
    std::unique_ptr<testsupport::ChildProgram> m_capture;
};

TEST_F(TimecodeLan, FramesAndCommandsBetweenTwoNodes)
{
    // Every message to the two groups and every TCP segment with a payload:
    // destination, UDP port and length, TCP payload length.
    testsupport::ChildProgram::Options capture;
    capture.arguments = {"-i", "lan",        "-l", "-n",     "-f", "(udp and dst net 239.25.200.0/24) or tcp",
                         "-T", "fields",     "-e", "ip.dst", "-e", "udp.dstport",
                         "-e", "udp.length", "-e", "tcp.len"};
    capture.errorFile = m_topology.Root() + "/tshark.err";
    m_topology.Hub().Run([&] {
        m_capture = std::make_unique<testsupport::ChildProgram>("/usr/bin/tshark", capture);
        return std::string();
    });
    ASSERT_TRUE(m_capture->StartError().empty()) << m_capture->StartError();
    std::this_thread::sleep_for(2s);

    Launch(0);
    Launch(1);
    m_nodes[1]->Send("listen");
    ASSERT_TRUE(Await(1, "tcnode listening", 10s));
    // The listener's joins travel before the sender's first datagram does.
    std::this_thread::sleep_for(500ms);
    m_nodes[0]->Send("send");
    ASSERT_TRUE(Await(0, "tcnode sent", 10s));
    EXPECT_TRUE(Await(1, "tcnode frame Node:3:Timecode:1 01:00:00:00", 10s));
    EXPECT_TRUE(Await(1, "tcnode query", 10s));
    EXPECT_TRUE(Await(1, "tcnode jump 00:00:10:00", 10s));
    m_nodes[0]->Send("enable");
    ASSERT_TRUE(Await(0, "tcnode enabled", 10s));
    EXPECT_TRUE(Await(1, "tcnode enable", 10s));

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
