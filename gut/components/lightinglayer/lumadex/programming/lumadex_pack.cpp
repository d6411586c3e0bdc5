#include "lightinglayer/lumadex/programming/lumadex_pack.h"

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

// Reads one element into the builder's end and commits it; false, the
// stream failed, once the builder lost its buffer.
bool ReadInto(qor::istream& s, PackBuilder<Lkel>& builder)
{
    Lkel* const end = builder.End();
    if (!end) {
        s.setifail(L"Out of space for loading Pack");
        return false;
    }
    end->load(s);
    if (!s.igood())
        return false;
    builder.Commit();
    return true;
}

} // namespace

template <>
void Pack<Lkel>::save(qor::ostream& s) const
{
    if (!s.m_tagged)
        s << static_cast<unsigned int>(size());
    for (Lkel const& element : *this) {
        if (s.m_tagged)
            s.save_tag(qor::tag_type, Lkel::TypeCode);
        element.save(s);
    }
    if (s.m_tagged)
        s.save_tag(qor::tag_delimit);
}

// A load that fails leaves the pack as it was, so that no partial list is
// taken for the whole.
template <>
void Pack<Lkel>::load(qor::istream& s)
{
    PackBuilder<Lkel> builder;
    if (s.m_tagged) {
        unsigned int code = 0;
        while (s.load_tag_delimit(qor::tag_type, code)) {
            if (code != Lkel::TypeCode) {
                s.setifail((qor::text_base<wchar_t>(L"Expecting type %1 (%2), got type code %3") %
                            xtti::TypeReg(Lkel::TypeCode).name % Lkel::TypeCode % code)
                               .c_str());
                return;
            }
            if (!ReadInto(s, builder))
                return;
        }
    } else {
        unsigned int count = 0;
        s >> count;
        if (!s.igood() || !s.check_count(count, leastStoredElement))
            return;
        for (unsigned int i = 0; i < count; ++i)
            if (!ReadInto(s, builder))
                return;
    }
    if (s.igood())
        builder.Finish(*this);
}

// The text form carries one empty element per element and none of their data.
template <>
void Pack<Lkel>::save_text(qor::file_ostream& s) const
{
    xtti::type_reg const& element = xtti::TypeReg(Lkel::TypeCode);
    s.save_element_start(packName, packCode);
    s.save_attribute_end();
    for (Lkel const& e : *this)
        element.save_text(s, &e, element);
    s.save_element_end(packName);
}

// Each child element gives a cleared element; the load ends at the pack's
// own end tag, or with the stream.
template <>
void Pack<Lkel>::load_text(qor::file_istream& s)
{
    xtti::type_reg const& element = xtti::TypeReg(Lkel::TypeCode);
    s.load_element_start(packName, packCode);
    s.load_attribute_end();
    PackBuilder<Lkel> builder;
    while (s.igood() && s.load_element()) {
        s.cache_tag();
        Lkel* const end = builder.End();
        if (!end) {
            s.setifail(L"Out of space for loading Pack");
            return;
        }
        element.load_text(s, end, element);
        end->Clear();
        if (!s.igood())
            return;
        builder.Commit();
    }
    if (s.igood())
        builder.Finish(*this);
}

} // namespace Lumadex

// No assignment or element access through the registry: a pack is replaced
// whole, by its owner.
using LkelPack = Lumadex::Pack<Lumadex::Lkel>;
XTTI_VALUE(PackTLkelT, LkelPack, 454, "Pack<Lkel>", pctor, pdtor, heap, pcpyctor, stream, text_stream);
