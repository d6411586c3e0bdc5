#pragma once

// The identity of a program on the LAN and in stored data: which kind of
// program (its SystemObjectID), which instance of that kind, and on which
// machine (a device id, the six bytes of a network adapter's hardware
// address). The 14-byte binary guid heads every LAN message.

#include "system/os/osnetworkadapter.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <cstring>
#include <list>
#include <span>

class QDataStream;

namespace qor {
template <class T>
class text_base;
class file_istream;
class file_ostream;
} // namespace qor

namespace Gut {

// Six bytes, first byte first; all zero is the invalid id.
class DeviceId {
public:
    static constexpr unsigned int Length = 6;

    DeviceId() = default;
    DeviceId(DeviceId const&) = default;
    DeviceId& operator=(DeviceId const&) = default;
    explicit DeviceId(Os::NetworkAdapter::HardwareAddress const& address);
    virtual ~DeviceId() = default;

    virtual xtti::type_code GetTypeCode_private() const { return 1177; }

    // -1, 0 or 1: the bytes compared as unsigned values, first byte first.
    int compare(DeviceId const& other) const;

    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    void SetInvalid();

    // An index of Length or more is a programming error.
    std::uint8_t& operator[](unsigned int index)
    {
        Trap( index >= Length );
        return m_id[index];
    }
    std::uint8_t operator[](unsigned int index) const
    {
        Trap( index >= Length );
        return m_id[index];
    }
    std::span<std::uint8_t const, Length> Bytes() const { return m_id; }

    // The six bytes, first byte first.
    void save(qor::ostream& stream) const;
    void load(qor::istream& stream);
    // <Gut_DeviceId type="1177" address="001a2b3c4d5e"/>, the address in the text form.
    void save_text(qor::file_ostream& stream) const;
    void load_text(qor::file_istream& stream);

private:
    std::uint8_t m_id[Length] = {};
};

int compare(DeviceId const& a, DeviceId const& b);
inline bool operator==(DeviceId const& a, DeviceId const& b)
{
    return a.compare(b) == 0;
}
inline bool operator!=(DeviceId const& a, DeviceId const& b)
{
    return a.compare(b) != 0;
}
inline bool operator<(DeviceId const& a, DeviceId const& b)
{
    return a.compare(b) < 0;
}
inline bool operator<=(DeviceId const& a, DeviceId const& b)
{
    return a.compare(b) <= 0;
}
inline bool operator>(DeviceId const& a, DeviceId const& b)
{
    return a.compare(b) > 0;
}
inline bool operator>=(DeviceId const& a, DeviceId const& b)
{
    return a.compare(b) >= 0;
}

qor::ostream& operator<<(qor::ostream& stream, DeviceId const& id);
qor::istream& operator>>(qor::istream& stream, DeviceId& id);
// Six 8-bit integers.
QDataStream& operator<<(QDataStream& stream, DeviceId const& id);
QDataStream& operator>>(QDataStream& stream, DeviceId& id);
// Twelve lower-case hex digits without separators. Reading takes exactly two
// characters per byte (fewer at the end), each pair read up to its first
// character that is no hex digit; nothing is refused.
qor::text_base<char>& operator<<(qor::text_base<char>& text, DeviceId const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, DeviceId const& id);
qor::text_base<char>& operator>>(qor::text_base<char>& text, DeviceId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, DeviceId& id);
// The same reading from a character array; the number of characters taken.
unsigned int ReadHexPairs(char const* text, unsigned int length, DeviceId& id);
unsigned int ReadHexPairs(wchar_t const* text, unsigned int length, DeviceId& id);

using NodeType = std::uint32_t;
using NodeIndex = std::uint32_t;

// A program kind, an instance number and a machine. Valid when the node type
// is not Invalid (33) and the index is not 0; the device id plays no part.
class Guid {
public:
    static constexpr NodeType InvalidNodeType = 33;
    // node type and index as 32-bit big-endian words, then the device id bytes
    static constexpr unsigned int BinarySize = 14;

    Guid() = default;
    Guid(unsigned int nodeType, unsigned int nodeIndex, DeviceId const& deviceId);
    Guid(Guid const&) = default;
    Guid& operator=(Guid const&) = default;
    // From a text name (see FromTextName).
    explicit Guid(qor::string<char> const& textName);
    virtual ~Guid() = default;

    NodeType GetNodeType() const { return m_nodeType; }
    void SetNodeType(unsigned int nodeType) { m_nodeType = nodeType; }
    NodeIndex GetNodeIndex() const { return m_nodeIndex; }
    void SetNodeIndex(unsigned int nodeIndex) { m_nodeIndex = nodeIndex; }
    DeviceId const& GetDeviceId() const { return m_deviceId; }
    DeviceId& GetDeviceId() { return m_deviceId; }
    void SetDeviceId(DeviceId const& deviceId) { m_deviceId = deviceId; }

    bool IsValid() const { return m_nodeType != InvalidNodeType && m_nodeIndex != 0; }
    explicit operator bool() const { return IsValid(); }
    void SetInvalid();

    // Node type, then index, then device id.
    int compare(Guid const& other) const;

    // "Desktop-1", or with the device part "Desktop-1-001a2b3c4d5e"; a node
    // type above Invalid names as "Invalid".
    qor::string<char> GetTextName(bool withDeviceId) const;
    // Reads the program name (up to the first "-" after any leading ones, at
    // most 31 characters, matched exactly), the index and the device id;
    // what is missing reads as Invalid, 0 and the zero id. Never fails.
    void FromTextName(qor::string<char> const& textName);

    static xtti::member_map const member_list;

private:
    NodeType m_nodeType = InvalidNodeType;
    NodeIndex m_nodeIndex = 0;
    DeviceId m_deviceId;
};

inline bool operator==(Guid const& a, Guid const& b)
{
    return a.compare(b) == 0;
}
inline bool operator!=(Guid const& a, Guid const& b)
{
    return a.compare(b) != 0;
}
inline bool operator<(Guid const& a, Guid const& b)
{
    return a.compare(b) < 0;
}
inline bool operator<=(Guid const& a, Guid const& b)
{
    return a.compare(b) <= 0;
}
inline bool operator>(Guid const& a, Guid const& b)
{
    return a.compare(b) > 0;
}
inline bool operator>=(Guid const& a, Guid const& b)
{
    return a.compare(b) >= 0;
}
int compare(Guid const& a, Guid const& b);

// The 14-byte form. Every LAN message's header holds one, so reading one
// takes it straight from the stream's window where that holds it whole, and
// only otherwise calls the stream's read.
qor::ostream& operator<<(qor::ostream& stream, Guid const& guid);
qor::istream& ReadGuidThroughStream(qor::istream& stream, Guid& guid);
inline qor::istream& operator>>(qor::istream& stream, Guid& guid)
{
    unsigned char const* p = stream.get_room(Guid::BinarySize);
    if (!p)
        return ReadGuidThroughStream(stream, guid);
    std::uint32_t words[2];
    std::memcpy(words, p, sizeof words);
    guid.SetNodeType(qor::wire_order(words[0]));
    guid.SetNodeIndex(qor::wire_order(words[1]));
    // The six bytes lie one after another from the first.
    std::memcpy(&guid.GetDeviceId()[0], p + sizeof words, DeviceId::Length);
    return stream;
}
// Node type and index as 32-bit integers, then the six device bytes.
QDataStream& operator<<(QDataStream& stream, Guid const& guid);
QDataStream& operator>>(QDataStream& stream, Guid& guid);
// "3:1:001a2b3c4d5e". Reading skips to each ":" (a missing one ends the
// text), and stores the three fields only at the end.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Guid const& guid);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Guid const& guid);
qor::text_base<char>& operator>>(qor::text_base<char>& text, Guid& guid);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Guid& guid);

// Node guids in order; duplicates allowed.
class GuidList : public std::list<Guid> {
public:
    using std::list<Guid>::list;

    // The text names joined by ", ".
    qor::string<char> GetTextNames(bool withDeviceIds) const;
};

// Each guid's 14 bytes, then the invalid guid's as terminator. Reading
// appends guids up to the first invalid one, which it consumes.
qor::ostream& operator<<(qor::ostream& stream, GuidList const& list);
qor::istream& operator>>(qor::istream& stream, GuidList& list);
// The text forms joined by ", ".
qor::text_base<char>& operator<<(qor::text_base<char>& text, GuidList const& list);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, GuidList const& list);

} // namespace Gut

XTTI_DECLARE(Gut::DeviceId);
XTTI_DECLARE(Gut::Guid);
