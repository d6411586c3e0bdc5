// Consoles on the test LAN: each node is this test program again, in a node
// namespace of its own (a second process of one machine shares its
// namespace). Every node ends with every console and its surfaces, a process
// of the machine that is not its owner takes the console it finds, and a
// choice asked from another machine is applied by the owner and reaches
// every node.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "testsupport/playback/PlaybackLanNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t ConsoleLanPort = 6752;

std::string Hex(std::uint32_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// "consoles n=<count> created=<count> surfaces=<each console's, by device
// id> chosen=<each console's chosen master in hex>".
std::string ConsolesLine()
{
    std::vector<pb::HConsole> const consoles = testsupport::PlaybackLanConsoles();
    unsigned int created = 0;
    std::string surfaces;
    std::string chosen;
    for (pb::HConsole const& console : consoles) {
        created += console->Created();
        std::vector<pb::HSurface> const attached = console->Surfaces();
        bool const whole = attached.size() == 2 && console->Surface(1).IsValid() && console->Surface(15).IsValid();
        surfaces += (surfaces.empty() ? "" : ",") + std::to_string(attached.size()) + (whole ? "" : "!");
        chosen += (chosen.empty() ? "" : ",") + Hex(console->ChosenMasterId());
    }
    return "consoles n=" + std::to_string(consoles.size()) + " created=" + std::to_string(created) +
           " surfaces=" + surfaces + " chosen=" + chosen;
}

// Run by the LAN tests as a node: "start", "consoles", "local" (this
// machine's console, as Local took it), "choose <index> <hex id>" (asks the
// console at that place of the device-id order), "quit".
TEST(ConsoleLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    testsupport::PlaybackLanNode node(*area, L"playback", ConsoleLanPort);
    ASSERT_TRUE(node.Joined());
    node.Serve([](std::string const& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start") {
            testsupport::PlaybackLanSay(testsupport::PlaybackLanNode::Start() ? "started" : "failed");
        } else if (command == "consoles") {
            testsupport::PlaybackLanSay(ConsolesLine());
        } else if (command == "local") {
            pb::HConsole const local = pb::Console::Ready() ? pb::Console::Local(throw_off) : pb::HConsole();
            std::vector<pb::HConsole> const consoles = testsupport::PlaybackLanConsoles();
            auto const at = std::find_if(consoles.begin(), consoles.end(),
                                         [&](pb::HConsole const& c) { return c.Get() == local.Get(); });
            testsupport::PlaybackLanSay(
                "local at=" + (at == consoles.end() ? std::string("none") : std::to_string(at - consoles.begin())));
        } else if (command == "choose") {
            std::size_t place = 0;
            std::string id;
            words >> place >> id;
            std::vector<pb::HConsole> const consoles = testsupport::PlaybackLanConsoles();
            if (place < consoles.size())
                consoles[place]->ChooseMasterId(static_cast<std::uint32_t>(std::stoul(id, nullptr, 16)));
            testsupport::PlaybackLanSay(std::string("choose sent=") + (place < consoles.size() ? "1" : "0"));
        }
    });
}

class ConsoleLan : public testsupport::PlaybackLanTest {
protected:
    ConsoleLan() : PlaybackLanTest(3, "ConsoleLanNode.Role") {}
};

TEST_F(ConsoleLan, EveryNodeEndsWithBothConsolesTheirSurfacesAndTheOwnersChoice)
{
    Launch(0, 0, Critical);
    Launch(1, 1, Critical);
    Launch(2, 2, OB);
    for (unsigned int process = 0; process < 3; ++process)
        ASSERT_TRUE(m_nodes.Ask(process, "start", "started", 30s)) << process;
    std::vector<std::pair<std::string, std::string>> const both = {
        {"n", "2"}, {"created", "2"}, {"surfaces", "2,2"}, {"chosen", "ffff,ffff"}};
    for (unsigned int process = 0; process < 3; ++process)
        EXPECT_TRUE(m_nodes.AskUntil(process, "consoles", both));

    // A second process of machine 0 takes the console that is there.
    Launch(3, 0, Desktop);
    ASSERT_TRUE(m_nodes.Ask(3, "start", "started", 30s));
    std::optional<std::string> const local = m_nodes.Ask(3, "local", "local");
    ASSERT_TRUE(local);
    EXPECT_EQ(testsupport::PlaybackLanValue(*local, "at"), "0");
    EXPECT_TRUE(m_nodes.AskUntil(3, "consoles", both));

    // Machine 1 asks machine 0's console for a master: its owner decides, and
    // every node, the asker and the other process of machine 0 too, follows.
    std::optional<std::string> const chose = m_nodes.Ask(1, "choose 0 1003", "choose");
    ASSERT_TRUE(chose);
    ASSERT_EQ(testsupport::PlaybackLanValue(*chose, "sent"), "1");
    for (unsigned int process = 0; process < 4; ++process)
        EXPECT_TRUE(m_nodes.AskUntil(process, "consoles", {{"chosen", "1003,ffff"}}));
}

} // namespace
