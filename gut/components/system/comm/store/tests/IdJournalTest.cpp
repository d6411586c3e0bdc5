// The id journal's pairs and its mark as a later open reads them: a removal
// takes a pair out, the mark of a journal that keeps every removal stands
// until a backup's copy takes it back, and a journal without it (as older
// builds wrote it) or with records lost is not trusted to hold them all.

#include "system/comm/store/comm_id_journal.h"

#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_pass_journal.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace storetest {
namespace {

using Comm::IdJournal;
using Comm::SchemaArchiveIdMap;

constexpr unsigned int Cues = 17;
constexpr Comm::archive_id Removed = Comm::IdMapper::InvalidId;

class IdJournalTest : public ::testing::Test {
protected:
    IdJournalTest() { testsupport::EnsureQtCore(); }

    std::string Path() const { return m_dir / ".ids.z3"; }
    qor::gstring WidePath() const
    {
        std::string const path = Path();
        return qor::gstring(std::wstring(path.begin(), path.end()).c_str());
    }
    // A later open's reading: whether it keeps every removal.
    bool Reread(IdJournal& journal) const
    {
        std::size_t taken = 0;
        std::size_t records = 0;
        bool damaged = false;
        EXPECT_TRUE(journal.Read(Path(), taken, records, damaged));
        return journal.KeepsRemovals();
    }
    void WriteRecords(std::vector<SchemaArchiveIdMap> const& records) const
    {
        std::ofstream file(Path(), std::ios::binary | std::ios::trunc);
        std::uint32_t sequence = 1;
        for (SchemaArchiveIdMap const& pairs : records) {
            std::vector<unsigned char> const framed =
                Comm::PassJournal::Frame(sequence++, Comm::CommitJournal::Encode(*m_server, {}, {}, pairs));
            file.write(reinterpret_cast<char const*>(framed.data()), static_cast<std::streamsize>(framed.size()));
        }
    }

    testsupport::TempDir m_dir;
    qor::counted_ref<testsupport::MemoryDatabase> m_server{new testsupport::MemoryDatabase(0, true)};
};

TEST_F(IdJournalTest, ARemovalTakesItsPairOutAndTheMarkStandsUntilTakenBack)
{
    IdJournal journal(*m_server);
    SchemaArchiveIdMap const both{{Cues, {{1, 65536}, {2, 65537}}}};
    Comm::StoreResult opened = Comm::StoreResult::Ok();
    ASSERT_TRUE(journal.Rewrite(WidePath(), both, true, opened));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(journal.NeedsRewrite(both, true));
    EXPECT_TRUE(journal.NeedsRewrite(both, false));

    journal.AddUnkept({{Cues, {{2, Removed}, {3, 65538}}}});
    ASSERT_TRUE(journal.Keep());
    SchemaArchiveIdMap const after{{Cues, {{1, 65536}, {3, 65538}}}};
    EXPECT_EQ(journal.Stored(), after);

    IdJournal later(*m_server);
    EXPECT_TRUE(Reread(later));
    EXPECT_EQ(later.Stored(), after);
    // Two records: the next open writes one.
    EXPECT_TRUE(later.NeedsRewrite(after, true));
}

TEST_F(IdJournalTest, AJournalUnmarkedOrShortOfRecordsIsNotTrustedWithEveryRemoval)
{
    SchemaArchiveIdMap const mark{{IdJournal::MarkSchema, {{0, 1}}}};
    SchemaArchiveIdMap const unmark{{IdJournal::MarkSchema, {{0, 0}}}};
    SchemaArchiveIdMap const pairs{{Cues, {{1, 65536}}}};
    struct Case {
        char const* name;
        std::vector<SchemaArchiveIdMap> records;
        bool torn;
        bool trusted;
    };
    SchemaArchiveIdMap marked = pairs;
    marked.insert(*mark.begin());
    for (Case const& c :
         {Case{"OlderBuild", {pairs}, false, false}, Case{"Marked", {marked}, false, true},
          Case{"MarkTakenBack", {marked, unmark}, false, false},
          Case{"MarkedAgain", {marked, unmark, mark}, false, true}, Case{"MarkedButTorn", {marked}, true, false}}) {
        SCOPED_TRACE(c.name);
        WriteRecords(c.records);
        if (c.torn)
            std::ofstream(Path(), std::ios::binary | std::ios::app) << "torn";
        IdJournal journal(*m_server);
        EXPECT_EQ(Reread(journal), c.trusted);
        EXPECT_EQ(journal.Stored(), pairs);
    }
}

} // namespace
} // namespace storetest
