#pragma once

#include "hardware/hardware/timecode/timecode_types.h"

#include <cstdint>
#include <string>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

namespace Hardware::Timecode {

// A position counted in frames; it may be fractional or negative.
class Index {
public:
    constexpr Index() = default;
    constexpr explicit Index(double value) : m_value(value) {}
    constexpr double Value() const { return m_value; }

private:
    double m_value = 0;
};

// The length of one frame in milliseconds: 1000 divided by the frame rate.
class Interval {
public:
    constexpr Interval() = default;
    constexpr explicit Interval(double value) : m_value(value) {}
    constexpr double Value() const { return m_value; }

private:
    double m_value = 0;
};

// 30, 30, 25 and 24 for the four formats; 0 for any other value.
double toRate(TimecodeFormat format);
// 1000 / interval; the largest double for an interval of exactly 0.
double toRate(Interval interval);
// 1000 / rate; the largest double for a rate of exactly 0.
Interval toInterval(double rate);
Interval toInterval(TimecodeFormat format);
// The format of the rate rounded to the nearest integer: 30 "SMPTE 30", 25
// "EBU 25", 24 "Film 24", anything else "Invalid"; never "NTSC 30".
TimecodeFormat toFormat(double rate);
TimecodeFormat toFormat(Interval interval);

// A timecode: hours, minutes, seconds and frames, none of them range-checked,
// and a drop-frame mark that is shown and stored but takes no part in the
// arithmetic or the comparisons. The rate travels beside it.
class Frame {
public:
    Frame() = default;
    Frame(int hours_, int minutes_, int seconds_, int frames_, bool dropFrame_ = false)
        : hours(hours_), minutes(minutes_), seconds(seconds_), frames(frames_), dropFrame(dropFrame_)
    {}
    // From a frame count; the mark is clear.
    Frame(Index index, double rate);
    Frame(Index index, TimecodeFormat format);
    Frame(Index index, Interval interval);
    // Zero in every field, then fromString: fields the text leaves out stay 0.
    explicit Frame(std::string const& text);

    // Overwrite hours, minutes, seconds and frames from a frame count rounded
    // to the nearest frame; the mark keeps its value. The frames field always
    // stays below the rate. At rate 0 (or "Invalid") every field becomes 0.
    void fromIndex(Index index, double rate);
    void fromIndex(Index index, TimecodeFormat format);
    void fromIndex(Index index, Interval interval);

    // ((hours * 60 + minutes) * 60 + seconds) * rate + frames.
    Index toIndex(double rate) const;
    Index toIndex(TimecodeFormat format) const;
    Index toIndex(Interval interval) const;

    // Moves the frame by a signed number of frames at the rate.
    void add(Index frames, double rate);
    void add(Index frames, TimecodeFormat format);
    void add(Index frames, Interval interval);

    // Lexicographic on (hours, minutes, seconds, frames); no equality, since
    // two frames that differ only in the mark are neither less nor greater.
    bool operator<(Frame const& other) const;
    bool operator>(Frame const& other) const { return other < *this; }
    bool operator<=(Frame const& other) const { return !(*this > other); }
    bool operator>=(Frame const& other) const { return !(*this < other); }

    // "hh:mm:ss:ff", ';' separators with the mark; wider or negative values in full.
    std::string toString() const;
    // Reads "%d%c%d%c%d%c%d": any separators, the mark set when the last one
    // read is ';'. Fields the text does not reach keep their values; true
    // only when all seven items were read.
    bool fromString(std::string const& text);

    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    std::int32_t frames = 0;
    bool dropFrame = false;
};

// Binary forms, big-endian: a frame as four 32-bit fields and a mark byte
// (17 bytes), an interval or an index as an 8-byte IEEE-754 double.
qor::ostream& operator<<(qor::ostream& stream, Frame const& frame);
qor::istream& operator>>(qor::istream& stream, Frame& frame);
qor::ostream& operator<<(qor::ostream& stream, Interval const& interval);
qor::istream& operator>>(qor::istream& stream, Interval& interval);
qor::ostream& operator<<(qor::ostream& stream, Index const& index);
qor::istream& operator>>(qor::istream& stream, Index& index);

// Text: a frame's toString; an interval or an index with "%f".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Frame const& frame);
qor::text_base<char>& operator<<(qor::text_base<char>& text, Interval const& interval);
qor::text_base<char>& operator<<(qor::text_base<char>& text, Index const& index);

} // namespace Hardware::Timecode
