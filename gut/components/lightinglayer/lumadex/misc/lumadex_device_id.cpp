#include "lightinglayer/lumadex/misc/lumadex_device_id.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/containers.h"
#include "system/xtti/defaults.h"

#include <array>

// The member maps name the data codes of each field; both ids share the
// codes of the type and the index, whose labels they share.
namespace {

constexpr xtti::data_code deviceTypeData = 2923;
constexpr xtti::data_code vendorIdData = 2924;
constexpr xtti::data_code productIdData = 2925;
constexpr xtti::data_code serialNumberData = 2926;
constexpr xtti::data_code indexData = 2927;
constexpr xtti::data_code virtualIdData = 2930;
constexpr xtti::data_code physicalIdListData = 2931;

} // namespace

xtti::member_map const PhysicalDevice::Id::member_list =
    XTTI_MEMBERS(PhysicalDevice::Id, XTTI_MEMBER(m_type, 1150, deviceTypeData),
                 XTTI_MEMBER(m_vendorId, 1152, vendorIdData), XTTI_MEMBER(m_productId, 1153, productIdData),
                 XTTI_MEMBER(m_serialNumber, 1154, serialNumberData), XTTI_MEMBER(m_index, 1151, indexData));

xtti::member_map const VirtualDevice::Id::member_list =
    XTTI_MEMBERS(VirtualDevice::Id, XTTI_MEMBER(m_type, 1158, deviceTypeData), XTTI_MEMBER(m_index, 1159, indexData));

xtti::member_map const VirtualDevice::Pair::member_list =
    XTTI_MEMBERS(VirtualDevice::Pair, XTTI_MEMBER(virtualId, 1160, virtualIdData),
                 XTTI_MEMBER(physicalIdList, 1157, physicalIdListData));

XTTI_ENUM(PhysicalDevice_Type, PhysicalDevice::Type, 1150, "PhysicalDevice::Type", PhysicalDevice::Invalid,
          PhysicalDevice::Invalid, 0, L"DmxEmbedded", L"DmxUsbInternal", L"DmxUsbExternal", L"DmxArtNet Output",
          L"DmxVisualizer", L"DmxAcn", L"TimecodeSimulated", L"TimecodeCdAudio", L"TimecodeLtcUsbExternal",
          L"TimecodeMidi", L"DmxArtNet Input", L"Invalid");
XTTI_ENUM(VirtualDevice_Type, VirtualDevice::Type, 1158, "VirtualDevice::Type", VirtualDevice::Invalid,
          VirtualDevice::Invalid, 0, L"DMX", L"Timecode", L"Invalid");

// The vendor, product and index are the registry's unsigned short. The
// serial number is 32 bits on the wire and in memory: the registry's 32-bit
// unsigned int, since its unsigned long is 64 bits wide in memory here.
xtti::typedef_reg PhysicalDevice_Index_reg(1151, 20);
xtti::typedef_reg PhysicalDevice_VendorId_reg(1152, 20);
xtti::typedef_reg PhysicalDevice_ProductId_reg(1153, 20);
xtti::typedef_reg PhysicalDevice_SerialNumber_reg(1154, 22);
xtti::typedef_reg VirtualDevice_Index_reg(1159, 20);

// Binary archives store the ids member by member, text archives by their
// text form.
XTTI_CLASS(PhysicalDevice_Id, PhysicalDevice::Id, 1155, "PhysicalDevice::Id", PhysicalDevice::Id::member_list,
           lifecycle, compare, text, text_stream);
XTTI_CLASS(VirtualDevice_Id, VirtualDevice::Id, 1160, "VirtualDevice::Id", VirtualDevice::Id::member_list, lifecycle,
           compare, text, text_stream);
XTTI_CLASS(VirtualDevice_Pair, VirtualDevice::Pair, 1161, "VirtualDevice::Pair", VirtualDevice::Pair::member_list,
           lifecycle);
XTTI_STD_CONTAINER(qor_value_listTPhysicalDevice_IdT, PhysicalDevice::IdList, 1156,
                   "qor::value_list<PhysicalDevice::Id>", 1155);
XTTI_STD_CONTAINER(qor_value_listTVirtualDevice_PairT, VirtualDevice::PairList, 1162,
                   "qor::value_list<VirtualDevice::Pair>", 1161);
xtti::typedef_reg PhysicalDevice_IdList_reg(1157, 1156);
xtti::typedef_reg VirtualDevice_PairList_reg(1163, 1162);

xtti::data_label_reg DeviceType_label_reg(deviceTypeData, L"Device Type");
xtti::data_label_reg VendorId_label_reg(vendorIdData, L"Vendor ID");
xtti::data_label_reg ProductId_label_reg(productIdData, L"Product ID");
xtti::data_label_reg SerialNumber_label_reg(serialNumberData, L"Serial #");
xtti::data_label_reg Index_label_reg(indexData, L"Index");

namespace {

template <class T>
constexpr T colon[2] = {T(':'), T(0)};

// The type token at the read position, looked up without regard to case,
// and the read position moved past the colon after it.
template <class T>
std::uint32_t ReadTypeName(qor::text_base<T>& text, xtti::type_reg const& reg)
{
    qor::text_base<T> const token = text.get_delimited_token(colon<T>);
    qor::text_base<wchar_t> name(token.length() + 1, 0);
    for (unsigned i = 0; i < token.length(); ++i)
        name << qor::to_wide(token.c_str()[i]);
    std::uint32_t value = reg.values->unmatched_value;
    xtti::enum_from_text(name, &value, reg);
    text >> colon<T>;
    return value;
}

template <class T>
unsigned ReadHexField(qor::text_base<T>& text)
{
    unsigned value = 0;
    text.extract_hex(value);
    text >> colon<T>;
    return value;
}

template <class T>
qor::text_base<T>& WritePhysical(qor::text_base<T>& text, PhysicalDevice::Id const& id)
{
    text << PhysicalDevice::TypeName(id.GetType()) << T(':');
    text.add_hex(id.GetVendorId(), 4) << T(':');
    text.add_hex(id.GetProductId(), 4) << T(':');
    text.add_hex(id.GetSerialNumber(), 8) << T(':');
    return text << static_cast<unsigned int>(id.GetIndex());
}

template <class T>
qor::text_base<T>& ReadPhysical(qor::text_base<T>& text, PhysicalDevice::Id& id)
{
    auto const type = static_cast<PhysicalDevice::Type>(ReadTypeName(text, PhysicalDevice_Type_type_reg));
    unsigned const vendor = ReadHexField(text);
    unsigned const product = ReadHexField(text);
    unsigned const serial = ReadHexField(text);
    unsigned index = 0;
    text >> index;
    id = PhysicalDevice::Id(type, static_cast<PhysicalDevice::VendorId>(vendor),
                            static_cast<PhysicalDevice::ProductId>(product), serial,
                            static_cast<PhysicalDevice::Index>(index));
    return text;
}

template <class T>
qor::text_base<T>& WriteVirtual(qor::text_base<T>& text, VirtualDevice::Id const& id)
{
    return text << VirtualDevice::TypeName(id.GetType()) << T(':') << static_cast<unsigned int>(id.GetIndex());
}

template <class T>
qor::text_base<T>& ReadVirtual(qor::text_base<T>& text, VirtualDevice::Id& id)
{
    auto const type = static_cast<VirtualDevice::Type>(ReadTypeName(text, VirtualDevice_Type_type_reg));
    unsigned index = 0;
    text >> index;
    id = VirtualDevice::Id(type, static_cast<VirtualDevice::Index>(index));
    return text;
}

wchar_t const* NameOf(xtti::value_map const& values, std::uint32_t value)
{
    wchar_t const* name = values.get_text(value);
    return name ? name : L"";
}

} // namespace

namespace PhysicalDevice {

std::strong_ordering Id::operator<=>(Id const& other) const
{
    if (auto order = static_cast<std::uint32_t>(m_type) <=> static_cast<std::uint32_t>(other.m_type); order != 0)
        return order;
    if (auto order = m_vendorId <=> other.m_vendorId; order != 0)
        return order;
    if (auto order = m_productId <=> other.m_productId; order != 0)
        return order;
    if (auto order = m_serialNumber <=> other.m_serialNumber; order != 0)
        return order;
    return m_index <=> other.m_index;
}

qor::ostream& operator<<(qor::ostream& s, Id const& id)
{
    std::array<unsigned char, 14> bytes;
    qor::put_be32(bytes, 0, id.GetType());
    qor::put_be16(bytes, 4, id.GetVendorId());
    qor::put_be16(bytes, 6, id.GetProductId());
    qor::put_be32(bytes, 8, id.GetSerialNumber());
    qor::put_be16(bytes, 12, id.GetIndex());
    s.write(bytes.data(), bytes.size());
    return s;
}

qor::istream& operator>>(qor::istream& s, Id& id)
{
    std::array<unsigned char, 14> bytes;
    s.read(bytes.data(), bytes.size());
    if (s.igood())
        id = Id(static_cast<Type>(qor::get_be32(bytes, 0)), qor::get_be16(bytes, 4), qor::get_be16(bytes, 6),
                qor::get_be32(bytes, 8), qor::get_be16(bytes, 12));
    return s;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Id const& id)
{
    return WritePhysical(text, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Id const& id)
{
    return WritePhysical(text, id);
}

qor::text_base<char>& operator>>(qor::text_base<char>& text, Id& id)
{
    return ReadPhysical(text, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Id& id)
{
    return ReadPhysical(text, id);
}

Os::Log::Context const& PhysicalDeviceLogContext()
{
    static Os::Log::Context const context("PhysicalDevice", true);
    return context;
}

wchar_t const* TypeName(Type type)
{
    return NameOf(PhysicalDevice_Type_values, type);
}

} // namespace PhysicalDevice

namespace VirtualDevice {

std::strong_ordering Id::operator<=>(Id const& other) const
{
    if (auto order = static_cast<std::uint32_t>(m_type) <=> static_cast<std::uint32_t>(other.m_type); order != 0)
        return order;
    return m_index <=> other.m_index;
}

qor::ostream& operator<<(qor::ostream& s, Id const& id)
{
    std::array<unsigned char, 6> bytes;
    qor::put_be32(bytes, 0, id.GetType());
    qor::put_be16(bytes, 4, id.GetIndex());
    s.write(bytes.data(), bytes.size());
    return s;
}

qor::istream& operator>>(qor::istream& s, Id& id)
{
    std::array<unsigned char, 6> bytes;
    s.read(bytes.data(), bytes.size());
    if (s.igood())
        id = Id(static_cast<Type>(qor::get_be32(bytes, 0)), qor::get_be16(bytes, 4));
    return s;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Id const& id)
{
    return WriteVirtual(text, id);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Id const& id)
{
    return WriteVirtual(text, id);
}

qor::text_base<char>& operator>>(qor::text_base<char>& text, Id& id)
{
    return ReadVirtual(text, id);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Id& id)
{
    return ReadVirtual(text, id);
}

wchar_t const* TypeName(Type type)
{
    return NameOf(VirtualDevice_Type_values, type);
}

} // namespace VirtualDevice
