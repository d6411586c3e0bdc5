/*
 * Stores, compares and converts fixed-point values and spans of them, with 16384 standing for 1.
 * Archives go through the registered member lists, and ActVal::load rescales old data; a span gets
 * this through its two ActVal members and must not rescale again.
 */
#include "lightinglayer/lumadex/basics/lumadex_actval.h"

#include "system/qorlib/fixed.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"

#include <cstdint>

namespace Lumadex {

namespace {

// The end of a span, with a single value's -1 counting as 0; computed wide,
// since a stored base and extent may be anything.
std::int64_t SpanEnd(ActValRange const& r)
{
    // The span {10, 5} ends at 15 and the single value {10, -1} at 10.
    return std::int64_t{r.baseOrVal.data} + (r.range.data == -1 ? 0 : r.range.data);
}

} // namespace

bool IsBeforeVersion10(qor::istream const& s)
{
    // Compared unsigned, the version -1 of a stream without a header is never converted.
    return static_cast<std::uint32_t>(s.m_version) <= 9;
}

void ActVal::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(192));
}

void ActVal::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(192));
    // Drops two fraction bits: 1.0 was stored as 65536 and becomes 16384. The marker -1 stays -1
    // under the arithmetic shift, so absent values and single-value ranges survive.
    if (IsBeforeVersion10(s))
        data >>= 2;
}

bool ActValRange::Contains(ActValRange const& other) const
{
    // Equality has to come first: a single value fails the next test and would otherwise not
    // contain itself.
    if (*this == other)
        return true;
    if (range.data == -1 || other.baseOrVal.data < baseOrVal.data)
        return false;
    // The end belongs to the span: {10, 5} contains the single value 15, but not {12, 4}, which
    // ends at 16.
    return std::int64_t{baseOrVal.data} + range.data >= SpanEnd(other);
}

bool ActValRange::Overlaps(ActValRange const& other) const
{
    if (Contains(other))
        return true;
    // The comparison is strict so that touching spans do not count: {10, 5} against {15, 5} gives
    // 15 > 15, which is false.
    if (baseOrVal.data < other.baseOrVal.data)
        return SpanEnd(*this) > other.baseOrVal.data;
    if (baseOrVal.data > other.baseOrVal.data)
        return SpanEnd(other) > baseOrVal.data;
    return false;
}

void ActValRange::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(1049));
}

void ActValRange::load(qor::istream& s)
{
    // The two values convert themselves as they load.
    xtti::load_class(s, this, xtti::TypeReg(1049));
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ActVal2Text const& value)
{
    SIRes14ToText(text, value.value, value.decimals);
    return text;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ActVal const& value)
{
    // For example, 24576 is 1.5 and is written with two decimals.
    return text << ActVal2Text(value.data, 2);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, ActVal& value)
{
    value.data = TextToSIRes14(text);
    return text;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Text2ActVal& value)
{
    value.value = TextToSIRes14(text);
    return text;
}

void ActValLinkControl() {}

xtti::member_map const ActVal::member_list = XTTI_MEMBERS(ActVal, XTTI_MEMBER(data, 191, 108));
xtti::member_map const ActValRange::member_list = XTTI_MEMBERS(
    ActValRange, XTTI_MEMBER(baseOrVal, 192, 2257), XTTI_MEMBER(range, 192, 2258), XTTI_MEMBER(isWrap, 18, 2259));

} // namespace Lumadex

xtti::typedef_reg Lumadex_f16_reg(190, 22);
xtti::typedef_reg Lumadex_actval_reg(191, 1069);
// The codes 192 and 1049 must match those that save, load and GetTypeCode_private use.
XTTI_CLASS(Lumadex_ActVal, Lumadex::ActVal, 192, "ActVal", Lumadex::ActVal::member_list, lifecycle, stream,
           class_compare, class_text);
XTTI_CLASS(Lumadex_ActValRange, Lumadex::ActValRange, 1049, "ActValRange", Lumadex::ActValRange::member_list, lifecycle,
           stream, class_compare, class_text);
