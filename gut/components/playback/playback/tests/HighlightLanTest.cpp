// Highlights on the test LAN: two consoles, each this test program again in
// a node namespace of its own running the library, race to add the
// highlight of one output; one of them makes it, and both end with it alone.

#include "playback/playback/pb_highlight.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "testsupport/playback/PlaybackLanNodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t HighlightLanPort = 6600;

std::size_t Highlights()
{
    return pb::Cloud()->ConstObjectsInGroup(pb::Highlight::parray.Record(), nullptr, 0).size();
}

// Run by the LAN test as a console: "start" starts the library, "add" adds
// the highlight of node 7's output 0, "count" tells how many highlights it
// holds, "quit" stops it.
TEST(HighlightLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    testsupport::PlaybackLanNode node(*area, L"playback", HighlightLanPort);
    ASSERT_TRUE(node.Joined());
    node.Serve([](std::string const& line) {
        if (line == "start") {
            testsupport::PlaybackLanSay(testsupport::PlaybackLanNode::Start() ? "started" : "failed");
        } else if (line == "add") {
            cloud::HObject<pb::Highlight> out;
            bool const made = pb::Highlight::Add(pb::Highlight::Subject(7, 0), out);
            testsupport::PlaybackLanSay(std::string("added ") + (made ? "made" : "found") +
                                        (out.IsValid() ? " valid" : " empty"));
        } else if (line == "count") {
            testsupport::PlaybackLanSay("count " + std::to_string(Highlights()));
        }
    });
}

class HighlightLan : public testsupport::PlaybackLanTest {
protected:
    HighlightLan() : PlaybackLanTest(2, "HighlightLanNode.Role") {}
};

TEST_F(HighlightLan, TwoConsolesRacingToAddMakeOneHighlight)
{
    Launch(0, 0, Critical);
    Launch(1, 1, Critical);
    m_nodes[0].Send("start");
    m_nodes[1].Send("start");
    ASSERT_TRUE(m_nodes.Await(0, 0, "started", 30s));
    ASSERT_TRUE(m_nodes.Await(1, 0, "started", 30s));

    m_nodes[0].Send("add");
    m_nodes[1].Send("add");
    std::optional<std::string> const first = m_nodes.Await(0, 0, "added", 15s);
    std::optional<std::string> const second = m_nodes.Await(1, 0, "added", 15s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first == "pbnode added made valid") + (*second == "pbnode added made valid"), 1)
        << *first << " / " << *second;
    EXPECT_TRUE(*first == "pbnode added found valid" || *second == "pbnode added found valid")
        << *first << " / " << *second;

    // Each ends with the one highlight.
    for (unsigned int node = 0; node < 2; ++node) {
        bool one = false;
        for (int attempt = 0; attempt < 50 && !one; ++attempt) {
            std::optional<std::string> const count = m_nodes.Ask(node, "count", "count", 5s);
            one = count && *count == "pbnode count 1";
            if (!one)
                std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(one) << node;
    }
}

} // namespace
