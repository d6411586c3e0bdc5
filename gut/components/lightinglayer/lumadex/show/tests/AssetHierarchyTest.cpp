// The show's fixed media folders: the one entry a new show gets, the
// answers of the folder queries, and the stored forms of the hierarchy and
// of a file entry.

#include "lightinglayer/lumadex/show/lumadex_asset_hierarchy.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "lightinglayer/lumadex/show/lumadex_public_schema.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/fuzz/PlainForms.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <vector>

namespace {

using Lumadex::AssetHierarchy;
using Lumadex::FileEntry;
using Lumadex::FileEntryId;
using Lumadex::FileEntryIdSet;

// The id that stands for no object: what a folder query answers when it has no entry to name, and
// what an unset entry id holds.
constexpr unsigned int none = Comm::invalid_object_id;

// A new show on its server, the current show while the test runs.
class AssetHierarchyTest : public ::testing::Test {
protected:
    // The order matters: the schema is registered before Open, so the show opens with its arrays
    // and first objects, and the server then becomes the current database, which the folder
    // queries without a session argument depend on. The steps use EXPECT because gtest's ASSERT
    // macros return from the function, which a constructor does not allow.
    AssetHierarchyTest()
    {
        EXPECT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&m_show.Server())));
        EXPECT_TRUE(m_show.Open());
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(&m_show.Server()));
    }
    // The body of a destructor runs before the members go, so the current database is cleared
    // while m_show still holds the server.
    ~AssetHierarchyTest() override { Lumadex::Database::Clean(); }

    Comm::ArrayRef Entries() const { return m_show.Array(FileEntry::ArrayId); }
    // The entries of array 46 by id.
    std::vector<unsigned int> EntryIds() const
    {
        std::set<unsigned int> ids;
        Entries()->GetObjectIds(ids);
        return {ids.begin(), ids.end()};
    }
    // With throw_off the caller must test the reference before using it, as the first test does
    // with ASSERT_TRUE. Each call reads array 0 anew and so sees the changes made since the last
    // one.
    Comm::ConstObjectRef<AssetHierarchy> Hierarchy() const
    {
        return Comm::ConstObjectRef<AssetHierarchy>(m_show.Array(0)->GetObject(AssetHierarchy::ObjectId, throw_off));
    }
    // The hierarchy stored again with the folder's entry id.
    void PointAt(unsigned int id) const
    {
        Comm::ObjectRef<AssetHierarchy> changed(Hierarchy().get());
        changed->m_plot_backgrounds_entryId = id;
        ASSERT_TRUE(m_show.Array(0)->UpdateObject(AssetHierarchy::ObjectId,
                                                  Comm::ObjectRef<Comm::Object>(changed.get()), throw_on));
    }
    void GiveChildren(unsigned int id, FileEntryIdSet const& children) const
    {
        Comm::ObjectRef<FileEntry> changed(Entries()->GetObject(id, throw_on).GetObject());
        changed->m_childIds = children;
        ASSERT_TRUE(Entries()->UpdateObject(id, Comm::ObjectRef<Comm::Object>(changed.get()), throw_on));
    }

    testsupport::ShowServer m_show;
};

TEST_F(AssetHierarchyTest, ANewShowHasTheOneFolderEntryPlotBackgrounds)
{
    std::vector<unsigned int> const ids = EntryIds();
    ASSERT_EQ(ids.size(), 1u);
    Comm::ConstObjectRef<FileEntry> const folder(Entries()->GetObject(ids[0], throw_off));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->m_name, qor::gstring(L"Plot Backgrounds"));
    EXPECT_TRUE(folder->m_childIds.empty());
    EXPECT_EQ(folder->m_contentId.id, none);
    ASSERT_TRUE(Hierarchy());
    EXPECT_EQ(Hierarchy()->m_plot_backgrounds_entryId.id, ids[0]);

    Comm::EditSession session(m_show.Server());
    EXPECT_EQ(AssetHierarchy::getFolderId(session, AssetHierarchy::PlotBackgrounds).id, ids[0]);
    EXPECT_EQ(AssetHierarchy::getFolderId(AssetHierarchy::PlotBackgrounds).id, ids[0]);
    // Numbers that are not the known folder, a negative one among them, must answer with no id and
    // not with the one folder there is. The number is streamed so that a failure tells which one
    // it was.
    for (int other : {1, -1, 5})
        EXPECT_EQ(AssetHierarchy::getFolderId(session, AssetHierarchy::Folder(other)).id, none) << other;

    // Set up again, on the hierarchy and on the whole schema: still one.
    AssetHierarchy::initializeFolders(m_show.Server());
    ASSERT_TRUE(Lumadex::GetSchema()->Initialize(m_show.Server()));
    // Comparing the ids and not just their count shows that the first entry was kept, not replaced
    // by a new one under another id.
    EXPECT_EQ(EntryIds(), ids);
    EXPECT_EQ(Hierarchy()->m_plot_backgrounds_entryId.id, ids[0]);
}

// getFolderIds adds to the caller's set and leaves what is in it, unlike getFolderChildIds, which
// replaces the contents. From {70, 71} the result is those two and the folder.
TEST_F(AssetHierarchyTest, TheFolderIdsJoinASetAndNoEntryAddsNothing)
{
    FileEntryId const folder = AssetHierarchy::getFolderId(AssetHierarchy::PlotBackgrounds);
    FileEntryIdSet ids{FileEntryId(70), FileEntryId(71)};
    AssetHierarchy::getFolderIds(ids);
    EXPECT_EQ(ids, (FileEntryIdSet{FileEntryId(70), FileEntryId(71), folder}));

    // A hierarchy that points nowhere must add nothing: were the invalid id inserted like any
    // other, the set would come back with two members instead of {70}.
    PointAt(none);
    FileEntryIdSet kept{FileEntryId(70)};
    Comm::EditSession session(m_show.Server());
    AssetHierarchy::getFolderIds(session, kept);
    EXPECT_EQ(kept, FileEntryIdSet{FileEntryId(70)});
    EXPECT_EQ(AssetHierarchy::getFolderId(session, AssetHierarchy::PlotBackgrounds).id, none);

    // Without the hierarchy, no folder at all.
    ASSERT_TRUE(m_show.Array(0)->RemoveObject(AssetHierarchy::ObjectId, throw_on));
    Comm::EditSession after(m_show.Server());
    EXPECT_FALSE(AssetHierarchy::getObjectRef(after));
    AssetHierarchy::getFolderIds(after, kept);
    EXPECT_EQ(kept, FileEntryIdSet{FileEntryId(70)});
}

TEST_F(AssetHierarchyTest, TheChildrenReplaceTheSetUntilTheEntryIsGone)
{
    FileEntryId const folder = AssetHierarchy::getFolderId(AssetHierarchy::PlotBackgrounds);
    GiveChildren(folder, {FileEntryId(7), FileEntryId(9)});
    FileEntryIdSet ids{FileEntryId(1), FileEntryId(2)};
    AssetHierarchy::getFolderChildIds(ids, AssetHierarchy::PlotBackgrounds);
    EXPECT_EQ(ids, (FileEntryIdSet{FileEntryId(7), FileEntryId(9)}));

    // The session's own pending entry is what it reads.
    {
        Comm::EditSession session(m_show.Server());
        Comm::ObjectRef<FileEntry> pending(Entries()->GetObject(folder, throw_on).GetObject());
        pending->m_childIds = {FileEntryId(3)};
        // The update is staged in the session and not committed, so the array still holds 7 and 9
        // while the session answers with 3.
        ASSERT_TRUE(
            session.UpdateObject(FileEntry::ArrayId, folder, Comm::ObjectRef<Comm::Object>(pending.get()), throw_on));
        AssetHierarchy::getFolderChildIds(session, ids, folder);
        EXPECT_EQ(ids, FileEntryIdSet{FileEntryId(3)});
        FileEntryIdSet other{FileEntryId(4)};
        // An unknown folder and a default id both find no entry, and then the set is left as it
        // was rather than emptied. A caller cannot tell this from an answer by the set alone.
        AssetHierarchy::getFolderChildIds(session, other, AssetHierarchy::Folder(1));
        AssetHierarchy::getFolderChildIds(session, other, FileEntryId());
        EXPECT_EQ(other, FileEntryIdSet{FileEntryId(4)});
    }

    // The hierarchy is not touched here, so its id now names an entry that no longer exists. The
    // child query takes that like a missing folder and keeps {1}.
    ASSERT_TRUE(Entries()->RemoveObject(folder, throw_on));
    FileEntryIdSet left{FileEntryId(1)};
    AssetHierarchy::getFolderChildIds(left, AssetHierarchy::PlotBackgrounds);
    EXPECT_EQ(left, FileEntryIdSet{FileEntryId(1)});
    // The id stays behind; a later set-up makes the folder again.
    EXPECT_EQ(AssetHierarchy::getFolderId(AssetHierarchy::PlotBackgrounds), folder);
    // Set-up has to look for the entry itself, since the hierarchy still holds an id and a test
    // for a set id alone would make nothing.
    AssetHierarchy::initializeFolders(m_show.Server());
    std::vector<unsigned int> const ids2 = EntryIds();
    ASSERT_EQ(ids2.size(), 1u);
    Comm::ConstObjectRef<FileEntry> const again(Entries()->GetObject(ids2[0], throw_off));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->m_name, qor::gstring(L"Plot Backgrounds"));
    EXPECT_TRUE(again->m_childIds.empty());
    EXPECT_EQ(AssetHierarchy::getFolderId(AssetHierarchy::PlotBackgrounds).id, ids2[0]);
}

TEST(AssetHierarchySetUpTest, MissingArraysLeaveTheServerAsItWas)
{
    // No public array, then no entry array: nothing is made.
    testsupport::ShowServer bare;
    ASSERT_TRUE(bare.Open());
    AssetHierarchy::initializeFolders(bare.Server());
    testsupport::ShowServer withoutEntries{{Lumadex::GetSchema()}};
    ASSERT_TRUE(withoutEntries.Open());
    Comm::ConstObjectRef<AssetHierarchy> const hierarchy(
        withoutEntries.Array(0)->GetObject(AssetHierarchy::ObjectId, throw_off));
    // The hierarchy itself is made, as array 0 is there; only its folder id stays unset, because
    // the entry it would name has no array to go into.
    ASSERT_TRUE(hierarchy);
    EXPECT_EQ(hierarchy->m_plot_backgrounds_entryId.id, none);
}

TEST(AssetHierarchyStoredFormTest, AnEntryAndTheHierarchyComeBackFromBothArchives)
{
    FileEntry entry;
    EXPECT_TRUE(entry.m_name.empty());
    EXPECT_EQ(entry.m_addressStart, 0);
    EXPECT_EQ(entry.m_addressRange, -1);
    EXPECT_EQ(entry.m_thumbnailId.id, none);
    entry.m_name = L"Gobo \u00e9";
    entry.m_addressStart = 3;
    entry.m_contentId = 12;
    entry.m_childIds = {FileEntryId(4), FileEntryId(8)};
    // Given out of key order, with an empty value, a value with a space and a key that begins with
    // another key. These would show up a text form that split or dropped them.
    entry.m_metaData = {{L"b", L""}, {L"a", L"x y"}, {L"ab", L"1"}};
    AssetHierarchy hierarchy;
    hierarchy.m_plot_backgrounds_entryId = 6;
    testsupport::TempDir const dir;
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::unique_ptr<FileEntry> const back = testsupport::ArchiveRoundTrip(dir, entry, text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->m_name, entry.m_name);
        EXPECT_EQ(back->m_addressStart, 3);
        EXPECT_EQ(back->m_addressRange, -1);
        EXPECT_EQ(back->m_contentId.id, 12u);
        EXPECT_EQ(back->m_thumbnailId.id, none);
        EXPECT_EQ(back->m_childIds, entry.m_childIds);
        EXPECT_EQ(back->m_metaData, entry.m_metaData);
        std::unique_ptr<AssetHierarchy> const folders = testsupport::ArchiveRoundTrip(dir, hierarchy, text);
        ASSERT_TRUE(folders);
        EXPECT_EQ(folders->m_plot_backgrounds_entryId.id, 6u);
    }
}

// The plain forms: each member's own form in the stored order, the base's
// last.
TEST(AssetHierarchyStoredFormTest, ThePlainFormsAreTheMembersInStoredOrder)
{
    // The pointer is passed as void, so nothing checks it against the code: it must be the address
    // of exactly the type that the code names.
    auto written = [](xtti::type_code code, void const* value) {
        return testsupport::fuzz::PlainForms::Written(xtti::TypeReg(code), value);
    };
    auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> all;
        for (std::vector<std::uint8_t> const& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    FileEntry entry;
    entry.m_name = L"Plot Backgrounds";
    entry.m_addressStart = 2;
    entry.m_thumbnailId = 9;
    entry.m_childIds = {FileEntryId(4)};
    entry.m_metaData = {{L"k", L"v"}};
    // The base part is reached through a reference, which applies the proper conversion. &entry
    // passed as void const* would be the address of the whole entry, which need not be where the
    // base starts.
    Comm::Object const& object = entry;
    // Numbers and ids take four bytes, highest first: the start 2 is 0, 0, 0, 2. The two runs of
    // 0xFF are the range -1 and the unset content id, and the 9 is the thumbnail id.
    EXPECT_EQ(written(FileEntry::TypeCode, &entry), join({written(27, &entry.m_name),
                                                          {0, 0, 0, 2},
                                                          {0xFF, 0xFF, 0xFF, 0xFF},
                                                          {0xFF, 0xFF, 0xFF, 0xFF},
                                                          {0, 0, 0, 9},
                                                          written(1385, &entry.m_childIds),
                                                          written(1459, &entry.m_metaData),
                                                          written(54, &object)}));
    // A count, then the key and the value as objects of the string type,
    // under the code that its alias 27 names.
    qor::gstring const k(L"k"), v(L"v");
    EXPECT_EQ(written(1458, &entry.m_metaData),
              join({{0, 0, 0, 1}, {0xD7, 0x31, 0, 42}, written(27, &k), {0xD7, 0x31, 0, 42}, written(27, &v)}));
    EXPECT_STREQ(xtti::TypeReg(1458).name, "std::map<qor::gstring XCOMMA qor::gstring>");

    AssetHierarchy hierarchy;
    hierarchy.zoneset.Add(2);
    Lumadex::ShowItem const& item = hierarchy;
    // The folder id is unset and so comes out as four 0xFF bytes, ahead of the ShowItem part.
    EXPECT_EQ(written(AssetHierarchy::TypeCode, &hierarchy),
              join({{0xFF, 0xFF, 0xFF, 0xFF}, written(Lumadex::ShowItem::TypeCode, &item)}));
}

} // namespace
