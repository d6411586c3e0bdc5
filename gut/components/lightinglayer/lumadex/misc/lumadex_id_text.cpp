#include "lightinglayer/lumadex/misc/lumadex_id_text.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/misc/lumadex_compound_type.h"
#include "lightinglayer/lumadex/misc/lumadex_fixture.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/show/lumadex_database.h"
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

Comm::ArrayRef CompoundTypes()
{
    return Database::Get()->GetArray(COMPOUND_TYPE_ID_SPACE);
}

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
    return AppendName<CompoundType>(t, id.id == Comm::invalid_object_id ? Comm::ArrayRef() : CompoundTypes(), id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UserKindId const& id)
{
    return AppendName<UserKind>(t, id.id == Comm::invalid_object_id ? Comm::ArrayRef() : UserKindArray::Get(), id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UnitId const& id)
{
    return AppendName<Unit>(t, Unit::parray, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, FuncId const& id)
{
    return AppendName<Function>(t, Function::parray, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, GroupId const& id)
{
    return AppendName<Group>(t, Group::parray, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, PaletteId const& id)
{
    return AppendName<Palette>(t, Palette::parray, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, TypeId const& id)
{
    if (id.id == all_types)
        return t.append(L"All");
    return AppendName<Type>(t, Type::parray, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, FixId const& id)
{
    Comm::ConstObjectRef<Fixture> const fixture(Fixture::parray ? Fixture::parray->GetObject(id, throw_off)
                                                                : Comm::ObjectRef<Comm::Object>());
    if (!fixture)
        return t.append(LanguageText(text_missing_item));
    t << fixture->typeId << L" " << fixture->userNum;
    // A part of a compound fixture numbered by one number shows that it has
    // parts: "5." rather than "5".
    if (fixture->m_compoundFixId.id != Comm::invalid_object_id && fixture->userNum.count() == 1)
        t << L".";
    return t;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UserKindIdSet const& kinds)
{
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
    if (none && none[0] && t.length() && t.c_str()[0] == none[0]) {
        t.extract(1);
        id.id = Comm::invalid_object_id;
        return true;
    }
    t.eatwhite();
    wchar_t const* const p = t.c_str();
    unsigned int n = 0;
    std::uint64_t value = 0;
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
    while (n < t.length() && p[n] != L'\t' && p[n] != L'\n')
        ++n;
    return qor::gstring(p, n);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, CompoundTypeId& id)
{
    id.id = ReadName<CompoundType>(t, CompoundTypes());
    return t;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, UserKindId& id)
{
    id.id = ReadName<UserKind>(t, UserKindArray::Get());
    return t;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, TypeId& id)
{
    id.id = ReadName<Type>(t, Type::parray);
    return t;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, UnitId& id)
{
    id.id = ReadName<Unit>(t, Unit::parray);
    return t;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, FuncId& id)
{
    id.id = ReadName<Function>(t, Function::parray);
    return t;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, GroupId& id)
{
    id.id = ReadName<Group>(t, Group::parray);
    return t;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, PaletteId& id)
{
    id.id = ReadName<Palette>(t, Palette::parray);
    return t;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, HostIP& ip)
{
    return t.extract_hostip(ip.ip);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, NetAddress& address)
{
    Read(t, address);
    return t;
}

void LogicalNodeId::get_UserId(DataTreeIterator& it, RowBuffer& row) const
{
    // The column is one value: a tree that descends into it is a programming error.
    DataTreeNode const& pcol = *it;
    Trap(pcol.mode & DataTreeNode::nested);
    variant& cell = row.cells[it.fieldIndex];
    cell._clean();
    qor::counted_ref<LogicalNodeArray> const array = LogicalNodeArray::GetArray();
    if (!array)
        return;
    auto const* node = dynamic_cast<LogicalNode const*>(array->GetObject(id, throw_off).GetObject());
    if (node)
        cell.Set(node->userId);
}

} // namespace Lumadex
