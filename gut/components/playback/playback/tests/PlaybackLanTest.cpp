// Playback objects on the test LAN: each node is this test program again, in
// a node namespace of its own, its control library's playback classes the
// test's. Two consoles asking for the same playback at once end with one
// object, and a fader set on one moves the other's copy.

#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/text.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/playback/TestPlayback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t PlaybackLanPort = 6610;

std::string GuidText(cloud::Guid const& guid)
{
    qor::text_base<char> text(64, 0);
    text << guid;
    return text.c_str();
}

// The scene's playbacks in the group: the consoles' grand master is there
// beside them.
unsigned int PlaybacksHere(unsigned int scene)
{
    Lumadex::PlayBackDescriptor const wanted = pb::MakeDescriptor(5, scene);
    unsigned int count = 0;
    for (cloud::HObject<cloud::Object> const& object :
         pb::Cloud()->ObjectsInGroup(pb::Cloud()->Group(pb::GroupPlayback).Record(), nullptr, 0))
        if (pb::HPlayback const playback(object); playback.IsValid() && playback->Descriptor().Match(wanted))
            ++count;
    return count;
}

// Run by the LAN tests as a node: "start", "create <scene>" (find or create
// under the group lock), "count <scene>", "fader <scene> <position>", "pos <scene>",
// "quit". Replicas are built by the factory the cloud test binds for the
// test's playback class.
TEST(PlaybackLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    // The hooks outlive the node, whose end stops the library.
    testsupport::TestPlaybackHooks playbacks;
    pb::HookTable().playbackStaticInitialize = [] { pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback); };
    testsupport::PlaybackLanNode node(*area, L"playback", PlaybackLanPort);
    ASSERT_TRUE(node.Joined());
    node.Serve([](std::string const& line) {
        std::istringstream words(line);
        std::string command;
        unsigned int item = 0;
        words >> command >> item;
        if (command == "start") {
            testsupport::PlaybackLanSay(testsupport::PlaybackLanNode::Start() ? "started" : "failed");
        } else if (command == "create") {
            pb::HPlayback const playback = pb::Playback::FindOrCreate(5, item, true);
            testsupport::PlaybackLanSay("created guid=" +
                                        (playback.IsValid() ? GuidText(playback->guid) : std::string("none")));
        } else if (command == "count") {
            testsupport::PlaybackLanSay("count n=" + std::to_string(PlaybacksHere(item)));
        } else if (command == "fader") {
            unsigned int position = 0;
            words >> position;
            pb::HPlayback const playback = pb::Playback::Find(5, item);
            bool const sent = playback.IsValid() && playback->SetFaderPos(position, false, false, nullptr, 1);
            testsupport::PlaybackLanSay(std::string("fader sent=") + (sent ? "1" : "0"));
        } else if (command == "pos") {
            pb::HPlayback const playback = pb::Playback::Find(5, item);
            testsupport::PlaybackLanSay(
                "pos p=" + (playback.IsValid() ? std::to_string(playback->FaderPos()) : std::string("none")));
        }
    });
    pb::Playback::StaticFinalize();
}

class PlaybackLan : public testsupport::PlaybackLanTest {
protected:
    PlaybackLan() : PlaybackLanTest(2, "PlaybackLanNode.Role") {}
};

TEST_F(PlaybackLan, TwoConsolesAskingAtOnceEndWithOnePlayback)
{
    Launch(0, 0, Critical);
    Launch(1, 1, Critical);
    ASSERT_TRUE(m_nodes.Ask(0, "start", "started", 30s));
    ASSERT_TRUE(m_nodes.Ask(1, "start", "started", 30s));

    std::size_t const from0 = m_nodes[0].Lines().size();
    std::size_t const from1 = m_nodes[1].Lines().size();
    m_nodes[0].Send("create 3");
    m_nodes[1].Send("create 3");
    std::optional<std::string> const first = m_nodes.Await(0, from0, "created", 20s);
    std::optional<std::string> const second = m_nodes.Await(1, from1, "created", 20s);
    ASSERT_TRUE(first && second);
    std::string const guid = testsupport::PlaybackLanValue(*first, "guid");
    EXPECT_NE(guid, "none");
    EXPECT_EQ(testsupport::PlaybackLanValue(*second, "guid"), guid);
    EXPECT_TRUE(m_nodes.AskUntil(0, "count 3", {{"n", "1"}}));
    EXPECT_TRUE(m_nodes.AskUntil(1, "count 3", {{"n", "1"}}));

    // A fader set on one console reaches the other's copy.
    std::optional<std::string> const sent = m_nodes.Ask(0, "fader 3 16384", "fader");
    ASSERT_TRUE(sent);
    EXPECT_EQ(testsupport::PlaybackLanValue(*sent, "sent"), "1");
    EXPECT_TRUE(m_nodes.AskUntil(1, "pos 3", {{"p", "16384"}}));
    EXPECT_TRUE(m_nodes.AskUntil(0, "pos 3", {{"p", "16384"}}));
}

} // namespace
