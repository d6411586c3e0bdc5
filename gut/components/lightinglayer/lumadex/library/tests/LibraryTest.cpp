/*
 * Checks the manufacturer table as a plain value, then as an object in a show's library array, and
 * last the objects that the schema's initialisation puts into that array. An id is a position in
 * the table, so adding and merging must not move a name, and position 100 stays reserved. The
 * calls that take a database read through the selected edit session, and adding a name requires
 * one. The fixture switches initialisation off so that a test can start with an empty array, while
 * the new show test leaves it on.
 */
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lumadex::ManufacturerInfo;
using Ref = Comm::ObjectRef<Comm::Object>;

// The default page and the wheel templates are expected to hold this same number, so it serves for
// them too.
constexpr unsigned int invalid = ManufacturerInfo::InvalidId;

// The order of the names sets their ids: Acme, Lumen, Zub become 0, 1 and 2.
ManufacturerInfo ManufacturerTable(std::initializer_list<wchar_t const*> names)
{
    ManufacturerInfo info;
    for (wchar_t const* name : names)
        info.manufacturers.push_back(name);
    return info;
}

// A table of `count` names "M0", "M1", ...
ManufacturerInfo Numbered(unsigned int count)
{
    // Filled directly, not through AddName(), so no reserved entry is put in at 100: a longer
    // table simply has "M100" there.
    ManufacturerInfo info;
    for (unsigned int i = 0; i < count; ++i)
        info.manufacturers.push_back(qor::gstring(L"M") + std::to_wstring(i));
    return info;
}

TEST(ManufacturerInfoTest, NamesAndIds)
{
    ManufacturerInfo const empty;
    // The reserved id has its name even when the table has no entries.
    EXPECT_EQ(empty.GetName(ManufacturerInfo::UserId), L"User Created");
    ManufacturerInfo const three = ManufacturerTable({L"Acme", L"Lumen", L"Zub"});
    EXPECT_EQ(three.GetName(1), L"Lumen");
    EXPECT_EQ(three.GetName(5), L"");
    EXPECT_EQ(three.GetName(ManufacturerInfo::UserId), L"User Created");

    // Names in the table match whatever their case, but "User Created" only exactly. It gives 100
    // although this table ends at 2. A prefix or an empty name matches nothing.
    struct Case {
        wchar_t const* name;
        unsigned int id;
    } const cases[] = {
        {L"User Created", 100},     {L"Lumen", 1},     {L"LUMEN", 1},  {L"zub", 2},
        {L"user created", invalid}, {L"Acm", invalid}, {L"", invalid},
    };
    for (Case const& c : cases)
        EXPECT_EQ(three.GetId(c.name), c.id) << std::wstring(c.name);
}

TEST(ManufacturerInfoTest, AddingKeepsIdOneHundredForUserCreated)
{
    ManufacturerInfo info = ManufacturerTable({L"Acme"});
    EXPECT_EQ(info.AddName(L"ACME"), 0u);
    EXPECT_EQ(info.AddName(L"Lumen"), 1u);
    EXPECT_EQ(info.manufacturers.size(), 2u);

    ManufacturerInfo hundred = Numbered(100);
    // Ids 0 to 99 are taken, so the next free position is the reserved one. The call appends "User
    // Created" at 100 and then the new name at 101, which makes two entries.
    EXPECT_EQ(hundred.AddName(L"New"), 101u);
    ASSERT_EQ(hundred.manufacturers.size(), 102u);
    EXPECT_EQ(hundred.manufacturers[100], L"User Created");
    EXPECT_EQ(hundred.GetId(L"New"), 101u);
    EXPECT_EQ(hundred.AddName(L"Next"), 102u);
}

// Merging compares exactly, so that each id of the table keeps its name.
TEST(ManufacturerInfoTest, MergeAppendsWhatTheTableLacksByExactName)
{
    ManufacturerInfo info = ManufacturerTable({L"Acme", L"Lumen"});
    // "Lumen" is there already and is skipped; "ACME" differs from "Acme" in case and is appended
    // as 2, followed by "Zub" as 3.
    info.Merge(ManufacturerTable({L"Lumen", L"ACME", L"Zub"}));
    ASSERT_EQ(info.manufacturers.size(), 4u);
    EXPECT_EQ(info.manufacturers[2], L"ACME");
    EXPECT_EQ(info.manufacturers[3], L"Zub");
    // AddName() ignores case and takes the first match, so it answers 0 and not the exact entry at
    // 2.
    EXPECT_EQ(info.AddName(L"ACME"), 0u);

    ManufacturerInfo ninetyNine = Numbered(99);
    // "A" takes the last id below the reserved one, so "User Created" must go in before "B", which
    // lands on 101.
    ninetyNine.Merge(ManufacturerTable({L"A", L"B"}));
    ASSERT_EQ(ninetyNine.manufacturers.size(), 102u);
    EXPECT_EQ(ninetyNine.manufacturers[99], L"A");
    EXPECT_EQ(ninetyNine.manufacturers[100], L"User Created");
    EXPECT_EQ(ninetyNine.manufacturers[101], L"B");
}

// Types keep their manufacturer in 16 bits: no id past 0xFFFE is given out.
TEST(ManufacturerInfoTest, AFullTableRefusesMoreNames)
{
    testsupport::ScopedLogRecorder log;
    // Fills the ids 0 to MaxId - 1, which leaves exactly one to give out.
    ManufacturerInfo full = Numbered(ManufacturerInfo::MaxId);
    EXPECT_EQ(full.AddName(L"Last"), ManufacturerInfo::MaxId);
    EXPECT_EQ(full.AddName(L"Beyond"), invalid);
    EXPECT_EQ(full.GetId(L"Beyond"), invalid);
    EXPECT_EQ(full.manufacturers.size(), ManufacturerInfo::MaxId + 1u);
    // Merging has no return value to show the refusal: the unchanged size and the log tell of it.
    full.Merge(ManufacturerTable({L"Merged", L"More"}));
    EXPECT_EQ(full.manufacturers.size(), ManufacturerInfo::MaxId + 1u);
    EXPECT_GE(log->Count(Os::Log::Error, "Manufacturer table full: no id for Beyond"), 1u);
    EXPECT_GE(log->Count(Os::Log::Error, "Manufacturer table full: no id for Merged"), 1u);
}

// A show server, opened without the schemas' initialisation.
class LibraryObjectsTest : public ::testing::Test {
protected:
    LibraryObjectsTest()
    {
        // Must come before the show is opened; otherwise opening would add the default table, and
        // no test could see it missing.
        m_show.Server().SetInitializeSchema(false);
        // EXPECT and not ASSERT, because the fatal macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&m_show.Server())));
    }

    void Store(ManufacturerInfo const& table) const
    {
        // Adds a copy under the fixed id that the static calls look up, without an edit session.
        Comm::object_reference at;
        at.id = Library::ManufacturersId;
        ASSERT_TRUE(m_show.Array(Library::ArrayId)->AddObject(at, Ref(new ManufacturerInfo(table)), throw_off));
    }
    Comm::Database& Show() const { return m_show.Server(); }

    // Declared before the server, so it is built first and destroyed last and also records what
    // the server logs in between.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ShowServer m_show;
};

TEST_F(LibraryObjectsTest, TheDatabasesTableAsItsSessionSeesIt)
{
    ASSERT_TRUE(m_show.Open());
    EXPECT_FALSE(ManufacturerInfo::Get(Show()));
    EXPECT_EQ(ManufacturerInfo::GetName(Show(), 0), L"");
    EXPECT_EQ(ManufacturerInfo::GetId(Show(), L"Acme"), invalid);
    EXPECT_GE(m_log->Count(Os::Log::Error, "Manufacturer info object not found"), 1u);

    Store(ManufacturerTable({L"Acme"}));
    EXPECT_EQ(ManufacturerInfo::GetName(Show(), 0), L"Acme");
    EXPECT_EQ(ManufacturerInfo::GetId(Show(), L"acme"), 0u);
    // Refused although the name exists with id 0: without a session the call does not get as far
    // as answering with a known id.
    EXPECT_EQ(ManufacturerInfo::AddName(Show(), L"Acme"), invalid);
    EXPECT_GE(m_log->Count(Os::Log::Error, "No edit session selected"), 1u);

    // Held throughout to show that a session changes a copy: this object keeps its one name even
    // after the commit, while a new lookup sees all three.
    Comm::ConstObjectRef<ManufacturerInfo> const committed = ManufacturerInfo::Get(Show());
    {
        Comm::EditControl session(Show());
        EXPECT_EQ(ManufacturerInfo::AddName(Show(), L"Lumen"), 1u);
        EXPECT_EQ(ManufacturerInfo::AddName(Show(), L"Zub"), 2u);
        // A name already there is an update all the same.
        EXPECT_EQ(ManufacturerInfo::AddName(Show(), L"ACME"), 0u);
        // Reads inside the session already see names that are not committed yet.
        EXPECT_EQ(ManufacturerInfo::GetId(Show(), L"Zub"), 2u);
        EXPECT_EQ(committed->manufacturers.size(), 1u);
        ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }
    EXPECT_EQ(committed->manufacturers.size(), 1u);
    EXPECT_EQ(ManufacturerInfo::GetId(Show(), L"Zub"), 2u);
    {
        // Dropped with its session.
        Comm::EditControl session(Show());
        // The id 3 is given out, but the session ends without a commit and the name goes with it.
        EXPECT_EQ(ManufacturerInfo::AddName(Show(), L"Gone"), 3u);
    }
    EXPECT_EQ(ManufacturerInfo::GetId(Show(), L"Gone"), invalid);

    // A database without the library array, which is logged differently from an array without the
    // table.
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(0, false));
    EXPECT_FALSE(ManufacturerInfo::Get(*bare));
    EXPECT_GE(m_log->Count(Os::Log::Error, "Library array not found"), 1u);
}

TEST(LibraryNewShowTest, ANewShowReceivesTheTableTheDefaultPageAndTheDefaultPreferences)
{
    testsupport::ShowServer show;
    ASSERT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&show.Server())));
    ASSERT_TRUE(show.Open());
    Comm::ArrayRef const array = show.Array(Library::ArrayId);
    // Counts the objects, not the highest id: they sit at 0, 3 and 4.
    ASSERT_EQ(array->GetSize(), 3u);
    Comm::ConstObjectRef<ManufacturerInfo> const table(array->GetObject(0, throw_off));
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->manufacturers.empty());
    EXPECT_EQ(table->zoneset.count(), 0u);

    // As the stored forms keep them.
    testsupport::TempDir const dir;
    Comm::ConstObjectRef<Lumadex::Page> const made(array->GetObject(3, throw_off));
    ASSERT_TRUE(made);
    std::unique_ptr<Lumadex::Page> const page = testsupport::ArchiveRoundTrip(dir, *made, false);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->name, Lumadex::LanguageString(1274));
    EXPECT_FALSE(page->name.empty());
    EXPECT_EQ(page->number.whole, 0xFFFF);
    EXPECT_EQ(page->zoneset.count(), 0u);
    EXPECT_FALSE(page->restoreActivity);
    ASSERT_EQ(page->pageEntries.size(), 2u);
    // Expected values by position: the first entry has surface 1 and descriptor 1, the second
    // surface 0 and descriptor 4. The size asserted above keeps the index within these arrays.
    unsigned int const surfaces[] = {1, 0}, templates[] = {1, 4};
    unsigned int i = 0;
    for (Lumadex::PageEntry const& entry : page->pageEntries) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entry.playbackDescriptor.type, Lumadex::PlayBackType_Group);
        EXPECT_EQ(entry.playbackDescriptor.item.Value(), invalid);
        EXPECT_EQ(entry.playbackDescriptor.priority.data, -1);
        EXPECT_EQ(entry.playbackDescriptor.logicalNodeId.id, invalid);
        EXPECT_EQ(entry.playbackDescriptor.flags, 0u);
        EXPECT_EQ(entry.surfaceType, Lumadex::SurfaceType_Console);
        EXPECT_EQ(entry.surfaceNumber, surfaces[i]);
        EXPECT_EQ(entry.masterIndex, 0u);
        EXPECT_EQ(entry.masterDescriptorId.id, templates[i]);
        EXPECT_EQ(entry.currentMappingId, 0u);
        ++i;
    }

    Comm::ConstObjectRef<Lumadex::Preferences> const stored(array->GetObject(4, throw_off));
    ASSERT_TRUE(stored);
    std::unique_ptr<Lumadex::Preferences> const preferences = testsupport::ArchiveRoundTrip(dir, *stored, true);
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->editPrefs.linkedFunctions.data, 6u);
    Lumadex::WheelKindTemplates const& kinds = preferences->wheelConfig.templates;
    ASSERT_EQ(kinds.size(), 7u);
    std::vector<std::size_t> counts;
    for (Lumadex::WheelSetTemplates const& sets : kinds)
        counts.push_back(sets.size());
    // One count for each of the seven kinds; the last three are present but have no sets.
    EXPECT_EQ(counts, (std::vector<std::size_t>{2, 2, 8, 29, 0, 0, 0}));
    auto ids = [](Lumadex::WheelSetTemplate const& set) { return std::vector<unsigned int>(set.begin(), set.end()); };
    // A set has four places, and those without an id are filled with the invalid one.
    EXPECT_EQ(ids(kinds[0].front()), (std::vector<unsigned int>{1, 2, 3, invalid}));
    EXPECT_EQ(ids(kinds[3].back()), (std::vector<unsigned int>{209, 207, 206, 211}));
    // Counted from zero, so this is the 21st of the 29 sets.
    EXPECT_EQ(ids(*std::next(kinds[3].begin(), 20)), (std::vector<unsigned int>{114, 112, 113, invalid}));
}

TEST_F(LibraryObjectsTest, InitialisationAddsOnlyWhatIsMissing)
{
    ASSERT_TRUE(m_show.Open());
    Store(ManufacturerTable({L"Kept"}));
    // Finds the stored table and adds just the page and the preferences, which makes three
    // objects.
    ASSERT_TRUE(Library::GetSchema()->Initialize(m_show.Server()));
    Comm::ArrayRef const array = m_show.Array(Library::ArrayId);
    EXPECT_EQ(array->GetSize(), 3u);
    EXPECT_EQ(ManufacturerInfo::GetName(Show(), 0), L"Kept");
    Comm::ObjectRef<Comm::Object> const page = array->GetObject(3, throw_off);
    ASSERT_TRUE(Library::GetSchema()->Initialize(m_show.Server()));
    // Compares the pointers: a second run must leave the very same page in place, not put an equal
    // one there.
    EXPECT_EQ(array->GetObject(3, throw_off).GetObject(), page.GetObject());
    EXPECT_EQ(array->GetSize(), 3u);
}

TEST(LibraryObjectsWithoutArrayTest, InitialisationNeedsTheArray)
{
    testsupport::ScopedLogRecorder log;
    testsupport::ShowServer show;
    ASSERT_TRUE(show.Open());
    // The show opens, but no schema was registered, so there is no array to fill: the call must
    // return false and log the reason.
    EXPECT_FALSE(Library::GetSchema()->Initialize(show.Server()));
    EXPECT_GE(log->Count(Os::Log::Error, "Library array not found"), 1u);
}

} // namespace
