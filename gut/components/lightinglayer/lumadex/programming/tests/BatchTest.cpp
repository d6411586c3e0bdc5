/*
 * Checks batches and the index that tells, for each show item, which batches hold it. The index is
 * tried first alone, then through the hooks that update it inside the edit session that adds,
 * updates or removes a batch. Further tests start a server from the batch schema, which adds the
 * index and the batch directory, and reopen what was stored. The last ones fix the byte form of
 * the map and how a bad one is refused.
 */
#include "lightinglayer/lumadex/programming/lumadex_batch.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_batch_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using Ref = Comm::ObjectRef<Comm::Object>;
using Bytes = std::vector<std::uint8_t>;
// Show items as (array, object) to the batches that hold them.
using BatchEntries = std::map<std::pair<unsigned int, unsigned int>, std::set<unsigned int>>;

// Turns the index into standard containers that compare by plain numbers. The set is made before
// its batches are read, so an item left with no batches still appears here and fails a comparison.
BatchEntries EntriesOf(BatchRefIndex const& index)
{
    BatchEntries entries;
    for (auto const& [item, batches] : index.m_index) {
        auto& set = entries[{item.GetArrayId(), item.GetObjectId()}];
        for (BatchId const batch : batches)
            set.insert(batch.id);
    }
    return entries;
}

Batch* BatchOf(std::initializer_list<ShowItemId> items)
{
    auto* batch = new Batch;
    batch->m_showItemIds.assign(items);
    return batch;
}

TEST(BatchTest, ANewBatchHoldsNothingAndPlaysAsABatch)
{
    Batch const batch;
    EXPECT_TRUE(batch.m_showItemIds.empty());
    EXPECT_EQ(batch.m_options.m_masterDescId, MasterDescriptorId(6));
    EXPECT_EQ(batch.m_options.m_flags, 1u);
    EXPECT_EQ(batch.m_options.m_priority, 0);
    EXPECT_TRUE(batch.zoneset.none());
    EXPECT_EQ(batch.GetDefaultZoneId(), 0u);
    EXPECT_EQ(batch.GetArrayId(), 51u);
    // The same place, object 19 of array 1, is where the schema test finds the batch directory.
    EXPECT_EQ(batch.GetDirectoryId(), DirectoryId(1, 19));
    EXPECT_EQ(BatchDirectory::GetUserName(), qor::gstring(L"Batches"));
}

TEST(BatchRefIndexTest, PairsAreAddedOnceAndRemovedByBatchOrItem)
{
    BatchRefIndex index;
    EXPECT_TRUE(index.Add(ShowItemId(2, 7), 3));
    // A pair already present changes nothing, and Add says so by returning false.
    EXPECT_FALSE(index.Add(ShowItemId(2, 7), 3));
    EXPECT_TRUE(index.Add(ShowItemId(2, 7), 5));
    EXPECT_TRUE(index.Add(ShowItemId(5, 4), 3));
    // The subscript creates an item without batches, to see whether removal sweeps it out.
    index.m_index[ShowItemId(6, 1)];
    // The count is of pairs removed: batch 3 was held by (2, 7) and (5, 4). The empty item (6, 1)
    // is swept out but not counted.
    EXPECT_EQ(index.RemoveBatch(3), 2u);
    // BatchEntries left empty go, those empty before too.
    EXPECT_EQ(EntriesOf(index), (BatchEntries{{{2, 7}, {5}}}));
    EXPECT_EQ(index.RemoveBatch(3), 0u);
    // The item (5, 4) went when its last batch was removed, so there is nothing left to remove.
    EXPECT_FALSE(index.RemoveShowItem(ShowItemId(5, 4)));
    BatchIdSet const& none = index.GetBatches(ShowItemId(5, 4));
    EXPECT_TRUE(none.empty());
    // Unknown items share one empty set, so GetBatches can return a reference without adding an
    // entry to the index.
    EXPECT_EQ(&none, &index.GetBatches(ShowItemId(9, 9)));
    EXPECT_TRUE(index.RemoveShowItem(ShowItemId(2, 7)));
    EXPECT_TRUE(index.m_index.empty());
}

// A show in memory with the batch array and, unless told, its index.
class BatchHookTest : public ::testing::Test {
protected:
    // The index has to be stored before the show is opened; with false the hooks meet a show that
    // lacks it.
    void Open(bool withIndex = true)
    {
        if (withIndex)
            m_show.Store(Batch::ArrayId, BatchRefIndex::IndexObject, new BatchRefIndex);
        m_show.Open();
    }
    BatchEntries Stored() const
    {
        // With throw_off a missing index gives a null reference, which is reported as no entries;
        // a test that cares about the difference has to look for the object itself.
        Comm::ConstObjectRef<BatchRefIndex> const index(
            m_show.Array(Batch::ArrayId)->GetObject(BatchRefIndex::IndexObject, throw_off));
        return index ? EntriesOf(*index) : BatchEntries();
    }
    static bool WroteIndex(Comm::EditSession const& session)
    {
        // The session has no object map for an array it has not touched, so null counts as not
        // written.
        Comm::ObjectMap const* objects = session.GetObjectMap(Batch::ArrayId);
        return objects && objects->count(BatchRefIndex::IndexObject) != 0;
    }
    // Stores a batch of the items under the id, as an add or, as a copy of
    // the stored one, an update; whether the session wrote the index.
    bool Store(unsigned int id, std::vector<ShowItemId> const& items, bool attic = false)
    {
        Comm::EditControl edit(m_show.Database());
        Comm::ConstObjectRef<Batch> const stored(m_show.Array(Batch::ArrayId)->GetObject(id, throw_off));
        // An update works on a clone because the stored batch is const and must stay as it is
        // until the commit.
        Batch* const batch = stored ? static_cast<Batch*>(stored->Clone()) : new Batch;
        batch->m_showItemIds.assign(items.begin(), items.end());
        if (attic)
            batch->Attic();
        if (stored) {
            EXPECT_TRUE(edit.UpdateObject(Batch::ArrayId, id, Ref(batch), throw_off));
        } else {
            Comm::object_reference at;
            // Asks for this id instead of letting the array choose one.
            at.id = id;
            EXPECT_TRUE(edit.AddObject(Batch::ArrayId, at, Ref(batch), throw_off));
        }
        // Asked before the commit: the hooks have already run within the add or update, and their
        // change to the index sits in the same session.
        bool const wrote = WroteIndex(edit);
        EXPECT_TRUE(edit.Commit(throw_on, Task::NullProgress));
        return wrote;
    }
    bool Remove(unsigned int id)
    {
        Comm::EditControl edit(m_show.Database());
        EXPECT_TRUE(edit.RemoveObject(Batch::ArrayId, id, throw_off));
        // As in Store, the session is asked while it is still open.
        bool const wrote = WroteIndex(edit);
        EXPECT_TRUE(edit.Commit(throw_on, Task::NullProgress));
        return wrote;
    }

    // The comma operator calls BatchLogContext() first and discards its result; just the name is
    // passed on. All levels are let through because a test counts a debug record. The mask and the
    // recorder are declared before the show, so they are destroyed after it.
    testsupport::ScopedLogMask const m_debug{(BatchLogContext(), "Lumadex.Batch"), Os::Log::All};
    testsupport::ScopedLogRecorder m_log;
    testsupport::CurrentShow m_show{Batch::ArrayId};
};

TEST_F(BatchHookTest, EachStoreEntersTheBatchAnew)
{
    Open();
    // Each row builds on the ones before it. Batch 3 first lists (2, 7) twice and is entered once;
    // stored again without that item, it leaves (2, 7) and joins (6, 2). An empty batch leaves the
    // index unwritten, while storing unchanged items still writes it. A batch in the attic counts
    // as holding nothing, so (6, 2) disappears and (5, 4) keeps batch 5 alone.
    struct Step {
        char const* what;
        unsigned int id;
        std::vector<ShowItemId> items;
        bool attic;
        bool wrote;
        BatchEntries after;
    } const steps[] = {
        {"a cuelist twice and a scene", 3, {{2, 7}, {5, 4}, {2, 7}}, false, true, {{{2, 7}, {3}}, {{5, 4}, {3}}}},
        {"the scene and a group", 3, {{5, 4}, {6, 2}}, false, true, {{{5, 4}, {3}}, {{6, 2}, {3}}}},
        {"a second batch of the scene", 5, {{5, 4}}, false, true, {{{5, 4}, {3, 5}}, {{6, 2}, {3}}}},
        {"an empty batch not indexed", 6, {}, false, false, {{{5, 4}, {3, 5}}, {{6, 2}, {3}}}},
        {"the same items again", 5, {{5, 4}}, false, true, {{{5, 4}, {3, 5}}, {{6, 2}, {3}}}},
        {"batch 3 in the attic", 3, {{5, 4}, {6, 2}}, true, true, {{{5, 4}, {5}}}},
    };
    for (Step const& step : steps) {
        EXPECT_EQ(Store(step.id, step.items, step.attic), step.wrote) << step.what;
        EXPECT_EQ(Stored(), step.after) << step.what;
    }
    EXPECT_TRUE(testsupport::ErrorTexts(*m_log).empty());
}

TEST_F(BatchHookTest, ARemovalLeavesTheOtherBatchesAndSaysSo)
{
    Open();
    Store(3, {{2, 7}});
    Store(5, {{2, 7}});
    Store(6, {});
    // Drops the records of the three stores, so the counts below concern the removal alone.
    m_log->Clear();
    EXPECT_TRUE(Remove(3));
    EXPECT_EQ(Stored(), (BatchEntries{{{2, 7}, {5}}}));
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "OnRemove: Batch id=3 removed"), 1u);
    m_log->Clear();
    // Batch 6 held no items, so its removal neither writes the index nor logs anything.
    EXPECT_FALSE(Remove(6));
    EXPECT_TRUE(m_log->Records().empty());
}

TEST_F(BatchHookTest, WithoutTheIndexEachHookLogsAnErrorAndTheEditGoesOn)
{
    Open(false);
    // The first store adds batch 3, the second finds it and updates it, and the removal follows,
    // so each of the three hooks runs once. Store and Remove themselves expect every commit to
    // succeed.
    Store(3, {{2, 7}});
    Store(3, {{2, 8}});
    Remove(3);
    for (char const* hook : {"OnAdd", "OnUpdate", "OnRemove"})
        EXPECT_EQ(m_log->Count(Os::Log::Error, std::string(hook) + ": Batch reference index object not found"), 1u)
            << hook;
    // The hooks report the missing index but do not create one.
    EXPECT_FALSE(m_show.Array(Batch::ArrayId)->GetObject(BatchRefIndex::IndexObject, throw_off));
}

class BatchSchemaTest : public ::testing::Test {
protected:
    testsupport::ScopedLogRecorder m_log;
    // The options name a master descriptor, which the server maps.
    testsupport::ShowServer m_show{
        {BatchArray::GetSchema(), Lumadex::Directory::GetSchema(), Lumadex::MakeShowSchema(31)}};
};

TEST_F(BatchSchemaTest, AStartAddsTheIndexAndTheDirectoryAndKeepsOneFile)
{
    Comm::SchemaRef const schema = BatchArray::GetSchema();
    // Each call returns the same schema object.
    EXPECT_EQ(schema.get(), BatchArray::GetSchema().get());
    EXPECT_EQ(schema->GetId(), 51u);
    EXPECT_EQ(schema->GetName(), qor::gstring(L"batches"));
    EXPECT_EQ(schema->GetArchiveSize(), 0x10000u);
    // Dynamic ids start at 1, which keeps 0 for the index.
    EXPECT_EQ(schema->GetFirstDynamicId(), 1u);

    ASSERT_TRUE(m_show.Open());
    auto const* index = m_show.As<BatchRefIndex>(51, 0);
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(index->m_index.empty());
    auto const* directory = m_show.As<BatchDirectory>(1, 19);
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->directory.GetContentArray(), 51u);
    // The directory must have its content array resolved as well as named by id.
    EXPECT_TRUE(directory->directory.GetPContentArray());
    EXPECT_NE(dynamic_cast<BatchArray*>(m_show.Array(51).get()), nullptr);
    EXPECT_NE(dynamic_cast<Comm::DatastoreFile*>(m_show.Server().GetDatastoreManager().GetDatastore(51).get()),
              nullptr);

    // The reference is left at its default, so the array picks the id, here the first dynamic one.
    Comm::object_reference at;
    ASSERT_TRUE(m_show.Array(51)->AddObject(at, Ref(BatchOf({{51, 0}})), throw_off));
    EXPECT_EQ(at.id, 1u);
    EXPECT_EQ(EntriesOf(*m_show.As<BatchRefIndex>(51, 0)), (BatchEntries{{{51, 0}, {1}}}));
    // A batch may hold any show item the server maps (here the index); read
    // back, the batch, the index and the directory come from the one file.
    m_show.ServeAgain();
    ASSERT_TRUE(m_show.Open());
    EXPECT_NE(m_show.As<Batch>(51, 1), nullptr);
    EXPECT_EQ(EntriesOf(*m_show.As<BatchRefIndex>(51, 0)), (BatchEntries{{{51, 0}, {1}}}));
    EXPECT_TRUE(testsupport::ErrorTexts(*m_log).empty());
}

TEST_F(BatchSchemaTest, AStrangerInPlaceOfTheDirectoryFailsTheStart)
{
    // Keeps the start from adding the directory itself, so that an object of another type can take
    // its place before Initialize is called by hand.
    m_show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(m_show.Add(1, 19, new testsupport::TestItem(5, DirectoryId(1, 19), decimal(1, 0))));
    EXPECT_FALSE(BatchArray::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Batch directory object is not a directory"), 1u);
    // The index was added before the failure and stays.
    EXPECT_NE(m_show.As<BatchRefIndex>(51, 0), nullptr);
}

// Saves through the registration of type code 1623, the one LoadedBatchMap reads with, and returns
// the raw bytes.
Bytes SavedBatchMap(BatchRefMap const& map)
{
    testsupport::ByteStream s({}, 0, false);
    xtti::type_reg const& reg = xtti::TypeReg(1623);
    reg.save(s, &map, reg);
    return s.Bytes();
}

// Loads over whatever the map holds and returns whether the stream is still good, so a caller can
// check both the result and the map after a failure.
bool LoadedBatchMap(BatchRefMap& map, Bytes bytes)
{
    testsupport::ByteStream s(std::move(bytes), 0, false);
    xtti::type_reg const& reg = xtti::TypeReg(1623);
    reg.load(s, &map, reg);
    return s.igood();
}

// A key of array 2, object 7, then a set of batch ids.
xtti_test::Bytes BatchMapEntry(std::uint32_t object, std::vector<std::uint32_t> const& batches)
{
    xtti_test::Bytes entry;
    // Each nested object starts with 0xD731 and its type code: 100 for the item, 1621 for the set
    // and 1613 for a batch id. An item packs its array into the upper 16 bits, so array 2, object
    // 7 is 0x00020007.
    entry.u16(0xD731).u16(100).u32((2u << 16) | object);
    entry.u16(0xD731).u16(1621).u32(static_cast<std::uint32_t>(batches.size()));
    for (std::uint32_t batch : batches)
        entry.u16(0xD731).u16(1613).u32(batch);
    return entry;
}

TEST(BatchRefMapFormTest, PairsAreCountedObjectsAndTheFirstOfAKeyIsKept)
{
    BatchRefMap map;
    // Given as 3 and 1, the ids are stored as 1 and 3, because the set is ordered; the bytes don't
    // depend on the order of insertion.
    map[ShowItemId(2, 7)] = BatchIdSet{BatchId(3), BatchId(1)};
    Bytes const stored = SavedBatchMap(map);
    EXPECT_EQ(stored, xtti_test::Bytes({0, 0, 0, 1}).add(BatchMapEntry(7, {1, 3})).vec());
    BatchRefMap back;
    ASSERT_TRUE(LoadedBatchMap(back, stored));
    EXPECT_EQ(back, map);

    BatchRefMap twice;
    // Both pairs have the key (2, 7). The second is read to its end but dropped, so the result
    // holds batch 4 and not 4, 5 and 6 merged.
    ASSERT_TRUE(LoadedBatchMap(
        twice, xtti_test::Bytes({0, 0, 0, 2}).add(BatchMapEntry(7, {4})).add(BatchMapEntry(7, {5, 6})).vec()));
    EXPECT_EQ(twice, (BatchRefMap{{ShowItemId(2, 7), BatchIdSet{BatchId(4)}}}));

    // The first two rows announce more pairs than the stream can hold: the second claims nine and
    // brings one. The third has a believable count but ends inside the header of its set.
    struct Case {
        char const* what;
        Bytes bytes;
    } const bad[] = {
        {"the whole 32 bits", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"more pairs than bytes left", xtti_test::Bytes({0, 0, 0, 9}).add(BatchMapEntry(7, {})).vec()},
        {"a truncated set", xtti_test::Bytes({0, 0, 0, 1}).u16(0xD731).u16(100).u32(7).u16(0xD731).vec()},
    };
    for (Case const& c : bad) {
        // The target starts with a pair in it, which has to be there unchanged after the failed
        // load.
        BatchRefMap kept = map;
        EXPECT_FALSE(LoadedBatchMap(kept, c.bytes)) << c.what;
        EXPECT_EQ(kept, map) << c.what;
    }
}

} // namespace
