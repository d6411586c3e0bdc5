// Highlights on the test LAN: two consoles, each this test program again in
// a node namespace of its own running the library, race to add the
// highlight of one output; one of them makes it, and both end with it alone.

#include "playback/playback/pb_highlight.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/os/osrootprefix.h"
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
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t HighlightLanPort = 6600;

void HighlightSay(std::string const& line)
{
    testsupport::TellParent("hlnode " + line);
}

std::size_t Highlights()
{
    return pb::Cloud()->ConstObjectsInGroup(pb::Highlight::parray.Record(), nullptr, 0).size();
}

// Run by the LAN test as a console, with its index and the topology's root
// in the environment: "start" starts the library, "add" adds the highlight
// of node 7's output 0, "count" tells how many highlights it holds, "quit"
// stops it.
TEST(HighlightLanNode, Role)
{
    char const* const netnum = std::getenv("HL_LAN_NETNUM");
    if (!netnum)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string const root = std::getenv("HL_LAN_ROOT");
    std::string const index = std::string("-netnum=") + netnum;
    Os::SetRootPrefix(root.c_str());
    char const* const arguments[] = {"playback", index.c_str(), nullptr};
    testsupport::TestApplication application(L"playback", 2, arguments, Critical);
    Os::SetRootPrefix(root.c_str());
    application.PumpWaits();
    testsupport::SecureShow show;
    show.AddUser(L"operator");
    show.AddMyNode(L"operator");
    Os::NetworkAdapter::Config preferred;
    preferred.name = L"eth0";
    ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
    ASSERT_TRUE(ZubNet::Get()->Initialize(HighlightLanPort));
    HighlightSay("ready");
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        if (line == "start") {
            try {
                pb::Initialize();
                HighlightSay("started");
            } catch (...) {
                HighlightSay("failed");
            }
        } else if (line == "add") {
            cloud::HObject<pb::Highlight> out;
            bool const made = pb::Highlight::Add(pb::Highlight::Subject(7, 0), out);
            HighlightSay(std::string("added ") + (made ? "made" : "found") + (out.IsValid() ? " valid" : " empty"));
        } else if (line == "count") {
            HighlightSay("count " + std::to_string(Highlights()));
        }
    }
    if (pb::Cloud()->IsInitialized())
        pb::Finalize();
    ZubNet::Get()->Shutdown();
}

class HighlightLan : public ::testing::Test {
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
    }

    void Launch(unsigned int index)
    {
        testsupport::ChildProgram::Options options;
        options.arguments = {"--gtest_filter=HighlightLanNode.Role"};
        options.environment = {{"HL_LAN_NETNUM", std::to_string(index + 1)},
                               {"HL_LAN_ROOT", m_topology.Root()},
                               {"TMPDIR", m_topology.Root()}};
        options.errorFile = m_topology.Root() + "/node" + std::to_string(index) + ".err";
        if (m_nodes.size() <= index)
            m_nodes.resize(index + 1);
        m_topology.Node(index).Run([&] {
            m_nodes[index] = std::make_unique<testsupport::ChildProgram>(testsupport::OwnProgram(), options);
            return std::string();
        });
        ASSERT_TRUE(m_nodes[index]->StartError().empty()) << m_nodes[index]->StartError();
        ASSERT_TRUE(Await(index, 0, "hlnode ready", 30s)) << "node " << index << " did not come up";
    }

    std::optional<std::string> Await(unsigned int index, std::size_t from, std::string const& start,
                                     std::chrono::milliseconds limit)
    {
        std::optional<testsupport::ChildProgram::Found> const found = m_nodes[index]->AwaitLineFrom(
            from, [&](testsupport::ChildProgram::Line const& line) { return line.text.rfind(start, 0) == 0; }, limit);
        if (!found)
            return std::nullopt;
        return found->line.text;
    }

    testsupport::LanTopology m_topology{2};
    std::vector<std::unique_ptr<testsupport::ChildProgram>> m_nodes;
};

TEST_F(HighlightLan, TwoConsolesRacingToAddMakeOneHighlight)
{
    Launch(0);
    Launch(1);
    m_nodes[0]->Send("start");
    m_nodes[1]->Send("start");
    ASSERT_TRUE(Await(0, 0, "hlnode started", 30s));
    ASSERT_TRUE(Await(1, 0, "hlnode started", 30s));

    m_nodes[0]->Send("add");
    m_nodes[1]->Send("add");
    std::optional<std::string> const first = Await(0, 0, "hlnode added", 15s);
    std::optional<std::string> const second = Await(1, 0, "hlnode added", 15s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first == "hlnode added made valid") + (*second == "hlnode added made valid"), 1)
        << *first << " / " << *second;
    EXPECT_TRUE(*first == "hlnode added found valid" || *second == "hlnode added found valid")
        << *first << " / " << *second;

    // Each ends with the one highlight.
    for (unsigned int node = 0; node < 2; ++node) {
        bool one = false;
        for (int attempt = 0; attempt < 50 && !one; ++attempt) {
            std::size_t const from = m_nodes[node]->Lines().size();
            m_nodes[node]->Send("count");
            std::optional<std::string> const count = Await(node, from, "hlnode count", 5s);
            one = count && *count == "hlnode count 1";
            if (!one)
                std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(one) << node;
    }
}

} // namespace
