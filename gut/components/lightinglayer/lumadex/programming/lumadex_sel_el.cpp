/*
 * Packs a selection element's fixture, order and remove flag into bit fields and moves elements
 * and whole packs to and from binary and text streams. Setters trap on values out of range, so
 * what comes from a stream goes through Assign, which cuts or refuses such values first. Both load
 * paths read into locals and call Assign only while the stream is good. Packs build on the element
 * functions, and the registrations at the end make both types known to the archive.
 */
#include "lightinglayer/lumadex/programming/lumadex_sel_el.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_pack_forms.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive_text.h"

namespace Lumadex {

namespace {

// The same code as in the registration of SelElPack at the end; the text form writes it into the
// pack's start tag and expects it there.
constexpr xtti::type_code selPackCode = 483;
constexpr char const* selPackName = "Pack<SelEl>";
constexpr char const* selElName = "SelEl";
// Of a group id, an element keeps the bits of a group number.
constexpr unsigned int selGroupBits = 0xFFF;
// The stored bytes of an element.
constexpr unsigned int selStoredElement = 10;
// A pack indexes each 14-bit fixture id once: a stored pack never holds more.
constexpr unsigned int selMostStoredElements = SelEl::NoFixture + 1;
// The text of the string table for a pack that cannot be held.
constexpr unsigned int selOutOfSpaceText = 1309;

// Finds the writer by the type code of the value, so the type of each part has to be registered.
template <class T>
void SaveSelPartText(qor::file_ostream& s, T const& value)
{
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&value));
    reg.save_text(s, &value, reg);
}

template <class T>
void LoadSelPartText(qor::file_istream& s, T& value)
{
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&value));
    reg.load_text(s, &value, reg);
}

} // namespace

SelEl const SelEl::defaultSelEl;

SelEl::SelEl(unsigned int fixId, unsigned int order, bool isRemove)
{
    SetFixId(fixId);
    SetOrder(order);
    SetRemove(isRemove);
}

// Mirror of SetFixId: the field's none value widens to invalid_object_id, so callers never see
// NoFixture as an id.
FixId SelEl::GetFixId() const
{
    unsigned int const field = GetFixField();
    return field == NoFixture ? FixId(Comm::invalid_object_id) : FixId(field);
}

// The field sits above two bits that belong to something else and are kept: fixture 5 is stored as
// 5 << 2 = 20 plus those bits. A larger id would lose its top bits in the cast, hence the trap.
void SelEl::SetFixId(unsigned int fixId)
{
    Trap(!Fits(fixId));
    unsigned int const field = fixId == Comm::invalid_object_id ? NoFixture : fixId;
    m_high = static_cast<std::uint16_t>((m_high & 3u) | field << 2);
}

// The order sits above three kept bits: order 5 adds 5 << 3 = 40.
void SelEl::SetOrder(unsigned int order)
{
    Trap(order > MaxOrder);
    m_low = static_cast<std::uint16_t>((m_low & 7u) | order << 3);
}

// The words are compared as signed numbers, so 0x80000000 sorts before 0. Comparing instead of
// subtracting avoids overflow between distant values.
std::int32_t compare(SelEl const& a, SelEl const& b)
{
    auto const x = static_cast<std::int32_t>(a.Word());
    auto const y = static_cast<std::int32_t>(b.Word());
    return x < y ? -1 : x > y ? 1 : 0;
}

// Starts from the default element, so nothing of the old value remains. The order is masked, which
// keeps it within MaxOrder and SetOrder from trapping on stream data.
void SelEl::Assign(bool isRemove, bool isFix, unsigned int order, unsigned int id)
{
    *this = defaultSelEl;
    SetOrder(order & MaxOrder);
    SetRemove(isRemove);
    if (!isFix) {
        // The mask brings a group id into the range of the field: 0x1234 becomes 0x234. None is
        // passed on unmasked, or it would turn into group 0xFFF.
        SetFixId(id == Comm::invalid_object_id ? id : id & selGroupBits);
        return;
    }
    // The none value of the field stands for none on any stream.
    if (id == NoFixture)
        id = Comm::invalid_object_id;
    // Tested here because SetFixId would trap. After the throw the element holds the new order and
    // remove flag but the default fixture.
    if (!Fits(id)) {
        OS_LOG(SelectionLogContext(), Os::Log::Error,
               "Selection element of fixture ID " << id << " does not fit 14 bits; left out");
        throw qor::runtime(L"fixture ID of a selection element does not fit 14 bits");
    }
    SetFixId(id);
}

// Two bytes and two unsigned ints, 1 + 1 + 4 + 4 = 10, which is selStoredElement; a change of
// layout has to change that constant too. An untagged stream gets the raw field, so none goes out
// as NoFixture, and Assign turns it back on loading.
void SelEl::save(qor::ostream& s) const
{
    s << static_cast<unsigned char>(IsRemove() ? 1 : 0) << static_cast<unsigned char>(1);
    s << static_cast<unsigned int>(GetOrder());
    s << static_cast<unsigned int>(s.m_tagged ? StoredId(s, FIXTURE_ID_SPACE, GetFixId()) : GetFixField());
}

// A stream that fails midway leaves the element as it was.
void SelEl::load(qor::istream& s)
{
    unsigned char isRemove = 0;
    unsigned char isFix = 0;
    unsigned int order = 0;
    unsigned int stored = 0;
    s >> isRemove >> isFix >> order >> stored;
    if (!s.igood())
        return;
    unsigned int const id = LoadedId(s, isFix ? FIXTURE_ID_SPACE : GROUP_ID_SPACE, stored);
    Assign(isRemove != 0, isFix != 0, order, id);
}

void SelEl::save_text(qor::file_ostream& s) const
{
    s.save_element_start(selElName, TypeCode);
    s.save_attribute(L"is_remove", IsRemove() ? 1u : 0u);
    s.save_attribute(L"is_fix", 1u);
    s.save_attribute_end();
    SaveSelPartText(s, GetOrder());
    SaveSelPartText(s, GetFixId());
    s.save_element_end(selElName);
}

void SelEl::load_text(qor::file_istream& s)
{
    s.load_element_start(selElName, TypeCode);
    unsigned int isRemove = 0;
    unsigned int isFix = 1;
    s.load_attribute(L"is_remove", isRemove);
    s.load_attribute(L"is_fix", isFix);
    s.load_attribute_end();
    unsigned int order = 0;
    LoadSelPartText(s, order);
    unsigned int id = Comm::invalid_object_id;
    // The flag decides which id type is read, as each has its own registered text reader.
    if (isFix) {
        FixId fixture;
        LoadSelPartText(s, fixture);
        id = fixture;
    } else {
        GroupId group;
        LoadSelPartText(s, group);
        id = group;
    }
    if (!s.igood())
        return;
    // The end tag is read before Assign, so an element cut short changes nothing.
    s.load_element_end(selElName);
    if (s.igood())
        Assign(isRemove != 0, isFix != 0, order, id);
}

template <>
void Pack<SelEl>::save(qor::ostream& s) const
{
    PackForms::Save(s, *this);
}

template <>
void Pack<SelEl>::load(qor::istream& s)
{
    PackForms::Load(s, *this, selStoredElement, selMostStoredElements);
}

// No count is written; load_text finds the end of the pack by its end tag.
template <>
void Pack<SelEl>::save_text(qor::file_ostream& s) const
{
    s.save_element_start(selPackName, selPackCode);
    s.save_attribute_end();
    for (SelEl const& element : *this)
        element.save_text(s);
    s.save_element_end(selPackName);
}

// The elements up to the pack's own end tag; the pack takes them only when
// all were read.
template <>
void Pack<SelEl>::load_text(qor::file_istream& s)
{
    s.load_element_start(selPackName, selPackCode);
    s.load_attribute_end();
    PackBuilder<SelEl> builder;
    while (s.igood() && s.load_element()) {
        // load_element has already taken the element's start tag; caching it lets SelEl::load_text
        // read it again.
        s.cache_tag();
        if (!PackForms::ReadInto(s, builder, _string_table[selOutOfSpaceText],
                                 [&s](SelEl& element) { element.load_text(s); }))
            return;
    }
    if (s.igood())
        builder.Finish(*this);
}

// Compares element by element, and the first difference decides. If one pack is the beginning of
// the other, the shorter sorts first: {a} before {a, b}. Two empty packs are equal.
std::int32_t compare(Pack<SelEl> const& a, Pack<SelEl> const& b)
{
    auto x = a.begin();
    auto y = b.begin();
    for (; x != a.end() && y != b.end(); ++x, ++y)
        if (std::int32_t const order = compare(*x, *y))
            return order;
    return x != a.end() ? 1 : y != b.end() ? -1 : 0;
}

Os::Log::Context const& SelectionLogContext()
{
    static Os::Log::Context const context("Selection", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Lumadex

using SelElPack = Lumadex::Pack<Lumadex::SelEl>;

namespace {

// The assignment that user_ass in the pack's registration refers to; it goes through Copy.
void PackTSelElT_ass(void* target, void const* source, xtti::type_reg const&)
{
    static_cast<SelElPack*>(target)->Copy(*static_cast<SelElPack const*>(source));
}

} // namespace

XTTI_VALUE(SelEl, Lumadex::SelEl, 486, "SelEl", pctor, pdtor, heap, pcpyctor, ass, compare, stream, text_stream);
XTTI_VALUE(PackTSelElT, SelElPack, 483, "Pack<SelEl>", pctor, pdtor, heap, pcpyctor, user_ass, compare, stream,
           text_stream);
// Makes 484 a second code for the pack type registered as 483.
xtti::typedef_reg SelPack_typedef_reg(484, 483);
