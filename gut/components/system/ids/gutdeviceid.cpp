/*
 * Turns device ids and guids into binary, Qt, text, name and archive forms and back, orders them,
 * and registers both types with the type registry. The narrow and wide text operators share one
 * set of templates, so the two widths parse alike. Text reading is lenient and fills in zeros or
 * Invalid, while the binary readers on a qor stream store nothing unless the whole value arrived.
 * A guid list has no count: it ends with an invalid guid, which its reader relies on.
 */
#include "system/ids/gutdeviceid.h"

#include "system/messaging/message_types.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <QDataStream>

#include <algorithm>
#include <cstring>

namespace Gut {

namespace {

// The same number stands in DeviceId::GetTypeCode_private and in the registration at the end; the
// three have to agree, as do the names here and there.
constexpr xtti::type_code device_id_code = 1177;
constexpr char const* device_id_name = "Gut::DeviceId";

// One hex digit's value, or -1.
int HexDigit(wchar_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A read that the stream cannot give whole stores nothing; the stream's
// state tells the caller.
bool ReadWhole(qor::istream& stream, std::uint8_t* bytes, unsigned int length)
{
    // A stream that has already failed is not read. The state is asked again after the read,
    // because that is what tells whether the bytes arrived.
    if (!stream.igood())
        return false;
    stream.read(bytes, length);
    return stream.igood();
}

template <class T>
void WriteHex(qor::text_base<T>& text, DeviceId const& id)
{
    // The width of 2 keeps leading zeros, so byte 0x0c gives "0c" and the text stays twelve digits
    // long, which reading by pairs depends on.
    for (unsigned int i = 0; i < DeviceId::Length; ++i)
        text.add_hex(id[i], 2);
}

// Whitespace and signs count as non-digits, so no pair reaches past its own
// two characters.
template <class C>
unsigned int ReadPairs(C const* text, unsigned int length, DeviceId& id)
{
    unsigned int pos = 0;
    for (unsigned int i = 0; i < DeviceId::Length; ++i) {
        // Limiting the step to what is left keeps pos from passing length, so the unsigned
        // subtraction cannot wrap. "abc" is taken as 2, 1 and then four times 0 characters: the
        // bytes are ab, 0c and four zeros, and 3 is returned. All six bytes get written, so
        // nothing of the old id remains.
        unsigned int const taken = std::min(2u, length - pos);
        unsigned int value = 0;
        for (unsigned int k = 0; k < taken; ++k) {
            int const digit = HexDigit(static_cast<wchar_t>(text[pos + k]));
            if (digit < 0)
                break;
            value = value * 16 + static_cast<unsigned int>(digit);
        }
        id[i] = static_cast<std::uint8_t>(value);
        // The whole pair counts as taken even when a non-digit cut it short: "0g1a" gives 00 and
        // then 1a, because the next pair starts after the "g".
        pos += taken;
    }
    return pos;
}

template <class T>
void ReadHex(qor::text_base<T>& text, DeviceId& id)
{
    text.extract(ReadPairs(text.c_str(), text.length(), id));
}

template <class T>
qor::text_base<T>& WriteGuid(qor::text_base<T>& text, Guid const& guid)
{
    text << guid.GetNodeType() << ":" << guid.GetNodeIndex() << ":";
    WriteHex(text, guid.GetDeviceId());
    return text;
}

template <class T>
qor::text_base<T>& ReadGuid(qor::text_base<T>& text, Guid& guid)
{
    static constexpr T colon[] = {':', 0};
    // Starts at 0 and not at the invalid type, so text without a leading number reads as node type
    // 0: "x:1:ff" becomes type 0, index 1 and a device id starting with ff. The text name form
    // differs here and gives Invalid.
    unsigned int nodeType = 0;
    unsigned int nodeIndex = 0;
    DeviceId deviceId;
    text >> nodeType;
    text >> colon;
    text >> nodeIndex;
    text >> colon;
    ReadHex(text, deviceId);
    guid = Guid(nodeType, nodeIndex, deviceId);
    return text;
}

template <class T>
qor::text_base<T>& WriteList(qor::text_base<T>& text, GuidList const& list)
{
    // A flag, and not a look at the text, because the caller's text may already hold something
    // before the list.
    bool first = true;
    for (Guid const& guid : list) {
        if (!first)
            text << ", ";
        first = false;
        text << guid;
    }
    return text;
}

} // namespace

unsigned int ReadHexPairs(char const* text, unsigned int length, DeviceId& id)
{
    return ReadPairs(text, length, id);
}

unsigned int ReadHexPairs(wchar_t const* text, unsigned int length, DeviceId& id)
{
    return ReadPairs(text, length, id);
}

DeviceId::DeviceId(Os::NetworkAdapter::HardwareAddress const& address)
{
    // Copies as many bytes as the address has, with no check against Length, so the address type
    // must not hold more than six.
    std::copy(address.begin(), address.end(), m_id);
}

int DeviceId::compare(DeviceId const& other) const
{
    for (unsigned int i = 0; i < Length; ++i)
        if (m_id[i] != other.m_id[i])
            return m_id[i] < other.m_id[i] ? -1 : 1;
    return 0;
}

int compare(DeviceId const& a, DeviceId const& b)
{
    return a.compare(b);
}

bool DeviceId::IsValid() const
{
    return std::any_of(std::begin(m_id), std::end(m_id), [](std::uint8_t b) { return b != 0; });
}

void DeviceId::SetInvalid()
{
    std::fill(std::begin(m_id), std::end(m_id), 0);
}

void DeviceId::save(qor::ostream& stream) const
{
    stream.write(m_id, Length);
}

void DeviceId::load(qor::istream& stream)
{
    std::uint8_t bytes[Length];
    // On a short read the id keeps its old value; the caller learns of it from the stream's state.
    if (ReadWhole(stream, bytes, Length))
        std::copy(std::begin(bytes), std::end(bytes), m_id);
}

void DeviceId::save_text(qor::file_ostream& stream) const
{
    qor::text_base<wchar_t> address(15, 0);
    address << *this;
    // The calls follow the element's layout: start, attributes, end of attributes, end of element.
    // load_text goes through the same order.
    stream.save_element_start(device_id_name, device_id_code);
    stream.save_attribute(L"address", address.c_str());
    stream.save_attribute_end();
    stream.save_element_end(device_id_name);
}

void DeviceId::load_text(qor::file_istream& stream)
{
    stream.load_element_start(device_id_name, device_id_code);
    qor::text_base<wchar_t> address(stream.load_attribute(L"address").c_str());
    stream.load_attribute_end();
    // After a failure in the element or its attribute the id stays as it was, and the element's
    // end is not read.
    if (!stream.igood())
        return;
    address >> *this;
    stream.load_element_end(device_id_name);
}

qor::ostream& operator<<(qor::ostream& stream, DeviceId const& id)
{
    id.save(stream);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, DeviceId& id)
{
    id.load(stream);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, DeviceId const& id)
{
    for (unsigned int i = 0; i < DeviceId::Length; ++i)
        stream << static_cast<quint8>(id[i]);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, DeviceId& id)
{
    for (unsigned int i = 0; i < DeviceId::Length; ++i) {
        // A byte that cannot be read is stored as 0, so short data changes the id here, unlike
        // load. Callers have to ask the Qt stream's status.
        quint8 byte = 0;
        stream >> byte;
        id[i] = byte;
    }
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, DeviceId const& id)
{
    WriteHex(text, id);
    return text;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, DeviceId const& id)
{
    WriteHex(text, id);
    return text;
}

qor::text_base<char>& operator>>(qor::text_base<char>& text, DeviceId& id)
{
    ReadHex(text, id);
    return text;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, DeviceId& id)
{
    ReadHex(text, id);
    return text;
}

Guid::Guid(unsigned int nodeType, unsigned int nodeIndex, DeviceId const& deviceId)
    : m_nodeType(nodeType), m_nodeIndex(nodeIndex), m_deviceId(deviceId)
{}

Guid::Guid(qor::string<char> const& textName)
{
    FromTextName(textName);
}

void Guid::SetInvalid()
{
    m_nodeType = InvalidNodeType;
    m_nodeIndex = 0;
    m_deviceId.SetInvalid();
}

int Guid::compare(Guid const& other) const
{
    // Compared with < and not by subtraction, since the fields are unsigned: 0xFFFFFFFF minus 1
    // would come out negative as an int, yet it is the larger index.
    if (m_nodeType != other.m_nodeType)
        return m_nodeType < other.m_nodeType ? -1 : 1;
    if (m_nodeIndex != other.m_nodeIndex)
        return m_nodeIndex < other.m_nodeIndex ? -1 : 1;
    return m_deviceId.compare(other.m_deviceId);
}

int compare(Guid const& a, Guid const& b)
{
    return a.compare(b);
}

qor::string<char> Guid::GetTextName(bool withDeviceId) const
{
    qor::text_base<char> text(63, 0);
    // The name can say less than the number: type 30 is shown as "Visualizer" just like type 26,
    // and type 40 as "Invalid", so neither reads back as itself.
    text << SystemObjectIdToString(static_cast<SystemObjectID>(m_nodeType)).c_str() << "-" << m_nodeIndex;
    if (withDeviceId)
        text << "-" << m_deviceId;
    return text.c_str();
}

void Guid::FromTextName(qor::string<char> const& textName)
{
    // The program part: at most 31 characters, so a longer name never matches.
    char program[32];
    qor::text_base<char> text(textName.c_str());
    // For "Desktop-1-001a2b3c4d5e" the token is "Desktop", the index 1, and the remaining twelve
    // digits are the device id. Each ">> "-"" skips whatever stands before the next dash, so in
    // "Desktop-x-001a" the index stays 0 and the device id still starts with 00 1a.
    text.get_token(program, sizeof program, "-");
    text >> "-";
    unsigned int nodeIndex = 0;
    text >> nodeIndex;
    text >> "-";
    DeviceId deviceId;
    text >> deviceId;
    m_nodeType = StringToSystemObjectId(program);
    m_nodeIndex = nodeIndex;
    m_deviceId = deviceId;
}

// 1147 and 1148 have to match the typedef registrations at the end. The last number of each
// member, such as 2440, is written into text archives as the member's "data" attribute.
xtti::member_map const Guid::member_list =
    XTTI_MEMBERS(Guid, XTTI_MEMBER(m_nodeType, 1147, 2440), XTTI_MEMBER(m_nodeIndex, 1148, 2441),
                 XTTI_MEMBER(m_deviceId, device_id_code, 2498));

// The 14 bytes go in one write and one read: every LAN message carries a guid.
qor::ostream& operator<<(qor::ostream& stream, Guid const& guid)
{
    std::uint8_t bytes[Guid::BinarySize];
    // The words lie at 0 and 4 and the device bytes at 8 to 13, the layout that both binary
    // readers expect: type 3 with index 1 starts 00 00 00 03 00 00 00 01.
    qor::put_be32(bytes, 0, guid.GetNodeType());
    qor::put_be32(bytes, 4, guid.GetNodeIndex());
    for (unsigned int i = 0; i < DeviceId::Length; ++i)
        bytes[8 + i] = guid.GetDeviceId()[i];
    stream.write(bytes, Guid::BinarySize);
    return stream;
}

// The slow path of the inline operator>>, for when the stream has no 14 bytes at hand in one
// piece. A short read leaves the guid untouched.
qor::istream& ReadGuidThroughStream(qor::istream& stream, Guid& guid)
{
    std::uint8_t bytes[Guid::BinarySize];
    if (!ReadWhole(stream, bytes, Guid::BinarySize))
        return stream;
    guid.SetNodeType(qor::get_be32(bytes, 0));
    guid.SetNodeIndex(qor::get_be32(bytes, 4));
    for (unsigned int i = 0; i < DeviceId::Length; ++i)
        guid.GetDeviceId()[i] = bytes[8 + i];
    return stream;
}

QDataStream& operator<<(QDataStream& stream, Guid const& guid)
{
    // The casts fix the width at 32 bits. The words follow the Qt stream's byte order, so the
    // bytes match the LAN form when that is big-endian, which is Qt's default.
    return stream << static_cast<quint32>(guid.GetNodeType()) << static_cast<quint32>(guid.GetNodeIndex())
                  << guid.GetDeviceId();
}

QDataStream& operator>>(QDataStream& stream, Guid& guid)
{
    quint32 nodeType = 0;
    quint32 nodeIndex = 0;
    stream >> nodeType >> nodeIndex;
    // Stored without asking the status: six bytes 00 00 00 03 00 00 leave type 3, index 0 and the
    // zero id, with the stream at ReadPastEnd.
    guid.SetNodeType(nodeType);
    guid.SetNodeIndex(nodeIndex);
    return stream >> guid.GetDeviceId();
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Guid const& guid)
{
    return WriteGuid(text, guid);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Guid const& guid)
{
    return WriteGuid(text, guid);
}

qor::text_base<char>& operator>>(qor::text_base<char>& text, Guid& guid)
{
    return ReadGuid(text, guid);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Guid& guid)
{
    return ReadGuid(text, guid);
}

qor::string<char> GuidList::GetTextNames(bool withDeviceIds) const
{
    qor::string<char> names;
    for (Guid const& guid : *this) {
        if (!names.empty())
            names += ", ";
        names += guid.GetTextName(withDeviceIds);
    }
    return names;
}

qor::ostream& operator<<(qor::ostream& stream, GuidList const& list)
{
    // An invalid guid inside the list would act as the terminator, and a reader would stop there
    // and leave the rest unread.
    for (Guid const& guid : list)
        stream << guid;
    return stream << Guid();
}

qor::istream& operator>>(qor::istream& stream, GuidList& list)
{
    // Ends at the terminator, and at the end of the data: a read that failed
    // gives zero words, which are no valid guid.
    for (;;) {
        // A new guid in each turn starts out invalid, so a failed read cannot pass off the
        // previous guid as another entry.
        Guid guid;
        stream >> guid;
        if (!stream.igood() || !guid.IsValid())
            return stream;
        list.push_back(guid);
    }
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, GuidList const& list)
{
    return WriteList(text, list);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, GuidList const& list)
{
    return WriteList(text, list);
}

} // namespace Gut

// Makes the two codes used in Guid::member_list stand for type 22, the registry's unsigned int.
xtti::typedef_reg Gut_NodeType_reg(1147, 22);
xtti::typedef_reg Gut_NodeIndex_reg(1148, 22);
// The device id is registered as one value with stream and text forms of its own, the guid as a
// class described by its member list.
XTTI_VALUE(Gut_DeviceId, Gut::DeviceId, 1177, "Gut::DeviceId", lifecycle, stream, text, text_stream, compare);
XTTI_CLASS(Gut_Guid, Gut::Guid, 1149, "Gut::Guid", Gut::Guid::member_list, lifecycle, compare, text);
