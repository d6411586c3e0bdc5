// Virtual masters on the test LAN: each node is this test program again, in
// a machine namespace of its own. Two consoles and an OB node give the same
// playbacks virtual masters on both consoles' virtual surfaces at once, in
// different orders, and every node ends with each playback on one master of
// each, at the same index everywhere.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/playback/TestPlayback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t SurfaceLanPort = 6754;
constexpr unsigned int SceneArray = 5;

// "vmasters c0=<scene of each virtual master, by index> c1=...", by device
// order; "-" for a master whose playback is not one of the scenes.
std::string VirtualMastersLine(std::vector<unsigned int> const& scenes)
{
    std::string line = "vmasters";
    std::vector<pb::HConsole> const consoles = testsupport::PlaybackLanConsoles();
    for (std::size_t c = 0; c < consoles.size(); ++c) {
        std::string masters;
        if (pb::HSurface const surface = consoles[c]->Surface(pb::Surface::VirtualNumber); surface.IsValid())
            for (int i = 0; i < surface->NumMasters(); ++i) {
                pb::HPlayback const playback = surface->Playback(i);
                std::string name = "-";
                for (unsigned int const scene : scenes)
                    if (pb::HPlayback const wanted = pb::Playback::Find(SceneArray, scene);
                        playback.IsValid() && wanted.IsValid() && wanted->guid == playback->guid)
                        name = std::to_string(scene);
                masters += (masters.empty() ? "" : ",") + name;
            }
        line += " c" + std::to_string(c) + "=" + (masters.empty() ? "none" : masters);
    }
    return line;
}

std::vector<unsigned int> Scenes(std::istringstream& words)
{
    std::vector<unsigned int> scenes;
    for (unsigned int scene = 0; words >> scene;)
        scenes.push_back(scene);
    return scenes;
}

// Run by the LAN tests as a node: "start", "create <scenes>" (find or make
// each scene's playback under the group lock), "replicate <scenes>" (a
// virtual master for each on every console, in the order given),
// "vmasters <scenes>", "quit".
TEST(SurfaceLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    // The hooks outlive the node, whose end stops the library.
    testsupport::TestPlaybackHooks playbacks;
    pb::HookTable().playbackStaticInitialize = [] { pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback); };
    testsupport::PlaybackLanNode node(*area, L"playback", SurfaceLanPort);
    ASSERT_TRUE(node.Joined());
    node.Serve([](std::string const& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (testsupport::PlaybackLanNode::AnswerCommon(command))
            return;
        std::vector<unsigned int> const scenes = Scenes(words);
        if (command == "create") {
            unsigned int made = 0;
            for (unsigned int const scene : scenes)
                made += pb::Playback::FindOrCreate(SceneArray, scene, true).IsValid();
            testsupport::PlaybackLanSay("created n=" + std::to_string(made));
        } else if (command == "replicate") {
            unsigned int found = 0;
            for (unsigned int const scene : scenes)
                if (pb::HPlayback const playback = pb::Playback::Find(SceneArray, scene); playback.IsValid()) {
                    pb::Console::ReplicateVirtualMaster(playback);
                    ++found;
                }
            testsupport::PlaybackLanSay("replicated n=" + std::to_string(found));
        } else if (command == "vmasters") {
            testsupport::PlaybackLanSay(VirtualMastersLine(scenes));
        }
    });
    pb::Playback::StaticFinalize();
}

class SurfaceLan : public testsupport::PlaybackLanTest {
protected:
    SurfaceLan() : PlaybackLanTest(3, "SurfaceLanNode.Role") {}
};

TEST_F(SurfaceLan, ConsolesAndAnOBNodeAtOnceGiveThePlaybacksTheSameVirtualMastersEverywhere)
{
    Launch(0, 0, Critical);
    Launch(1, 1, Critical);
    Launch(2, 2, OB);
    for (unsigned int process = 0; process < 3; ++process)
        ASSERT_TRUE(m_nodes.Ask(process, "start", "started", 30s)) << process;
    std::optional<std::string> const created = m_nodes.Ask(0, "create 1 2 3 4 5 6 7 8 9 10 11 12", "created", 30s);
    ASSERT_TRUE(created);
    ASSERT_EQ(testsupport::PlaybackLanValue(*created, "n"), "12");
    for (unsigned int process = 0; process < 3; ++process)
        ASSERT_TRUE(m_nodes.AskUntil(process, "vmasters 1 2 3 4 5 6 7 8 9 10 11 12", {{"c0", "none"}, {"c1", "none"}}))
            << process;

    // Both consoles and the OB node at once, in different orders: each
    // console's virtual surface serialises the additions under its
    // cross-node lock, and the nodes refuse each other meanwhile.
    std::size_t const from0 = m_nodes[0].Lines().size();
    std::size_t const from1 = m_nodes[1].Lines().size();
    std::size_t const from2 = m_nodes[2].Lines().size();
    m_nodes[0].Send("replicate 1 2 3 4 5 6 7 8 9 10 11 12");
    m_nodes[1].Send("replicate 12 11 10 9 8 7 6 5 4 3 2 1");
    m_nodes[2].Send("replicate 7 1 8 2 9 3 10 4 11 5 12 6");
    std::optional<std::string> const first = m_nodes.Await(0, from0, "replicated", 60s);
    std::optional<std::string> const second = m_nodes.Await(1, from1, "replicated", 60s);
    ASSERT_TRUE(first) << "process 0 did not answer";
    ASSERT_TRUE(second) << "process 1 did not answer";
    std::optional<std::string> const third = m_nodes.Await(2, from2, "replicated", 60s);
    ASSERT_TRUE(third) << "process 2 did not answer";
    EXPECT_EQ(testsupport::PlaybackLanValue(*first, "n"), "12");
    EXPECT_EQ(testsupport::PlaybackLanValue(*second, "n"), "12");
    EXPECT_EQ(testsupport::PlaybackLanValue(*third, "n"), "12");

    // Every node has the same masters, each playback on one of each.
    std::optional<std::string> const seen = m_nodes.Ask(2, "vmasters 1 2 3 4 5 6 7 8 9 10 11 12", "vmasters");
    ASSERT_TRUE(seen);
    for (char const* console : {"c0", "c1"}) {
        std::string masters = testsupport::PlaybackLanValue(*seen, console);
        std::vector<std::string> names;
        for (std::istringstream list(masters); std::getline(list, masters, ',');)
            names.push_back(masters);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"1", "10", "11", "12", "2", "3", "4", "5", "6", "7", "8", "9"}))
            << console << ": " << *seen;
    }
    std::vector<std::pair<std::string, std::string>> const same = {{"c0", testsupport::PlaybackLanValue(*seen, "c0")},
                                                                   {"c1", testsupport::PlaybackLanValue(*seen, "c1")}};
    for (unsigned int process = 0; process < 3; ++process)
        EXPECT_TRUE(m_nodes.AskUntil(process, "vmasters 1 2 3 4 5 6 7 8 9 10 11 12", same)) << process;
}

} // namespace
