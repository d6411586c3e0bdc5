#pragma once

#include "hardware/hardware/timecode/timecode.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
class file_istream;
class file_ostream;
template <class T>
class text_base;
} // namespace qor

namespace Lumadex {

// A timecode value packed into one word, hours in the top byte, then minutes,
// seconds and frames, so that comparing two values as numbers orders them in
// time. Cue triggers and the nodes' timecode options store it.
class TimeCode {
public:
    static constexpr xtti::type_code TypeCode = 402;

    constexpr TimeCode() = default;
    constexpr TimeCode(unsigned hours, unsigned minutes, unsigned seconds, unsigned frames)
        : m_value((hours & 0xFF) << 24 | (minutes & 0xFF) << 16 | (seconds & 0xFF) << 8 | (frames & 0xFF))
    {}
    static constexpr TimeCode FromValue(std::uint32_t value)
    {
        TimeCode code;
        code.m_value = value;
        return code;
    }

    constexpr std::uint32_t Value() const { return m_value; }
    constexpr unsigned Hours() const { return m_value >> 24; }
    constexpr unsigned Minutes() const { return (m_value >> 16) & 0xFF; }
    constexpr unsigned Seconds() const { return (m_value >> 8) & 0xFF; }
    constexpr unsigned Frames() const { return m_value & 0xFF; }

    constexpr bool operator==(TimeCode const&) const = default;

    // "01/02/03.04".
    qor::string<wchar_t> toString() const;
    // Reads the text as operator>> does; fields out of range are limited, so
    // any text reads.
    bool fromString(qor::string<wchar_t> const& text);

    // Frame arithmetic at the format; the frame's sign is not kept, the
    // fields take what the frame holds afterwards.
    void AddOffset(Hardware::Timecode::Index frames, Hardware::TimecodeFormat format);
    void SubtractOffset(Hardware::Timecode::Index frames, Hardware::TimecodeFormat format);
    void AddOffset(TimeCode const& offset, Hardware::TimecodeFormat format);
    void SubtractOffset(TimeCode const& offset, Hardware::TimecodeFormat format);

    // The word, big-endian, tagged or not.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // The "TimeCode" element around the two-digit text.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    // The hardware's frame of the four fields, not negative.
    Hardware::Timecode::Frame ToFrame() const;

private:
    void SetFrame(Hardware::Timecode::Frame const& frame);

    std::uint32_t m_value = 0;
};

// The registry's compare: the signed difference of the two words.
std::int32_t compare(TimeCode const& a, TimeCode const& b);

// Two digits a field with a leading zero: "hh/mm/ss.ff".
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, TimeCode const& code);
// Hours up to "/", minutes up to the next "/", seconds up to "/" or ".",
// frames from the rest; each limited to 23, 59, 59 and 29, text without
// digits reading as 0.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, TimeCode& code);
// The hardware frame's own text form.
qor::text_base<char>& operator<<(qor::text_base<char>& text, TimeCode const& code);

// Keeps the trigger unit and its registrations linked.
void TriggerLinkControl();

} // namespace Lumadex

template <>
struct xtti::stored_word<Lumadex::TimeCode> {
    static constexpr std::uint32_t offset = 0;
};

XTTI_DECLARE(Lumadex::TimeCode);
