/*
 * Keeps a reverse index from show items to the batches that hold them in step with edits of the
 * batches. The edit hooks fetch the index from the session as a writable copy, change it and store
 * it back in the same session. OnAdd and OnUpdate share ReindexBatch, which drops the batch's
 * pairs and enters them anew, while OnRemove only drops them. The rest sets up the batch directory
 * and the registrations.
 */
#include "lightinglayer/lumadex/programming/lumadex_batch.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_id_map_forms.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_ref.h"

namespace Lumadex {

Os::Log::Context const& BatchLogContext()
{
    static Os::Log::Context const context("Batch", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// The subscript creates a missing item's set and the insert fills it at once, so no empty set
// stays behind.
bool BatchRefIndex::Add(ShowItemId const& item, BatchId const& batch)
{
    return m_index[item].insert(batch).second;
}

// The index is keyed by item, so finding one batch takes a walk over every entry. With A in {5}
// and B in {5, 7}, removing 5 erases A's entry, leaves B with {7} and returns 2.
unsigned int BatchRefIndex::RemoveBatch(BatchId const& batch)
{
    unsigned int removed = 0;
    for (auto entry = m_index.begin(); entry != m_index.end();) {
        removed += static_cast<unsigned int>(entry->second.erase(batch));
        entry = entry->second.empty() ? m_index.erase(entry) : std::next(entry);
    }
    return removed;
}

bool BatchRefIndex::RemoveShowItem(ShowItemId const& item)
{
    return m_index.erase(item) != 0;
}

BatchIdSet const& BatchRefIndex::GetBatches(ShowItemId const& item) const
{
    auto const found = m_index.find(item);
    if (found != m_index.end())
        return found->second;
    // Static because a reference is returned, which has to outlive the call.
    static BatchIdSet const none;
    return none;
}

namespace {

// The session's writable copy of the batch index; none, logged, without one.
Comm::ObjectRef<BatchRefIndex> SessionBatchIndex(Comm::EditSession& session, char const* hook)
{
    Comm::ObjectRef<BatchRefIndex> index(
        session.GetObject(Batch::ArrayId, BatchRefIndex::IndexObject, throw_off).GetObject());
    if (!index)
        OS_LOG(BatchLogContext(), Os::Log::Error, hook << ": Batch reference index object not found");
    else
        index.clone();
    // Null when the index was not found; both callers test for that before they use it.
    return index;
}

void StoreBatchIndex(Comm::EditSession& session, Comm::ObjectRef<BatchRefIndex> const& index)
{
    session.UpdateObject(Batch::ArrayId, BatchRefIndex::IndexObject, Comm::ObjectRef<Comm::Object>(index.get()),
                         throw_off);
}

void ReindexBatch(Batch const& batch, Comm::EditSession& session, unsigned int id, char const* hook)
{
    Comm::ObjectRef<BatchRefIndex> index = SessionBatchIndex(session, hook);
    if (!index)
        return;
    // The old pairs go first because the batch lists only its present items, not those it has
    // lost. Their removal alone counts as a change, even if the loop adds the same pairs again.
    bool changed = index->RemoveBatch(id) != 0;
    // Add stands before the || so that it runs for every item; the other way round, the first
    // change would skip the rest. An item listed twice adds nothing the second time.
    if (!batch.IsInAttic())
        for (ShowItemId const& item : batch.m_showItemIds)
            changed = index->Add(item, id) || changed;
    if (changed)
        StoreBatchIndex(session, index);
}

} // namespace

void Batch::OnAdd(Comm::EditSession& session, unsigned int id) const
{
    ReindexBatch(*this, session, id, "OnAdd");
}

void Batch::OnUpdate(Comm::EditSession& session, unsigned int id) const
{
    ReindexBatch(*this, session, id, "OnUpdate");
}

void Batch::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    Comm::ObjectRef<BatchRefIndex> index = SessionBatchIndex(session, "OnRemove");
    if (!index || index->RemoveBatch(id) == 0)
        return;
    OS_LOG(BatchLogContext(), Os::Log::Debug, "OnRemove: Batch id=" << id << " removed");
    StoreBatchIndex(session, index);
}

// Array and directory id must match what Batch::GetArrayId and Batch::GetDirectoryId return.
BatchDirectory::BatchDirectory() : PublicDirectory(Batch::ArrayId, DirectoryId(1, Batch::DirectoryObject), L"Batch") {}

qor::gstring const& BatchDirectory::GetUserName()
{
    static qor::gstring const name(L"Batches");
    return name;
}

void BatchLinkControl() {}

xtti::member_map const BatchRefIndex::member_list =
    XTTI_MEMBERS(BatchRefIndex, XTTI_MEMBER(m_index, 1624, 3225), XTTI_BASE(Comm::Object, 54, 3224, L"Comm::Object"));
xtti::member_map const Batch::member_list =
    XTTI_MEMBERS(Batch, XTTI_MEMBER(m_showItemIds, 1614, 3210), XTTI_MEMBER(m_options, 1616, 3211),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 3209, L"DirectoryItem"));
xtti::member_map const BatchDirectory::member_list =
    XTTI_MEMBERS(BatchDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 3216, L"PublicDirectory"));

} // namespace Lumadex

// Codes, names and members are shared by every stored show; the order is
// the unit's registration order.
LUMADEX_WHOLE_ID_MAP(std_mapTShowItemIdBatchIdSetT, Lumadex::BatchRefMap, 1623,
                     "std::map< ShowItemId XCOMMA BatchIdSet >", 100, 1621, 1624)
XTTI_CLASS(Lumadex_BatchRefIndex, Lumadex::BatchRefIndex, 1625, "BatchRefIndex", Lumadex::BatchRefIndex::member_list,
           heap);
// Code 1615 follows 1625 on purpose: sorting these entries by code would change the registration
// order.
XTTI_CLASS(Lumadex_Batch, Lumadex::Batch, 1615, "Batch", Lumadex::Batch::member_list, heap);
XTTI_CLASS(Lumadex_BatchDirectory, Lumadex::BatchDirectory, 1617, "BatchDirectory",
           Lumadex::BatchDirectory::member_list, heap);
