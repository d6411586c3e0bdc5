#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <cstring>
#include <span>

class QString;

namespace qor {
template <class T>
class text_base;
class bit_istream;
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace cloud {

// The identity of a replicated object or of a cloud packet: the device id of
// the node that made it and a 32-bit serial. Ids made here carry, from the
// top bit, the maker's node index (7 bits), its node type (5 bits) and a
// 20-bit counter.
class Guid {
public:
    static constexpr std::uint32_t InvalidSerial = 0xFFFFFFFF;
    // The six node bytes, then the serial big-endian.
    static constexpr unsigned int BinarySize = Gut::DeviceId::Length + 4;
    static Guid const Invalid;

    Guid() = default;
    Guid(Gut::DeviceId const& node, std::uint32_t serial) : m_node(node), m_serial(serial) {}
    // Twelve hex digits, ":", the serial in decimal; see FromText.
    explicit Guid(qor::string<char> const& text);
    Guid(Guid const&) = default;
    Guid& operator=(Guid const&) = default;
    virtual ~Guid() = default;

    std::uint32_t Serial() const { return m_serial; }
    void SetSerial(std::uint32_t serial) { m_serial = serial; }
    Gut::DeviceId const& Node() const { return m_node; }
    Gut::DeviceId& Node() { return m_node; }

    bool IsValid() const { return m_serial != InvalidSerial; }
    // Keeps the node bytes.
    void SetInvalid() { m_serial = InvalidSerial; }

    // Serial first, then the node bytes, all unsigned.
    int compare(Guid const& other) const;

    // The binary form on bytes; inline, since every packet and object
    // record head holds one.
    void Encode(std::span<std::uint8_t, BinarySize> bytes) const
    {
        std::memcpy(bytes.data(), m_node.Bytes().data(), Gut::DeviceId::Length);
        qor::put_be32(bytes, Gut::DeviceId::Length, m_serial);
    }
    static Guid Decode(std::span<std::uint8_t const, BinarySize> bytes)
    {
        Guid id;
        for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
            id.m_node[i] = bytes[i];
        id.m_serial = qor::get_be32(bytes, Gut::DeviceId::Length);
        return id;
    }

    void save(qor::ostream& stream) const;
    // A short read stores nothing.
    void load(qor::istream& stream);
    // <cloud_Guid type="1219" guid="001a2b3c4d5e:17"/>
    void save_text(qor::file_ostream& stream) const;
    void load_text(qor::file_istream& stream);

    // From serial 0xFFFFFFFF: two characters per node byte, each pair read up
    // to its first non-hex character; then everything up to and including
    // ":" is skipped (without one the text is used up and the serial reads
    // 0), then white space, then the serial in decimal as far as it goes.
    // The number of characters taken.
    unsigned int FromText(char const* text, unsigned int length);
    unsigned int FromText(wchar_t const* text, unsigned int length);

private:
    Gut::DeviceId m_node;
    std::uint32_t m_serial = InvalidSerial;
};

int compare(Guid const& a, Guid const& b);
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

qor::ostream& operator<<(qor::ostream& stream, Guid const& guid);
qor::istream& operator>>(qor::istream& stream, Guid& guid);
// Six 8-bit fields, then the serial as one 32-bit field.
qor::bit_istream& operator>>(qor::bit_istream& stream, Guid& guid);
// "001a2b3c4d5e:17".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Guid const& guid);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Guid const& guid);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Guid& guid);
qor::string<char>& operator<<(qor::string<char>& text, Guid const& guid);
QString& operator<<(QString& text, Guid const& guid);

} // namespace cloud

XTTI_DECLARE(cloud::Guid);
