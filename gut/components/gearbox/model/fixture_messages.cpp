/*
 * Turns the model's change messages into bytes and back. Each Read notes in m_whole whether its
 * body arrived complete and, where it carries paths, whether these are within the limits;
 * Fixture::HandleMessage then drops messages that are not whole. Reading and writing mirror each
 * other field by field, so order and widths have to change on both sides together.
 */
#include "gearbox/model/fixture_messages.h"

#include "gearbox/model/gearbox_log.h"

#include "system/qorlib/stream.h"

namespace GearBox {

namespace {

// A 256 body, or one entry of a 257: false at the first member the stream
// did not give whole.
bool ReadValue(qor::istream& stream, TreeNodeValueContainer& value)
{
    // Read in the 32 bits that WriteValue sends, and turned into the enum only when the last field
    // has arrived.
    std::uint32_t type = 0;
    stream >> value.m_keyPath;
    if (!stream.igood())
        return false;
    stream >> type;
    if (!stream.igood())
        return false;
    stream >> value.m_value;
    if (!stream.igood())
        return false;
    value.m_valueType = static_cast<ValueTypes>(type);
    return IsReceivablePath(value.m_keyPath);
}

void WriteValue(qor::ostream& stream, TreeNodeValueContainer const& value)
{
    stream << value.m_keyPath << static_cast<std::uint32_t>(value.m_valueType) << value.m_value;
}

// A path and nothing more, as the removal and refresh bodies are.
bool ReadPath(qor::istream& stream, qor::cstring& path)
{
    stream >> path;
    return stream.igood() && IsReceivablePath(path);
}

void LogDropped(char const* message)
{
    OS_LOG(MessageLogContext(), Os::Log::Warning, "Dropped a malformed " << message);
}

} // namespace

bool IsReceivablePath(qor::cstring const& path)
{
    // The length is tested first, so the steps of an overlong path are never counted.
    return path.size() <= MaxReceivedPathBytes && TreeNode::StepCount(path) <= MaxReceivedPathSegments;
}

void SetNodeValueMsg::Read(qor::istream& stream)
{
    m_whole = ReadValue(stream, m_value);
    if (!m_whole) {
        LogDropped("SetNodeValueMsg");
        return;
    }
    OS_LOG(MessageLogContext(), Os::Log::Debug,
           "SetNodeValueMsg::Read m_value Key " << m_value.m_keyPath.c_str() << ", Value " << m_value.m_value.c_str()
                                                << ", ValueType " << static_cast<int>(m_value.m_valueType));
}

void SetNodeValueMsg::Write(qor::ostream& stream) const
{
    WriteValue(stream, m_value);
    OS_LOG(MessageLogContext(), Os::Log::Debug,
           "SetNodeValueMsg::Write m_value Key " << m_value.m_keyPath.c_str() << ", Value " << m_value.m_value.c_str()
                                                 << ", ValueType " << static_cast<int>(m_value.m_valueType));
}

void SetNodeValueListMsg::Read(qor::istream& stream)
{
    // Cleared up front, so each early return below leaves the message marked as not whole.
    m_whole = false;
    if (!stream.igood()) {
        OS_LOG(FixtureLogContext(), Os::Log::Error, "failed to read TreeNode contents from istream");
        return;
    }
    std::uint32_t count = 0;
    stream >> count;
    // Three 32-bit fields an entry at the least.
    std::int32_t const left = stream.isize();
    // Checked before the count is used to reserve memory. With 120 bytes left at most 10 entries
    // can follow, so a count of 11 is refused. A negative size skips the comparison, and then the
    // entries themselves show whether the stream was long enough.
    if (!stream.igood() || (left >= 0 && count > static_cast<std::uint32_t>(left) / 12)) {
        OS_LOG(FixtureLogContext(), Os::Log::Error, "failed to read TreeNode contents from istream");
        return;
    }
    // Collected apart from m_values, so a list that breaks off in the middle adds none of its
    // entries.
    std::vector<TreeNodeValueContainer> values;
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        TreeNodeValueContainer value;
        if (!ReadValue(stream, value)) {
            OS_LOG(FixtureLogContext(), Os::Log::Error,
                   "failed to read TreeNode contents from istream at entry " << i << " of " << count);
            return;
        }
        values.push_back(std::move(value));
    }
    // Appended to what the message already holds, with the strings moved and not copied.
    m_values.insert(m_values.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    m_whole = true;
}

void SetNodeValueListMsg::Write(qor::ostream& stream) const
{
    // Nothing is written to a stream that has already failed, not even the count.
    if (!stream.ogood()) {
        OS_LOG(FixtureLogContext(), Os::Log::Error, "failed to write TreeNode contents to ostream");
        return;
    }
    // Goes first, because Read needs it to know how many entries to expect.
    stream << static_cast<std::uint32_t>(m_values.size());
    for (TreeNodeValueContainer const& value : m_values)
        WriteValue(stream, value);
}

void RemoveNodeMsg::Read(qor::istream& stream)
{
    // m_name may be filled even when this is false, for instance with a path over the limits, so
    // the flag has to be asked before the path is used.
    m_whole = ReadPath(stream, m_name);
    if (!m_whole) {
        LogDropped("RemoveNodeMsg");
        return;
    }
    OS_LOG(MessageLogContext(), Os::Log::Debug, "RemoveNodeMsg::Read m_name " << m_name.c_str());
}

void RemoveNodeMsg::Write(qor::ostream& stream) const
{
    stream << m_name;
    OS_LOG(MessageLogContext(), Os::Log::Debug, "RemoveNodeMsg::Write m_name " << m_name.c_str());
}

void SetNameMsg::Read(qor::istream& stream)
{
    stream >> m_name;
    // A name is no path, so the path limits do not apply and a complete read is enough.
    m_whole = stream.igood();
    if (!m_whole) {
        LogDropped("SetNameMsg");
        return;
    }
    OS_LOG(MessageLogContext(), Os::Log::Debug, "SetNodeNameMsg::Read m_name " << m_name.c_str());
}

void SetNameMsg::Write(qor::ostream& stream) const
{
    stream << m_name;
    OS_LOG(MessageLogContext(), Os::Log::Debug, "SetNodeNameMsg::Write m_name " << m_name.c_str());
}

void RefreshNodeMsg::Read(qor::istream& stream)
{
    // Held to the same path limits as a removal, although a refresh changes no node.
    m_whole = ReadPath(stream, m_value);
    if (!m_whole) {
        LogDropped("RefreshNodeMsg");
        return;
    }
    OS_LOG(MessageLogContext(), Os::Log::Debug, "RefreshNodeMsg::Read m_value " << m_value.c_str());
}

void RefreshNodeMsg::Write(qor::ostream& stream) const
{
    stream << m_value;
    OS_LOG(MessageLogContext(), Os::Log::Debug, "RefreshNodeMsg::Write m_value " << m_value.c_str());
}

} // namespace GearBox
