// The show state on the test LAN: each node is this test program again, in
// a node namespace of its own, running the library with its hooks unfilled.
// Two consoles started together end with one show state; a node started
// later links it. tshark on the LAN's bridge sees the store's datagrams.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/text.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/system/ChildProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The session port; the store's group is the multicast base plus 32.
constexpr std::uint16_t LanPort = 6600;
constexpr char const* StoreGroup = "239.25.200.32";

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

// Run by the LAN tests as a node: "start" starts the library, "state"
// tells its show states, "repush" sends the show state again by the store's
// own reliable multicast (a start sends it directly), "quit" stops it.
TEST(PlaybackShowStateLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    testsupport::PlaybackLanNode node(*area, L"playback", LanPort);
    ASSERT_TRUE(node.Joined());
    node.Serve([](std::string const& line) {
        if (line == "start") {
            testsupport::PlaybackLanSay(testsupport::PlaybackLanNode::Start() ? "started " + ShowStateText()
                                                                              : std::string("failed"));
        } else if (line == "state") {
            testsupport::PlaybackLanSay("state " + ShowStateText());
        } else if (line == "repush" && pb::ShowState::s_instance.IsValid()) {
            pb::Cloud()->Push(pb::ShowState::s_instance.Get(), cloud::Cloud::NormalMode, true, false);
            testsupport::PlaybackLanSay("repushed");
        }
    });
}

class PlaybackShowStateLan : public testsupport::PlaybackLanCaptureTest {
protected:
    PlaybackShowStateLan() : PlaybackLanCaptureTest(3, "PlaybackShowStateLanNode.Role") {}
};

TEST_F(PlaybackShowStateLan, TwoConsolesStartedTogetherEndWithOneShowState)
{
    // tshark on the bridge, line by line: the destination of every datagram
    // to the store's group. No dissector knows the payload; ip and udp do.
    Capture(std::string("udp and dst host ") + StoreGroup, {"ip.dst", "udp.dstport"});
    if (HasFatalFailure())
        return;

    Launch(0, 0, Critical);
    Launch(1, 1, Critical);
    m_nodes[0].Send("start");
    m_nodes[1].Send("start");
    std::optional<std::string> const first = m_nodes.Await(0, 0, "started", 30s);
    std::optional<std::string> const second = m_nodes.Await(1, 0, "started", 30s);
    ASSERT_TRUE(first && second);
    std::string const guid = testsupport::PlaybackLanValue(*first, "acquired");
    EXPECT_NE(guid, "none") << *first;
    EXPECT_EQ(testsupport::PlaybackLanValue(*second, "acquired"), guid) << *second;

    // A node that starts later links the same one, and its start returns.
    Launch(2, 2, OB);
    std::optional<std::string> const third = m_nodes.Ask(2, "start", "started", 30s);
    ASSERT_TRUE(third);
    EXPECT_EQ(testsupport::PlaybackLanValue(*third, "acquired"), guid) << *third;

    // The store's own datagrams go to its group.
    ASSERT_TRUE(m_nodes.Ask(0, "repush", "repushed"));
    EXPECT_TRUE(m_capture->AwaitLine(
        [](std::string const& line) { return line == std::string(StoreGroup) + "\t" + std::to_string(LanPort); }, 10s))
        << "tshark saw no datagram to " << StoreGroup << ":" << LanPort << "; it saw " << [&] {
               std::string seen;
               for (std::string const& line : Captured())
                   seen += "[" + line + "] ";
               return seen;
           }();

    // Each holds that one alone.
    for (unsigned int node = 0; node < 3; ++node) {
        std::optional<std::string> const state = m_nodes.Ask(node, "state", "state");
        ASSERT_TRUE(state) << node;
        EXPECT_EQ(testsupport::PlaybackLanValue(*state, "states"), "1") << node << ": " << *state;
        EXPECT_EQ(testsupport::PlaybackLanValue(*state, "acquired"), guid) << node;
    }
}

} // namespace
