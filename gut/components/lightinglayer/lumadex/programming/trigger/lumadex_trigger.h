#pragma once

#include "lightinglayer/lumadex/programming/trigger/lumadex_time_code.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// A wait or follow time in milliseconds.
class WaitTime {
public:
    static constexpr xtti::type_code TypeCode = 403;

    constexpr WaitTime() = default;
    constexpr explicit WaitTime(std::uint32_t ms) : m_ms(ms) {}
    constexpr std::uint32_t Millisecs() const { return m_ms; }
    constexpr bool operator==(WaitTime const&) const = default;

    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // The "WaitTime" element around the time's text.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

private:
    std::uint32_t m_ms = 0;
};

std::int32_t compare(WaitTime const& a, WaitTime const& b);
// The show's time text with two decimals: "2s", "1.5s", "1m 30s".
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, WaitTime const& time);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, WaitTime& time);

// How a cue, scene or macro step starts.
enum TriggerType : std::uint32_t {
    TriggerType_Halt = 0,
    TriggerType_Wait = 1,
    TriggerType_Follow = 2,
    TriggerType_Timecode = 3,
    TriggerType_Manual = 4,
    TriggerType_Clock = 5,
    TriggerType_None = 6,
};

// The trigger's value, read by its type: a wait time for "Wait" and
// "Follow", a time code for "Timecode", the cue's object id for "Clock" (the
// key of its clock trigger), 0 otherwise.
class TriggerUnion {
public:
    static constexpr xtti::type_code TypeCode = 405;

    constexpr TriggerUnion() = default;
    constexpr explicit TriggerUnion(std::uint32_t value) : m_value(value) {}
    constexpr TriggerUnion(WaitTime time) : m_value(time.Millisecs()) {}
    constexpr TriggerUnion(TimeCode code) : m_value(code.Value()) {}

    constexpr std::uint32_t Value() const { return m_value; }
    constexpr WaitTime AsWaitTime() const { return WaitTime(m_value); }
    constexpr TimeCode AsTimeCode() const { return TimeCode::FromValue(m_value); }
    constexpr bool operator==(TriggerUnion const&) const = default;

    // Archives of version 4 and older kept flags in the two top bits, which
    // are dropped on reading them.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);

private:
    std::uint32_t m_value = 0;
};

std::int32_t compare(TriggerUnion const& a, TriggerUnion const& b);

// A trigger: its type, the value for that type and a flag its holder keeps
// with it. The default is "Halt".
class Trigger {
public:
    static constexpr xtti::type_code TypeCode = 406;

    static xtti::member_map const member_list;

    bool operator==(Trigger const&) const = default;

    // The class form; on a tagged stream a "Clock" trigger holds its cue's
    // archive id in place of the object id, in both directions.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // The "Trigger" element: "trigger_type", then the value its type has,
    // then the flag.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    TriggerType type = TriggerType_Halt;
    TriggerUnion data;
    bool hasSpecialTrigger = false;
};

} // namespace Lumadex

template <>
struct xtti::stored_word<Lumadex::WaitTime> {
    static constexpr std::uint32_t offset = 0;
};

XTTI_DECLARE(Lumadex::WaitTime);
XTTI_DECLARE(Lumadex::TriggerType);
XTTI_DECLARE(Lumadex::TriggerUnion);
XTTI_DECLARE(Lumadex::Trigger);
