// Playback objects on the test LAN: each node is this test program again, in
// a node namespace of its own, its control library's playback classes the
// test's. Two consoles asking for the same playback at once end with one
// object, and a fader set on one moves the other's copy.

#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/os/osrootprefix.h"
#include "system/qorlib/text.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/TestPlayback.h"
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t PlaybackLanPort = 6610;

void NodeSays(std::string const& line)
{
    testsupport::TellParent("pbnode " + line);
}

std::string GuidText(cloud::Guid const& guid)
{
    qor::text_base<char> text(64, 0);
    text << guid;
    return text.c_str();
}

unsigned int PlaybacksHere()
{
    return static_cast<unsigned int>(
        pb::Cloud()->ObjectsInGroup(pb::Cloud()->Group(pb::GroupPlayback).Record(), nullptr, 0).size());
}

// Run by the LAN tests as a node: "start", "create <scene>" (find or create
// under the group lock), "count", "fader <scene> <position>", "pos <scene>",
// "quit". Replicas are built by the factory the cloud test binds for the
// test's playback class.
TEST(PlaybackLanNode, Role)
{
    char const* const type = std::getenv("PB_PLAYBACK_NODE_TYPE");
    if (!type)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string const root = std::getenv("PB_LAN_ROOT");
    std::string const index = std::string("-netnum=") + std::getenv("PB_LAN_NETNUM");
    Os::SetRootPrefix(root.c_str());
    char const* const arguments[] = {"playback", index.c_str(), nullptr};
    testsupport::TestApplication application(L"playback", 2, arguments, static_cast<SystemObjectID>(std::atoi(type)));
    Os::SetRootPrefix(root.c_str());
    application.PumpWaits();
    std::unique_ptr<testsupport::SecureShow> show;
    if (application.GetId() == Critical) {
        show = std::make_unique<testsupport::SecureShow>();
        show->AddUser(L"operator");
        show->AddMyNode(L"operator");
    }
    testsupport::TestPlaybackHooks playbacks;
    pb::HookTable().playbackStaticInitialize = [] { pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback); };
    Os::NetworkAdapter::Config preferred;
    preferred.name = L"eth0";
    ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
    ASSERT_TRUE(ZubNet::Get()->Initialize(PlaybackLanPort));
    NodeSays("ready");
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        std::istringstream words(line);
        std::string command;
        unsigned int item = 0;
        words >> command >> item;
        if (command == "start") {
            try {
                pb::Initialize();
                NodeSays("started");
            } catch (...) {
                NodeSays("failed");
            }
        } else if (command == "create") {
            pb::HPlayback const playback = pb::Playback::FindOrCreate(5, item, true);
            NodeSays("created guid=" + (playback.IsValid() ? GuidText(playback->guid) : std::string("none")));
        } else if (command == "count") {
            NodeSays("count n=" + std::to_string(PlaybacksHere()));
        } else if (command == "fader") {
            unsigned int position = 0;
            words >> position;
            pb::HPlayback const playback = pb::Playback::Find(5, item);
            bool const sent = playback.IsValid() && playback->SetFaderPos(position, false, false, nullptr, 1);
            NodeSays(std::string("fader sent=") + (sent ? "1" : "0"));
        } else if (command == "pos") {
            pb::HPlayback const playback = pb::Playback::Find(5, item);
            NodeSays("pos p=" + (playback.IsValid() ? std::to_string(playback->FaderPos()) : std::string("none")));
        }
    }
    pb::Playback::StaticFinalize();
    if (pb::Cloud()->IsInitialized())
        pb::Finalize();
    ZubNet::Get()->Shutdown();
}

std::string ValueOf(std::string const& line, std::string const& key)
{
    std::size_t const at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    std::size_t const from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

class PlaybackLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_topology.Error().empty())
            GTEST_SKIP() << "needs a test LAN: " << m_topology.Error();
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
    }

    void Launch(unsigned int index, SystemObjectID type)
    {
        testsupport::ChildProgram::Options options;
        options.arguments = {"--gtest_filter=PlaybackLanNode.Role"};
        options.environment = {{"PB_PLAYBACK_NODE_TYPE", std::to_string(type)},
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
        ASSERT_TRUE(Ask(index, "", "pbnode ready", 30s)) << "node " << index << " did not come up";
    }

    // Sends the line (none when empty) and waits for the node's next line
    // that begins with the answer.
    std::optional<std::string> Ask(unsigned int index, std::string const& line, std::string const& answer,
                                   std::chrono::milliseconds limit = 10s)
    {
        std::size_t const from = m_nodes[index]->Lines().size();
        if (!line.empty())
            m_nodes[index]->Send(line);
        std::optional<testsupport::ChildProgram::Found> const found = m_nodes[index]->AwaitLineFrom(
            from, [&](testsupport::ChildProgram::Line const& got) { return got.text.rfind(answer, 0) == 0; }, limit);
        if (!found)
            return std::nullopt;
        return found->line.text;
    }

    // Asks until the node's answer has the value, at most 50 times.
    bool AskUntil(unsigned int index, std::string const& line, std::string const& key, std::string const& value)
    {
        for (int i = 0; i < 50; ++i) {
            std::optional<std::string> const got = Ask(index, line, "pbnode " + line.substr(0, line.find(' ')));
            if (got && ValueOf(*got, key) == value)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    testsupport::LanTopology m_topology{2};
    std::vector<std::unique_ptr<testsupport::ChildProgram>> m_nodes;
};

TEST_F(PlaybackLan, TwoConsolesAskingAtOnceEndWithOnePlayback)
{
    Launch(0, Critical);
    Launch(1, Critical);
    m_nodes[0]->Send("start");
    ASSERT_TRUE(Ask(0, "", "pbnode started", 30s));
    m_nodes[1]->Send("start");
    ASSERT_TRUE(Ask(1, "", "pbnode started", 30s));

    std::size_t const from0 = m_nodes[0]->Lines().size();
    std::size_t const from1 = m_nodes[1]->Lines().size();
    m_nodes[0]->Send("create 3");
    m_nodes[1]->Send("create 3");
    auto const created = [](testsupport::ChildProgram::Line const& line) {
        return line.text.rfind("pbnode created", 0) == 0;
    };
    std::optional<testsupport::ChildProgram::Found> const first = m_nodes[0]->AwaitLineFrom(from0, created, 20s);
    std::optional<testsupport::ChildProgram::Found> const second = m_nodes[1]->AwaitLineFrom(from1, created, 20s);
    ASSERT_TRUE(first && second);
    std::string const guid = ValueOf(first->line.text, "guid");
    EXPECT_NE(guid, "none");
    EXPECT_EQ(ValueOf(second->line.text, "guid"), guid);
    EXPECT_TRUE(AskUntil(0, "count", "n", "1"));
    EXPECT_TRUE(AskUntil(1, "count", "n", "1"));

    // A fader set on one console reaches the other's copy.
    std::optional<std::string> const sent = Ask(0, "fader 3 16384", "pbnode fader");
    ASSERT_TRUE(sent);
    EXPECT_EQ(ValueOf(*sent, "sent"), "1");
    EXPECT_TRUE(AskUntil(1, "pos 3", "p", "16384"));
    EXPECT_TRUE(AskUntil(0, "pos 3", "p", "16384"));
}

} // namespace
