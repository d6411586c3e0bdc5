#include "system/comm/store/comm_commit_journal.h"

#include "system/comm/object/tests/CommTestObjects.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace storetest {
namespace {

using commtest::Fixture;
using commtest::Stamped;
using Ref = Comm::ObjectRef<Comm::Object>;

qor::gstring Path(std::string const& text)
{
    return qor::gstring(std::wstring(text.begin(), text.end()).c_str());
}

// What a journal read holds, one line per change: array, archive id, level or "removed".
std::string Text(Comm::CommitJournal::Changes const& changes)
{
    std::string text;
    for (auto const& [array, objects] : changes)
        for (auto const& [archiveId, ref] : objects) {
            auto const* fixture = dynamic_cast<Fixture const*>(ref.get());
            text += std::to_string(array) + "/" + std::to_string(archiveId) + " " +
                    (ref.IsDeleted() ? std::string("removed")
                     : fixture       ? std::to_string(fixture->level) + "@" + std::to_string(fixture->GetSequence())
                                     : std::string("?")) +
                    "\n";
        }
    return text;
}

TEST(CommitJournalTest, AJournalReadsBackWholeAndACutOneNotAtAll)
{
    testsupport::TempDir dir;
    qor::counted_ref<testsupport::MemoryDatabase> const database{new testsupport::MemoryDatabase(0, true)};
    Ref removal;
    removal.SetDeleted();
    Comm::CommitJournal::Changes const written{
        {2, {{65536, Ref(Stamped(5, 7, 2))}, {65537, removal}}},
        {17, {{12, Ref(Stamped(-3, 9, 1))}}},
    };
    std::string const path = dir / ".journal.z3";
    Comm::CommitJournal::Write(Path(path), *database, written);
    Comm::CommitJournal::Changes read;
    ASSERT_TRUE(Comm::CommitJournal::Read(Path(path), *database, read));
    EXPECT_EQ(Text(read), "2/65536 5@7\n2/65537 removed\n17/12 -3@9\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary stays";

    // A journal is written whole before its changes are made: any shorter file is none.
    std::string const whole = testsupport::TempDir::ReadFile(path);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, size);
        Comm::CommitJournal::Changes cut;
        EXPECT_FALSE(Comm::CommitJournal::Read(Path(path), *database, cut)) << size << " of " << whole.size();
    }
    EXPECT_FALSE(Comm::CommitJournal::Read(Path(dir / "missing"), *database, read));
}

// Every change holds an object or the deleted marker; a damaged journal
// whose change holds the "no change" word or the not-loaded marker would
// have recovery delete that object's file, so it reads as none.
TEST(CommitJournalTest, AChangeOfNeitherAnObjectNorARemovalMakesTheJournalUnreadable)
{
    testsupport::TempDir dir;
    qor::counted_ref<testsupport::MemoryDatabase> const database{new testsupport::MemoryDatabase(0, true)};
    Ref removal;
    removal.SetDeleted();
    std::string const path = dir / ".journal.z3";
    Comm::CommitJournal::Write(Path(path), *database, {{17, {{12, removal}}}});
    // The removal's marker 2, then the ends of the array's changes and of the journal.
    std::string const whole = testsupport::TempDir::ReadFile(path);
    ASSERT_GE(whole.size(), 12u);
    ASSERT_EQ(whole.substr(whole.size() - 12), std::string("\0\0\0\2\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12));
    for (char const word : {'\0', '\1'}) {
        SCOPED_TRACE(int(word));
        std::string damaged = whole;
        damaged[damaged.size() - 9] = word;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        Comm::CommitJournal::Changes read;
        EXPECT_FALSE(Comm::CommitJournal::Read(Path(path), *database, read));
    }
}

} // namespace
} // namespace storetest
