#include "lightinglayer/lumadex/programming/lumadex_pack.h"

#include "lightinglayer/lumadex/programming/lumadex_pack_forms.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_text.h"

namespace Lumadex {

namespace {

constexpr xtti::type_code packCode = 454;
constexpr char const* packName = "Pack<Lkel>";
// The least an element takes on a plain stream: its end record.
constexpr unsigned int leastStoredElement = 2;

} // namespace

template <>
void Pack<Lkel>::save(qor::ostream& s) const
{
    PackForms::Save(s, *this);
}

template <>
void Pack<Lkel>::load(qor::istream& s)
{
    PackForms::Load(s, *this, leastStoredElement, qor::max_stream_payload);
}

// The text form has no place for the elements' data: a pack with elements
// fails the stream rather than being written as empty elements that a
// reader would take for the look; an empty pack is its empty element.
template <>
void Pack<Lkel>::save_text(qor::file_ostream& s) const
{
    if (!empty()) {
        s.setofail(L"The text form of a look cannot hold its elements: save the look in binary form");
        return;
    }
    s.save_element_start(packName, packCode);
    s.save_attribute_end();
    s.save_element_end(packName);
}

// Elements without data cannot be programming: each child element is read
// and dropped, and the pack loads empty. The load ends at the pack's own
// end tag, or with the stream.
template <>
void Pack<Lkel>::load_text(qor::file_istream& s)
{
    xtti::type_reg const& element = xtti::TypeReg(Lkel::TypeCode);
    s.load_element_start(packName, packCode);
    s.load_attribute_end();
    while (s.igood() && s.load_element()) {
        s.cache_tag();
        Lkel dropped;
        element.load_text(s, &dropped, element);
    }
    if (s.igood())
        Clean();
}

} // namespace Lumadex

using LkelPack = Lumadex::Pack<Lumadex::Lkel>;

namespace {

void PackTLkelT_ass(void* target, void const* source, xtti::type_reg const&)
{
    static_cast<LkelPack*>(target)->Copy(*static_cast<LkelPack const*>(source));
}

// The elements in key order; the flat index reaches any position at once,
// and the cursor is left on the element asked for.
void* PackTLkelT_get_void(unsigned index, void*& cursor, unsigned& cursorIndex, void const* container,
                          xtti::type_reg const&)
{
    auto const& pack = *static_cast<LkelPack const*>(container);
    if (index >= pack.size())
        return nullptr;
    cursor = const_cast<Lumadex::Lkel*>(&pack.GetAt(index));
    cursorIndex = index;
    return cursor;
}

} // namespace

XTTI_VALUE(PackTLkelT, LkelPack, 454, "Pack<Lkel>", pctor, pdtor, heap, pcpyctor, user_ass, user_get_void, stream,
           text_stream);
