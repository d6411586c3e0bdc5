/*
 * Checks the process-wide holder of the current show database, and the log contexts that go with
 * it. A test hands a counted reference to Set, looks at it through IsSet and Get, and lets go of
 * it through Clean or another Set. The holder outlives a test, so the fixture empties it after
 * each one.
 */
#include "lightinglayer/lumadex/misc/lumadex_database.h"

#include "system/qorlib/exception.h"
#include "testsupport/comm/MemoryDatabase.h"

#include <gtest/gtest.h>

namespace {

using Lumadex::Database;

// Counts its own destruction, so a test sees the current show let go of it.
class CountedDatabase : public testsupport::MemoryDatabase {
public:
    explicit CountedDatabase(int& destroyed) : MemoryDatabase(0, false), m_destroyed(destroyed) {}
    // Runs when the last reference goes, so a raised counter shows that the holder gave up its
    // own.
    ~CountedDatabase() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

class DatabaseTest : public ::testing::Test {
protected:
    void TearDown() override { Database::Clean(); }
};

TEST_F(DatabaseTest, NoneIsSetAtStartOrAfterClean)
{
    EXPECT_FALSE(Database::IsSet());
    int destroyed = 0;
    // The reference passed is a temporary, which leaves the holder as sole owner; Clean must then
    // destroy the database.
    Database::Set(qor::counted_ref<Comm::Database>(new CountedDatabase(destroyed)));
    EXPECT_TRUE(Database::IsSet());
    EXPECT_NE(Database::Get(), nullptr);
    Database::Clean();
    EXPECT_FALSE(Database::IsSet());
    EXPECT_EQ(destroyed, 1);
    try {
        Database::Get();
        ADD_FAILURE() << "Get without a database did not throw";
    } catch (qor::invalid const& e) {
        EXPECT_EQ(e.message(), L"show database not set");
    }
}

TEST_F(DatabaseTest, SettingTheCurrentOneAgainKeepsItsCount)
{
    int destroyed = 0;
    qor::counted_ref<Comm::Database> db(new CountedDatabase(destroyed));
    Database::Set(db);
    // Taken after the first Set, so it covers both db and the holder. A second Set that took a
    // reference without releasing one would leave it higher by one.
    unsigned const count = db->_refcount();
    Database::Set(db);
    EXPECT_EQ(db->_refcount(), count);
    EXPECT_EQ(Database::Get(), db.get());
}

TEST_F(DatabaseTest, ReplacingReleasesThePreviousOne)
{
    int first = 0;
    int second = 0;
    Database::Set(qor::counted_ref<Comm::Database>(new CountedDatabase(first)));
    qor::counted_ref<Comm::Database> next(new CountedDatabase(second));
    Database::Set(next);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(Database::Get(), next.get());
}

TEST(LumadexLogTest, DatabaseContextHidesDebugBelowTheOpenRoot)
{
    Os::Log::Context const* root = Lumadex::LumadexLogContext();
    Os::Log::Context const* database = Lumadex::DatabaseLogContext();
    EXPECT_EQ(root->GetName(), "Lumadex");
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(database->GetFullName(), "Lumadex.Database");
    EXPECT_TRUE(root->IsEnabled(Os::Log::Debug));
    // Debug is on for the parent and off here, so the child does not simply follow its parent's
    // level.
    EXPECT_FALSE(database->IsEnabled(Os::Log::Debug));
    for (Os::Log::Severity s : {Os::Log::Information, Os::Log::Warning, Os::Log::Error, Os::Log::Critical})
        EXPECT_TRUE(database->IsEnabled(s)) << s;
    EXPECT_EQ(Lumadex::DatabaseLogContext(), database);
}

} // namespace
