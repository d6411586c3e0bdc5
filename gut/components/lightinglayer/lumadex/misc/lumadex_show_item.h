#pragma once

#include "lightinglayer/lumadex/misc/lumadex_access_right.h"
#include "lightinglayer/lumadex/misc/lumadex_zone_set.h"
#include "system/comm/object/comm_object.h"
#include "system/qorlib/circ.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/string.h"

class DataTreeIterator;
class RowBuffer;

namespace Lumadex {

// The base of every stored show object: the zones it belongs to, on which
// users are granted their rights. An item in zone 1 is in the attic.
class ShowItem : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 5;
    static constexpr unsigned int DefaultZone = 0;
    static constexpr unsigned int AtticZone = 1;
    // The zone index of an item that starts in no zone.
    static constexpr unsigned int NoZone = 0xFFFFFFFF;

    // In no zone.
    ShowItem() = default;
    // In `zone` alone, or in none for NoZone.
    explicit ShowItem(unsigned int zone);
    ~ShowItem() override = default;

    bool IsInAttic() const override;
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Cue bodies are reported with their cue (through reportCueBodyError),
    // and the palette and scene bodies under the palettes and scenes that
    // own them.
    void ArchiveError(unsigned int arrayId, unsigned int objectId) const override;

    // Hooks of this layer, filled when the library loads by the layers that
    // hold what they ask about, as os fills the foundation's hooks
    // (system/qorlib/hooks.h). The questions about the user logged in on this
    // node, filled by show/ (Security::HasAccess, Security::GetUserRights);
    // unfilled, every right is refused and no zone given.
    static bool (*userHasAccess)(ZoneSet const& zones, AccessRight right);
    static ZoneSet (*userRights)(AccessRight right);
    // Reports the cue body of that id that failed to load with its cue, true
    // when it did (false when the cue is not there), filled by programming/;
    // unfilled, a cue body is reported as any object.
    static bool (*reportCueBodyError)(unsigned int objectId);

    // "ShowItem"; items with a name give it.
    virtual qor::gstring GetName() const;
    // Moves the item to the attic, out of every other zone.
    virtual void Attic();
    // Whether the current user may write the item.
    virtual bool HasWriteAccess() const;
    virtual unsigned int GetDefaultZoneId() const { return DefaultZone; }

    // Whether the item is in one of the zones; an item in no zone never is.
    bool HasAccess(ZoneSet const& zones) const;
    // Whether the current user holds the right on one of the item's zones.
    bool HasAccess(AccessRight const& right) const;
    // The data-tree setter of the zone set: takes a zone set from the row's
    // current cell (a cell of another type changes nothing), puts an item
    // left in no zone into its default zone, and steps the iterator.
    bool ValidateAndSetZoneSet(DataTreeIterator& it, RowBuffer const& row);

    ZoneSet zoneset;

    static xtti::member_map const member_list;
};

// A show item that hosts mark edits on for undo: the id of the last edit
// action applied to it, kept in memory and in messages, never in archives.
class UndoableShowItem : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 179;

    UndoableShowItem() = default;
    explicit UndoableShowItem(unsigned int zone) : ShowItem(zone) {}
    ~UndoableShowItem() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    circ GetActionId() const { return actionId; }
    // One step on, wrapping; not atomic: an item is changed by one thread.
    circ NextActionId()
    {
        actionId = circ(static_cast<std::uint32_t>(actionId) + 1);
        return actionId;
    }
    void SetActionId(circ id) { actionId = id; }

    circ actionId;

    static xtti::member_map const member_list;
};

using UndoableShowItemPtr = qor::ptr<UndoableShowItem>;

// The text-archive forms of an owned item, for containers of them.
void save_text(qor::file_ostream& s, qor::ptr<UndoableShowItem> const& p);
void load_text(qor::file_istream& s, qor::ptr<UndoableShowItem>& p);

// Keeps the unit and its registrations linked.
void showitemLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ShowItem);
XTTI_DECLARE(Lumadex::UndoableShowItem);
XTTI_DECLARE(qor::ptr<Lumadex::UndoableShowItem>);
