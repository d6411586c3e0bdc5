#pragma once

#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// A mark's time in milliseconds; -1 means none.
class MarkTime {
public:
    static constexpr xtti::type_code TypeCode = 1234;

    constexpr MarkTime() = default;
    constexpr explicit MarkTime(std::int32_t ms) : m_ms(ms) {}
    constexpr std::int32_t Millisecs() const { return m_ms; }
    constexpr bool operator==(MarkTime const&) const = default;

    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // The "MarkTime" element around the time's text; an empty text reads
    // as no time.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

private:
    std::int32_t m_ms = -1;
};

std::int32_t compare(MarkTime const& a, MarkTime const& b);
// Nothing for -1, else the time to the millisecond ("1m 1.25s").
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, MarkTime const& time);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, MarkTime& time);

enum MarkType : std::uint32_t {
    MarkType_Fade = 0,
    MarkType_Time = 1,
    MarkType_None = 2,
};

// How the playback marks a cue's fixtures; a cue is marked unless its type is
// "None".
class Mark {
public:
    static constexpr xtti::type_code TypeCode = 1237;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    bool operator==(Mark const&) const = default;

    // The "Mark" element with its type as the attribute "mark_type", and
    // for a "Fade" or "Time" mark its time. Reading an unknown type leaves
    // the mark as it was.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    MarkType type = MarkType_None;
    MarkTime markTime;

    static xtti::member_map const member_list;
};

// Keeps the unit of the marks and its registrations linked.
void MarkLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::MarkTime);
XTTI_DECLARE(Lumadex::MarkType);
XTTI_DECLARE(Lumadex::Mark);
