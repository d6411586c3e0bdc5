/*
 * Builds numbered, named show items, expands the placeholders in their names, and registers their
 * members for archives and data trees. Lower-case placeholders are replaced when a name is set,
 * while &D and &N stay in the stored name and are replaced on a copy by GetName. Both paths reach
 * the directory's name through the item's virtual holder id and the directory gateway. The archive
 * functions publish the item's array while its members pass through.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"

#include "lightinglayer/lumadex/basics/lumadex_array_context.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_gateway.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "system/comm/database/comm_array.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/owned_ptr.h"
#include "system/xtti/row_buffer.h"

#include <cstdint>

namespace Lumadex {

namespace {

// The name of the directory an item is filed in, as its placeholders see it.
struct DirectoryName {
    enum State {
        Found,
        NotFound,
        NoArray
    } state;
    qor::gstring text;
};

DirectoryName FindDirectoryName(DirectoryItem const& item)
{
    DirectoryId const holder = item.GetDirectoryId();
    // A cue's and a macro step's holders need no lookup.
    if (holder.ArrayHalf() == CUELIST_ID_SPACE)
        return {DirectoryName::Found, L"Cue"};
    if (holder.ArrayHalf() == MACRO_ID_SPACE)
        return {DirectoryName::Found, L"Step"};
    Comm::Database* const database = Database::Get();
    // An array half of 0xFFFF is not passed to the database; it gives an empty reference and so
    // ends as NoArray.
    Comm::ArrayRef const array =
        holder.ArrayHalf() == 0xFFFF ? Comm::ArrayRef() : database->GetArray(holder.GetArrayId());
    if (!array)
        return {DirectoryName::NoArray, {}};
    Comm::ConstObjectRef<ShowItem> const owner(array->get_edit(holder.GetObjectId(), throw_off));
    if (Directory const* directory = DirectoryGateway::GetDirectory(owner))
        return {DirectoryName::Found, directory->GetTextName()};
    return {DirectoryName::NotFound, {}};
}

// The number as names show it: "???" for an invalid one.
qor::gtext NumberText(decimal number)
{
    qor::gtext text(15, 0);
    number.ToText(text, 4);
    return text;
}

// The lookup goes by TypeCode, which must stay equal to the 186 given to XTTI_CLASS below.
xtti::type_reg const& ItemReg()
{
    return xtti::TypeReg(DirectoryItem::TypeCode);
}

} // namespace

DirectoryItem::DirectoryItem(DirectoryItemInit const& init) : UndoableShowItem(init.zone)
{
    // The name is stored as it stands, with "&d", "&n" and "&o" unexpanded: finding the directory
    // needs GetDirectoryId, which is pure virtual and cannot be called from this constructor. A
    // null text, given or from the language table, leaves the name empty.
    if (wchar_t const* const* text = std::get_if<wchar_t const*>(&init.name)) {
        if (*text)
            name = *text;
    } else if (wchar_t const* text = LanguageText(std::get<unsigned int>(init.name))) {
        name = text;
    }
    // The ranges are checked before the casts to 16 bits, which would turn a whole part of 65536
    // into 0. Whole 2 with fraction 5000 is 2.5. The default init gives 0.0, which is stored
    // although numberInvalid rejects it for filing.
    if (init.whole > 65534 || init.fraction > 9999)
        number = decimal::invalid;
    else
        number = decimal(static_cast<std::uint16_t>(init.whole), static_cast<std::uint16_t>(init.fraction));
}

qor::gstring DirectoryItem::GetName() const
{
    qor::gtext text(name.c_str());
    if (text.length() == 0)
        return name;
    // Only a name with "&D" pays for the directory lookup.
    if (std::wcsstr(text.c_str(), L"&D")) {
        DirectoryName const directory = FindDirectoryName(*this);
        if (directory.state == DirectoryName::Found)
            text.replaceString(L"&D", directory.text.c_str());
        else if (directory.state == DirectoryName::NotFound)
            text.replaceString(L"&D", L"???");
    }
    // This runs after "&D", so an "&N" that came in with the directory's name is replaced too.
    if (std::wcsstr(text.c_str(), L"&N"))
        text.replaceString(L"&N", NumberText(number).c_str());
    return text.c_str();
}

void DirectoryItem::SetDirectoryId(DirectoryId const&) {}

void DirectoryItem::SetName(qor::text_base<wchar_t>& text, wchar_t const* other)
{
    if (std::wcsstr(text.c_str(), L"&d")) {
        DirectoryName const directory = FindDirectoryName(*this);
        if (directory.state == DirectoryName::Found)
            text.replaceString(L"&d", directory.text.c_str());
    }
    // The number is the one the item carries now; a caller that also renumbers the item must set
    // the number first for the name to show it.
    text.replaceString(L"&n", NumberText(number).c_str());
    // The other text goes in last, so a "&d" or "&n" inside it is not expanded. Null counts as
    // empty.
    text.replaceString(L"&o", other ? other : L"");
    name = text.c_str();
}

// This and the two shorter overloads end in the virtual SetName, so a subclass that overrides it
// sees the names set through them. A null name becomes an empty text and clears the stored one.
void DirectoryItem::SetName(wchar_t const* newName, wchar_t const* other)
{
    qor::gtext text(newName ? newName : L"");
    SetName(text, other);
}

void DirectoryItem::SetName(wchar_t const* newName)
{
    SetName(newName, L"");
}

void DirectoryItem::SetName(char const* newName)
{
    qor::gtext text(newName ? newName : "");
    SetName(text, L"");
}

bool DirectoryItem::numberInvalid(decimal number)
{
    // Counts in steps of 0.0001: 0.0001 gives 1 and is valid, 1.0 gives 10000, and 0.0 gives 0 and
    // is refused.
    std::int64_t const units = std::int64_t(number.whole) * 10000 + static_cast<std::int16_t>(number.fraction);
    return number.whole > 32767 || units == 0;
}

void DirectoryItem::get_ResolvedName(DataTreeIterator& it, RowBuffer& row) const
{
    row.cells[it.fieldIndex].Set(GetName());
}

// Writes the member directly and not through SetName, so "&d", "&n" and "&o" in the cell are not
// expanded. A cell that is empty or holds another type leaves the name unchanged.
void DirectoryItem::set_ResolvedName(DataTreeIterator& it, RowBuffer const& row)
{
    if (qor::gstring const* text = row.cells[it.fieldIndex].get<qor::gstring>())
        if (!text->empty())
            name = *text;
}

void DirectoryItemLinkControl() {}

} // namespace Lumadex

namespace {

using Lumadex::DirectoryItem;

// The table below takes plain functions with an untyped object. The cast back is valid only if the
// pointer was made from a DirectoryItem pointer.
void ResolvedName_get(void const* object, DataTreeIterator& it, RowBuffer& row)
{
    static_cast<DirectoryItem const*>(object)->get_ResolvedName(it, row);
}

void ResolvedName_set(void* object, DataTreeIterator& it, RowBuffer const& row)
{
    static_cast<DirectoryItem*>(object)->set_ResolvedName(it, row);
}

xtti::calculated_member const directory_item_calculated[] = {
    {1707, &ResolvedName_get, &ResolvedName_set},
    {0, nullptr, nullptr},
};

// The calculated column 1707 and the stored name, label 101, are both shown as "Name"; the ids
// must match those in the tables.
xtti::data_label_reg ResolvedName_label_reg(1707, L"Name");
xtti::data_label_reg Name_label_reg(101, L"Name");
xtti::data_label_reg Comment_label_reg(102, L"Comment");

} // namespace

// Subclasses' members pass with their array in context 2.
void DirectoryItem_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    // A named local keeps the context in place until the function returns; an unnamed temporary
    // would end before save_class runs.
    Lumadex::ArrayContext const published(s, static_cast<DirectoryItem const*>(p)->GetArrayId());
    xtti::save_class(s, p, Lumadex::ItemReg());
}
void DirectoryItem_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    // The array is asked for before any member is read, so a subclass's GetArrayId must not depend
    // on data that this load brings in.
    Lumadex::ArrayContext const published(s, static_cast<DirectoryItem*>(p)->GetArrayId());
    xtti::load_class(s, p, Lumadex::ItemReg());
}
void DirectoryItem_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)
{
    Lumadex::ArrayContext const published(s, static_cast<DirectoryItem const*>(p)->GetArrayId());
    xtti::save_class_text(s, p, Lumadex::ItemReg());
}
void DirectoryItem_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    Lumadex::ArrayContext const published(s, static_cast<DirectoryItem*>(p)->GetArrayId());
    xtti::load_class_text(s, p, Lumadex::ItemReg());
}

xtti::member_map const Lumadex::DirectoryItem::member_list = XTTI_MEMBERS_EX(
    Lumadex::DirectoryItem, directory_item_calculated, nullptr, XTTI_MEMBER(comment, 35, 102),
    XTTI_MEMBER(name, 34, 101), XTTI_MEMBER_X(number, 33, 100, xtti::member_no_field, 0),
    XTTI_MEMBER(userColor, 1228, 2629), XTTI_BASE(Lumadex::UndoableShowItem, 179, 96, L"UndoableShowItem"));
// Only subclasses are made.
XTTI_CLASS(DirectoryItem, Lumadex::DirectoryItem, 186, "DirectoryItem", Lumadex::DirectoryItem::member_list, user_save,
           user_load, user_save_text, user_load_text);

XTTI_OWNED_PTR(DirectoryItemPtr, qor::ptr<Lumadex::DirectoryItem>, 187, "qor::ptr<DirectoryItem>");
xtti::typedef_reg DirectoryItemPtr_typedef_reg(188, 187);
// The list of a directory.
xtti::typedef_reg DirectoryList_typedef_reg(1569, 1570);
