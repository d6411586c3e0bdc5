/*
 * Builds, serialises and prints the two values that timecode messages carry, an input's id and a
 * stamped frame. Each constructor defined here stamps the frame with the network clock, and a
 * stream read then replaces that stamp with the sender's. The id reader commits only a complete
 * value, while the frame reader writes straight into its target, so a caller has to check the
 * stream before using the frame.
 */
#include "playback/playback/transport/pb_timecode.h"

#include "playback/playback/feedback/pb_log.h"

#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"
#include "zubclock/zubclock_clock.h"

namespace pb {

Os::Log::Context const& TimecodeLogContext()
{
    // Local to the function, so the parent context is fetched on first use and not during static
    // initialisation, whose order between translation units is unspecified.
    static Os::Log::Context const context("Timecode", PBLogContext(), Os::Log::All);
    return context;
}

namespace Timecode {

namespace {

Os::TimeMs NetworkNow()
{
    return ZubClock::Get().GetTime();
}

} // namespace

qor::ostream& operator<<(qor::ostream& stream, Id const& id)
{
    return stream << id.GetNodeId() << id.GetDeviceId();
}

qor::istream& operator>>(qor::istream& stream, Id& id)
{
    std::uint32_t node = 0;
    VirtualDevice::Id device;
    // Both parts go to locals first: a stream that ends inside the device would otherwise leave a
    // new node paired with the old device.
    stream >> node >> device;
    if (stream.igood())
        id = Id(node, device);
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Id const& id)
{
    return text << "Node:" << id.GetNodeId() << ":" << id.GetDeviceId();
}

Frame::Frame() : m_time(NetworkNow()) {}

Frame::Frame(Hardware::Timecode::Frame const& frame, Hardware::TimecodeType type, Hardware::TimecodeFormat format,
             Hardware::Timecode::Interval interval, bool synthesized)
    : m_frame(frame), m_type(type), m_format(format), m_interval(interval), m_time(NetworkNow()),
      m_synthesized(synthesized)
{}

// Format and interval are both derived from the rate; the two constructors below derive whichever
// of them they are not given in the same way.
Frame::Frame(Hardware::Timecode::Index index, double rate)
    : m_frame(index, rate), m_format(Hardware::Timecode::toFormat(rate)),
      m_interval(Hardware::Timecode::toInterval(rate)), m_time(NetworkNow()), m_synthesized(true)
{}

Frame::Frame(Hardware::Timecode::Index index, Hardware::TimecodeFormat format)
    : m_frame(index, format), m_format(format), m_interval(Hardware::Timecode::toInterval(format)),
      m_time(NetworkNow()), m_synthesized(true)
{}

Frame::Frame(Hardware::Timecode::Index index, Hardware::Timecode::Interval interval)
    : m_frame(index, interval), m_format(Hardware::Timecode::toFormat(interval)), m_interval(interval),
      m_time(NetworkNow()), m_synthesized(true)
{}

qor::ostream& operator<<(qor::ostream& stream, Frame const& frame)
{
    return stream << frame.m_frame << static_cast<std::uint32_t>(frame.m_type)
                  << static_cast<std::uint32_t>(frame.m_format) << frame.m_interval << frame.m_time
                  << frame.m_synthesized;
}

qor::istream& operator>>(qor::istream& stream, Frame& frame)
{
    // The enums travel as 32-bit integers, so they are read at that width and cast back. The reads
    // have to follow the writer's field order exactly.
    std::uint32_t type = 0;
    std::uint32_t format = 0;
    stream >> frame.m_frame >> type >> format >> frame.m_interval >> frame.m_time >> frame.m_synthesized;
    frame.m_type = static_cast<Hardware::TimecodeType>(type);
    frame.m_format = static_cast<Hardware::TimecodeFormat>(format);
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Frame const& frame)
{
    return text << frame.GetFrame() << "," << xtti::_txt(frame.GetType()) << "," << xtti::_txt(frame.GetFormat()) << ","
                << frame.GetInterval() << "," << Os::TimeVals(frame.GetTime()) << ", " << frame.IsSynthesized();
}

} // namespace Timecode
} // namespace pb
