#pragma once

#include "hardware/hardware/timecode/timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/os/oslog.h"
#include "system/os/ostime.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

// Timecode as it travels between nodes: which input (node and device) and a
// frame stamped with the network clock.
namespace pb {

// "PB.Timecode", all severities; the transceivers' contexts are its children.
Os::Log::Context const& TimecodeLogContext();

namespace Timecode {

// A timecode input: the logical node that owns it and its device there.
class Id {
public:
    static constexpr std::uint32_t NoNode = 0xFFFFFFFF;

    Id() = default;
    Id(std::uint32_t node, VirtualDevice::Id const& device) : m_node(node), m_device(device) {}

    // A node and a device of a type other than "Invalid".
    bool IsValid() const { return m_node != NoNode && m_device.GetType() != VirtualDevice::Invalid; }

    std::uint32_t GetNodeId() const { return m_node; }
    void SetNodeId(std::uint32_t node) { m_node = node; }
    VirtualDevice::Id const& GetDeviceId() const { return m_device; }
    void SetDeviceId(VirtualDevice::Id const& device) { m_device = device; }

    // By node, then device type, then device index.
    bool operator<(Id const& other) const
    {
        return m_node != other.m_node ? m_node < other.m_node : m_device < other.m_device;
    }
    bool operator==(Id const& other) const { return m_node == other.m_node && m_device == other.m_device; }
    bool operator!=(Id const& other) const { return !(*this == other); }

private:
    std::uint32_t m_node = NoNode;
    VirtualDevice::Id m_device{VirtualDevice::Invalid, 0};
};

// 10 bytes: node, device type, device index. A read that fails keeps the
// old value whole.
qor::ostream& operator<<(qor::ostream& stream, Id const& id);
qor::istream& operator>>(qor::istream& stream, Id& id);
// "Node:3:Timecode:1".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Id const& id);

// A timecode position with its source, rate and the network time it was
// taken at.
class Frame {
public:
    // A zero position of no known kind: what a frame holds before it reads.
    Frame();
    Frame(Hardware::Timecode::Frame const& frame, Hardware::TimecodeType type, Hardware::TimecodeFormat format,
          Hardware::Timecode::Interval interval, bool synthesized);
    // The synthesised frame at a frame index, of type "Invalid".
    Frame(Hardware::Timecode::Index index, double rate);
    Frame(Hardware::Timecode::Index index, Hardware::TimecodeFormat format);
    Frame(Hardware::Timecode::Index index, Hardware::Timecode::Interval interval);

    Hardware::Timecode::Frame const& GetFrame() const { return m_frame; }
    Hardware::TimecodeType GetType() const { return m_type; }
    Hardware::TimecodeFormat GetFormat() const { return m_format; }
    Hardware::Timecode::Interval GetInterval() const { return m_interval; }
    // The sender's network time once read.
    Os::TimeMs GetTime() const { return m_time; }
    bool IsSynthesized() const { return m_synthesized; }

private:
    friend qor::ostream& operator<<(qor::ostream& stream, Frame const& frame);
    friend qor::istream& operator>>(qor::istream& stream, Frame& frame);

    Hardware::Timecode::Frame m_frame;
    Hardware::TimecodeType m_type = Hardware::TimecodeTypeInvalid;
    Hardware::TimecodeFormat m_format = Hardware::TimecodeFormatInvalid;
    Hardware::Timecode::Interval m_interval;
    Os::TimeMs m_time;
    bool m_synthesized = false;
};

// 38 bytes: the hardware frame (17), type, format, interval as a double,
// time, synthesised flag. Reading assigns every field, good stream or not.
qor::ostream& operator<<(qor::ostream& stream, Frame const& frame);
qor::istream& operator>>(qor::istream& stream, Frame& frame);
// "01:02:03:04,LTC,EBU 25,40.000000,0:00:01.000, true".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Frame const& frame);

} // namespace Timecode
} // namespace pb
