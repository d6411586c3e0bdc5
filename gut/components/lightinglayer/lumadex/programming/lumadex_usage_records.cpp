#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"

#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/qorlib/bitvec.h"
#include "system/xtti/owned_ptr.h"

#include <algorithm>
#include <vector>

namespace Lumadex {

namespace {

// Calls `f` with the vector of the user kind; false for a number that is no
// user kind.
template <class Records, class F>
bool WithVector(Records& records, unsigned int userKind, F&& f)
{
    switch (userKind) {
    case CUE_ID_SPACE:
        f(records.cueIdVector);
        return true;
    case PALETTE_ID_SPACE:
        f(records.palIdVector);
        return true;
    case SCENE_ID_SPACE:
        f(records.sceneIdVector);
        return true;
    case GROUP_ID_SPACE:
        f(records.groupIdVector);
        return true;
    default:
        return false;
    }
}

// The distinct ids, ascending; false when the invalid id is among them.
template <class Vector>
bool SortedIds(Vector const& ids, std::vector<unsigned int>& sorted)
{
    sorted.assign(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted.empty() || sorted.back() != Comm::invalid_object_id;
}

template <class Vector>
bool SameIds(Vector const& a, Vector const& b)
{
    std::vector<unsigned int> x;
    std::vector<unsigned int> y;
    return SortedIds(a, x) && SortedIds(b, y) && x == y;
}

enum class Change {
    Add,
    Remove,
    Rebuild
};

// Adds the user to, or removes it from, the record of each item of class
// Item whose bit is set, as the selected session sees the array.
template <class Item>
void UpdateItems(Comm::ArrayRef const& array, qor::bitvec const* ids, Change change, unsigned int userKind,
                 unsigned int userId)
{
    bool const add = change != Change::Remove;
    if (!array || !ids)
        return;
    Comm::EditIterator<Item> item(array);
    for (unsigned int i = 0; i < ids->size(); ++i) {
        if (!ids->test(i) || !item.seek(i, throw_off) || !item)
            continue;
        // A removal from an item without a record changes nothing: the item
        // is left out of the session.
        if (!add && !item->pUsageRecords)
            continue;
        Comm::ObjectRef<Item> changed = item.get_multi_mod();
        if (!changed)
            continue;
        Item& edited = *changed;
        if (add) {
            if (!edited.pUsageRecords)
                edited.pUsageRecords.reset(new UsageRecords);
            if (change == Change::Rebuild && !edited.IsInAttic())
                edited.pUsageRecords->AddRebuiltUsage(userKind, userId);
            else
                edited.pUsageRecords->AddUsage(userKind, userId);
        } else {
            edited.pUsageRecords->RemoveUsage(userKind, userId);
        }
    }
}

} // namespace

void UsageRecords::Update(unsigned int userKind, unsigned int userId, qor::bitvec const* palettesAdded,
                          qor::bitvec const* palettesRemoved, qor::bitvec const* groupsAdded,
                          qor::bitvec const* groupsRemoved)
{
    UpdateItems<Palette>(Palette::parray, palettesAdded, Change::Add, userKind, userId);
    UpdateItems<Palette>(Palette::parray, palettesRemoved, Change::Remove, userKind, userId);
    UpdateItems<Group>(Group::parray, groupsAdded, Change::Add, userKind, userId);
    UpdateItems<Group>(Group::parray, groupsRemoved, Change::Remove, userKind, userId);
}

void UsageRecords::Rebuild(unsigned int userKind, unsigned int userId, qor::bitvec const* palettes,
                           qor::bitvec const* groups)
{
    UpdateItems<Palette>(Palette::parray, palettes, Change::Rebuild, userKind, userId);
    UpdateItems<Group>(Group::parray, groups, Change::Rebuild, userKind, userId);
}

void UsageRecords::AddUsage(unsigned int userKind, unsigned int id)
{
    WithVector(*this, userKind, [id](auto& ids) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    });
}

void UsageRecords::AddRebuiltUsage(unsigned int userKind, unsigned int id)
{
    WithVector(*this, userKind, [id](auto& ids) {
        if (ids.empty() || ids.back() != id)
            ids.push_back(id);
    });
}

void UsageRecords::RemoveUsage(unsigned int userKind, unsigned int id)
{
    WithVector(*this, userKind, [id](auto& ids) {
        auto const found = std::find(ids.begin(), ids.end(), id);
        if (found == ids.end())
            return;
        std::copy(found + 1, ids.end(), found);
        auto const last = ids.back();
        ids.resize_capacity(ids.size() - 1, last, ids.capacity(), false);
    });
}

void UsageRecords::Clear()
{
    cueIdVector.clear();
    sceneIdVector.clear();
    palIdVector.clear();
    groupIdVector.clear();
}

unsigned int UsageRecords::UsageCount() const
{
    return cueIdVector.size() + sceneIdVector.size() + palIdVector.size() + groupIdVector.size();
}

// Sorted copies rather than bit vectors over the ids, which the largest id
// would size.
bool UsageRecords::operator==(UsageRecords const& other) const
{
    return SameIds(cueIdVector, other.cueIdVector) && SameIds(palIdVector, other.palIdVector) &&
           SameIds(sceneIdVector, other.sceneIdVector) && SameIds(groupIdVector, other.groupIdVector);
}

// The member labels are this project's own: nothing it reads fixes them.
xtti::member_map const UsageRecords::member_list =
    XTTI_MEMBERS(UsageRecords, XTTI_MEMBER(cueIdVector, 734, 3903), XTTI_MEMBER(sceneIdVector, 735, 3904),
                 XTTI_MEMBER(palIdVector, 737, 3905), XTTI_MEMBER(groupIdVector, 736, 3906));

} // namespace Lumadex

// No registered comparison or assignment: the records compare by their own
// operator, blind to order.
XTTI_CLASS(UsageRecords, Lumadex::UsageRecords, 434, "UsageRecords", Lumadex::UsageRecords::member_list, pctor, pdtor,
           heap, pcpyctor);
// Copied in C++, a pointer hands its record on; the registry's copy of an
// object that holds one clones the record, so that the source keeps it.
XTTI_OWNED_PTR(qor_ptrTUsageRecordsT, Lumadex::UsageRecordsPtr, 435, "qor::ptr<UsageRecords>");
