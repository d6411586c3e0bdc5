// The show state on the test LAN: each node is this test program again, in
// a node namespace of its own, running the library with its hooks unfilled.
// Two consoles started together end with one show state; a node started
// later links it. tshark on the LAN's bridge sees the store's datagrams.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/os/osrootprefix.h"
#include "system/qorlib/text.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lumadex/SecureShow.h"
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
#include <vector>

namespace {

using namespace std::chrono_literals;

// The session port; the store's group is the multicast base plus 32.
constexpr std::uint16_t LanPort = 6600;
constexpr char const* StoreGroup = "239.25.200.32";

// One line of a node: "pbnode <what> ...".
void Say(std::string const& line)
{
    testsupport::TellParent("pbnode " + line);
}

std::string ShowStateText()
{
    cloud::Cloud* const cloud = pb::Cloud();
    std::vector<cloud::HObject<cloud::Object>> const states =
        cloud->ObjectsInGroup(cloud->Group(pb::GroupShowState).Record(), nullptr, 0);
    qor::text_base<char> text(128, 0);
    text << "states=" << static_cast<unsigned int>(states.size()) << " acquired=";
    if (pb::ShowState::s_instance.IsValid())
        text << pb::ShowState::s_instance->guid << " user=" << pb::ShowState::s_instance->UserId();
    else
        text << "none";
    return text.c_str();
}

// Run by the LAN tests as a node, with its node type, index and the
// topology's root in the environment: "start" starts the library, "state"
// tells its show states, "repush" sends the show state again by the
// store's own reliable multicast (a start sends it directly), "quit" stops it.
TEST(PlaybackShowStateLanNode, Role)
{
    char const* const type = std::getenv("PB_LAN_NODE_TYPE");
    if (!type)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string const root = std::getenv("PB_LAN_ROOT");
    std::string const index = std::string("-netnum=") + std::getenv("PB_LAN_NETNUM");
    Os::SetRootPrefix(root.c_str());
    char const* const arguments[] = {"playback", index.c_str(), nullptr};
    testsupport::TestApplication application(L"playback", 2, arguments, static_cast<SystemObjectID>(std::atoi(type)));
    // The application's sandbox holds its directories; the adapters' settings stay under the root.
    Os::SetRootPrefix(root.c_str());
    application.PumpWaits();
    std::unique_ptr<testsupport::SecureShow> show;
    if (application.GetId() == Critical) {
        show = std::make_unique<testsupport::SecureShow>();
        show->AddUser(L"operator");
        show->AddMyNode(L"operator");
    }
    Os::NetworkAdapter::Config preferred;
    preferred.name = L"eth0";
    ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
    ASSERT_TRUE(ZubNet::Get()->Initialize(LanPort));
    Say("ready");
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        if (line == "start") {
            try {
                pb::Initialize();
                Say("started " + ShowStateText());
            } catch (...) {
                Say("failed");
            }
        } else if (line == "state") {
            Say("state " + ShowStateText());
        } else if (line == "repush" && pb::ShowState::s_instance.IsValid()) {
            pb::Cloud()->Push(pb::ShowState::s_instance.Get(), cloud::Cloud::NormalMode, true, false);
            Say("repushed");
        }
    }
    if (pb::Cloud()->IsInitialized())
        pb::Finalize();
    ZubNet::Get()->Shutdown();
}

// The value of "key=" in a node's line.
std::string Field(std::string const& line, std::string const& key)
{
    std::size_t const at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    std::size_t const from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

class PlaybackShowStateLan : public ::testing::Test {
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
        // Interrupted, tshark stops its capture child too.
        if (m_capture) {
            m_capture->Signal(SIGINT);
            if (m_capture->AwaitExit(5s) == -1)
                ADD_FAILURE() << "tshark did not stop within 5 s";
        }
        m_capture.reset();
    }

    // Starts the node's program in its namespace and waits until its LAN
    // framework runs.
    void Launch(unsigned int index, SystemObjectID type)
    {
        testsupport::ChildProgram::Options options;
        options.arguments = {"--gtest_filter=PlaybackShowStateLanNode.Role"};
        options.environment = {{"PB_LAN_NODE_TYPE", std::to_string(type)},
                               {"PB_LAN_NETNUM", std::to_string(index + 1)},
                               {"PB_LAN_ROOT", m_topology.Root()},
                               {"TMPDIR", m_topology.Root()}};
        options.errorFile = m_topology.Root() + "/node" + std::to_string(index) + ".err";
        if (m_nodes.size() <= index)
            m_nodes.resize(index + 1);
        m_topology.Node(index).Run([&] {
            m_nodes[index] = std::make_unique<testsupport::ChildProgram>(testsupport::OwnProgram(), options);
            return std::string();
        });
        ASSERT_TRUE(m_nodes[index]->StartError().empty()) << m_nodes[index]->StartError();
        ASSERT_TRUE(Await(index, "pbnode ready", 30s).has_value()) << "node " << index << " did not come up";
    }

    // The first line of the node from the mark on that begins with the text.
    std::optional<std::string> Await(unsigned int index, std::string const& start, std::chrono::milliseconds limit)
    {
        std::optional<testsupport::ChildProgram::Found> const found = m_nodes[index]->AwaitLineFrom(
            0, [&](testsupport::ChildProgram::Line const& line) { return line.text.rfind(start, 0) == 0; }, limit);
        if (!found)
            return std::nullopt;
        return found->line.text;
    }

    testsupport::LanTopology m_topology{3};
    std::vector<std::unique_ptr<testsupport::ChildProgram>> m_nodes;
    std::unique_ptr<testsupport::ChildProgram> m_capture;
};

TEST_F(PlaybackShowStateLan, TwoConsolesStartedTogetherEndWithOneShowState)
{
    // tshark on the bridge, line by line: the destination of every datagram
    // to the store's group. No dissector knows the payload; ip and udp do.
    testsupport::ChildProgram::Options capture;
    capture.arguments = {"-i", "lan",    "-l", "-n",     "-f", std::string("udp and dst host ") + StoreGroup,
                         "-T", "fields", "-e", "ip.dst", "-e", "udp.dstport"};
    capture.errorFile = m_topology.Root() + "/tshark.err";
    m_topology.Hub().Run([&] {
        m_capture = std::make_unique<testsupport::ChildProgram>("/usr/bin/tshark", capture);
        return std::string();
    });
    ASSERT_TRUE(m_capture->StartError().empty()) << m_capture->StartError();
    // tshark says on its standard error when it listens; give it that long.
    std::this_thread::sleep_for(2s);

    Launch(0, Critical);
    Launch(1, Critical);
    m_nodes[0]->Send("start");
    m_nodes[1]->Send("start");
    std::optional<std::string> const first = Await(0, "pbnode started", 30s);
    std::optional<std::string> const second = Await(1, "pbnode started", 30s);
    ASSERT_TRUE(first && second);
    std::string const guid = Field(*first, "acquired");
    EXPECT_NE(guid, "none") << *first;
    EXPECT_EQ(Field(*second, "acquired"), guid) << *second;

    // A node that starts later links the same one, and its start returns.
    Launch(2, OB);
    m_nodes[2]->Send("start");
    std::optional<std::string> const third = Await(2, "pbnode started", 30s);
    ASSERT_TRUE(third);
    EXPECT_EQ(Field(*third, "acquired"), guid) << *third;

    // The store's own datagrams go to its group.
    m_nodes[0]->Send("repush");
    ASSERT_TRUE(Await(0, "pbnode repushed", 10s));
    EXPECT_TRUE(m_capture->AwaitLine(
        [](std::string const& line) { return line == std::string(StoreGroup) + "\t" + std::to_string(LanPort); }, 10s))
        << "tshark saw no datagram to " << StoreGroup << ":" << LanPort << "; it saw " << [&] {
               std::string seen;
               for (testsupport::ChildProgram::Line const& line : m_capture->Lines())
                   seen += "[" + line.text + "] ";
               return seen;
           }();

    // Each holds that one alone.
    for (unsigned int node = 0; node < 3; ++node) {
        std::size_t const from = m_nodes[node]->Lines().size();
        m_nodes[node]->Send("state");
        std::optional<testsupport::ChildProgram::Found> const state = m_nodes[node]->AwaitLineFrom(
            from, [](testsupport::ChildProgram::Line const& line) { return line.text.rfind("pbnode state", 0) == 0; },
            10s);
        ASSERT_TRUE(state) << node;
        EXPECT_EQ(Field(state->line.text, "states"), "1") << node << ": " << state->line.text;
        EXPECT_EQ(Field(state->line.text, "acquired"), guid) << node;
    }
}

} // namespace
