/*
 * Implements the rules for combining, converting, comparing, printing and registering stored
 * timings. Partial timings mark an unset time or path with TimeNotSet, and the merge methods pass
 * over such fields while treating zero as a real value. TimeCache keeps separate lists of in/out
 * pairs, and its two conversions translate between these and the retired list of whole Timing
 * records. The registrations at the end tie the classes to numeric codes that refer to each other,
 * so a code has to change in all its places together.
 */
#include "lightinglayer/lumadex/basics/lumadex_timing.h"

#include "lightinglayer/lumadex/basics/lumadex_sorted_once.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/xtti/containers.h"

#include <algorithm>

namespace Lumadex {

namespace {

// The registration of the retired form's list of Timing.
constexpr xtti::type_code timingListCode = 344;

// Text 827 of the language table, put between differing in and out values.
void AppendInOutSeparator(qor::text_base<wchar_t>& text)
{
    // The size must exceed 827 for the index to exist. Without the text nothing is put between the
    // values, and 1 s in with 2 s out reads "1s2s".
    if (_string_table && _string_table_size > 827 && _string_table[827])
        text << _string_table[827];
}

// Entry k, the last entry past the end, the default pair for an empty list.
template <class Pair>
Pair EntryOrLast(qor::vector<Pair> const& list, unsigned k)
{
    // The empty case has to come first, since size() - 1 would wrap around in unsigned arithmetic.
    // With three entries, k = 5 gives entry 2.
    if (list.empty())
        return Pair();
    return list[std::min(k, list.size() - 1)];
}

// The override's element to both sides when its in side sets it; stored
// overrides may leave the out side unset, which then takes the in side.
void OverrideElement(Time& in, Time& out, Time const& overideIn, Time const& overideOut)
{
    // The in side alone decides: with 1000/2000 here, an override of 3000/unset gives 3000/3000,
    // while unset/5000 leaves 1000/2000 as it was.
    if (overideIn.IsInvalid())
        return;
    in = overideIn;
    out = overideOut.IsInvalid() ? overideIn : overideOut;
}

// The same rule for path ids, which share the TimeNotSet marker with the times.
void OverridePath(CrossfadePathId& in, CrossfadePathId& out, CrossfadePathId overideIn, CrossfadePathId overideOut)
{
    if (overideIn == TimeNotSet)
        return;
    in = overideIn;
    out = overideOut == TimeNotSet ? overideIn : overideOut;
}

} // namespace

// 15000 ms passes as a fade, 15500 and 16000 do not. Unset times fail too, because the marker lies
// far above both limits.
bool FadeDelayPath::IsInteger() const
{
    return path == DefaultPath && fade.data < 16000 && fade.data % 1000 == 0 && delay.data < 4000 &&
           delay.data % 1000 == 0;
}

// Times become 0 and the path becomes 1, so IsSet holds afterwards; fields already set are kept.
void FadeDelayPath::SetValid()
{
    fade.SetValid();
    delay.SetValid();
    if (path == TimeNotSet)
        path = DefaultPath;
}

// Fields are taken one by one, and a fade of 0 in the other timing does replace a fade of 2000
// here.
void FadeDelayPath::Merge(FadeDelayPath const& other)
{
    if (!other.fade.IsInvalid())
        fade = other.fade;
    if (!other.delay.IsInvalid())
        delay = other.delay;
    if (other.path != TimeNotSet)
        path = other.path;
}

// The sides stay independent: an out value set alone takes effect here, whereas MergeOveride
// ignores it.
void Timing::Merge(Timing const& other)
{
    inTimeData.Merge(other.inTimeData);
    outTimeData.Merge(other.outTimeData);
}

// Fade, delay and path are decided separately, so an override that sets only the in fade changes
// both fades and leaves delays and paths alone.
void Timing::MergeOveride(Timing const& overide)
{
    FadeDelayPath const& oin = overide.inTimeData;
    FadeDelayPath const& oout = overide.outTimeData;
    OverrideElement(inTimeData.fade, outTimeData.fade, oin.fade, oout.fade);
    OverrideElement(inTimeData.delay, outTimeData.delay, oin.delay, oout.delay);
    OverridePath(inTimeData.path, outTimeData.path, oin.path, oout.path);
}

// Both codes must match before the untyped source may be read as a list of Timing; a refusal
// leaves the cache unchanged. The lists are not cleared, so new pairs join those present, which
// must already be sorted for the insertion to find its place. The totals are not touched, as the
// records hold none.
bool TimeCache::ConvertFrom(void const* source, xtti::type_reg const& type, unsigned int code)
{
    if (code != RetiredTimeCacheCode || type.code != timingListCode)
        return false;
    for (Timing const& t : *static_cast<TimingList const*>(source)) {
        InsertSortedOnce(fadeTimes, SplitTime(t.inTimeData.fade.data, t.outTimeData.fade.data));
        InsertSortedOnce(delayTimes, SplitTime(t.inTimeData.delay.data, t.outTimeData.delay.data));
        InsertSortedOnce(paths, SplitPath(t.inTimeData.path, t.outTimeData.path));
    }
    return true;
}

// Only the code is checked, so the caller must pass a TimingList as target. Records are appended
// to it, and the totals are not carried over.
bool TimeCache::ConvertTo(void* target, xtti::type_reg const&, unsigned int code) const
{
    if (code != RetiredTimeCacheCode)
        return false;
    TimingList& list = *static_cast<TimingList*>(target);
    // The longest list sets the number of records, so no pair is lost. Three fades, one delay and
    // no paths give three records, each with that delay and path 1 on both sides. Converted back,
    // the repeated delay is stored once, but the path list then holds the pair 1/1 instead of
    // being empty.
    unsigned const count = std::max({fadeTimes.size(), delayTimes.size(), paths.size()});
    for (unsigned k = 0; k < count; ++k) {
        SplitTime const fade = EntryOrLast(fadeTimes, k);
        SplitTime const delay = EntryOrLast(delayTimes, k);
        SplitPath const path = EntryOrLast(paths, k);
        list.push_back(Timing(FadeDelayPath(fade.timeIn.data, delay.timeIn.data, path.pathIn),
                              FadeDelayPath(fade.timeOut.data, delay.timeOut.data, path.pathOut)));
    }
    return true;
}

// The four-iterator form of std::equal also compares the lengths, so a list that is merely the
// start of the other is not equal. Entries are compared in order, which suits lists kept sorted.
bool TimeCache::operator==(TimeCache const& other) const
{
    return totalTimeIn == other.totalTimeIn && totalTimeOut == other.totalTimeOut &&
           std::equal(fadeTimes.begin(), fadeTimes.end(), other.fadeTimes.begin(), other.fadeTimes.end()) &&
           std::equal(delayTimes.begin(), delayTimes.end(), other.delayTimes.begin(), other.delayTimes.end()) &&
           std::equal(paths.begin(), paths.end(), other.paths.begin(), other.paths.end());
}

// Rounding to hundredths loses the last digit: 3456 ms is written as "3.46s" and reads back as
// 3460.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Time const& time)
{
    return _Millisecs2Text(text, time.data, 2);
}

// Empty text gives 0 and not the unset marker, which text input cannot produce.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Time& time)
{
    time.data = _Text2Millisecs(text);
    return text;
}

// The comparison uses the stored milliseconds, not the text: 1001 and 1003 differ and are both
// written, each as "1s".
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, SplitTime const& time)
{
    text << time.timeIn;
    if (!(time.timeOut == time.timeIn)) {
        AppendInOutSeparator(text);
        text << time.timeOut;
    }
    return text;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, SplitPath const& path)
{
    text << path.pathIn;
    if (path.pathOut != path.pathIn) {
        AppendInOutSeparator(text);
        text << path.pathOut;
    }
    return text;
}

// One unset field is enough for "Invalid", and the values of the others are then not shown.
qor::text_base<char>& operator<<(qor::text_base<char>& text, FadeDelayPath const& timing)
{
    if (!timing.IsSet())
        return text << "Invalid";
    return text << "f=" << timing.fade.data << ", d=" << timing.delay.data << ", p=" << timing.path;
}

// Each side is judged by itself, as in "in=[f=1000, d=0, p=1], out=[Invalid]".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Timing const& timing)
{
    return text << "in=[" << timing.inTimeData << "], out=[" << timing.outTimeData << "]";
}

// Crossfade paths are stored as crossfade-path ids, which a tagged stream
// translates to the archive ids of the show's crossfade-path table.
xtti::member_map const Time::member_list = XTTI_MEMBERS(Time, XTTI_MEMBER(data, 51, 349));
// In these lists the first number is the code of the member's type as registered below, such as
// 338 for Time; the second identifies the member.
xtti::member_map const SplitTime::member_list =
    XTTI_MEMBERS(SplitTime, XTTI_MEMBER(timeIn, 338, 350), XTTI_MEMBER(timeOut, 338, 351));
xtti::member_map const SplitPath::member_list =
    XTTI_MEMBERS(SplitPath, XTTI_MEMBER(pathIn, 111, 369), XTTI_MEMBER(pathOut, 111, 370));
xtti::member_map const FadeDelayPath::member_list =
    XTTI_MEMBERS(FadeDelayPath, XTTI_MEMBER(fade, 338, 352), XTTI_MEMBER(delay, 338, 353), XTTI_MEMBER(path, 111, 354));
xtti::member_map const Timing::member_list =
    XTTI_MEMBERS(Timing, XTTI_MEMBER(inTimeData, 342, 356), XTTI_MEMBER(outTimeData, 342, 357));
// The list members name the typedef codes 341 and 354, which stand for the vectors 340 and 353.
xtti::member_map const TimeCache::member_list =
    XTTI_MEMBERS(TimeCache, XTTI_MEMBER(totalTimeIn, 338, 358), XTTI_MEMBER(totalTimeOut, 338, 359),
                 XTTI_MEMBER(fadeTimes, 341, 1615), XTTI_MEMBER(delayTimes, 341, 1616), XTTI_MEMBER(paths, 354, 1617));

} // namespace Lumadex

// Reading a split time or path from plain text has no form: no from-text entry.
XTTI_CLASS(Lumadex_Time, Lumadex::Time, 338, "Time", Lumadex::Time::member_list, lifecycle, class_compare, text);
XTTI_CLASS(Lumadex_SplitTime, Lumadex::SplitTime, 339, "SplitTime", Lumadex::SplitTime::member_list, lifecycle,
           class_compare, to_text);
XTTI_CLASS(Lumadex_SplitPath, Lumadex::SplitPath, 352, "SplitPath", Lumadex::SplitPath::member_list, lifecycle,
           class_compare, to_text);
XTTI_CLASS(Lumadex_FadeDelayPath, Lumadex::FadeDelayPath, 342, "FadeDelayPath", Lumadex::FadeDelayPath::member_list);
XTTI_CLASS(Lumadex_Timing, Lumadex::Timing, 343, "Timing", Lumadex::Timing::member_list, lifecycle, class_compare,
           class_text);
XTTI_CLASS(Lumadex_TimeCache, Lumadex::TimeCache, 346, "TimeCache", Lumadex::TimeCache::member_list, lifecycle,
           class_compare, class_text);
// Fade and delay pairs get codes of their own, though both are the SplitTime registered as 339.
xtti::typedef_reg Lumadex_SplitFade_reg(688, 339);
xtti::typedef_reg Lumadex_SplitDelay_reg(689, 339);
// The last number is the element's code. The list of Timing has to keep 344, the value ConvertFrom
// compares with.
XTTI_VECTOR(Lumadex_SplitTimeVec, Lumadex::SplitTimeVec, 340, "qor::vector<SplitTime>", 339)
XTTI_VECTOR(Lumadex_SplitPathVec, Lumadex::SplitPathVec, 353, "qor::vector<SplitPath>", 352)
XTTI_VECTOR(Lumadex_TimingList, Lumadex::TimingList, 344, "qor::vector<Timing>", 343)
xtti::typedef_reg Lumadex_SplitTimeVec_reg(341, 340);
xtti::typedef_reg Lumadex_SplitPathVec_reg(354, 353);
xtti::typedef_reg Lumadex_TimingList_reg(345, 344);
// Labels go by member number, not type code: 352 here is the fade of FadeDelayPath, although
// SplitPath is registered as type 352.
xtti::data_label_reg Lumadex_Fade_label(352, L"Fade");
xtti::data_label_reg Lumadex_Delay_label(353, L"Delay");
xtti::data_label_reg Lumadex_Path_label(354, L"Path");
// The three lists of TimeCache carry the same labels as the single fields above.
xtti::data_label_reg Lumadex_FadeTimes_label(1615, L"Fade");
xtti::data_label_reg Lumadex_DelayTimes_label(1616, L"Delay");
xtti::data_label_reg Lumadex_Paths_label(1617, L"Path");
