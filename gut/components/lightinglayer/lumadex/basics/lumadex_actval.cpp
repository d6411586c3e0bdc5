#include "lightinglayer/lumadex/basics/lumadex_actval.h"

#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "system/qorlib/fixed.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"

#include <cstdint>

namespace Lumadex {

namespace {

// The last archive version whose actual values carry 16 fraction bits. A
// stream without an archive header has version -1, which compared unsigned
// is never converted.
constexpr std::uint32_t lastSixteenBitVersion = 9;

bool HoldsSixteenBitValues(qor::istream const& s)
{
    return static_cast<std::uint32_t>(s.m_version) <= lastSixteenBitVersion;
}

// The end of a span, with a single value's -1 counting as 0; computed wide,
// since a stored base and extent may be anything.
std::int64_t SpanEnd(ActValRange const& r)
{
    return std::int64_t{r.baseOrVal.data} + (r.range.data == -1 ? 0 : r.range.data);
}

} // namespace

void ActVal::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(192));
}

void ActVal::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(192));
    if (HoldsSixteenBitValues(s))
        data >>= 2;
}

bool ActValRange::Contains(ActValRange const& other) const
{
    if (*this == other)
        return true;
    if (range.data == -1 || other.baseOrVal.data < baseOrVal.data)
        return false;
    return std::int64_t{baseOrVal.data} + range.data >= SpanEnd(other);
}

bool ActValRange::Overlaps(ActValRange const& other) const
{
    if (Contains(other))
        return true;
    if (baseOrVal.data < other.baseOrVal.data)
        return SpanEnd(*this) > other.baseOrVal.data;
    if (baseOrVal.data > other.baseOrVal.data)
        return SpanEnd(other) > baseOrVal.data;
    return false;
}

qor::text_base<wchar_t> ActValRange::ToText(Unit const& unit) const
{
    qor::text_base<wchar_t> text = unit.ActVal2Str(baseOrVal);
    if (!unit.IsCont())
        return text;
    if (range.data != -1 && range.data != 0) {
        std::int64_t const end = SpanEnd(*this);
        int const shown = end > INT32_MAX ? INT32_MAX : end < INT32_MIN ? INT32_MIN : static_cast<int>(end);
        text << L">" << unit.ActVal2Str(ActVal(shown)).c_str();
    }
    if (!unit.symbol.empty())
        text << unit.symbol.c_str();
    return text;
}

bool ActValRange::FromText(qor::text_base<wchar_t> const& text, Unit const& unit)
{
    qor::gstring body(text.c_str());
    if (!unit.IsCont()) {
        qor::text_base<wchar_t> name(body.c_str());
        int const index = unit.Str2ActVal(name);
        if (index == ActVal::invalid)
            return false;
        *this = ActValRange(index, -1);
        return true;
    }
    if (!unit.symbol.empty() && body.size() >= unit.symbol.size() &&
        body.compare(body.size() - unit.symbol.size(), unit.symbol.size(), unit.symbol) == 0)
        body.resize(body.size() - unit.symbol.size());
    auto const split = body.find(L'>');
    qor::text_base<wchar_t> baseText(body.substr(0, split).c_str());
    int const base = unit.Str2ActVal(baseText);
    if (base == ActVal::invalid)
        return false;
    if (split == qor::gstring::npos) {
        *this = ActValRange(base, -1);
        return true;
    }
    qor::text_base<wchar_t> endText(body.substr(split + 1).c_str());
    int const end = unit.Str2ActVal(endText);
    if (end == ActVal::invalid || end < base)
        return false;
    *this = ActValRange(base, static_cast<int>(std::int64_t{end} - base));
    return true;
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
XTTI_CLASS(Lumadex_ActVal, Lumadex::ActVal, 192, "ActVal", Lumadex::ActVal::member_list, lifecycle, stream,
           class_compare, class_text);
XTTI_CLASS(Lumadex_ActValRange, Lumadex::ActValRange, 1049, "ActValRange", Lumadex::ActValRange::member_list, lifecycle,
           stream, class_compare, class_text);
