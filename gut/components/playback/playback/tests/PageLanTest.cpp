// Pages on the test LAN: each node is this test program again, in a machine
// namespace of its own. A console's page references its playbacks on every
// node; when the console's critical process stops announcing itself, one
// node sets each count to 0 for all, and the console, back, puts its counts
// back. A page change built on one console is replayed from every node's own
// copy of the show into the same entries.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "system/application/gutapplication.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/playback/TestPlayback.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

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

// The show's pages, directory and preferences, made alike on every node
// in a database of the node's own: the same edits in the same order, so
// that every copy of a page has the same version. Page 1 is the default
// page, 2 the template, 3 and 4 the pages changed to.
class LanShow {
public:
    LanShow() : m_arrays(new testsupport::MemoryDatabase(0, false))
    {
        for (unsigned int array : {1u, Lumadex::Page::ArrayId, Lumadex::Preferences::ArrayId}) {
            Comm::SchemaRef const schema(new Comm::Schema(array, L"array"));
            schema->SetArchiveSize(0x10000);
            schema->SetSimpleIdMapper(0);
            m_arrays->RegisterSchema(schema);
        }
        m_ok = m_arrays->Initialize(Task::NullProgress);
        if (!m_ok)
            return;
        Lumadex::PublicDirectory::parray = m_arrays->GetArray(1);
        Lumadex::Page::parray = m_arrays->GetArray(Lumadex::Page::ArrayId);
        Lumadex::Preferences::parray = m_arrays->GetArray(Lumadex::Preferences::ArrayId);
        using enum Lumadex::SurfaceType;
        std::map<unsigned int,
                 std::vector<std::tuple<Lumadex::SurfaceType, unsigned int, unsigned int, unsigned int>>> const pages =
            {
                {1, {{SurfaceType_Console, 0, 5, 201}}},
                {2, {{SurfaceType_Console, 0, 1, 202}, {SurfaceType_Wing, 1, 0, 203}}},
                {3,
                 {{SurfaceType_Console, 0, 0, 204},
                  {SurfaceType_Console, 0, 1, 205},
                  {SurfaceType_Wing, 1, 2, 206},
                  {SurfaceType_Screen, 1, 3, 207}}},
                {4, {{SurfaceType_Console, 0, 0, 208}, {SurfaceType_Wing, 0, 0, 209}, {SurfaceType_Wing, 1, 2, 206}}},
            };
        auto* directory = new Lumadex::PageDirectory();
        for (auto const& [id, entries] : pages) {
            auto* page = new Lumadex::Page();
            page->name = (L"page " + std::to_wstring(id)).c_str();
            for (auto const& [type, surface, master, scene] : entries) {
                auto* entry = new Lumadex::PageEntry();
                entry->playbackDescriptor = pb::MakeDescriptor(5, scene);
                entry->surfaceType = type;
                entry->surfaceNumber = surface;
                entry->masterIndex = master;
                page->pageEntries.push_back(entry);
            }
            m_ok = m_ok && Add(Lumadex::Page::ArrayId, id, page);
            directory->directory.m_list.emplace_back(Lumadex::Page::ArrayId, id);
        }
        m_ok = m_ok && Add(1, Lumadex::Page::DirectoryObject, directory);
        // The consoles' operator, whose template page is 2.
        if (pb::IsCritical()) {
            auto* prefs = new Lumadex::Preferences();
            prefs->playbackDefault.templatePageId = Lumadex::PageId(2);
            prefs->playbackDefault.pageChangeOption = Lumadex::PageChangeOptions_ReleaseAll;
            m_ok = m_ok && Add(Lumadex::Preferences::ArrayId, Security::GetCurrentUser(throw_on), prefs);
        }
    }
    ~LanShow()
    {
        Lumadex::PublicDirectory::parray = {};
        Lumadex::Page::parray = {};
        Lumadex::Preferences::parray = {};
    }
    LanShow(LanShow const&) = delete;
    LanShow& operator=(LanShow const&) = delete;

    bool Ok() const { return m_ok; }
    // The versions of the pages, for the parent to see they agree.
    std::string Versions() const
    {
        std::string versions;
        for (unsigned int id = 1; id <= 4; ++id)
            versions += (id > 1 ? "," : "") + std::to_string(static_cast<std::uint32_t>(
                                                  Lumadex::Page::parray->GetObject(id, throw_on)->GetVersion()));
        return versions;
    }

private:
    bool Add(unsigned int array, unsigned int id, Comm::Object* object)
    {
        Comm::object_reference at;
        at.id = id;
        return m_arrays->GetArray(array)->AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off);
    }

    qor::counted_ref<testsupport::MemoryDatabase> m_arrays;
    bool m_ok = false;
};

std::string PageGuidText(cloud::Guid const& guid)
{
    std::string text;
    char digits[3];
    for (std::uint8_t byte : guid.Node().Bytes()) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text + ":" + std::to_string(guid.Serial());
}

pb::HPage PageOfGuid(std::string const& guid)
{
    if (!pb::Page::parray)
        return {};
    for (cloud::HObject<cloud::Object> const& object :
         pb::Cloud()->ObjectsInGroup(pb::Page::parray.Record(), nullptr, 0))
        if (pb::HPage const page(object); page.IsValid() && PageGuidText(page->guid) == guid)
            return page;
    return {};
}

// A page's entries as "surface.master.kind.item.flags" in master order, the
// item the active playback's (ffffffff the grand master's, - none), and
// whether every playback holds exactly one of this page's references a
// binding of it.
std::string EntriesLine(pb::Page const& page)
{
    std::vector<std::shared_ptr<pb::PageEntry>> entries = page.Entries();
    std::sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) {
        return std::pair(a->surfaceIndex, a->masterIndex) < std::pair(b->surfaceIndex, b->masterIndex);
    });
    std::string dump;
    for (std::shared_ptr<pb::PageEntry> const& entry : entries) {
        char item[16] = "-";
        if (entry->playback.IsValid())
            std::snprintf(item, sizeof item, "%x", entry->playback->Descriptor().item.Value());
        dump += (dump.empty() ? "" : ",") + std::to_string(entry->surfaceIndex) + "." +
                std::to_string(entry->masterIndex) + "." + std::to_string(entry->kind) + "." + item + "." +
                std::to_string(entry->fromTemplate) + std::to_string(entry->held) + std::to_string(entry->heldOver);
    }
    std::map<cloud::Guid, int> bound;
    for (auto const& entry : page.EntryList())
        for (pb::Page::Binding const& binding : entry->bindings)
            if (binding.playback.IsValid())
                ++bound[binding.playback->guid];
    std::string refs = "ok";
    if (pb::Playback::parray)
        for (cloud::HObject<cloud::Object> const& object :
             pb::Cloud()->ObjectsInGroup(pb::Playback::parray.Record(), nullptr, 0))
            if (pb::HPlayback const playback(object); playback.IsValid()) {
                int held = 0;
                pb::Playback::RefMap const counts = playback->Refs();
                if (auto const type = counts.find(pb::Page::RefType); type != counts.end())
                    if (auto const holder = type->second.find(page.guid); holder != type->second.end())
                        held = holder->second;
                auto const found = bound.find(playback->guid);
                int const wanted = found == bound.end() ? 0 : found->second;
                if (held != wanted) {
                    char item[16];
                    std::snprintf(item, sizeof item, "%x", playback->Descriptor().item.Value());
                    refs = std::string("bad:") + item + ":" + std::to_string(held) + "/" + std::to_string(wanted);
                    break;
                }
            }
    return "entries current=" + std::to_string(page.CurrentPageId()) + " n=" + std::to_string(entries.size()) +
           " refs=" + refs + " dump=" + (dump.empty() ? "none" : dump);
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
// page's collection, as the library's tick makes it), "show" (the node's
// copy of the show's pages), "change <page>" (this console's page to it),
// "entries <page guid>" (that page's entries), "quit".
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
    std::optional<LanShow> show;
    node.Serve([&](std::string const& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string argument;
        words >> argument;
        unsigned int const item = static_cast<unsigned int>(std::strtoul(argument.c_str(), nullptr, 10));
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
        } else if (command == "show") {
            show.emplace();
            testsupport::PlaybackLanSay(std::string("show ok=") + (show->Ok() ? "1" : "0") +
                                        " versions=" + (show->Ok() ? show->Versions() : "none"));
        } else if (command == "change") {
            pb::HConsole const console = pb::Console::Local(throw_off);
            pb::HPage const page = console.IsValid() ? console->GetPage() : pb::HPage();
            if (page.IsValid())
                page->ChangePageInternal(item, false, false);
            testsupport::PlaybackLanSay(page.IsValid() ? "changed page=" + PageGuidText(page->guid) +
                                                             " current=" + std::to_string(page->CurrentPageId())
                                                       : std::string("changed page=none"));
        } else if (command == "entries") {
            pb::HPage const page = PageOfGuid(argument);
            testsupport::PlaybackLanSay(page.IsValid() ? EntriesLine(*page) : std::string("entries current=none"));
        }
    });
    pb::Playback::StaticFinalize();
    show.reset();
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
    // though the release may never have reached it; asked once every node
    // sees it running again, not only itself.
    ASSERT_TRUE(m_nodes[0].Signal(SIGCONT));
    for (unsigned int process = 0; process < 3; ++process)
        ASSERT_TRUE(SeesCritical(process, all)) << "machine 0 never came back";
    // Every collection of the console sets its counts again, as the
    // library's tick makes them: a count sent before the others' clouds
    // take the console back comes again with the next one.
    std::string heard;
    bool recounted = false;
    for (int collection = 0; collection < 30 && !recounted; ++collection) {
        ASSERT_TRUE(m_nodes.Ask(0, "gc", "gc"));
        recounted = true;
        for (unsigned int process = 0; process < 3 && recounted; ++process) {
            std::optional<std::string> const refs = m_nodes.Ask(process, "refs 3", "refs");
            heard = "process " + std::to_string(process) + ": " + refs.value_or("(no answer)");
            recounted = refs && testsupport::PlaybackLanValue(*refs, "n") == "2";
        }
        if (!recounted)
            std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(recounted) << heard;
}

// Console 0 changes its page twice; console 1 and the OB node replay each
// change from their own show into entries equal to the owner's, and every
// node counts one reference of the page a binding.
TEST_F(PageLan, APageChangeBuiltOnOneConsoleIsReplayedAlikeOnEveryNode)
{
    Launch(0, 0, Critical);
    Launch(1, 1, Critical);
    Launch(2, 2, OB);
    for (unsigned int process = 0; process < 3; ++process)
        ASSERT_TRUE(m_nodes.Ask(process, "start", "started", 30s)) << process;
    std::string versions;
    for (unsigned int process = 0; process < 3; ++process) {
        std::optional<std::string> const made = m_nodes.Ask(process, "show", "show");
        ASSERT_TRUE(made) << process;
        ASSERT_EQ(testsupport::PlaybackLanValue(*made, "ok"), "1") << process;
        if (process == 0)
            versions = testsupport::PlaybackLanValue(*made, "versions");
        ASSERT_EQ(testsupport::PlaybackLanValue(*made, "versions"), versions) << process;
    }
    for (std::string const page : {"3", "4"}) {
        SCOPED_TRACE("page " + page);
        std::optional<std::string> const changed = m_nodes.Ask(0, "change " + page, "changed", 30s);
        ASSERT_TRUE(changed);
        ASSERT_EQ(testsupport::PlaybackLanValue(*changed, "current"), page) << *changed;
        std::string const guid = testsupport::PlaybackLanValue(*changed, "page");
        std::optional<std::string> const built = m_nodes.Ask(0, "entries " + guid, "entries");
        ASSERT_TRUE(built);
        std::string const dump = testsupport::PlaybackLanValue(*built, "dump");
        // The page's masters, the template's and the default page's, and
        // the console surface's two grand-master entries.
        EXPECT_NE(dump.find("1.10.0.ffffffff.000"), std::string::npos) << *built;
        EXPECT_NE(dump.find("1.5.0.500c9."), std::string::npos) << *built;
        for (unsigned int process = 0; process < 3; ++process)
            EXPECT_TRUE(
                m_nodes.AskUntil(process, "entries " + guid, {{"current", page}, {"dump", dump}, {"refs", "ok"}}))
                << process << " against the owner's " << *built;
    }
}

} // namespace
