#include "lightinglayer/lumadex/misc/lumadex_id_text.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/globals.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"

#include <cstdint>

namespace Lumadex {

namespace {

// The type of every fixture.
constexpr unsigned int all_types = 1022;

// A named id whose layer has not filled its text: the text of an id whose
// array is missing.
qor::text_base<wchar_t>& AppendUnfilled(qor::text_base<wchar_t>& t, unsigned int id)
{
    if (id == Comm::invalid_object_id)
        return t.append(L"-");
    return t.append(LanguageText(text_missing_library_object));
}

// The hook is tested on each call, so one that is filled later takes effect from the next write
// on.
template <class Id>
qor::text_base<wchar_t>& WriteNamed(qor::text_base<wchar_t>& t, Id const& id)
{
    if (auto* const write = NamedIdText<Id>::write)
        return write(t, id);
    return AppendUnfilled(t, id.id);
}

// The reader of a named id whose layer has not filled it consumes the name.
template <class Id>
qor::text_base<wchar_t>& ReadNamed(qor::text_base<wchar_t>& t, Id& id)
{
    if (auto* const read = NamedIdText<Id>::read) {
        id.id = read(t);
        return t;
    }
    // The name must go although it cannot be looked up, or the next reader would take it for its
    // own. NameAt has already skipped the blanks before it: for two blanks, "Spot", a tab and
    // "Wash" it gives "Spot", and extracting 4 characters leaves the tab and "Wash".
    qor::gstring const name = NameAt(t);
    t.extract(static_cast<unsigned int>(name.size()));
    id.id = Comm::invalid_object_id;
    return t;
}

// Takes the ASCII digits only, so that subtracting L'0' in Read gives a value from 0 to 9.
bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

} // namespace

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, ObjectId const& id)
{
    if (id.id == Comm::invalid_object_id)
        return t.append(LanguageText(text_no_id));
    return t << static_cast<unsigned int>(id.id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, ShowItemId const& id)
{
    if (id.ArrayHalf() == 0xFFFF || id.ObjectHalf() == 0xFFFF)
        return t.append(LanguageText(text_no_item));
    Comm::ArrayRef const array = Database::Get()->GetArray(id.GetArrayId());
    // A missing array becomes an empty reference, so it ends in the same text as a missing item.
    Comm::ConstObjectRef<ShowItem> const item(array ? array->get_edit(id.GetObjectId(), throw_off)
                                                    : Comm::ObjectRef<Comm::Object>());
    if (!item)
        return t.append(LanguageText(text_missing_item));
    return t.append(item->GetName().c_str());
}

qor::text_base<char>& operator<<(qor::text_base<char>& t, ShowItemId const& id)
{
    qor::gtext wide(63, 0);
    wide << id;
    return t << wide.c_str();
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, CompoundTypeId const& id)
{
    return WriteNamed(t, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UserKindId const& id)
{
    return WriteNamed(t, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UnitId const& id)
{
    return WriteNamed(t, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, FuncId const& id)
{
    return WriteNamed(t, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, GroupId const& id)
{
    return WriteNamed(t, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, PaletteId const& id)
{
    return WriteNamed(t, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, CrossfadePathId const& id)
{
    return WriteNamed(t, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, EffectCurveId const& id)
{
    return WriteNamed(t, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, TypeId const& id)
{
    // Tested before the hook, so this type shows as "All" even while no layer has filled the hook.
    if (id.id == all_types)
        return t.append(L"All");
    return WriteNamed(t, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, FixId const& id)
{
    // Not WriteNamed, because the unfilled text differs: a fixture shows text 143, for the none id
    // as well, where the other named ids show "-" or text 1537.
    if (auto* const write = NamedIdText<FixId>::write)
        return write(t, id);
    return t.append(LanguageText(text_missing_item));
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UserKindIdSet const& kinds)
{
    // The blank follows each name, so a set that is not empty ends in one, and an empty set
    // appends nothing.
    for (UserKindId const& kind : kinds)
        t << kind << L" ";
    return t;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, HostIP const& ip)
{
    return t.add_hostip(ip.ip);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, NetAddress const& address)
{
    return t << address.ipAddress << L":" << static_cast<unsigned int>(address.portNum);
}

bool Read(qor::text_base<wchar_t>& t, ObjectId& id)
{
    wchar_t const* const none = LanguageText(text_no_id);
    // Only the first character of the none text is compared and consumed. The tests before it keep
    // a null or empty language text from matching anything.
    if (none && none[0] && t.length() && t.c_str()[0] == none[0]) {
        t.extract(1);
        id.id = Comm::invalid_object_id;
        return true;
    }
    t.eatwhite();
    // Taken after eatwhite, which changes the text the pointer refers to.
    wchar_t const* const p = t.c_str();
    unsigned int n = 0;
    std::uint64_t value = 0;
    // The value stops growing once it is past 32 bits, but the loop still counts the digits so
    // that all of them are consumed. "42949672961" passes the limit at its tenth digit, with
    // 4294967296; the eleventh is counted and not added. The 64-bit type holds that one step
    // beyond the limit without wrapping.
    for (; n < t.length() && IsDigit(p[n]); ++n)
        if (value <= 0xFFFFFFFF)
            value = value * 10 + static_cast<unsigned int>(p[n] - L'0');
    t.extract(n);
    bool const read = n > 0 && value <= 0xFFFFFFFF;
    id.id = read ? static_cast<std::uint32_t>(value) : Comm::invalid_object_id;
    return read;
}

bool Read(qor::text_base<wchar_t>& t, NetAddress& address)
{
    unsigned int ip = 0;
    t.extract_hostip(ip);
    t >> L":";
    ObjectId port;
    if (!Read(t, port) || port.id > 0xFFFF)
        return false;
    address.ipAddress.ip = ip;
    address.portNum = static_cast<PortNum>(port.id);
    return true;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, ObjectId& id)
{
    Read(t, id);
    return t;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, ShowItemId& id)
{
    id = ShowItemId();
    return t;
}

qor::gstring NameAt(qor::text_base<wchar_t>& t)
{
    t.eatwhite();
    wchar_t const* const p = t.c_str();
    unsigned int n = 0;
    // The name itself stays in the text; a caller extracts as many characters as the result has.
    // Blanks before the tab are part of the name, and at the end of the text the result is empty.
    while (n < t.length() && p[n] != L'\t' && p[n] != L'\n')
        ++n;
    return qor::gstring(p, n);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, CompoundTypeId& id)
{
    return ReadNamed(t, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, UserKindId& id)
{
    return ReadNamed(t, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, TypeId& id)
{
    return ReadNamed(t, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, UnitId& id)
{
    return ReadNamed(t, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, FuncId& id)
{
    return ReadNamed(t, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, GroupId& id)
{
    return ReadNamed(t, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, PaletteId& id)
{
    return ReadNamed(t, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, CrossfadePathId& id)
{
    return ReadNamed(t, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, EffectCurveId& id)
{
    return ReadNamed(t, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, HostIP& ip)
{
    return t.extract_hostip(ip.ip);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, NetAddress& address)
{
    // After a failed read the address keeps its former value, unlike an ObjectId, which becomes
    // none.
    Read(t, address);
    return t;
}

void LogicalNodeId::get_UserId(DataTreeIterator& it, RowBuffer& row) const
{
    // The column is one value: a tree that descends into it is a programming error.
    DataTreeNode const& pcol = *it;
    Trap(pcol.mode & DataTreeNode::nested);
    variant& cell = row.cells[it.fieldIndex];
    // Cleared before the hook is tested, so that without a hook the cell is empty and does not
    // keep an earlier value.
    cell._clean();
    if (userIdColumn)
        userIdColumn(id, cell);
}

void (*LogicalNodeId::userIdColumn)(unsigned int id, variant& cell) = nullptr;

// A null pointer is a constant initializer, in place before any dynamic initialization runs, so a
// hook filled while another unit initializes is not reset here.
template <class Id>
qor::text_base<wchar_t>& (*NamedIdText<Id>::write)(qor::text_base<wchar_t>& t, Id const& id) = nullptr;
template <class Id>
unsigned int (*NamedIdText<Id>::read)(qor::text_base<wchar_t>& t) = nullptr;

// The header declares these instantiations extern, and the hook definitions are visible in this
// unit only, so the pointers other units link to come from here. A new named id needs a line in
// both places.
template struct NamedIdText<CompoundTypeId>;
template struct NamedIdText<UserKindId>;
template struct NamedIdText<UnitId>;
template struct NamedIdText<FuncId>;
template struct NamedIdText<GroupId>;
template struct NamedIdText<PaletteId>;
template struct NamedIdText<TypeId>;
template struct NamedIdText<FixId>;
template struct NamedIdText<CrossfadePathId>;
template struct NamedIdText<EffectCurveId>;

} // namespace Lumadex
