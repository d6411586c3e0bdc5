/*
 * Pins the byte layout of the play message kinds and the behaviour the pool, the registry and the
 * senders rely on. A table of sample messages with their expected hex drives the round trip: a
 * message is built, saved under its own type code, compared, loaded through the registry and saved
 * again. The same table feeds the checks of protocol type and node types. Further tests feed in
 * cut or altered bytes, clone messages and count the pool's blocks. The pool is one object shared
 * by the tests of the process, so its checks compare against counts taken on the spot instead of
 * absolute totals.
 */
#include "playback/ferrel/playmessage.h"

#include "system/qorlib/memory_block.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::ByteStream;
using testsupport::HexDigits;

// The bytes all differ, so a swapped byte order or a lost field shows in the hex: the address goes
// out as 010203040506, the serial as 00000007.
pb::ObjectId const Playback(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{1, 2, 3, 4, 5, 6}), 7);

// The base fields every kind ends with, for a command.
void SetBase(PlayMessage& message, std::uint32_t command)
{
    // Fixed values replace what the constructor set, the stamp of the network time above all;
    // otherwise the expected hex would depend on a clock.
    message.command = command;
    message.xtime = Os::TimeMs(0x11223344);
    message.sequence_number = circ(0x55);
}

// 22 bytes in all: 6 of address, then 4 each for serial, command, time and sequence number. The
// command comes as eight hex digits because it differs from case to case; the other values must
// match Playback and SetBase.
std::string BaseHex(char const* command)
{
    return std::string("010203040506 00000007 ") + command + " 11223344 00000055";
}

Bytes Saved(PlayMessage const& message)
{
    ByteStream out;
    // The same call the senders make, but without the LAN header in front, so the result starts at
    // the object tag: 2 bytes of tag, 2 of type code, then the body.
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    EXPECT_TRUE(out.ogood());
    return out.Bytes();
}

std::unique_ptr<PlayMessage> Loaded(Bytes const& bytes)
{
    ByteStream in(bytes);
    // The caller owns the result, and null means that the load failed. Deleting through the base
    // pointer is right for all kinds, since the destructor is virtual and the block goes back to
    // the shared pool.
    return std::unique_ptr<PlayMessage>(static_cast<PlayMessage*>(xtti::load_object(in, PlayMessage::TypeCode)));
}

struct KindCase {
    char const* name;
    // A factory and not a message, so that a test can ask for a new one and own it.
    std::function<std::unique_ptr<PlayMessage>()> make;
    // After the object tag and the kind's code.
    std::string body;
    // Counts the bytes after the 4 of tag and code, although the hex in `body` begins with those
    // 4. For the fader it is 4 + 4 + 22 = 30, which makes 34 bytes in the stream.
    std::size_t bodyLength;
};

std::vector<KindCase> KindCases()
{
    return {
        {"base",
         [] {
             auto m = std::make_unique<PlayMessage>(Playback);
             SetBase(*m, 16);
             return m;
         },
         "D731 01F4 " + BaseHex("00000010"), 22},
        {"GoCue",
         [] {
             auto m = std::make_unique<GoCue_PlayMessage>(Playback);
             SetBase(*m, 2);
             m->prevCueId = 1;
             m->cueId = 2;
             m->fade = 3000;
             // `flags` keeps its default of 34, hence the 00000022 in the hex.
             return m;
         },
         "D731 01F5 00000001 00000002 00000BB8 00000022 " + BaseHex("00000002"), 38},
        {"Rate",
         [] {
             auto m = std::make_unique<Rate_PlayMessage>(Playback);
             SetBase(*m, 8);
             // Negative, to show the sign is kept in two's complement: -65536 becomes FFFF0000.
             // The float goes out as its IEEE bits, 1.5 as 3FC00000.
             m->newRate = -65536;
             m->newRateMod = 16384;
             m->newScale = 1.5f;
             m->id = 9;
             return m;
         },
         "D731 01F6 FFFF0000 00004000 3FC00000 00000009 " + BaseHex("00000008"), 38},
        {"Manual",
         [] {
             auto m = std::make_unique<Manual_PlayMessage>(Playback);
             SetBase(*m, 10);
             m->manual_delta = -2;
             m->invertDeltas = true;
             // `isIPCB` stays false between two true bools, so the bytes 01 00 01 would betray a
             // changed order of the members.
             m->bPeristPartTimer = true;
             return m;
         },
         "D731 01F7 FFFFFFFE 01 00 01 " + BaseHex("0000000A"), 29},
        {"Timed, protocol type 0",
         [] {
             auto m = std::make_unique<Timed_PlayMessage>(Playback);
             SetBase(*m, 4);
             m->fade = 500;
             m->data = 7;
             m->flags = 3;
             // Leaves no trace in the hex: the body has the three 4-byte fields and the base, 12 +
             // 22 = 34 bytes.
             m->protocolType = 0;
             return m;
         },
         "D731 01F8 000001F4 00000007 00000003 " + BaseHex("00000004"), 34},
        {"AddLook without a pack",
         [] {
             auto m = std::make_unique<AddLook_PlayMessage>(Playback);
             SetBase(*m, 13);
             // With no outside pack the body opens with a single 00 and goes straight on to the
             // cue id: 1 + 4 + 22 = 27 bytes.
             m->cueId = 4;
             return m;
         },
         "D731 01F9 00 00000004 " + BaseHex("0000000D"), 27},
        {"Fader",
         [] {
             auto m = std::make_unique<Fader_PlayMessage>(Playback);
             SetBase(*m, 14);
             m->value = 0x8000;
             m->time = 100;
             return m;
         },
         "D731 01FA 00008000 00000064 " + BaseHex("0000000E"), 30},
        {"SyncResponse",
         [] {
             auto m = std::make_unique<SyncResponse_PlayMessage>(Playback);
             SetBase(*m, 23);
             m->currentCueId = 5;
             m->nextCueId = 6;
             m->isIPCB = true;
             m->isManual = true;
             m->fader = circ(0x1234);
             return m;
         },
         "D731 0494 00000005 00000006 01 00 01 00001234 " + BaseHex("00000017"), 37},
    };
}

// Each kind's own fields in member order, then the base fields, on the
// LAN's plain stream; read back as the same kind with the same fields.
TEST(PlayMessageTest, EachKindsBinaryFormAndBack)
{
    for (KindCase const& c : KindCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PlayMessage> const sent = c.make();
        Bytes const bytes = Saved(*sent);
        EXPECT_EQ(bytes, HexDigits(c.body));
        EXPECT_EQ(bytes.size(), 4 + c.bodyLength);
        std::unique_ptr<PlayMessage> const back = Loaded(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetTypeCode_private(), sent->GetTypeCode_private());
        EXPECT_EQ(back->playsetId, Playback);
        EXPECT_EQ(uint32_t(back->xtime), 0x11223344u);
        // Saving the loaded message again compares the kind's own fields without a cast to each
        // kind: a field that was written but not read back would fall to its default and change
        // the bytes.
        EXPECT_EQ(Saved(*back), bytes);
    }
}

// A reliable Timed message is written like any other and always reads back
// as one that may go by multicast.
TEST(PlayMessageTest, TimedProtocolTypeIsNotSent)
{
    Timed_PlayMessage reliable(Playback);
    reliable.protocolType = 0;
    Timed_PlayMessage multicast(Playback);
    // The constructor stamps each message separately, so the stamps are made equal; the comparison
    // of bytes then turns on the protocol type alone.
    multicast.xtime = reliable.xtime;
    EXPECT_EQ(reliable.ProtocolType(), 0u);
    EXPECT_EQ(Saved(reliable), Saved(multicast));
    std::unique_ptr<PlayMessage> const back = Loaded(Saved(reliable));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ProtocolType(), 1u);
    // A copy in memory does keep the 0, unlike one that went through the stream.
    Timed_PlayMessage const copy(reliable);
    EXPECT_EQ(copy.ProtocolType(), 0u);
}

TEST(PlayMessageTest, ABoolReadsTrueFromAnyByteButZero)
{
    Manual_PlayMessage message(Playback);
    Bytes bytes = Saved(message);
    // The tag, the code, manual_delta, then invertDeltas.
    for (std::uint8_t const byte : {0x00, 0x01, 0x02, 0x7F, 0xFF}) {
        // Offset 8 is 2 bytes of tag + 2 of code + 4 of `manual_delta`. The rest of the buffer
        // stays as saved.
        bytes[8] = byte;
        std::unique_ptr<PlayMessage> const back = Loaded(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(static_cast<Manual_PlayMessage&>(*back).invertDeltas, byte != 0) << int(byte);
    }
}

// Short bodies and codes of other types give no message.
TEST(PlayMessageTest, MalformedBytesGiveNoMessage)
{
    Bytes const fader = Saved(Fader_PlayMessage(Playback));
    // Tries each proper prefix, from the empty one to the message less its last byte, so the end
    // of the stream falls inside the tag, the code and each field in turn.
    for (std::size_t cut = 0; cut < fader.size(); ++cut) {
        Bytes const shorter(fader.begin(), fader.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(Loaded(shorter), nullptr) << cut;
    }
    // A registered type that is no play message: the pack of look elements.
    EXPECT_EQ(Loaded(HexDigits("D731 01C6 00000000")), nullptr);
    EXPECT_EQ(Loaded(HexDigits("D731 0000")), nullptr);
}

// What the registry makes (a message received or cloned) before loading
// overwrites it: no playback, command and sequence 0, the kind's defaults.
TEST(PlayMessageTest, TheRegistryMakesMessagesWithTheKindsDefaults)
{
    // Calls the constructor function of the registry entry directly, which shows the state before
    // a load has written any field.
    auto const made = [](xtti::type_code code) {
        xtti::type_reg const& reg = xtti::TypeReg(code);
        return std::unique_ptr<PlayMessage>(static_cast<PlayMessage*>(reg.ctor(reg)));
    };
    for (xtti::type_code const code : {500u, 501u, 502u, 503u, 504u, 505u, 506u, 1172u}) {
        SCOPED_TRACE(code);
        std::unique_ptr<PlayMessage> const m = made(code);
        EXPECT_EQ(m->GetTypeCode_private(), code);
        EXPECT_FALSE(m->playsetId.IsValid());
        EXPECT_EQ(m->command, 0u);
        EXPECT_EQ(uint32_t(m->sequence_number), 0u);
        // No network clock runs in this process.
        EXPECT_EQ(uint32_t(m->xtime), 0u);
        EXPECT_FALSE(m->is_linked());
    }
    // Nonzero defaults matter here: a cue id left unset reads 0xFFFFFFFF, not 0, and a fader
    // starts at full, 65536.
    auto const goCue = made(501);
    auto const& g = static_cast<GoCue_PlayMessage&>(*goCue);
    EXPECT_EQ(g.prevCueId, 0xFFFFFFFFu);
    EXPECT_EQ(g.cueId, 0xFFFFFFFFu);
    EXPECT_EQ(g.fade, 0u);
    EXPECT_EQ(g.flags, 34u);
    auto const rate = made(502);
    auto const& r = static_cast<Rate_PlayMessage&>(*rate);
    EXPECT_EQ(r.newRate, 65536);
    EXPECT_EQ(r.newRateMod, 0);
    EXPECT_EQ(r.newScale, 0.0f);
    EXPECT_EQ(r.id, 0xFFFFFFFFu);
    auto const timed = made(504);
    auto const& t = static_cast<Timed_PlayMessage&>(*timed);
    EXPECT_EQ(t.flags, 2u);
    EXPECT_EQ(t.ProtocolType(), 1u);
    auto const look = made(505);
    auto const& l = static_cast<AddLook_PlayMessage&>(*look);
    EXPECT_TRUE(l.lkelPack.empty());
    EXPECT_EQ(l.cueId, 0xFFFFFFFFu);
    EXPECT_EQ(l.outsidePack, nullptr);
    auto const fader = made(506);
    EXPECT_EQ(static_cast<Fader_PlayMessage&>(*fader).value, 65536u);
    EXPECT_EQ(static_cast<Fader_PlayMessage&>(*fader).time, 0u);
}

TEST(PlayMessageTest, TypeCodesThroughTheBase)
{
    GoCue_PlayMessage const goCue(Playback);
    PlayMessage const& asBase = goCue;
    // Through a base pointer the object's own kind is reported; for null there is no object to
    // ask, so the static type's code comes back.
    EXPECT_EQ(get_type_code<PlayMessage>(&asBase), 501u);
    EXPECT_EQ(get_type_code<PlayMessage>(nullptr), 500u);
    EXPECT_EQ(get_type_code<SyncResponse_PlayMessage>(nullptr), 1172u);
    // The aliases this library and the playback state register.
    EXPECT_EQ(&xtti::TypeReg(508), &xtti::TypeReg(191));
    EXPECT_EQ(&xtti::TypeReg(pb::ObjectIdTypeCode), &xtti::TypeReg(1219));
    for (xtti::type_code const code : {500u, 501u, 502u, 503u, 504u, 505u, 506u, 1172u})
        EXPECT_LE(xtti::TypeReg(code).size, MAX_PLAYMESSAGE_SIZE) << code;
    // Equality, not just a bound: the pool's block is exactly as large as the largest kind,
    // AddLook. A new kind that outgrows it must raise the constant, as one pool serves them all.
    EXPECT_EQ(xtti::TypeReg(505).size, MAX_PLAYMESSAGE_SIZE);
}

std::vector<unsigned> NodeTypes(PlayMessage const& message)
{
    std::vector<unsigned> types;
    // The list carries no length; the Invalid entry at its end is what stops the walk, here as in
    // the reliable send.
    for (SystemObjectID const* t = message.ReliableTxNodeTypes(); *t != Invalid; ++t)
        types.push_back(*t);
    return types;
}

TEST(PlayMessageTest, SendingPropertiesOfTheKinds)
{
    // The order is part of the check, because a reliable send serves the node types in list order.
    std::vector<unsigned> const engines{1, 19, 20, 30, 26};
    std::vector<unsigned> const lookEngines{19, 30, 26};
    for (KindCase const& c : KindCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PlayMessage> const m = c.make();
        bool const look = m->GetTypeCode_private() == AddLook_PlayMessage::TypeCode;
        bool const forced = m->GetTypeCode_private() == Timed_PlayMessage::TypeCode;
        // Timed gives 0 because its table entry sets `protocolType` to 0; with its default it
        // would give 1. AddLook gives 0 whatever its fields hold.
        EXPECT_EQ(m->ProtocolType(), look || forced ? 0u : 1u);
        EXPECT_EQ(NodeTypes(*m), look ? lookEngines : engines);
    }
}

// A clone made through the registry sits in no list, while its original
// stays in its own; the null pointer is left alone.
TEST(PlayMessageTest, CopiesAndTheNullDestructor)
{
    qor::owner_dlist<PlayMessage> list;
    auto* original = new Fader_PlayMessage(Playback);
    original->command = 14;
    original->value = 12;
    list.push_back(original);
    std::unique_ptr<PlayMessage> const copy(xtti::clone_object<PlayMessage>(original));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(original->is_linked());
    EXPECT_FALSE(copy->is_linked());
    EXPECT_EQ(copy->GetTypeCode_private(), 506u);
    EXPECT_EQ(static_cast<Fader_PlayMessage&>(*copy).value, 12u);
    EXPECT_EQ(copy->command, 14u);
    // Taken after the clone has its block, so that the destructor call on null is the one thing
    // that could change the count.
    unsigned const free = PlayMessage::pool().CountFree();
    xtti::type_reg const& reg = xtti::TypeReg(506);
    reg.dtor(nullptr, reg);
    EXPECT_EQ(PlayMessage::pool().CountFree(), free);
}

// Blocks go back to the free list and are used again; the pool grows 32
// blocks at a time when none is free.
TEST(PlayMessageTest, ThePoolRecyclesAndGrowsBy32)
{
    qor::ProtectedMemoryBlock& pool = PlayMessage::pool();
    void* const first = new GoCue_PlayMessage(Playback);
    delete static_cast<PlayMessage*>(first);
    auto* again = new SyncResponse_PlayMessage(Playback);
    // The block freed last is handed out first, and to another kind: blocks are of one size,
    // whatever message they held.
    EXPECT_EQ(static_cast<void*>(again), first);
    delete again;

    std::vector<std::unique_ptr<PlayMessage>> held;
    // Uses up the free blocks, however many earlier tests left, so that the next allocation has to
    // make the pool grow.
    while (pool.CountFree() > 0)
        held.emplace_back(new PlayMessage(Playback));
    unsigned const blocks = pool.CountBlocks();
    held.emplace_back(new AddLook_PlayMessage(Playback));
    EXPECT_EQ(pool.CountBlocks(), blocks + 1);
    // The growth adds 32 and the AddLook message takes one of them, which leaves 31.
    EXPECT_EQ(pool.CountFree(), 31u);
}

// Looks travel in the sender's outside pack and arrive in the receiver's own
// pack; a received message sent on carries none.
TEST(PlayMessageTest, AddLookCarriesTheOutsidePack)
{
    Lumadex::PackBuilder<Lumadex::Lkel> builder;
    builder.Append(testsupport::ValueElement(1, 12, 0, 2));
    builder.Append(testsupport::ValueElement(2, 12, 0, 3));
    auto pack = std::make_shared<AddLook_PlayMessage::LkelPack>();
    builder.Finish(*pack);

    AddLook_PlayMessage sent(Playback);
    sent.outsidePack = pack;
    sent.cueId = 4;
    AddLook_PlayMessage const copy(sent);
    // The same pointer, not an equal pack: copying a message does not copy its looks.
    EXPECT_EQ(copy.outsidePack, pack);
    Bytes const bytes = Saved(sent);
    // The first byte after tag and code is the bool that announces a pack.
    EXPECT_EQ(bytes[4], 0x01);
    std::unique_ptr<PlayMessage> const back = Loaded(bytes);
    ASSERT_NE(back, nullptr);
    auto const& received = static_cast<AddLook_PlayMessage const&>(*back);
    EXPECT_EQ(received.lkelPack.size(), 2u);
    EXPECT_EQ(received.cueId, 4u);
    EXPECT_EQ(received.outsidePack, nullptr);
    // Cloned, the received looks come along; sent on, none go.
    std::unique_ptr<PlayMessage> const clone(xtti::clone_object<PlayMessage>(back.get()));
    EXPECT_EQ(static_cast<AddLook_PlayMessage&>(*clone).lkelPack.size(), 2u);
    Bytes const onward = Saved(received);
    // Saving looks at `outsidePack`, which a load leaves null, and not at `lkelPack`. To pass
    // received looks on, a sender has to put them in an outside pack; the cue id and base body go
    // out either way.
    EXPECT_EQ(onward[4], 0x00);
    EXPECT_EQ(onward.size(), 4u + 27u);
}

// A count of elements beyond what the message holds fails the load before
// anything is made of it.
TEST(PlayMessageTest, AddLookPackCountIsCheckedAgainstTheBytesLeft)
{
    // Claims 0x7FFFFFFF elements while just 26 bytes follow, 4 of cue id and 22 of base. The
    // second message claims 2 with a single byte left, so a small count is refused as well.
    Bytes bytes = HexDigits("D731 01F9 01 7FFFFFFF 00000004 " + BaseHex("0000000D"));
    EXPECT_EQ(Loaded(bytes), nullptr);
    bytes = HexDigits("D731 01F9 01 00000002 00");
    EXPECT_EQ(Loaded(bytes), nullptr);
}

TEST(PlayMessageTest, AddLookHasNoTextForm)
{
    testsupport::TempDir dir;
    std::string const path = dir / "look.xml";
    // Widens char by char, which holds for a path of plain ASCII.
    std::wstring const wide(path.begin(), path.end());
    AddLook_PlayMessage message(Playback);
    xtti::type_reg const& reg = xtti::TypeReg(505);
    {
        xtti::xtti_file_ostream out;
        // The inner scope closes the output file before the same path is opened for reading.
        out.open(wide.c_str(), true);
        EXPECT_THROW(reg.save_text(out, &message, reg), xtti::cant_convert);
        out.close();
    }
    xtti::xtti_file_istream in;
    in.open(wide.c_str());
    EXPECT_THROW(reg.load_text(in, &message, reg), xtti::cant_convert);
}

TEST(PlayMessageTest, TheNameTable)
{
    struct Entry {
        unsigned index;
        wchar_t const* text;
    };
    // The index is not the command code: command 14 is a fader move, yet entry 14 reads "Change Fx
    // Rate" and "Fader" stands at 16.
    for (Entry const& e : {Entry{0, L"Invalid"}, Entry{2, L"Go Cue"}, Entry{14, L"Change Fx Rate"}, Entry{16, L"Fader"},
                           Entry{25, L"Sync Response"}, Entry{26, L""}, Entry{27, L""}, Entry{28, L""}})
        EXPECT_EQ(std::wstring(PlayMessage::playMessageString[e.index].c_str()), e.text) << e.index;
    // The last three entries are empty but have room for at least 127 characters.
    for (unsigned i = 26; i < PlayMessage::StringCount; ++i)
        EXPECT_GE(PlayMessage::playMessageString[i].max_size(), 127u) << i;
}

} // namespace
