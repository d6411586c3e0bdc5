#include "cloud/protocol/cloud_packet.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"

#include <cstring>

namespace cloud::packet {

namespace {

// A read that the stream cannot give whole fails it.
bool ReadBytes(qor::istream& stream, std::uint8_t* bytes, unsigned int length)
{
    if (!stream.igood())
        return false;
    stream.read(bytes, length);
    return stream.igood();
}

// Every field lies within the fixed layouts' arrays, whose bounds the
// helpers check.
std::uint32_t Word(std::uint8_t const* p)
{
    return qor::get_be32(std::span(p, 4), 0);
}

void PutWord(std::uint8_t* p, std::uint32_t v)
{
    qor::put_be32(std::span(p, 4), 0, v);
}

void PutId(std::uint8_t* p, Guid const& id)
{
    id.Encode(std::span<std::uint8_t, Guid::BinarySize>(p, Guid::BinarySize));
}

Guid GetId(std::uint8_t const* p)
{
    return Guid::Decode(std::span<std::uint8_t const, Guid::BinarySize>(p, Guid::BinarySize));
}

// A node guid as the LAN writes it: type, index, device id.
void PutNode(std::uint8_t* p, Gut::Guid const& node)
{
    PutWord(p, node.GetNodeType());
    PutWord(p + 4, node.GetNodeIndex());
    std::memcpy(p + 8, node.GetDeviceId().Bytes().data(), Gut::DeviceId::Length);
}

Gut::Guid GetNode(std::uint8_t const* p)
{
    Gut::DeviceId device;
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        device[i] = p[8 + i];
    return Gut::Guid(Word(p), Word(p + 4), device);
}

bool BodyFits(qor::istream& stream, std::uint32_t length)
{
    std::int32_t const left = stream.isize();
    if (left >= 0 && length > static_cast<std::uint32_t>(left)) {
        stream.setifail(L"cloud record body reaches past the packet");
        return false;
    }
    return true;
}

bool SkipBytes(qor::istream& stream, std::uint32_t length)
{
    if (length == 0 || stream.iforward(length))
        return stream.igood();
    std::uint8_t scratch[256];
    while (length > 0) {
        std::uint32_t const step = length < sizeof scratch ? length : static_cast<std::uint32_t>(sizeof scratch);
        if (!ReadBytes(stream, scratch, step))
            return false;
        length -= step;
    }
    return true;
}

} // namespace

void EncodeStart(std::span<std::uint8_t, FixedPartSize> bytes, std::uint16_t messageType, Gut::Guid const& sender,
                 Guid const& id, std::uint8_t flags)
{
    qor::put_be16(bytes, 0, messageType);
    PutNode(bytes.data() + 2, sender);
    PutWord(bytes.data() + LanHeaderSize, 0);
    PutId(bytes.data() + LanHeaderSize + 4, id);
    bytes[LanHeaderSize + 14] = flags;
}

void WriteStart(qor::ostream& stream, std::uint16_t messageType, Gut::Guid const& sender, Guid const& id,
                std::uint8_t flags)
{
    std::uint8_t bytes[FixedPartSize];
    EncodeStart(bytes, messageType, sender, id, flags);
    stream.write(bytes, FixedPartSize);
}

bool ReadHeader(qor::istream& stream, Header& header)
{
    std::uint8_t bytes[HeaderSize];
    if (!ReadBytes(stream, bytes, HeaderSize))
        return false;
    header.time = Word(bytes);
    header.id = GetId(bytes + 4);
    header.flags = bytes[14];
    return true;
}

void StampTime(std::uint8_t* at, Os::TimeMs time)
{
    PutWord(at, time);
}

bool IsStale(Os::TimeMs sent, Os::TimeMs now)
{
    return Os::TimeMs(sent + LifeMs) < now;
}

void Write(qor::ostream& stream, ObjectHead const& head)
{
    std::uint8_t bytes[ObjectRecordHeadSize];
    Encode(bytes, head);
    stream.write(bytes, ObjectRecordHeadSize);
}

void Write(qor::ostream& stream, ObjectHead const& head, std::span<std::uint8_t const> body)
{
    auto const length = static_cast<unsigned int>(body.size());
    if (std::uint8_t* const room = stream.put_room(ObjectRecordHeadSize + length)) {
        Encode(room, head);
        if (length)
            std::memcpy(room + ObjectRecordHeadSize, body.data(), length);
        return;
    }
    Write(stream, head);
    if (length)
        stream.write(body.data(), length);
}

void Encode(std::uint8_t* bytes, ObjectHead const& head)
{
    bytes[0] = ObjData;
    qor::put_be16(std::span(bytes, ObjectRecordHeadSize), 1, head.type);
    PutId(bytes + 3, head.id);
    PutWord(bytes + 13, head.group);
    PutWord(bytes + 17, head.time);
    PutWord(bytes + 21, head.length);
    bytes[25] = head.owned ? 1 : 0;
    PutNode(bytes + 26, head.owner);
}

bool Read(qor::istream& stream, ObjectHead& head)
{
    // Laid out as written, the control byte already read.
    std::uint8_t p[ObjectRecordHeadSize];
    if (!ReadBytes(stream, p + 1, ObjectRecordHeadSize - 1))
        return false;
    head.type = qor::get_be16(std::span(p, ObjectRecordHeadSize), 1);
    head.id = GetId(p + 3);
    head.group = Word(p + 13);
    head.time = Word(p + 17);
    head.length = Word(p + 21);
    head.owned = p[25] != 0;
    head.owner = GetNode(p + 26);
    return BodyFits(stream, head.length);
}

unsigned int HeadSize(MessageHead const& head)
{
    return MessageRecordHeadSize - ((head.control & HasTarget) ? 0 : Guid::BinarySize) -
           ((head.control & HasGroup) ? 0 : 4);
}

unsigned int Encode(std::span<std::uint8_t, MessageRecordHeadSize> out, MessageHead const& head)
{
    std::uint8_t* const bytes = out.data();
    unsigned int n = 0;
    bytes[n++] = static_cast<std::uint8_t>(MessageRecord | (head.control & (HasTarget | HasGroup | LatestOnly)));
    PutWord(bytes + n, static_cast<std::uint32_t>(head.id));
    n += 4;
    if (head.control & HasTarget) {
        PutId(bytes + n, head.target);
        n += Guid::BinarySize;
    }
    if (head.control & HasGroup) {
        PutWord(bytes + n, head.group);
        n += 4;
    }
    PutWord(bytes + n, head.time);
    PutWord(bytes + n + 4, head.length);
    return n + 8;
}

bool Decode(std::span<std::uint8_t const> in, MessageHead& head)
{
    if (in.empty())
        return false;
    head.control = in[0];
    if (in.size() < HeadSize(head))
        return false;
    std::uint8_t const* const bytes = in.data() + 1;
    unsigned int n = 0;
    head.id = static_cast<std::int32_t>(Word(bytes));
    n += 4;
    head.target = Guid::Invalid;
    if (head.control & HasTarget) {
        head.target = GetId(bytes + n);
        n += Guid::BinarySize;
    }
    head.group = 0xFFFFFFFF;
    if (head.control & HasGroup) {
        head.group = Word(bytes + n);
        n += 4;
    }
    head.time = Word(bytes + n);
    head.length = Word(bytes + n + 4);
    return true;
}

void Write(qor::ostream& stream, MessageHead const& head)
{
    std::uint8_t bytes[MessageRecordHeadSize];
    stream.write(bytes, Encode(bytes, head));
}

bool Read(qor::istream& stream, std::uint8_t control, MessageHead& head)
{
    std::uint8_t bytes[MessageRecordHeadSize];
    bytes[0] = control;
    head.control = control;
    if (!ReadBytes(stream, bytes + 1, HeadSize(head) - 1))
        return false;
    Decode(std::span(bytes, HeadSize(head)), head);
    return BodyFits(stream, head.length);
}

void Encode(std::span<std::uint8_t, GroupRecordSize> bytes, GroupRecord const& record)
{
    bytes[0] = record.control;
    PutWord(bytes.data() + 1, record.group);
}

void Encode(std::span<std::uint8_t, ObjectRecordSize> bytes, ObjectRecord const& record)
{
    bytes[0] = record.control;
    PutId(bytes.data() + 1, record.id);
}

void Encode(std::span<std::uint8_t, DeleteRecordSize> bytes, DeleteRecord const& record)
{
    bytes[0] = DeleteObj;
    PutId(bytes.data() + 1, record.id);
    PutWord(bytes.data() + 1 + Guid::BinarySize, record.time);
}

GroupRecord DecodeGroup(std::span<std::uint8_t const, GroupRecordSize> bytes)
{
    return {bytes[0], Word(bytes.data() + 1)};
}

ObjectRecord DecodeObject(std::span<std::uint8_t const, ObjectRecordSize> bytes)
{
    return {bytes[0], GetId(bytes.data() + 1)};
}

DeleteRecord DecodeDelete(std::span<std::uint8_t const, DeleteRecordSize> bytes)
{
    return {GetId(bytes.data() + 1), Word(bytes.data() + 1 + Guid::BinarySize)};
}

namespace {

// The fields after the control byte, decoded as the whole record.
template <std::size_t Size, class Record>
bool ReadRecord(qor::istream& stream, std::uint8_t control, Record& record,
                Record (*decode)(std::span<std::uint8_t const, Size>))
{
    std::uint8_t bytes[Size] = {control};
    if (!ReadBytes(stream, bytes + 1, Size - 1))
        return false;
    record = decode(std::span<std::uint8_t const, Size>(bytes, Size));
    return true;
}

} // namespace

bool Read(qor::istream& stream, std::uint8_t control, GroupRecord& record)
{
    return ReadRecord<GroupRecordSize>(stream, control, record, DecodeGroup);
}

bool Read(qor::istream& stream, std::uint8_t control, ObjectRecord& record)
{
    return ReadRecord<ObjectRecordSize>(stream, control, record, DecodeObject);
}

bool Read(qor::istream& stream, DeleteRecord& record)
{
    return ReadRecord<DeleteRecordSize>(stream, DeleteObj, record, DecodeDelete);
}

bool Skip(qor::istream& stream, std::uint8_t control)
{
    switch (control & CodeMask) {
    case ObjData: {
        ObjectHead head;
        return Read(stream, head) && SkipBytes(stream, head.length);
    }
    case MessageRecord: {
        MessageHead head;
        return Read(stream, control, head) && SkipBytes(stream, head.length);
    }
    case SyncGroup:
    case SyncGroupMetrics:
    case LockGroup:
    case UnlockGroup:
        return SkipBytes(stream, 4);
    case SyncObj:
    case SyncObjMetrics:
    case PostObj:
    case LockObject:
    case UnlockObject:
        return SkipBytes(stream, Guid::BinarySize);
    case DeleteObj:
        return SkipBytes(stream, Guid::BinarySize + 4);
    case LockGroupRefresh:
    case LockObjectRefresh:
    case SyncAll:
        return stream.igood();
    default:
        return false;
    }
}

void Encode(std::span<std::uint8_t, AckBodySize> bytes, AckBody const& body)
{
    PutId(bytes.data(), body.id);
    PutNode(bytes.data() + Guid::BinarySize, body.node);
}

void Write(qor::ostream& stream, AckBody const& body)
{
    std::uint8_t bytes[AckBodySize];
    Encode(bytes, body);
    stream.write(bytes, AckBodySize);
}

bool Read(qor::istream& stream, AckBody& body)
{
    std::uint8_t bytes[AckBodySize];
    if (!ReadBytes(stream, bytes, AckBodySize))
        return false;
    body.id = GetId(bytes);
    body.node = GetNode(bytes + Guid::BinarySize);
    return true;
}

} // namespace cloud::packet
