/*
 * Implements the zone-based access rules of show items and redirects load errors from body arrays
 * to their owners. The zone set is the state behind the access rules: the constructor, Attic and
 * the data-tree setter change it, and the access checks test it. Questions this layer cannot
 * answer go through static function pointers, which start null and are tested before each call.
 */
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"

#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/owned_ptr.h"
#include "system/xtti/row_buffer.h"

namespace Lumadex {

namespace {

// The arrays whose objects are reported under another array.
constexpr unsigned int cue_bodies = 23;
constexpr unsigned int palette_bodies = 24;
constexpr unsigned int scene_bodies = 25;
constexpr unsigned int palettes = 4;
constexpr unsigned int scenes = 5;

} // namespace

ShowItem::ShowItem(unsigned int zone)
{
    if (zone != NoZone)
        zoneset.Add(zone);
}

bool ShowItem::IsInAttic() const
{
    return zoneset.test(AtticZone);
}

qor::gstring ShowItem::GetName() const
{
    return L"ShowItem";
}

void ShowItem::Attic()
{
    // The order matters: init drops the former zones, so it must run before the attic's bit is
    // set.
    zoneset.init(AtticZone + 2, false);
    zoneset.set(AtticZone);
}

bool ShowItem::HasWriteAccess() const
{
    return userHasAccess && userHasAccess(zoneset, ACCESS_WRITE);
}

bool ShowItem::HasAccess(ZoneSet const& zones) const
{
    return zoneset.overlap(zones);
}

bool ShowItem::HasAccess(AccessRight const& right) const
{
    // Without the hook an empty set is compared, which overlaps nothing, so the right is refused.
    return HasAccess(userRights ? userRights(right) : ZoneSet());
}

bool ShowItem::ValidateAndSetZoneSet(DataTreeIterator& it, RowBuffer const& row)
{
    xtti::type_reg const& zoneSetType = xtti::TypeReg(ZoneSet::TypeCode);
    variant const& cell = row.cells[it.fieldIndex];
    // Registrations are compared by address, so only a cell of exactly the ZoneSet type is copied,
    // and one without a value is passed over.
    if (cell.type() == &zoneSetType && cell.value())
        zoneSetType.ass(&zoneset, cell.value(), zoneSetType);
    // Tested after the copy, so that an empty set coming from the cell is also replaced by the
    // default zone.
    if (zoneset.none())
        zoneset.Add(GetDefaultZoneId());
    return it.next();
}

void ShowItem::ArchiveError(unsigned int arrayId, unsigned int objectId) const
{
    // Only the array number changes: object 12 of array 24 is reported as object 12 of array 4. A
    // cue body whose hook is null or returns false goes on under 23.
    if (arrayId == palette_bodies)
        arrayId = palettes;
    else if (arrayId == scene_bodies)
        arrayId = scenes;
    else if (arrayId == cue_bodies && reportCueBodyError && reportCueBodyError(objectId))
        return;
    Comm::Object::ArchiveError(arrayId, objectId);
}

// Null is a constant initialiser, set before any dynamic initialisation, so it cannot overwrite a
// hook filled while the library loads.
bool (*ShowItem::userHasAccess)(ZoneSet const& zones, AccessRight right) = nullptr;
ZoneSet (*ShowItem::userRights)(AccessRight right) = nullptr;
bool (*ShowItem::reportCueBodyError)(unsigned int objectId) = nullptr;

void save_text(qor::file_ostream& s, qor::ptr<UndoableShowItem> const& p)
{
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&p));
    xtti::owned_ptr_glue<qor::ptr<UndoableShowItem>>::save_text(s, &p, reg);
}

void load_text(qor::file_istream& s, qor::ptr<UndoableShowItem>& p)
{
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&p));
    xtti::owned_ptr_glue<qor::ptr<UndoableShowItem>>::load_text(s, &p, reg);
}

void showitemLinkControl() {}

} // namespace Lumadex

xtti::member_map const Lumadex::ShowItem::member_list =
    XTTI_MEMBERS(Lumadex::ShowItem, XTTI_MEMBER(zoneset, 4, 5), XTTI_BASE(Comm::Object, 54, 88, L"Comm::Object"));
// Only subclasses are made.
XTTI_CLASS(ShowItem, Lumadex::ShowItem, 5, "ShowItem", Lumadex::ShowItem::member_list);

xtti::member_map const Lumadex::UndoableShowItem::member_list = XTTI_MEMBERS(
    Lumadex::UndoableShowItem, XTTI_MEMBER_X(actionId, 32, 92, xtti::member_no_field | xtti::member_not_archived, 0),
    XTTI_BASE(Lumadex::ShowItem, 5, 95, L"ShowItem"));
XTTI_CLASS(UndoableShowItem, Lumadex::UndoableShowItem, 179, "UndoableShowItem",
           Lumadex::UndoableShowItem::member_list);

XTTI_OWNED_PTR(UndoableShowItemPtr, qor::ptr<Lumadex::UndoableShowItem>, 180, "qor::ptr<UndoableShowItem>");
xtti::typedef_reg UndoableShowItemPtr_typedef_reg(181, 180);
