#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "system/comm/object/comm_object.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <map>

namespace Lumadex {

// "Batch" below "Lumadex": the batches, their index and their array.
Os::Log::Context const& BatchLogContext();

// Show items that one batch playback drives together, in order, with the
// batch's own playback options; numbered in the batch directory.
class Batch : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 1615;
    static constexpr unsigned int ArrayId = 51;
    // Object 19 of the directories array numbers the batches.
    static constexpr unsigned int DirectoryObject = 19;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return ArrayId; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, DirectoryObject); }

    // Each enters the batch in the batch reference index anew in the edit
    // session (a batch in the attic leaves it) and writes the index back
    // only when it changed; a show without the index logs an Error and the
    // edit goes on.
    void OnAdd(Comm::EditSession& session, unsigned int id) const override;
    void OnUpdate(Comm::EditSession& session, unsigned int id) const override;
    void OnRemove(Comm::EditSession& session, unsigned int id) const override;

    ShowItemIdList m_showItemIds;
    BatchPlaybackOptions m_options;

    static xtti::member_map const member_list;
};

// For each show item, the batches that hold it.
using BatchRefMap = std::map<ShowItemId, BatchIdSet>;

// Which batches hold which show items: object 0 of the batch array. No set
// is left empty by a removal.
class BatchRefIndex : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1625;
    static constexpr unsigned int IndexObject = 0;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // True when the pair is new.
    bool Add(ShowItemId const& item, BatchId const& batch);
    // The batch out of every item's set, then every empty entry out; the
    // number of pairs removed.
    unsigned int RemoveBatch(BatchId const& batch);
    // True when the item had an entry.
    bool RemoveShowItem(ShowItemId const& item);
    // The batches holding the item; one shared empty set for an item without
    // entry.
    BatchIdSet const& GetBatches(ShowItemId const& item) const;

    BatchRefMap m_index;

    static xtti::member_map const member_list;
};

// The directory of the batches.
class BatchDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 1617;

    BatchDirectory();

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    static qor::gstring const& GetUserName();

    static xtti::member_map const member_list;
};

// Keeps the unit of the batches and its registrations linked.
void BatchLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::BatchRefMap);
XTTI_DECLARE(Lumadex::BatchRefIndex);
XTTI_DECLARE(Lumadex::Batch);
XTTI_DECLARE(Lumadex::BatchDirectory);
