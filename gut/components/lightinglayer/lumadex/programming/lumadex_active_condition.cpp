/*
 * Compares, copies, describes and registers the condition tree of an active group, in which an
 * intersection holds unions and a union holds conditions. Trees are compared down one chain, from
 * OrderIntersections through OrderUnions to OrderConditions, and both operator== and the registry
 * callbacks near the end rest on it. Copying descends the same levels and ends in copies of the
 * conditions by their own types. TextOut descends too, with a separator token for either list
 * level.
 */
#include "lightinglayer/lumadex/programming/lumadex_active_condition.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/misc/lumadex_token_registration.h"
#include "system/xtti/archive.h"
#include "system/xtti/containers.h"
#include "system/xtti/owned_ptr.h"

namespace Lumadex {

namespace {

constexpr unsigned int token_or = 240;
constexpr unsigned int token_to = 242;
constexpr unsigned int token_and = 243;
constexpr unsigned int token_intensity = 244;

// Packs a number so that the whole part decides before the fraction: 2 with fraction 5 becomes 2 *
// 65536 + 5 = 131077, below 3 with fraction 0 at 196608. This holds while the fraction stays below
// 65536.
std::uint32_t ValueOf(decimal const& number)
{
    return std::uint32_t{number.whole} << 16 | number.fraction;
}

// Appends the token's words; nothing for a token without any.
void AppendToken(qor::text_base<wchar_t>& t, unsigned int token)
{
    if (wchar_t const* text = TokenRegistration::Text(token))
        t.append(text);
}

// Each element's description, the separator token between two of them
// with a blank either side where the text has none.
template <class List>
void TextOutSeparated(qor::text_base<wchar_t>& t, List const& list, unsigned int separator)
{
    bool first = true;
    for (auto const& element : list) {
        if (!first) {
            t.check_whitespace();
            AppendToken(t, separator);
            t.check_whitespace();
        }
        first = false;
        element.TextOut(t);
    }
}

// Gives -1, 0 or 1 from two comparisons: 1 and 2 give 0 - 1 = -1. Subtracting the unsigned values
// themselves would wrap to a huge positive number.
std::int32_t Three(std::uint64_t a, std::uint64_t b)
{
    return (a > b) - (a < b);
}

} // namespace

// Orders that agree with the equality operators, so that the registry's
// comparison of two groups tells their condition trees apart.
std::int32_t OrderConditions(ActiveCondition const& a, ActiveCondition const& b)
{
    // An intensity condition (437) sorts before a palette condition (438) whatever their fields
    // hold. Past this line both codes are equal, which is what lets the branches below test only a
    // and static_cast b.
    if (std::int32_t const byKind = Three(a.GetTypeCode_private(), b.GetTypeCode_private()))
        return byKind;
    if (auto const* x = dynamic_cast<IntensityCondition const*>(&a)) {
        auto const& y = static_cast<IntensityCondition const&>(b);
        // The low bound fills the upper half and so decides first: 10 to 50 against 10 to 60 ties
        // there and gives -1 on the high bound. The widening must come before the shift, since
        // shifting a 32-bit value by 32 is undefined.
        return Three(std::uint64_t{x->lowBound} << 32 | x->highBound, std::uint64_t{y.lowBound} << 32 | y.highBound);
    }
    if (auto const* x = dynamic_cast<PaletteCondition const*>(&a)) {
        auto const& y = static_cast<PaletteCondition const&>(b);
        return Three(std::uint64_t{x->directoryId} << 32 | ValueOf(x->number),
                     std::uint64_t{y.directoryId} << 32 | ValueOf(y.number));
    }
    // Conditions of a kind without a branch above count as equal once their codes match, so a new
    // kind with fields needs its own branch here.
    return 0;
}

// By length, then by the first elements that differ.
template <class List, class Order>
std::int32_t OrderLists(List const& a, List const& b, Order order)
{
    // Equal lengths also keep the second iterator inside its list, as only the end of a is tested
    // below. A shorter list sorts first whatever it holds, and two empty lists are equal.
    if (std::int32_t const byLength = Three(a.size(), b.size()))
        return byLength;
    auto other = b.begin();
    for (auto const& element : a)
        if (std::int32_t const byElement = order(element, *other++))
            return byElement;
    return 0;
}

std::int32_t OrderUnions(ActiveConditionUnion const& a, ActiveConditionUnion const& b)
{
    return OrderLists(a.conditionList, b.conditionList, OrderConditions);
}

std::int32_t OrderIntersections(ActiveConditionIntersection const& a, ActiveConditionIntersection const& b)
{
    return OrderLists(a.unionList, b.unionList, OrderUnions);
}

ActiveCondition* ActiveCondition::Clone() const
{
    return xtti::clone_object(this);
}

// Another kind makes the dynamic_cast null and the result false. The fields tested here must stay
// those of OrderConditions, or Compare and an order of 0 would disagree.
bool IntensityCondition::Compare(ActiveCondition const& other) const
{
    auto const* intensity = dynamic_cast<IntensityCondition const*>(&other);
    return intensity && intensity->lowBound == lowBound && intensity->highBound == highBound;
}

void IntensityCondition::TextOut(qor::text_base<wchar_t>& t) const
{
    AppendToken(t, token_intensity);
    t << lowBound;
    if (highBound != lowBound) {
        AppendToken(t, token_to);
        t << highBound;
    }
}

bool PaletteCondition::Compare(ActiveCondition const& other) const
{
    auto const* palette = dynamic_cast<PaletteCondition const*>(&other);
    return palette && palette->directoryId == directoryId && ValueOf(palette->number) == ValueOf(number);
}

void PaletteCondition::TextOut(qor::text_base<wchar_t>& t) const
{
    Comm::ConstObjectRef<PublicDirectory> const holder =
        FindObject<PublicDirectory>(PublicDirectory::parray.get(), directoryId);
    if (!holder)
        return;
    ShowItemId const palette = holder->directory.Number2ShowItemId(number);
    // 0xFFFF in either half means that the number has no item, so the id must not reach the last
    // line.
    if (palette.ArrayHalf() == 0xFFFF || palette.ObjectHalf() == 0xFFFF) {
        t.append(holder->directory.GetTextName().c_str());
        t.append(L" ");
        t << number;
        return;
    }
    t << palette;
}

ActiveConditionUnion::ActiveConditionUnion(ActiveConditionUnion const& other)
    : qor::dlist_node<ActiveConditionUnion>(other)
{
    xtti::owned_list<ActiveConditionList>::append_copies(conditionList, other.conditionList, ActiveCondition::TypeCode);
}

ActiveConditionUnion& ActiveConditionUnion::operator=(ActiveConditionUnion const& other)
{
    // Without this test a self-assignment would clear the list and then copy from the emptied one.
    // Only the conditions are replaced; the dlist_node base is not assigned.
    if (&other != this) {
        conditionList.clear();
        xtti::owned_list<ActiveConditionList>::append_copies(conditionList, other.conditionList,
                                                             ActiveCondition::TypeCode);
    }
    return *this;
}

bool ActiveConditionUnion::operator==(ActiveConditionUnion const& other) const
{
    return OrderUnions(*this, other) == 0;
}

void ActiveConditionUnion::TextOut(qor::text_base<wchar_t>& t) const
{
    TextOutSeparated(t, conditionList, token_or);
}

ActiveConditionIntersection::ActiveConditionIntersection(ActiveConditionIntersection const& other)
{
    qor::append_copies(unionList, other.unionList);
}

ActiveConditionIntersection& ActiveConditionIntersection::operator=(ActiveConditionIntersection const& other)
{
    if (&other != this) {
        unionList.clear();
        qor::append_copies(unionList, other.unionList);
    }
    return *this;
}

bool ActiveConditionIntersection::operator==(ActiveConditionIntersection const& other) const
{
    return OrderIntersections(*this, other) == 0;
}

void ActiveConditionIntersection::TextOut(qor::text_base<wchar_t>& t) const
{
    // No brackets mark a union: one of A and B followed by one of C gives A, token 240, B, token
    // 243, C.
    TextOutSeparated(t, unionList, token_and);
}

// The body is empty because the reference is what counts: a call from another unit makes the
// linker take this object file out of a library, and the static registrations below with it.
void ActiveConditionLinkControl() {}

xtti::member_map const ActiveCondition::member_list = XTTI_MEMBERS(ActiveCondition);
xtti::member_map const IntensityCondition::member_list =
    XTTI_MEMBERS(IntensityCondition, XTTI_MEMBER(lowBound, 22, 475), XTTI_MEMBER(highBound, 22, 476),
                 XTTI_BASE(ActiveCondition, ActiveCondition::TypeCode, 477, L"ActiveCondition"));
xtti::member_map const PaletteCondition::member_list =
    XTTI_MEMBERS(PaletteCondition, XTTI_MEMBER(directoryId, 22, 478), XTTI_MEMBER(number, 31, 479),
                 XTTI_BASE(ActiveCondition, ActiveCondition::TypeCode, 480, L"ActiveCondition"));
// Code 440 is the typedef code tied to list code 439 near the end, as 443 is to 442 for unionList;
// member map and typedef_reg have to agree.
xtti::member_map const ActiveConditionUnion::member_list =
    XTTI_MEMBERS(ActiveConditionUnion, XTTI_MEMBER(conditionList, 440, 481));
xtti::member_map const ActiveConditionIntersection::member_list =
    XTTI_MEMBERS(ActiveConditionIntersection, XTTI_MEMBER(unionList, 443, 483));

} // namespace Lumadex

namespace {

// The void pointer is cast to the registered type first and converts to ActiveCondition from
// there; a cast straight to the base would bypass that conversion.
std::int32_t IntensityCondition_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return Lumadex::OrderConditions(*static_cast<Lumadex::IntensityCondition const*>(a),
                                    *static_cast<Lumadex::IntensityCondition const*>(b));
}

std::int32_t PaletteCondition_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return Lumadex::OrderConditions(*static_cast<Lumadex::PaletteCondition const*>(a),
                                    *static_cast<Lumadex::PaletteCondition const*>(b));
}

std::int32_t ActiveConditionUnion_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return Lumadex::OrderUnions(*static_cast<Lumadex::ActiveConditionUnion const*>(a),
                                *static_cast<Lumadex::ActiveConditionUnion const*>(b));
}

std::int32_t ActiveConditionIntersection_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return Lumadex::OrderIntersections(*static_cast<Lumadex::ActiveConditionIntersection const*>(a),
                                       *static_cast<Lumadex::ActiveConditionIntersection const*>(b));
}

} // namespace

// Codes, names and member orders are shared by every stored show.
XTTI_CLASS(ActiveCondition, Lumadex::ActiveCondition, 436, "ActiveCondition", Lumadex::ActiveCondition::member_list);
// Only the concrete classes carry heap and user_compare; ActiveCondition is abstract, so no object
// of exactly that type can exist.
XTTI_CLASS(IntensityCondition, Lumadex::IntensityCondition, 437, "IntensityCondition",
           Lumadex::IntensityCondition::member_list, heap, user_compare);
XTTI_CLASS(PaletteCondition, Lumadex::PaletteCondition, 438, "PaletteCondition", Lumadex::PaletteCondition::member_list,
           heap, user_compare);
XTTI_OWNER_DLIST(ActiveConditionList, Lumadex::ActiveConditionList, 439, "qor::owner_dlist<ActiveCondition>", 436);
xtti::typedef_reg ActiveConditionList_typedef_reg(440, 439);
XTTI_CLASS(ActiveConditionUnion, Lumadex::ActiveConditionUnion, 441, "ActiveConditionUnion",
           Lumadex::ActiveConditionUnion::member_list, heap, user_compare);
XTTI_OWNER_DLIST(ActiveConditionUnionList, Lumadex::ActiveConditionUnionList, 442,
                 "qor::owner_dlist<ActiveConditionUnion>", 441);
xtti::typedef_reg ActiveConditionUnionList_typedef_reg(443, 442);
XTTI_CLASS(ActiveConditionIntersection, Lumadex::ActiveConditionIntersection, 444, "ActiveConditionIntersection",
           Lumadex::ActiveConditionIntersection::member_list, heap, user_compare);
XTTI_OWNED_PTR(ActiveConditionIntersectionPtr, Lumadex::ActiveConditionIntersectionPtr, 445,
               "qor::ptr<ActiveConditionIntersection>");
