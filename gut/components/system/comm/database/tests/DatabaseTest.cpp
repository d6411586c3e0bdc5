/*
 * Tests a single Database without a manager: how its id decides whether it is local, how it keeps
 * its schemas, and how it brings its child services up and down. Children write their calls into a
 * shared journal while a recording progress collects the texts, so both the order and the
 * reporting can be compared exactly.
 */
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_state_manager.h"

#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Comm::Database;
using Comm::Schema;
using Comm::SchemaRef;

// A service with a chosen result. It writes its entry before it returns, so a child that fails
// still appears in the journal.
class Child : public Comm::Service {
public:
    // The journal is held by reference and must outlive the service.
    Child(std::uint32_t id, bool ok, std::vector<std::string>& journal)
        : Service(id, nullptr), m_ok(ok), m_journal(journal)
    {}
    bool Initialize(Task::Progress&) override
    {
        m_journal.push_back("init " + std::to_string(GetId()));
        return m_ok;
    }
    bool Finalize(Task::Progress&) override
    {
        m_journal.push_back("fin " + std::to_string(GetId()));
        return m_ok;
    }

private:
    bool m_ok;
    std::vector<std::string>& m_journal;
};

TEST(DatabaseTest, ItsLocalIdAndKind)
{
    struct Case {
        std::uint32_t id;
        bool server;
        bool local;
    };
    // Both server flags are paired with both ids, which shows that being local follows from id 0
    // alone and not from the flag.
    for (Case const c : {Case{0, false, true}, Case{0, true, true}, Case{7, false, false}, Case{7, true, false}}) {
        qor::counted_ref<Database> db(new testsupport::MemoryDatabase(c.id, c.server));
        EXPECT_EQ(db->GetId(), c.id);
        EXPECT_EQ(db->IsLocal(), c.local);
        EXPECT_EQ(db->IsServer(), c.server);
        EXPECT_NE(db->IsClient(), db->IsServer());
        EXPECT_TRUE(db->GetName().empty());
    }
}

TEST(DatabaseTest, ItKeepsItsSchemasInTheManagersOrder)
{
    qor::counted_ref<Database> db(new testsupport::MemoryDatabase(7, false));
    SchemaRef delegating(new Schema(17, L"Cues"));
    // Schema 17 delegates to 2, which is registered after it; the list still comes out as 2, 17.
    delegating->SetDelegatedIdMapper(2);
    EXPECT_TRUE(db->RegisterSchema(delegating));
    EXPECT_TRUE(db->RegisterSchema(SchemaRef(new Schema(2, L"Cue lists"))));
    std::vector<unsigned int> ids;
    for (SchemaRef const& schema : db->GetSchema())
        ids.push_back(schema->GetId());
    EXPECT_EQ(ids, (std::vector<unsigned int>{2, 17}));
    EXPECT_EQ(db->GetSchema(17).get(), delegating.get());
    EXPECT_FALSE(db->GetSchema(99));
    EXPECT_FALSE(db->UnregisterSchema(99));
    EXPECT_TRUE(db->UnregisterSchema(17));
    EXPECT_FALSE(db->GetSchema(17));
}

TEST(DatabaseTest, ItBringsItsTreeUpAndDownWithTheProgressTold)
{
    std::vector<std::string> journal;
    // A server comes up alone; its state manager is service 0, first up and last down.
    qor::counted_ref<Database> db(new testsupport::MemoryDatabase(7, true));
    db->RegisterService(Comm::ServiceRef(new Child(1, true, journal)));
    db->RegisterService(Comm::ServiceRef(new Child(11, true, journal)));
    testsupport::RecordingProgress progress;
    EXPECT_TRUE(db->Initialize(progress));
    EXPECT_TRUE(db->GetStateManager().IsInitialized());
    EXPECT_TRUE(db->Finalize(progress));
    EXPECT_FALSE(db->GetStateManager().IsInitialized());
    // Finalization mirrors initialisation: 1 and 11 come up in that order and go down as 11, 1.
    EXPECT_EQ(journal, (std::vector<std::string>{"init 1", "init 11", "fin 11", "fin 1"}));
    // A database has no name of its own.
    EXPECT_EQ(progress.Calls(),
              (std::vector<std::string>{"text 0 Initializing database ", "text 0 Finalizing database "}));

    db->SetName(L"Show");
    // One failing child makes both calls return false. Only the finalization adds a text for it,
    // with two spaces where the child's empty name stands.
    db->RegisterService(Comm::ServiceRef(new Child(5, false, journal)));
    progress.Clear();
    EXPECT_FALSE(db->Initialize(progress));
    EXPECT_FALSE(db->Finalize(progress));
    EXPECT_EQ(progress.Calls(),
              (std::vector<std::string>{"text 0 Initializing database Show", "text 0 Finalizing database Show",
                                        "text 2 Finalization of service  failed"}));
    db->UnregisterServices();
}

} // namespace
