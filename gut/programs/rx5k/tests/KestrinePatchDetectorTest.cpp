// The media-server patch detector over a show in memory: the server list it
// hands the process's HTTP client, and the client's alive checks that reach
// a fake media server.

#include "programs/rx5k/KestrinePatchDetector.h"

#include "kestrine/kestrine_stack.h"
#include "kestrine/tests/KestrineFixture.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ScopedEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using KESTRINE::kestrine_patch_detector;
using KESTRINE::kestrine_stack;
using Lumadex::Fixture;
using testing::ElementsAre;
using testing::IsEmpty;

// Checks which media servers a patch detector reports for this node, using fixtures stored in a
// show in memory. ServerPatch and Patched build the fixtures, Open makes their array current, and
// rebuild sends a first list, after which each commit through Repatch sends a new one. ListLog
// catches the lists at the client's signal, and Take empties it between steps. The last test lets
// the process's real client contact a fake server instead. Fixtures are stored before Open, and
// node data and the fixture array are static, so they are cleared after each test.
constexpr unsigned int OwnNode = 1;
constexpr unsigned int OtherNode = 2;
constexpr unsigned int Loopback = 0x7F000001;

Lumadex::PatchRecord* ServerPatch(unsigned int node, unsigned short port, unsigned int ip = Loopback)
{
    auto* record = new Lumadex::KestrineRecord;
    record->obId = Lumadex::OBId(node);
    record->address.ipAddress.ip = ip;
    record->address.portNum = port;
    return record;
}
// Takes over the raw records, so a record may be given to one fixture only. A fixture in the attic
// differs from a live one just in its zone set.
Fixture* Patched(std::initializer_list<Lumadex::PatchRecord*> records, bool inAttic = false)
{
    auto* fixture = new Fixture;
    fixture->zoneset = inAttic ? testsupport::Zones(2, {1}) : testsupport::Zones(1, {0});
    for (Lumadex::PatchRecord* record : records)
        fixture->patchRecords.push_back(record);
    return fixture;
}

// The lists handed to the client, as they reach it. The client's thread
// runs its loop only with the process's Qt core up.
class ListLog {
public:
    ListLog()
    {
        {
            // The core stays for the process, here on the main thread: with
            // glib's dispatcher it would hold glib's default context, which
            // the pump of every later panel application then waits for.
            testsupport::ScopedEnv const noGlib("QT_NO_GLIB", "1");
            testsupport::EnsureQtCore();
        }
        // The direct connection runs the lambda in the emitting thread, without an event loop,
        // which is why the list is locked. Tying it to the context object ends the connection
        // along with this log.
        QObject::connect(
            kestrine_stack::Get(), &kestrine_stack::__SendServerList, &m_context,
            [this](KESTRINE::Msg_ServerList const& list) {
                qor::checked_lock const hold(m_lock);
                m_lists.push_back(list.m_servers);
            },
            Qt::DirectConnection);
    }
    // Leaves the log empty, so a call returns just the lists sent since the one before; a list
    // sent twice would show up as two entries.
    std::vector<QList<QString>> Take()
    {
        qor::checked_lock const hold(m_lock);
        return std::exchange(m_lists, {});
    }

private:
    QObject m_context;
    qor::checked_mutex m_lock;
    std::vector<QList<QString>> m_lists GUT_GUARDED_BY(m_lock);
};

class KestrinePatchDetectorTest : public ::testing::Test {
protected:
    KestrinePatchDetectorTest()
    {
        Node::constantData.reset(
            new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::OutputBox5200::TypeCode), 0));
        Node::persistentData = new Lumadex::PersistentNodeData;
        Node::persistentData->userNum = 1;
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, OwnNode, new Lumadex::OutputBox5200(1));
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, OtherNode, new Lumadex::OutputBox5200(2));
    }
    // The static array reference would otherwise keep pointing at this test's show after it has
    // gone.
    ~KestrinePatchDetectorTest() override
    {
        Fixture::parray = qor::counted_ref<Comm::Array>();
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }
    void Open()
    {
        m_show.Open();
        Fixture::parray = m_show.Array(Fixture::ArrayId);
        ASSERT_EQ(Lumadex::LogicalNodeArray::GetArray()->GetMyNodeId(), OwnNode);
    }
    // A committed change of one fixture: its patch records replaced.
    void Repatch(unsigned int id, std::initializer_list<Lumadex::PatchRecord*> records, bool inAttic = false)
    {
        // The new fixture replaces the stored one whole: records not passed in are gone after the
        // commit, and an empty list removes them all.
        Comm::EditSession session(m_show.Database());
        ASSERT_TRUE(session.UpdateObject(Fixture::ArrayId, id, Comm::ObjectRef<Comm::Object>(Patched(records, inAttic)),
                                         throw_off));
        ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }

    testsupport::CurrentShow m_show{{}, {Fixture::GetSchema(), Lumadex::LogicalNodeArray::GetSchema()}};
    ListLog m_lists;
};

TEST_F(KestrinePatchDetectorTest, TheListHoldsEveryLiveRecordOfThisNodeAndEachChangeSendsItWhole)
{
    // Fixtures 10 and 11 both name port 7000 and the list keeps both, in fixture order. Fixture 12
    // is in the attic, 13 belongs to the other node and 14 has no records, so none of them adds an
    // entry.
    m_show.Store(Fixture::ArrayId, 10, Patched({ServerPatch(OwnNode, 7000)}));
    m_show.Store(Fixture::ArrayId, 11, Patched({ServerPatch(OwnNode, 7000), ServerPatch(OwnNode, 7001)}));
    m_show.Store(Fixture::ArrayId, 12, Patched({ServerPatch(OwnNode, 7002)}, true));
    m_show.Store(Fixture::ArrayId, 13, Patched({ServerPatch(OtherNode, 7003)}));
    m_show.Store(Fixture::ArrayId, 14, Patched({}));
    Open();
    kestrine_patch_detector detector;
    detector.rebuild();
    EXPECT_THAT(m_lists.Take(), ElementsAre(ElementsAre("127.0.0.1:7000", "127.0.0.1:7000", "127.0.0.1:7001")));

    // The steps build on one another, so their order matters. Their records are allocated once
    // with the table and handed over in the loop, so a step can't be run twice.
    struct Step {
        char const* name;
        unsigned int fixture;
        std::initializer_list<Lumadex::PatchRecord*> records;
        bool inAttic;
        QList<QString> sent;
    } const steps[] = {
        {"a change without media-server patches",
         14,
         {},
         false,
         {"127.0.0.1:7000", "127.0.0.1:7000", "127.0.0.1:7001"}},
        {"the other node's patch moved to this one",
         13,
         {ServerPatch(OwnNode, 7003)},
         false,
         {"127.0.0.1:7000", "127.0.0.1:7000", "127.0.0.1:7001", "127.0.0.1:7003"}},
        {"a fixture moved to the attic",
         11,
         {ServerPatch(OwnNode, 7000), ServerPatch(OwnNode, 7001)},
         true,
         {"127.0.0.1:7000", "127.0.0.1:7003"}},
    };
    for (Step const& step : steps) {
        Repatch(step.fixture, step.records, step.inAttic);
        // Exactly one list per commit, even for the first step, which changes no server. In the
        // last step one 7000 remains, from fixture 10, and 7003 is still there from the step
        // before.
        EXPECT_THAT(m_lists.Take(), ElementsAre(step.sent)) << step.name;
    }
}

TEST_F(KestrinePatchDetectorTest, WithoutMediaServerPatchesTheListIsEmpty)
{
    m_show.Store(Fixture::ArrayId, 10, Patched({}));
    Open();
    kestrine_patch_detector detector;
    detector.rebuild();
    // One list with no entries is expected, not silence: that is how the client learns that no
    // server is left.
    EXPECT_THAT(m_lists.Take(), ElementsAre(IsEmpty()));
}

// The process's client, told the list, checks the server that is patched.
TEST_F(KestrinePatchDetectorTest, TheClientChecksEachPatchedServer)
{
    kestrinetest::FakeKestrine server;
    ASSERT_TRUE(server.Started());
    // The answer is set before the client is enabled, so its first check already finds one.
    ASSERT_TRUE(server.AnswerStatus("/checkAlive", 200, "{}"));
    m_show.Store(Fixture::ArrayId, 10, Patched({ServerPatch(OwnNode, server.Port())}));
    Open();
    kestrine_stack::Get()->setEnabled(true);
    kestrine_patch_detector::Get()->rebuild();
    EXPECT_TRUE(server.AwaitEvents("request", "/checkAlive", 1));
    // A request seen by the server doesn't mean that the client has handled the reply, so its own
    // list is polled separately.
    EXPECT_TRUE(
        testsupport::Eventually([&] { return kestrine_stack::Get()->getServers().contains(server.Key()); }, 5000, 10));
    // The client belongs to the process and would go on into later tests if left enabled.
    kestrine_stack::Get()->setEnabled(false);
}

} // namespace
