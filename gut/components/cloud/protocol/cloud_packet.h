#pragma once

#include "cloud/cloud_guid.h"

#include "system/ids/gutdeviceid.h"
#include "system/os/ostime.h"

#include <cstdint>
#include <span>

namespace qor {
class istream;
class ostream;
} // namespace qor

// The bytes of a cloud packet, apart from any stream or socket: the LAN
// header, the 15-byte packet header, the object and message record heads and
// the body of an acknowledgement. All numbers big-endian.
namespace cloud::packet {

enum Flags : std::uint8_t {
    Ack = 0x01,
    AckAck = 0x02,
    Nack = 0x04,
    AckRequested = 0x08,
    Datagram = 0x10,
    ReplyDirect = 0x20,
    // Packets that may be stale: everything that travels by multicast.
    Timed = Ack | AckAck | Nack | Datagram,
};

enum Control : std::uint8_t {
    SyncGroup = 0,
    SyncGroupMetrics = 1,
    SyncObj = 2,
    SyncObjMetrics = 3,
    DeleteObj = 4,
    ObjData = 5,
    PostObj = 6,
    MessageRecord = 7,
    LockGroup = 8,
    UnlockGroup = 9,
    LockGroupRefresh = 10,
    LockObject = 11,
    UnlockObject = 12,
    LockObjectRefresh = 13,
    SyncAll = 14,
    Unrecognized = 15,
    CodeMask = 0x0F,
    // High bits of a message record's control byte.
    HasTarget = 0x10,
    HasGroup = 0x20,
    LatestOnly = 0x40,
};

inline constexpr std::uint16_t BaseMessageType = 0xA100;
inline constexpr unsigned int LanHeaderSize = 2 + Gut::Guid::BinarySize;
inline constexpr unsigned int HeaderSize = 15;
inline constexpr unsigned int FixedPartSize = LanHeaderSize + HeaderSize;
inline constexpr unsigned int MaxUdpPayloadSize = 1472;
// The largest record that still fits a datagram of its own.
inline constexpr unsigned int MaxUdpRecordSize = MaxUdpPayloadSize - FixedPartSize;
inline constexpr unsigned int ObjectRecordHeadSize = 40;
inline constexpr unsigned int MessageRecordHeadSize = 27;
// The packet id concerned and a node guid.
inline constexpr unsigned int AckBodySize = Guid::BinarySize + Gut::Guid::BinarySize;
// A multicast packet older than this is stale.
inline constexpr std::uint32_t LifeMs = 5000;

struct Header {
    Guid id;
    Os::TimeMs time;
    std::uint8_t flags = 0;
};

// The LAN message's type and sender, then a packet header with a zero send
// time. The send time's offset from the start of the LAN header is
// LanHeaderSize.
void EncodeStart(std::span<std::uint8_t, FixedPartSize> bytes, std::uint16_t messageType, Gut::Guid const& sender,
                 Guid const& id, std::uint8_t flags);
void WriteStart(qor::ostream& stream, std::uint16_t messageType, Gut::Guid const& sender, Guid const& id,
                std::uint8_t flags);
// The 15-byte header. False, with the stream failed, when it is cut short.
bool ReadHeader(qor::istream& stream, Header& header);
// Overwrites a send time written before at `position`.
void StampTime(std::uint8_t* at, Os::TimeMs time);

// True when `sent` plus the packet life lies before `now`, across the wrap.
bool IsStale(Os::TimeMs sent, Os::TimeMs now);

struct ObjectHead {
    std::uint16_t type = 0;
    Guid id;
    std::uint32_t group = 0;
    Os::TimeMs time;
    std::uint32_t length = 0;
    bool owned = false;
    Gut::Guid owner;
};

// Everything of an object record before its body, control byte first, into
// ObjectRecordHeadSize bytes or onto a stream.
void Encode(std::uint8_t* bytes, ObjectHead const& head);
void Write(qor::ostream& stream, ObjectHead const& head);
// The whole record, head and `body` (of head.length bytes), in one piece
// where the stream's window has room for it.
void Write(qor::ostream& stream, ObjectHead const& head, std::span<std::uint8_t const> body);
// After the control byte. False when cut short or when the body would
// reach past the input.
bool Read(qor::istream& stream, ObjectHead& head);

struct MessageHead {
    // Holds HasTarget, HasGroup and LatestOnly; the code is added on writing.
    std::uint8_t control = 0;
    std::int32_t id = 0;
    Guid target;
    std::uint32_t group = 0xFFFFFFFF;
    Os::TimeMs time;
    std::uint32_t length = 0;
};

// The record head's size: 27 bytes less 10 without a target and less 4
// without a group.
unsigned int HeadSize(MessageHead const& head);
// Control byte first, into HeadSize(head) bytes; the size.
unsigned int Encode(std::span<std::uint8_t, MessageRecordHeadSize> bytes, MessageHead const& head);
// From the control byte on; false when the bytes are fewer than its head.
bool Decode(std::span<std::uint8_t const> bytes, MessageHead& head);
void Write(qor::ostream& stream, MessageHead const& head);
// `control` is the byte already read. False when cut short.
bool Read(qor::istream& stream, std::uint8_t control, MessageHead& head);

// The records that name one group or one object (synchronisation, lock and
// unlock requests, a post), and a deletion, which carries the object's
// time: the control byte, then the fields.
struct GroupRecord {
    std::uint8_t control = 0;
    std::uint32_t group = 0;
};
struct ObjectRecord {
    std::uint8_t control = 0;
    Guid id;
};
struct DeleteRecord {
    Guid id;
    Os::TimeMs time;
};
inline constexpr unsigned int GroupRecordSize = 1 + 4;
inline constexpr unsigned int ObjectRecordSize = 1 + Guid::BinarySize;
inline constexpr unsigned int DeleteRecordSize = 1 + Guid::BinarySize + 4;

void Encode(std::span<std::uint8_t, GroupRecordSize> bytes, GroupRecord const& record);
void Encode(std::span<std::uint8_t, ObjectRecordSize> bytes, ObjectRecord const& record);
void Encode(std::span<std::uint8_t, DeleteRecordSize> bytes, DeleteRecord const& record);
GroupRecord DecodeGroup(std::span<std::uint8_t const, GroupRecordSize> bytes);
ObjectRecord DecodeObject(std::span<std::uint8_t const, ObjectRecordSize> bytes);
DeleteRecord DecodeDelete(std::span<std::uint8_t const, DeleteRecordSize> bytes);
// A record's fields after its control byte, which was read already. False,
// with the stream failed, when it is cut short.
bool Read(qor::istream& stream, std::uint8_t control, GroupRecord& record);
bool Read(qor::istream& stream, std::uint8_t control, ObjectRecord& record);
bool Read(qor::istream& stream, DeleteRecord& record);

// Reads past one record, its control byte already read: an object or message
// record by its head, any other by its code's fixed size. False, with the
// stream failed, when it is cut short; false for code 15, which has no record.
bool Skip(qor::istream& stream, std::uint8_t control);

// The body of an acknowledgement, a negative one or an acknowledgement of an
// acknowledgement.
struct AckBody {
    Guid id;
    Gut::Guid node;
};

void Encode(std::span<std::uint8_t, AckBodySize> bytes, AckBody const& body);
void Write(qor::ostream& stream, AckBody const& body);
bool Read(qor::istream& stream, AckBody& body);

} // namespace cloud::packet
