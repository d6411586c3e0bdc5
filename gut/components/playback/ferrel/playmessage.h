#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "playback/playback/pb_object_id.h"
#include "system/messaging/message_types.h"
#include "system/os/ostime.h"
#include "system/qorlib/circ.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/text.h"
#include "system/xtti/glue.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qor {
class ProtectedMemoryBlock;
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Os::Log {
class Context;
}

// One command to one replicated playback, addressed by the playback's id and
// stamped with the network time when it is made. Senders build a message on
// their own stack and send it (Tx); a message the registry makes (received or
// cloned) lives in a block of the pool, which every kind's class-level new
// and delete use. The links of the intrusive list start null in every new or
// copied message.
class PlayMessage : public qor::dlist_node<PlayMessage> {
public:
    static constexpr xtti::type_code TypeCode = 500;
    // The LAN message type of play messages, and the offset of their group
    // from the session's multicast base.
    static constexpr std::uint16_t MessageType = 0xA00C;
    static constexpr unsigned int GroupOffset = 12;
    // Texts by index; nothing of the system pairs them with the commands.
    static constexpr unsigned int StringCount = 29;
    static qor::text_base<wchar_t> playMessageString[StringCount];

    static xtti::member_map const member_list;

    // Addressed to the playback, command and sequence number 0, stamped with
    // the network time (0 without a running network clock).
    explicit PlayMessage(pb::ObjectId const& playset);
    PlayMessage(PlayMessage const&) = default;
    PlayMessage& operator=(PlayMessage const&) = default;

    virtual unsigned GetTypeCode_private() const { return TypeCode; }
    virtual ~PlayMessage() = default;
    // 1: the message may go by multicast; 0: it must go reliably.
    virtual unsigned int ProtocolType() const { return 1; }
    // The node types a reliable send goes to, in order, ended by Invalid (33).
    virtual SystemObjectID const* ReliableTxNodeTypes() const;

    static void* operator new(std::size_t size);
    static void operator delete(void* block);
    // Every heap-allocated play message's block comes from here.
    static qor::ProtectedMemoryBlock& pool();

    // Sends the message: by multicast when `toSelf` (this node may receive
    // it) and the protocol type is 1, otherwise reliably. False when the
    // datagram did not leave or some node did not take the message.
    bool Tx(bool toSelf) const;
    // One datagram to the play group.
    bool TxUnreliableMulticast() const;
    // One TCP message to each node of the listed types that runs this node's
    // software version, in list order; without `toSelf`, nodes at this
    // node's own address are left out. A node that fails is logged and
    // passed over.
    bool TxReliable(bool toSelf) const;

    pb::ObjectId playsetId;
    std::uint32_t command = 0;
    Os::TimeMs xtime;
    circ sequence_number;
};

// Commands 1 to 3: stand by, go to and jump to a cue.
class GoCue_PlayMessage : public PlayMessage {
public:
    static constexpr xtti::type_code TypeCode = 501;
    static xtti::member_map const member_list;

    explicit GoCue_PlayMessage(pb::ObjectId const& playset) : PlayMessage(playset) {}
    unsigned GetTypeCode_private() const override { return TypeCode; }

    std::uint32_t prevCueId = 0xFFFFFFFF;
    std::uint32_t cueId = 0xFFFFFFFF;
    std::uint32_t fade = 0;
    std::uint32_t flags = 34;
};

// Rate changes of fades (8) and effects (12), the chase crossfade (20) and
// the size of effects (28).
class Rate_PlayMessage : public PlayMessage {
public:
    static constexpr xtti::type_code TypeCode = 502;
    static xtti::member_map const member_list;

    explicit Rate_PlayMessage(pb::ObjectId const& playset) : PlayMessage(playset) {}
    unsigned GetTypeCode_private() const override { return TypeCode; }

    // rateval: signed fixed point with 14 fraction bits.
    std::int32_t newRate = 65536;
    std::int32_t newRateMod = 0;
    float newScale = 0;
    std::uint32_t id = 0xFFFFFFFF;
};

// Manual crossfades: start (9), step (10) and release (11).
class Manual_PlayMessage : public PlayMessage {
public:
    static constexpr xtti::type_code TypeCode = 503;
    static xtti::member_map const member_list;

    explicit Manual_PlayMessage(pb::ObjectId const& playset) : PlayMessage(playset) {}
    unsigned GetTypeCode_private() const override { return TypeCode; }

    std::int32_t manual_delta = 0;
    bool invertDeltas = false;
    bool isIPCB = false;
    bool bPeristPartTimer = false;
};

// Timed commands: scenes, assert, release, pause, activation, effects.
class Timed_PlayMessage : public PlayMessage {
public:
    static constexpr xtti::type_code TypeCode = 504;
    static xtti::member_map const member_list;

    explicit Timed_PlayMessage(pb::ObjectId const& playset) : PlayMessage(playset) {}
    unsigned GetTypeCode_private() const override { return TypeCode; }
    // A sender sets protocolType to 0 to force a reliable send; it is copied
    // with the message but never written, so a receiver always reads 1.
    unsigned int ProtocolType() const override { return protocolType; }

    std::uint32_t fade = 0;
    std::uint32_t data = 0;
    std::uint32_t flags = 2;
    unsigned int protocolType = 1;
};

// Adds (13) or updates (18) a look: always reliable, and only to the
// engines. A sender's looks travel in the outside pack, which the message
// shares with its copies; a received message holds them in lkelPack.
class AddLook_PlayMessage : public PlayMessage {
public:
    using LkelPack = Lumadex::Pack<Lumadex::Lkel>;

    static constexpr xtti::type_code TypeCode = 505;
    static xtti::member_map const member_list;

    explicit AddLook_PlayMessage(pb::ObjectId const& playset) : PlayMessage(playset) {}
    unsigned GetTypeCode_private() const override { return TypeCode; }
    unsigned int ProtocolType() const override { return 0; }
    SystemObjectID const* ReliableTxNodeTypes() const override;

    // A bool, the outside pack when there is one, cueId, the base body.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // No text form: both raise xtti::cant_convert.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    LkelPack lkelPack;
    std::uint32_t cueId = 0xFFFFFFFF;
    std::shared_ptr<LkelPack const> outsidePack;
};

// Fader moves (14), which the play pipe merges, and fader syncs (24).
class Fader_PlayMessage : public PlayMessage {
public:
    static constexpr xtti::type_code TypeCode = 506;
    static xtti::member_map const member_list;

    explicit Fader_PlayMessage(pb::ObjectId const& playset) : PlayMessage(playset) {}
    unsigned GetTypeCode_private() const override { return TypeCode; }

    // uires16: 65536 is full.
    std::uint32_t value = 65536;
    std::uint32_t time = 0;
};

// A console playback's state in answer to a synchronise (23).
class SyncResponse_PlayMessage : public PlayMessage {
public:
    static constexpr xtti::type_code TypeCode = 1172;
    static xtti::member_map const member_list;

    explicit SyncResponse_PlayMessage(pb::ObjectId const& playset) : PlayMessage(playset) {}
    unsigned GetTypeCode_private() const override { return TypeCode; }

    std::uint32_t currentCueId = 0;
    std::uint32_t nextCueId = 0;
    bool isIPCB = false;
    bool invertDeltas = false;
    bool isManual = false;
    circ fader;
};

// The pool's block: the largest kind.
inline constexpr std::size_t MAX_PLAYMESSAGE_SIZE = sizeof(AddLook_PlayMessage);
static_assert(sizeof(PlayMessage) <= MAX_PLAYMESSAGE_SIZE);
static_assert(sizeof(GoCue_PlayMessage) <= MAX_PLAYMESSAGE_SIZE);
static_assert(sizeof(Rate_PlayMessage) <= MAX_PLAYMESSAGE_SIZE);
static_assert(sizeof(Manual_PlayMessage) <= MAX_PLAYMESSAGE_SIZE);
static_assert(sizeof(Timed_PlayMessage) <= MAX_PLAYMESSAGE_SIZE);
static_assert(sizeof(Fader_PlayMessage) <= MAX_PLAYMESSAGE_SIZE);
static_assert(sizeof(SyncResponse_PlayMessage) <= MAX_PLAYMESSAGE_SIZE);

// The log context "PlayMessage" under the show model's.
Os::Log::Context const& PlayMessageLogContext();

// Does nothing; the node program calls it so that the registrations of this
// library are linked and run.
void PlayMessageLinkControl();

XTTI_DECLARE(PlayMessage);
XTTI_DECLARE(GoCue_PlayMessage);
XTTI_DECLARE(Rate_PlayMessage);
XTTI_DECLARE(Manual_PlayMessage);
XTTI_DECLARE(Timed_PlayMessage);
XTTI_DECLARE(AddLook_PlayMessage);
XTTI_DECLARE(Fader_PlayMessage);
XTTI_DECLARE(SyncResponse_PlayMessage);
