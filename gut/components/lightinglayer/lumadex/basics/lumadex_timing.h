#pragma once

// The stored timing of programming: times in milliseconds, crossfade paths
// by their id (path 1 the default), either of them 0xFFFFFFFF "not set" where
// a partial timing is applied over a complete one.

#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace qor {
template <class T>
class text_base;
}

namespace Lumadex {

// The crossfade path of a new timing.
inline constexpr unsigned int DefaultPath = 1;
// The type code of the retired stored form of a time cache, a list of Timing.
inline constexpr unsigned int RetiredTimeCacheCode = 360;

class Time {
public:
    static xtti::member_map const member_list;

    Time() = default;
    explicit Time(unsigned int ms) : data(ms) {}

    bool IsInvalid() const { return data == TimeNotSet; }
    void SetValid()
    {
        if (IsInvalid())
            data = 0;
    }
    bool operator==(Time const& other) const { return data == other.data; }
    bool operator<(Time const& other) const { return data < other.data; }

    unsigned int data = 0;
};

class SplitTime {
public:
    static xtti::member_map const member_list;

    SplitTime() = default;
    SplitTime(unsigned int in, unsigned int out) : timeIn(in), timeOut(out) {}

    bool operator==(SplitTime const& other) const { return timeIn == other.timeIn && timeOut == other.timeOut; }
    // By the in time, then the out time.
    bool operator<(SplitTime const& other) const
    {
        return timeIn < other.timeIn || (timeIn == other.timeIn && timeOut < other.timeOut);
    }

    Time timeIn;
    Time timeOut;
};
using SplitFade = SplitTime;
using SplitDelay = SplitTime;

class SplitPath {
public:
    static xtti::member_map const member_list;

    SplitPath() = default;
    SplitPath(unsigned int in, unsigned int out) : pathIn(in), pathOut(out) {}

    bool operator==(SplitPath const& other) const { return pathIn == other.pathIn && pathOut == other.pathOut; }
    bool operator<(SplitPath const& other) const
    {
        return pathIn < other.pathIn || (pathIn == other.pathIn && pathOut < other.pathOut);
    }

    CrossfadePathId pathIn = DefaultPath;
    CrossfadePathId pathOut = DefaultPath;
};

class FadeDelayPath {
public:
    static xtti::member_map const member_list;

    FadeDelayPath() = default;
    FadeDelayPath(unsigned int fadeMs, unsigned int delayMs, unsigned int pathId)
        : fade(fadeMs), delay(delayMs), path(pathId)
    {}

    bool IsSet() const { return !fade.IsInvalid() && !delay.IsInvalid() && path != TimeNotSet; }
    // Whole seconds within the compact form of look elements: the default
    // path, a fade of at most 15 s and a delay of at most 3 s.
    bool IsInteger() const;
    // Unset fields to the defaults.
    void SetValid();
    // Takes each field that the other one sets.
    void Merge(FadeDelayPath const& other);

    bool operator==(FadeDelayPath const& other) const
    {
        return fade == other.fade && delay == other.delay && path == other.path;
    }

    Time fade;
    Time delay;
    CrossfadePathId path = DefaultPath;
};

class Timing {
public:
    static xtti::member_map const member_list;

    Timing() = default;
    Timing(FadeDelayPath const& in, FadeDelayPath const& out) : inTimeData(in), outTimeData(out) {}

    // Each side with the other's same side.
    void Merge(Timing const& other);
    // For fade, delay and path: an element the override's in side sets
    // replaces both sides here, the in side by the override's in and the
    // out side by its out (its in where the out is unset); one the in side
    // leaves unset keeps both sides.
    void MergeOveride(Timing const& overide);

    bool operator==(Timing const& other) const
    {
        return inTimeData == other.inTimeData && outTimeData == other.outTimeData;
    }

    FadeDelayPath inTimeData;
    FadeDelayPath outTimeData;
};

using SplitTimeVec = qor::vector<SplitTime>;
using SplitPathVec = qor::vector<SplitPath>;
using TimingList = qor::vector<Timing>;

// The two totals and the distinct fade, delay and path pairs of a cue or a scene.
class TimeCache {
public:
    static xtti::member_map const member_list;

    // From the retired form (code 360, a list of Timing): each record's pairs
    // into the lists, kept sorted and without repeats. False for any other code.
    bool ConvertFrom(void const* source, xtti::type_reg const& type, unsigned int code);
    // To the retired form: record k takes entry k of each list, a shorter
    // list its last entry again and an empty one the default pair.
    bool ConvertTo(void* target, xtti::type_reg const& type, unsigned int code) const;

    bool operator==(TimeCache const& other) const;

    Time totalTimeIn;
    Time totalTimeOut;
    SplitTimeVec fadeTimes;
    SplitTimeVec delayTimes;
    SplitPathVec paths;
};

// The time text with two decimals; nothing for a time not set.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Time const& time);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Time& time);
// The in value, and the out value after the language's separator when it differs.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, SplitTime const& time);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, SplitPath const& path);
// For log lines: "f=1000, d=0, p=1", or "Invalid" when a field is not set.
qor::text_base<char>& operator<<(qor::text_base<char>& text, FadeDelayPath const& timing);
qor::text_base<char>& operator<<(qor::text_base<char>& text, Timing const& timing);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Time);
XTTI_DECLARE(Lumadex::SplitTime);
XTTI_DECLARE(Lumadex::SplitPath);
XTTI_DECLARE(Lumadex::FadeDelayPath);
XTTI_DECLARE(Lumadex::Timing);
XTTI_DECLARE(Lumadex::TimeCache);
XTTI_DECLARE(Lumadex::SplitTimeVec);
XTTI_DECLARE(Lumadex::SplitPathVec);
XTTI_DECLARE(Lumadex::TimingList);
