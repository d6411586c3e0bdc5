// Pages on the test LAN: each node is this test program again, in a machine
// namespace of its own. A console's page references its playbacks on every
// node; when the console's critical process stops announcing itself, one
// node sets each count to 0 for all, and the console, back, puts its counts
// back.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "system/application/gutapplication.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/playback/TestPlayback.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t PageLanPort = 6766;

// The console's own page, whose entries the role fills as a page change
// would.
class LanPage : public pb::Page {
public:
    using pb::Page::Page;
    LanPage(LanPage const& other) : pb::Page(other) {}

    void BindOn(int surface, unsigned int master, pb::HPlayback const& playback)
    {
        Os::Key hold(*this);
        auto entry = std::make_shared<EntryState>();
        entry->surfaceIndex = surface;
        entry->masterIndex = master;
        entry->masterId = pb::Console::MakeMasterId(surface, static_cast<int>(master));
        Bind(*entry, CurrentBinding, playback, m_currentPageId);
        entry->playback = playback;
        m_entries.push_back(entry);
    }
};

// The page references a scene's playback holds, and how many removals it heard.
std::string RefsLine(unsigned int scene)
{
    cloud::HObject<testsupport::TestPlayback> const playback(pb::Playback::Find(5, scene));
    if (!playback.IsValid())
        return "refs n=none";
    int count = 0;
    pb::Playback::RefMap const refs = playback->Refs();
    if (auto const type = refs.find(pb::Page::RefType); type != refs.end())
        for (auto const& [holder, n] : type->second)
            count += n;
    std::vector<testsupport::TestPlayback::RefCall> const calls = playback->RefCalls();
    auto const removals = std::count_if(calls.begin(), calls.end(),
                                        [](auto const& call) { return !call.add && call.type == pb::Page::RefType; });
    return "refs n=" + std::to_string(count) + " removals=" + std::to_string(removals);
}

unsigned int RunningCritical()
{
    unsigned int running = 0;
    for (ZubNet::Node::Attributes const& node :
         ZubNet::Get()->GetAttributesManager().GetAttributesList(pb::NodeCritical, true))
        running += node.m_runState == Gut::Running;
    return running;
}

// Run by the LAN tests as a node: "start", "bind <scene>" (the scene's
// playback on two masters of this console's page), "refs <scene>",
// "critical" (the running critical processes announced), "gc" (every
// page's collection, as the library's tick makes it), "quit".
TEST(PageLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    // The hooks outlive the node, whose end stops the library.
    testsupport::TestPlaybackHooks playbacks;
    pb::HookTable().playbackStaticInitialize = [] { pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback); };
    pb::HookTable().pageNew = []() -> pb::Page* { return new LanPage(); };
    // Copies of the other consoles' pages are the role's too, not the
    // counting pages other tests of the program bind.
    static cloud::StdObjectFactory<LanPage> pages;
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &pages);
    testsupport::PlaybackLanNode node(*area, L"playback", PageLanPort);
    ASSERT_TRUE(node.Joined());
    node.Serve([](std::string const& line) {
        std::istringstream words(line);
        std::string command;
        unsigned int item = 0;
        words >> command >> item;
        if (command == "start") {
            bool const started = testsupport::PlaybackLanNode::Start();
            // As a node program's last stage does: its peers see it running.
            if (started)
                GutApplication::Get()->SetRunState(Gut::Running);
            testsupport::PlaybackLanSay(started ? "started" : "failed");
        } else if (command == "bind") {
            pb::HPlayback const playback = pb::Playback::FindOrCreate(5, item, true);
            pb::HConsole const console = pb::Console::Local(throw_off);
            cloud::HObject<LanPage> const page(console.IsValid() ? console->GetPage() : pb::HPage());
            if (page.IsValid() && playback.IsValid()) {
                page->BindOn(1, 0, playback);
                page->BindOn(1, 1, playback);
            }
            testsupport::PlaybackLanSay(std::string("bound ok=") + (page.IsValid() && playback.IsValid() ? "1" : "0"));
        } else if (command == "refs") {
            testsupport::PlaybackLanSay(RefsLine(item));
        } else if (command == "critical") {
            testsupport::PlaybackLanSay("critical n=" + std::to_string(RunningCritical()));
        } else if (command == "gc") {
            unsigned int pages = 0;
            unsigned int offline = 0;
            if (pb::Page::parray)
                for (cloud::HObject<cloud::Object> const& object :
                     pb::Cloud()->ObjectsInGroup(pb::Page::parray.Record(), nullptr, 0))
                    if (pb::HPage const page(object); page.IsValid()) {
                        page->GarbageCollectPlaybackRefs();
                        ++pages;
                        offline += page->CriticalOffline();
                    }
            testsupport::PlaybackLanSay("gc pages=" + std::to_string(pages) + " offline=" + std::to_string(offline));
        }
    });
    pb::Playback::StaticFinalize();
}

class PageLan : public testsupport::PlaybackLanTest {
protected:
    PageLan() : PlaybackLanTest(3, "PageLanNode.Role") {}

    // Whether the process sees that many running critical processes within
    // 20 s: an expiry takes 3 s, and a loaded machine more.
    ::testing::AssertionResult SeesCritical(unsigned int process, std::string const& count)
    {
        std::string last;
        auto const end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (std::optional<std::string> const seen = m_nodes.Ask(process, "critical", "critical")) {
                last = *seen;
                if (testsupport::PlaybackLanValue(*seen, "n") == count)
                    return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(100ms);
        }
        return ::testing::AssertionFailure() << "process " << process << " last said: " << last;
    }
};

TEST_F(PageLan, AVanishedConsolesReferencesAreReleasedOnceAndComeBackWithIt)
{
    for (unsigned int machine = 0; machine < 3; ++machine)
        Launch(machine, machine, Critical);
    for (unsigned int process = 0; process < 3; ++process)
        ASSERT_TRUE(m_nodes.Ask(process, "start", "started", 30s)) << process;
    std::optional<std::string> const bound = m_nodes.Ask(0, "bind 3", "bound");
    ASSERT_TRUE(bound);
    ASSERT_EQ(testsupport::PlaybackLanValue(*bound, "ok"), "1");
    for (unsigned int process = 0; process < 3; ++process)
        EXPECT_TRUE(m_nodes.AskUntil(process, "refs 3", {{"n", "2"}})) << process;
    // Every page has seen its owner running: each node hears the others.
    std::string all;
    for (int i = 0; i < 200 && all.empty(); ++i) {
        std::optional<std::string> const seen = m_nodes.Ask(1, "critical", "critical");
        if (seen && std::stoi(testsupport::PlaybackLanValue(*seen, "n")) >= 3)
            all = testsupport::PlaybackLanValue(*seen, "n");
        else
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(all.empty()) << "the consoles never saw each other running";
    for (unsigned int process = 0; process < 3; ++process)
        ASSERT_TRUE(SeesCritical(process, all));
    std::string const fewer = std::to_string(std::stoi(all) - 1);
    for (unsigned int process = 0; process < 3; ++process) {
        std::optional<std::string> const collected = m_nodes.Ask(process, "gc", "gc");
        ASSERT_TRUE(collected) << process;
        EXPECT_EQ(testsupport::PlaybackLanValue(*collected, "offline"), "0") << *collected;
    }

    // Machine 0's console stops announcing itself; after the expiry the
    // others collect, and the count falls to 0 in one step on each node.
    ASSERT_TRUE(m_nodes[0].Signal(SIGSTOP));
    for (unsigned int process = 1; process < 3; ++process)
        ASSERT_TRUE(SeesCritical(process, fewer)) << "machine 0 never expired";
    for (unsigned int process = 1; process < 3; ++process) {
        std::optional<std::string> const collected = m_nodes.Ask(process, "gc", "gc");
        ASSERT_TRUE(collected) << process;
        EXPECT_EQ(testsupport::PlaybackLanValue(*collected, "offline"), "1") << *collected;
    }
    for (unsigned int process = 1; process < 3; ++process)
        EXPECT_TRUE(m_nodes.AskUntil(process, "refs 3", {{"n", "0"}, {"removals", "1"}})) << process;
    // A second collection while it is still gone releases nothing more.
    for (unsigned int process = 1; process < 3; ++process)
        ASSERT_TRUE(m_nodes.Ask(process, "gc", "gc")) << process;
    std::this_thread::sleep_for(200ms);
    for (unsigned int process = 1; process < 3; ++process)
        EXPECT_TRUE(m_nodes.AskUntil(process, "refs 3", {{"n", "0"}, {"removals", "1"}})) << process;

    // Back, the console sets its counts again at its next collection,
    // though the release may never have reached it.
    ASSERT_TRUE(m_nodes[0].Signal(SIGCONT));
    ASSERT_TRUE(SeesCritical(0, all));
    ASSERT_TRUE(m_nodes.Ask(0, "gc", "gc"));
    for (unsigned int process = 0; process < 3; ++process)
        EXPECT_TRUE(m_nodes.AskUntil(process, "refs 3", {{"n", "2"}})) << process;
}

} // namespace
