#pragma once

// The two names of every DMX or timecode device: the show-side virtual
// device that patch, playback and node settings use, and the physical
// endpoint that carries it. Small registered values, so that stored show
// objects hold them; each has a raw binary form for LAN messages and a
// colon-separated text form for logs and text archives.

#include "system/os/oslog.h"
#include "system/qorlib/value_list.h"
#include "system/xtti/glue.h"

#include <compare>
#include <cstdint>

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
} // namespace qor

namespace PhysicalDevice {

// The text form uses the registered names exactly, spaces included.
enum Type : std::uint32_t {
    DmxEmbedded = 0,
    DmxUsbInternal = 1,
    DmxUsbExternal = 2,
    DmxArtNetOutput = 3, // "DmxArtNet Output"
    DmxVisualizer = 4,
    DmxAcn = 5,
    TimecodeSimulated = 6,
    TimecodeCdAudio = 7,
    TimecodeLtcUsbExternal = 8,
    TimecodeMidi = 9,
    DmxArtNetInput = 10, // "DmxArtNet Input"
    Invalid = 11,
};

using VendorId = std::uint16_t;
using ProductId = std::uint16_t;
using SerialNumber = std::uint32_t;
using Index = std::uint16_t;

// A device named by its type, the vendor and product numbers its interface
// reports, its serial number and a port or universe index. The protocol
// views (network/) give some members other meanings; the id treats all five
// as plain numbers.
class Id {
public:
    static constexpr xtti::type_code TypeCode = 1155;

    Id() = default;
    Id(Type type, VendorId vendorId, ProductId productId, SerialNumber serialNumber, Index index)
        : m_type(type), m_vendorId(vendorId), m_productId(productId), m_serialNumber(serialNumber), m_index(index)
    {}
    Id(Id const&) = default;
    Id& operator=(Id const&) = default;
    virtual ~Id() = default;

    Type GetType() const { return m_type; }
    VendorId GetVendorId() const { return m_vendorId; }
    ProductId GetProductId() const { return m_productId; }
    SerialNumber GetSerialNumber() const { return m_serialNumber; }
    Index GetIndex() const { return m_index; }

    bool operator==(Id const& other) const
    {
        return m_type == other.m_type && m_vendorId == other.m_vendorId && m_productId == other.m_productId &&
               m_serialNumber == other.m_serialNumber && m_index == other.m_index;
    }
    // Lexicographic over type, vendor, product, serial and index, each
    // compared unsigned.
    std::strong_ordering operator<=>(Id const& other) const;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    static xtti::member_map const member_list;

protected:
    // Sets or clears flag bits of the product id, where the protocol views
    // keep their flags.
    void SetProductIdBits(ProductId bits, bool on)
    {
        m_productId = static_cast<ProductId>(on ? (m_productId | bits) : (m_productId & ~bits));
    }

    Type m_type = Invalid;
    VendorId m_vendorId = 0;
    ProductId m_productId = 0;
    SerialNumber m_serialNumber = 0;
    Index m_index = 0;
};

using IdList = qor::value_list<Id>;

// Exactly 14 bytes, every field big-endian, no tags. A short read fails the
// stream and leaves the id as it was.
qor::ostream& operator<<(qor::ostream& s, Id const& id);
qor::istream& operator>>(qor::istream& s, Id& id);

// "DmxUsbExternal:0abc:00ef:0000002a:3": the type's name, vendor and product
// as 4 and serial as 8 zero-padded lower-case hexadecimal digits, the index
// in decimal.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Id const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Id const& id);
// Leniently, from the read position: names match without regard to case
// (an unknown one reads as Invalid), hexadecimal fields need no padding and
// take a "0x", and a missing field reads as 0. The read position ends after
// the index.
qor::text_base<char>& operator>>(qor::text_base<char>& text, Id& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Id& id);

// "PhysicalDevice", without a parent, made on first use.
Os::Log::Context const& PhysicalDeviceLogContext();

// The registered name of a type ("DmxArtNet Output"), or the registry's text
// for a value outside the enumeration.
wchar_t const* TypeName(Type type);

} // namespace PhysicalDevice

namespace VirtualDevice {

enum Type : std::uint32_t {
    DMX = 0,
    Timecode = 1,
    Invalid = 2,
};

using Index = std::uint16_t;

// A show-side device: a type and an index.
class Id {
public:
    static constexpr xtti::type_code TypeCode = 1160;

    Id() = default;
    Id(Type type, Index index) : m_type(type), m_index(index) {}
    Id(Id const&) = default;
    Id& operator=(Id const&) = default;
    virtual ~Id() = default;

    Type GetType() const { return m_type; }
    Index GetIndex() const { return m_index; }

    bool operator==(Id const& other) const { return m_type == other.m_type && m_index == other.m_index; }
    // By type, then index.
    std::strong_ordering operator<=>(Id const& other) const;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    static xtti::member_map const member_list;

private:
    Type m_type = Invalid;
    Index m_index = 0;
};

// One virtual device and the physical devices that carry it: the stored
// element of the device-id map.
struct Pair {
    static constexpr xtti::type_code TypeCode = 1161;

    Id virtualId;
    PhysicalDevice::IdList physicalIdList;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    static xtti::member_map const member_list;
};

using PairList = qor::value_list<Pair>;

// 6 bytes, raw and without tags: the type as 32 bits, the index as 16, both
// big-endian.
qor::ostream& operator<<(qor::ostream& s, Id const& id);
qor::istream& operator>>(qor::istream& s, Id& id);

// "DMX:1".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Id const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Id const& id);
// As the physical id's reader, without the hexadecimal fields.
qor::text_base<char>& operator>>(qor::text_base<char>& text, Id& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Id& id);

wchar_t const* TypeName(Type type);

} // namespace VirtualDevice

XTTI_DECLARE(PhysicalDevice::Type);
XTTI_DECLARE(PhysicalDevice::Id);
XTTI_DECLARE(PhysicalDevice::IdList);
XTTI_DECLARE(VirtualDevice::Type);
XTTI_DECLARE(VirtualDevice::Id);
XTTI_DECLARE(VirtualDevice::Pair);
XTTI_DECLARE(VirtualDevice::PairList);
