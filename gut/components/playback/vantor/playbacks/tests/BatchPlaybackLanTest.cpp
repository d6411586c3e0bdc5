// A batch's references on two consoles of the test LAN, each node this test
// program again in a namespace of its own: a rebind moves the references
// the batch gives its members only on the task list's authority, and the
// other console takes them from it. Each console holds the same show of
// one batch, list 4 and scene 2, and edits it alike.

#include "playback/vantor/playbacks/pb_batch_playback.h"

#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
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
namespace batch_lan_test {

using namespace std::chrono_literals;

constexpr std::uint16_t BatchLanPort = 6776;
constexpr unsigned int BatchArray = Lumadex::Batch::ArrayId;
constexpr unsigned int BatchId = 1;
// A reference of no holder's kind: the non-authority sends one after its
// rebind, so that a peer that has it has whatever the rebind sent before.
constexpr std::int32_t MarkRef = 0x7FFF;

// The show of every console: batch 1 lists list 4 and scene 2, made the
// current show in place of the node's own while it lives.
class LanBatchShow {
public:
    LanBatchShow() : m_previous(Lumadex::Database::Get()), m_database(new testsupport::MemoryDatabase(0, false))
    {
        Comm::SchemaRef const schema(new Comm::Schema(BatchArray, L"array"));
        schema->SetArchiveSize(0x10000);
        schema->SetSimpleIdMapper(0);
        m_database->RegisterSchema(schema);
        m_database->stored[BatchArray][BatchId] =
            Comm::ObjectRef<Comm::Object>(Batch({Lumadex::ShowItemId(2, 4), Lumadex::ShowItemId(5, 2)}));
        m_ok = m_database->Initialize(Task::NullProgress);
        if (m_ok)
            Lumadex::Database::Set(qor::counted_ref<Comm::Database>(m_database.get()));
    }
    ~LanBatchShow() { Lumadex::Database::Set(m_previous); }
    LanBatchShow(LanBatchShow const&) = delete;
    LanBatchShow& operator=(LanBatchShow const&) = delete;

    bool Ok() const { return m_ok; }
    // The batch lists scene 2 alone.
    bool DropList()
    {
        return m_database->GetArray(BatchArray)
            ->UpdateObject(BatchId, Comm::ObjectRef<Comm::Object>(Batch({Lumadex::ShowItemId(5, 2)})), throw_off);
    }

private:
    static Lumadex::Batch* Batch(std::vector<Lumadex::ShowItemId> const& members)
    {
        auto* const batch = new Lumadex::Batch();
        for (Lumadex::ShowItemId const& member : members)
            batch->m_showItemIds.push_back(member);
        return batch;
    }

    qor::counted_ref<Comm::Database> const m_previous;
    qor::counted_ref<testsupport::MemoryDatabase> const m_database;
    bool m_ok = false;
};

// The batch's references on a member: "refs batch=<count> mark=<count>
// adds=<n> removals=<n>", the count its batch holds and the mark's, and the
// batch references the member heard come and go.
std::string RefsLine(unsigned int array, unsigned int item)
{
    cloud::HObject<testsupport::TestPlayback> const member(pb::Playback::Find(array, item));
    pb::HPlayback const batch = pb::Playback::Find(BatchArray, BatchId);
    if (!member.IsValid() || !batch.IsValid())
        return "refs batch=none";
    auto const count = [&](std::int32_t type) {
        pb::Playback::RefMap const refs = member->Refs();
        auto const of = refs.find(type);
        if (of == refs.end())
            return 0;
        auto const held = of->second.find(batch->guid);
        return held == of->second.end() ? 0 : held->second;
    };
    std::vector<testsupport::TestPlayback::RefCall> const calls = member->RefCalls();
    auto const heard = [&](bool add) {
        return std::count_if(calls.begin(), calls.end(), [&](auto const& call) {
            return call.add == add && call.type == pb::ObjBatchPlayback && call.holder == batch->guid;
        });
    };
    return "refs batch=" + std::to_string(count(pb::ObjBatchPlayback)) + " mark=" + std::to_string(count(MarkRef)) +
           " adds=" + std::to_string(heard(true)) + " removals=" + std::to_string(heard(false));
}

// "members n=<count> items=<hex items in order>" of the batch's playback.
std::string MembersLine()
{
    cloud::HObject<pb::BatchPlayback> const batch(pb::Playback::Find(BatchArray, BatchId));
    if (!batch.IsValid())
        return "members n=none";
    std::string items;
    pb::BatchPlayback::Members const members = batch->MemberPlaybacks();
    for (pb::HPlayback const& member : members) {
        std::ostringstream item;
        item << std::hex << member->Descriptor().item.Value();
        items += (items.empty() ? "" : ",") + item.str();
    }
    return "members n=" + std::to_string(members.size()) + " items=" + (items.empty() ? "none" : items);
}

// Run by the LAN test as a node: "start", "run" (this process reaches
// Running), "authority", "show" (the batch show), "drop" (list 4 out of the
// batch), "create" (the batch's playback, made here), "members", "rebind",
// "mark <count>" (list 4's mark set to it), "refs <array> <item>", "quit".
TEST(BatchLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    // Members of the test's kind, which count their references; the batch
    // the library's own. Replicas arrive through the same classes.
    pb::Playback* (*const saved)(pb::PlaybackCreateStruct const&) = pb::HookTable().playbackNew;
    pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
        if (create.descriptor.type == Lumadex::PlayBackType_Batch)
            return new pb::BatchPlayback(create);
        return new testsupport::TestPlayback(create);
    };
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &testsupport::TestPlaybackHooks::Factory());
    {
        testsupport::PlaybackLanNode node(*area, L"playback", BatchLanPort);
        ASSERT_TRUE(node.Joined());
        std::optional<LanBatchShow> show;
        node.ServeCommands([&](std::string const& command, std::istringstream& words) {
            if (command == "authority") {
                testsupport::PlaybackLanSay(std::string("authority all=") + (pb::CTaskList::IsAuthority() ? "1" : "0"));
            } else if (command == "show") {
                show.emplace();
                testsupport::PlaybackLanSay(std::string("show ok=") + (show->Ok() ? "1" : "0"));
            } else if (command == "drop") {
                testsupport::PlaybackLanSay(std::string("dropped ok=") + (show && show->DropList() ? "1" : "0"));
            } else if (command == "create") {
                bool const made = pb::Playback::FindOrCreate(BatchArray, BatchId, true).IsValid();
                testsupport::PlaybackLanSay(std::string("created ok=") + (made ? "1" : "0"));
            } else if (command == "members") {
                testsupport::PlaybackLanSay(MembersLine());
            } else if (command == "rebind") {
                cloud::HObject<pb::BatchPlayback> const batch(pb::Playback::Find(BatchArray, BatchId));
                if (batch.IsValid())
                    batch->OnRebind(true);
                testsupport::PlaybackLanSay(std::string("rebound ok=") + (batch.IsValid() ? "1" : "0"));
            } else if (command == "mark") {
                std::int32_t count = 0;
                words >> count;
                pb::HPlayback const list = pb::Playback::Find(2, 4);
                pb::HPlayback const batch = pb::Playback::Find(BatchArray, BatchId);
                bool const marked = list.IsValid() && batch.IsValid();
                if (marked)
                    list->SetRefCount(MarkRef, batch->guid, count, cloud::Cloud::DirectMode);
                testsupport::PlaybackLanSay(std::string("marked ok=") + (marked ? "1" : "0"));
            } else if (command == "refs") {
                unsigned int array = 0;
                unsigned int item = 0;
                words >> array >> item;
                testsupport::PlaybackLanSay(RefsLine(array, item));
            }
        });
        pb::Playback::StaticFinalize();
        show.reset();
    }
    pb::HookTable().playbackNew = saved;
}

class BatchLan : public testsupport::PlaybackLanTest {
protected:
    BatchLan() : PlaybackLanTest(2, "BatchLanNode.Role") {}

    // Both consoles give the member's line those values.
    void ExpectBoth(std::string const& member, std::vector<std::pair<std::string, std::string>> const& values)
    {
        for (unsigned int process = 0; process < 2; ++process)
            EXPECT_TRUE(m_nodes.AskUntil(process, "refs " + member, values)) << "process " << process;
    }
    // The non-authority's own copy right after its rebind: the moves it made
    // would have reached it at once.
    void ExpectOwn(std::string const& member, std::vector<std::pair<std::string, std::string>> const& values)
    {
        std::optional<std::string> const line = m_nodes.Ask(1, "refs " + member, "refs");
        ASSERT_TRUE(line);
        for (auto const& [key, value] : values)
            EXPECT_EQ(testsupport::PlaybackLanValue(*line, key), value) << *line;
    }
};

// Net number 1 is the authority, net number 2 not. The batch made on the
// non-authority, and its rebinds there, move nothing, on its own copy or,
// once the authority has its later mark, on the authority's; the
// authority's rebinds give each member one reference and take it from the
// member the batch lost, on both consoles.
TEST_F(BatchLan, OnlyTheAuthorityMovesTheBatchsReferencesOnARebind)
{
    Launch(0, 0, Critical);
    Launch(1, 1, Critical);
    for (unsigned int process = 0; process < 2; ++process) {
        ASSERT_TRUE(m_nodes.Ask(process, "start", "started", 60s)) << process;
        ASSERT_TRUE(Done(process, "show", "show"));
        ASSERT_TRUE(m_nodes.Ask(process, "run", "running")) << process;
    }
    ASSERT_TRUE(m_nodes.AskUntil(0, "authority", {{"all", "1"}}));
    ASSERT_TRUE(m_nodes.AskUntil(1, "authority", {{"all", "0"}}));

    // Pushed, the batch rebinds on the console that made it.
    ASSERT_TRUE(Done(1, "create", "created"));
    for (unsigned int process = 0; process < 2; ++process)
        ASSERT_TRUE(m_nodes.AskUntil(process, "members", {{"n", "2"}, {"items", "20004,50002"}})) << process;

    struct Step {
        char const* name;
        bool drop;
        std::string mark;
        std::vector<std::pair<std::string, std::string>> list;
        std::vector<std::pair<std::string, std::string>> scene;
    };
    for (Step const& step : {Step{"first bind",
                                  false,
                                  "1",
                                  {{"batch", "1"}, {"adds", "1"}, {"removals", "0"}},
                                  {{"batch", "1"}, {"adds", "1"}}},
                             Step{"list 4 dropped",
                                  true,
                                  "2",
                                  {{"batch", "0"}, {"adds", "1"}, {"removals", "1"}},
                                  {{"batch", "1"}, {"adds", "1"}, {"removals", "0"}}}}) {
        SCOPED_TRACE(step.name);
        std::string const before = step.drop ? "1" : "0";
        std::string const items = step.drop ? "50002" : "20004,50002";
        // The non-authority first: its show edited, its batch rebound.
        for (unsigned int process : {1u, 0u}) {
            if (step.drop) {
                ASSERT_TRUE(Done(process, "drop", "dropped"));
            }
            ASSERT_TRUE(Done(process, "rebind", "rebound"));
            EXPECT_TRUE(m_nodes.AskUntil(process, "members", {{"items", items}})) << process;
            if (process == 1) {
                ExpectOwn("2 4", {{"batch", before}});
                ExpectOwn("5 2", {{"batch", before}});
                ASSERT_TRUE(Done(1, "mark " + step.mark, "marked"));
                ExpectBoth("2 4", {{"mark", step.mark}, {"batch", before}});
                ExpectBoth("5 2", {{"batch", before}});
            }
        }
        ExpectBoth("2 4", step.list);
        ExpectBoth("5 2", step.scene);
    }
}

} // namespace batch_lan_test
} // namespace
