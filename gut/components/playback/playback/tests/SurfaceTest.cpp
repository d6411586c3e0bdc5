// Surfaces outside a cloud: their wire form both ways with counts checked
// against the bytes left, the surface messages' bytes and what each command
// does to a copy, the virtual surface's masters and its limit, clones and
// time warps.

#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_surface_messages.h"

#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using SurfaceBytes = std::vector<std::uint8_t>;

// The same six address bytes are spelled out in SurfaceDeviceBytes. The two must change together,
// since the add-master test compares a message built from this id with those bytes.
Gut::DeviceId const SurfaceDevice(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0d});

SurfaceBytes SurfaceWire(cloud::Serializable const& serializable)
{
    testsupport::ByteStream out;
    serializable.Write(out);
    return out.Bytes();
}

// Joins the parts in the order given, so a whole wire image can be built from a head and its
// master records.
SurfaceBytes Cat(std::vector<SurfaceBytes> const& parts)
{
    SurfaceBytes all;
    for (SurfaceBytes const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

SurfaceBytes U32(std::uint32_t v)
{
    // High byte first: 0x10000 becomes 00 01 00 00. The casts keep only the low eight bits of each
    // shift.
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

SurfaceBytes SurfaceDeviceBytes()
{
    return {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0d};
}

// Twelve bytes in all, with the master count last, at offset 11. The count is a parameter of its
// own, not taken from the records that follow, so a test can announce more masters than it
// supplies.
SurfaceBytes SurfaceHead(std::uint8_t number, std::uint8_t count)
{
    return Cat({SurfaceDeviceBytes(), {0x00, number, 0x01, 0x01, 0x01, count}});
}

// One master as a peer writes it.
SurfaceBytes MasterBytes(std::uint32_t serial, std::uint32_t position, std::uint32_t time)
{
    // 6 + 4 + 4 + 4 + 4 + 5 + 4 + 4 = 35 bytes. The device and serial form the leading ten-byte
    // playback guid, and the time goes in twice. The last two words are what LedFlags and ForceGo
    // give back, 0x11 and 2.
    return Cat(
        {SurfaceDeviceBytes(), U32(serial), U32(position), U32(time), U32(time), {1, 0, 1, 0, 0}, U32(0x11), U32(2)});
}

// Builds a surface in no group and takes it through Read and then PostLink, the order the clone
// test also keeps. T selects a plain or a virtual surface.
template <class T>
std::shared_ptr<T> ReadSurface(SurfaceBytes const& bytes, bool* good = nullptr)
{
    auto surface = std::make_shared<T>(nullptr, cloud::NoGroup);
    testsupport::ByteStream in(bytes);
    surface->Read(in);
    // Taken straight after Read, so it tells only whether the bytes were accepted.
    if (good)
        *good = in.igood();
    surface->PostLink(cloud::HConstObject<cloud::Object>());
    return surface;
}

cloud::HMessage<cloud::Message> AsMessage(cloud::Message* message)
{
    // The handle takes ownership, so a message made with new inside the call is freed when the
    // last handle to it goes.
    return cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(message));
}

pb::SurfaceMsg* Command(std::uint8_t command, std::uint32_t index, std::uint32_t position, std::uint32_t time)
{
    // The constructor takes no time, so it is set afterwards. The caller owns the result and hands
    // it to AsMessage or a unique_ptr.
    auto* message = new pb::SurfaceMsg(command, index, position);
    message->time = time;
    return message;
}

class SurfaceTest : public ::testing::Test {
protected:
    // A new fixture is made for each test, so the application is there before the body creates a
    // surface and outlives the body's locals.
    std::optional<testsupport::TestApplication> m_app{std::in_place, L"playback", 0, nullptr, OB};
};

TEST_F(SurfaceTest, TheWireHoldsAHeadAndThirtyFiveBytesAMaster)
{
    auto const empty = ReadSurface<pb::Surface>(SurfaceHead(15, 0));
    SurfaceBytes const emptyWire = SurfaceWire(*empty);
    EXPECT_EQ(emptyWire.size(), 12u);
    EXPECT_EQ(emptyWire, SurfaceHead(15, 0));
    EXPECT_EQ(empty->NumMasters(), 0);

    std::vector<SurfaceBytes> parts{SurfaceHead(1, 11)};
    // Each master gets its own position and time, so a record read at a wrong offset shows up:
    // master 4 has position 0x400. Master 3 carries the serial 0xFFFFFFFF, the one an empty master
    // is written with.
    for (std::uint32_t i = 0; i < 11; ++i)
        parts.push_back(MasterBytes(i == 3 ? 0xFFFFFFFFu : 100 + i, 0x100 * i, 5000 + i));
    SurfaceBytes const bytes = Cat(parts);
    bool good = false;
    auto const surface = ReadSurface<pb::Surface>(bytes, &good);
    ASSERT_TRUE(good);
    ASSERT_EQ(surface->NumMasters(), 11);
    EXPECT_EQ(surface->FaderPos(4), 0x400u);
    EXPECT_EQ(surface->ForceGo(4), 2u);
    EXPECT_EQ(surface->LedFlags(4), 0x11u);
    EXPECT_TRUE(surface->Locked(4));
    EXPECT_FALSE(surface->ChooseDown(4));
    EXPECT_TRUE(surface->AreFadersMotorized());
    EXPECT_FALSE(surface->GMDown());
    // No playback is here off the cloud: every master is written empty.
    SurfaceBytes const wire = SurfaceWire(*surface);
    // 12 + 11 * 35 = 397.
    ASSERT_EQ(wire.size(), 397u);
    EXPECT_EQ(SurfaceBytes(wire.begin(), wire.begin() + 12), SurfaceHead(1, 11));
    EXPECT_EQ(SurfaceBytes(wire.begin() + 12, wire.begin() + 22), Cat({SurfaceBytes(6, 0), U32(0xFFFFFFFF)}));
    // Master 4 occupies bytes 152 to 186. Its first ten are the guid, which is written empty, so
    // the comparison starts at 162 and covers the 25 bytes that must come back unchanged.
    EXPECT_EQ(SurfaceBytes(wire.begin() + 22 + 35 * 4, wire.begin() + 12 + 35 * 5),
              SurfaceBytes(bytes.begin() + 22 + 35 * 4, bytes.begin() + 12 + 35 * 5));
    // Out of range: the defaults, whatever the sign.
    for (int const index : {11, -1, 255}) {
        // 11 is one past the last master here, and 255 is one past the last index a surface of
        // MaxMasters could have.
        EXPECT_EQ(surface->FaderPos(index), pb::Surface::FullPos) << index;
        EXPECT_EQ(surface->ForceGo(index), 0u) << index;
        EXPECT_FALSE(surface->Playback(index).IsValid()) << index;
    }
}

TEST_F(SurfaceTest, AReadResizesTheMastersAndChecksItsCount)
{
    struct ReadCase {
        char const* what;
        std::uint8_t count;
        unsigned int mastersFollowing;
        bool good;
        int masters;
    };
    // The third case announces 200 masters, 7000 bytes, with only 35 left. The read fails as a
    // whole: not even the one complete record is taken, and the four earlier masters stay.
    ReadCase const cases[] = {
        {"fewer drop the rest", 2, 2, true, 2},
        {"more are added", 6, 6, true, 6},
        {"a count past the end reads none", 200, 1, false, 4},
        {"none", 0, 0, true, 0},
    };
    for (ReadCase const& c : cases) {
        std::vector<SurfaceBytes> parts{SurfaceHead(1, 4)};
        for (std::uint32_t i = 0; i < 4; ++i)
            parts.push_back(MasterBytes(1 + i, 0x8000, 10));
        auto const surface = ReadSurface<pb::Surface>(Cat(parts));
        ASSERT_EQ(surface->NumMasters(), 4) << c.what;
        std::vector<SurfaceBytes> again{SurfaceHead(1, c.count)};
        for (std::uint32_t i = 0; i < c.mastersFollowing; ++i)
            again.push_back(MasterBytes(1 + i, 0x4000, 20));
        // Reads into the surface that already has four masters, so this exercises resizing, not a
        // first fill.
        testsupport::ByteStream in(Cat(again));
        surface->Read(in);
        EXPECT_EQ(in.igood(), c.good) << c.what;
        surface->PostLink(cloud::HConstObject<cloud::Object>());
        EXPECT_EQ(surface->NumMasters(), c.masters) << c.what;
        // After the refused read the old positions remain, and with no masters the last index
        // would be -1.
        if (c.good && c.masters > 0) {
            EXPECT_EQ(surface->FaderPos(c.masters - 1), 0x4000u) << c.what;
        }
    }
}

TEST_F(SurfaceTest, MessagesCarryTheirFieldsByCommand)
{
    struct SizeCase {
        std::uint8_t command;
        std::size_t bytes;
        cloud::Protocol protocol;
    };
    // Every message has 11 bytes in common. Commands for one master add a four-byte index, making
    // 15, and those with a position add four more, making 19.
    SizeCase const cases[] = {
        {pb::SurfaceMsg::GmUp, 11, cloud::ReliableUDP},      {pb::SurfaceMsg::NotMotorized, 11, cloud::ReliableUDP},
        {pb::SurfaceMsg::ChooseUp, 15, cloud::ReliableUDP},  {pb::SurfaceMsg::ChooseDown, 15, cloud::ReliableUDP},
        {pb::SurfaceMsg::FaderMove, 19, cloud::Unreliable},  {pb::SurfaceMsg::FaderMoveForced, 19, cloud::Unreliable},
        {pb::SurfaceMsg::ResendLeds, 15, cloud::Unreliable}, {pb::SurfaceMsg::FlyFader, 19, cloud::ReliableUDP},
    };
    for (SizeCase const& c : cases) {
        // Index and position are given even to commands that don't send them; the size check shows
        // they are left out.
        pb::SurfaceMsg const sent(c.command, 3, 0x8000);
        SurfaceBytes const wire = SurfaceWire(sent);
        EXPECT_EQ(wire.size(), c.bytes) << int(c.command);
        EXPECT_EQ(sent.Protocol(), c.protocol) << int(c.command);
        pb::SurfaceMsg read;
        testsupport::ByteStream in(wire);
        read.Read(in);
        EXPECT_TRUE(in.igood()) << int(c.command);
        EXPECT_EQ(read.command, c.command);
        // The reading side started from a default message, so the protocol follows from the
        // command that was read.
        EXPECT_EQ(read.Protocol(), c.protocol) << int(c.command);
        EXPECT_EQ(SurfaceWire(read), wire) << int(c.command);
    }
    // The message is copied before the temporary unique_ptr frees it. Position 0x10000 needs more
    // than 16 bits, so it proves the field is four bytes wide.
    pb::SurfaceMsg const move = *std::unique_ptr<pb::SurfaceMsg>(Command(pb::SurfaceMsg::FaderMove, 2, 0x10000, 77));
    SurfaceBytes const moveWire = SurfaceWire(move);
    EXPECT_EQ(SurfaceBytes(moveWire.begin(), moveWire.begin() + 5), Cat({{6}, U32(77)}));
    EXPECT_EQ(SurfaceBytes(moveWire.begin() + 11, moveWire.end()), Cat({U32(2), U32(0x10000)}));
    pb::VSurfaceAddMasterMsg const add(cloud::Guid(SurfaceDevice, 9));
    // Only the ten-byte guid travels, with no command or time in front.
    EXPECT_EQ(SurfaceWire(add), Cat({SurfaceDeviceBytes(), U32(9)}));
    pb::VSurfaceAddMasterMsg fresh;
    EXPECT_FALSE(fresh.playback.IsValid());
}

TEST_F(SurfaceTest, EachCommandChangesTheCopyOrIsRefused)
{
    std::vector<SurfaceBytes> parts{SurfaceHead(1, 11)};
    for (std::uint32_t i = 0; i < 11; ++i)
        parts.push_back(MasterBytes(0xFFFFFFFF, 0x100, 1000));
    auto surface = ReadSurface<pb::Surface>(Cat(parts));
    EXPECT_TRUE(surface->HandleMessage(AsMessage(Command(pb::SurfaceMsg::GmDown, 0xFFFF, 0, 1))));
    EXPECT_TRUE(surface->GMDown());
    EXPECT_TRUE(surface->HandleMessage(AsMessage(Command(pb::SurfaceMsg::NotMotorized, 0xFFFF, 0, 1))));
    EXPECT_FALSE(surface->AreFadersMotorized());
    // Time 1 is earlier than the master's fader time of 1000, yet the command is taken: staleness
    // is a matter for fader moves.
    EXPECT_TRUE(surface->HandleMessage(AsMessage(Command(pb::SurfaceMsg::ChooseDown, 4, 0, 1))));
    EXPECT_TRUE(surface->ChooseDown(4));
    // Surface-wide index for a master command, and commands past 10.
    EXPECT_FALSE(surface->HandleMessage(AsMessage(Command(pb::SurfaceMsg::ChooseUp, 0xFFFF, 0, 1))));
    // The refused ChooseUp must leave the master as it was.
    EXPECT_TRUE(surface->ChooseDown(4));
    EXPECT_FALSE(surface->HandleMessage(AsMessage(Command(11, 4, 0, 1))));
    // Refused for its index, as the masters run from 0 to 10; its time of 2000 would have been
    // late enough.
    EXPECT_FALSE(surface->HandleMessage(AsMessage(Command(pb::SurfaceMsg::FaderMove, 11, 0, 2000))));
    // A move later than the last is taken; one not later is stale.
    EXPECT_TRUE(surface->HandleMessage(AsMessage(Command(pb::SurfaceMsg::FaderMove, 2, 0x9000, 2000))));
    EXPECT_EQ(surface->FaderPos(2), 0x9000u);
    // True means the message was handled, not that it changed anything: the position stays at
    // 0x9000.
    EXPECT_TRUE(surface->HandleMessage(AsMessage(Command(pb::SurfaceMsg::FaderMove, 2, 0x1000, 2000))));
    EXPECT_EQ(surface->FaderPos(2), 0x9000u);
    // An add-master message is not a surface's.
    EXPECT_FALSE(surface->HandleMessage(AsMessage(new pb::VSurfaceAddMasterMsg(cloud::Guid(SurfaceDevice, 9)))));
    EXPECT_FALSE(surface->HandleMessage(cloud::HMessage<cloud::Message>()));
    // 128 maps to 128 * 256 = 32768, but 255 reaches the full 0x10000, not 255 * 256 = 65280.
    EXPECT_EQ(pb::Surface::GatePosition(255), 0x10000u);
    EXPECT_EQ(pb::Surface::GatePosition(128), 32768u);
    EXPECT_EQ(pb::Surface::GatePosition(0), 0u);
}

TEST_F(SurfaceTest, TheVirtualSurfaceAddsMastersUpToItsByteCount)
{
    auto surface = ReadSurface<pb::VSurface>(SurfaceHead(15, 0));
    testsupport::ScopedLogRecorder log;
    // All 255 messages name the same guid. As that playback is not found here, each still adds a
    // master.
    for (int i = 0; i < pb::Surface::MaxMasters; ++i)
        ASSERT_TRUE(surface->HandleMessage(AsMessage(new pb::VSurfaceAddMasterMsg(cloud::Guid(SurfaceDevice, 1)))));
    EXPECT_EQ(surface->NumMasters(), 255);
    // A playback not here adds a master without a map entry.
    EXPECT_TRUE(surface->Masters(pb::HPlayback()).empty());
    // The 256th is refused: the count is one byte.
    EXPECT_TRUE(surface->HandleMessage(AsMessage(new pb::VSurfaceAddMasterMsg(cloud::Guid(SurfaceDevice, 2)))));
    // The refusal shows in the unchanged count and one logged error, while HandleMessage still
    // returns true.
    EXPECT_EQ(surface->NumMasters(), 255);
    std::size_t errors = 0;
    for (testsupport::LogRecord const& record : log->Records())
        errors += record.severity == Os::Log::Error;
    EXPECT_EQ(errors, 1u);
    SurfaceBytes const wire = SurfaceWire(*surface);
    EXPECT_EQ(wire.size(), 12u + 255u * 35u);
    EXPECT_EQ(wire[11], 255);
    // Off a cloud there is nobody to ask: -1, as when the lock is not had.
    EXPECT_EQ(surface->FindMaster(pb::HPlayback(), true), -1);
}

TEST_F(SurfaceTest, ClonesOwnTheirPendingIdsAndHearTimeWarps)
{
    std::vector<SurfaceBytes> parts{SurfaceHead(1, 3)};
    for (std::uint32_t i = 0; i < 3; ++i)
        parts.push_back(MasterBytes(40 + i, 0x100, 1000));
    // Built by hand because ReadSurface would already have called PostLink, and the clone has to
    // be made while ids are pending.
    auto original = std::make_shared<pb::Surface>(nullptr, cloud::NoGroup);
    testsupport::ByteStream in(Cat(parts));
    original->Read(in);
    // Cloned between Read and PostLink: each frees its own ids.
    std::unique_ptr<cloud::Object> clone(cloud::StdObjectFactory<pb::Surface>().Clone(*original));
    original->PostLink(cloud::HConstObject<cloud::Object>());
    // The original goes before the clone is linked, so a clone that shared its pending ids would
    // now be using freed ones.
    original.reset();
    // A borrowed pointer; clone remains the owner.
    auto* surface = dynamic_cast<pb::Surface*>(clone.get());
    ASSERT_NE(surface, nullptr);
    surface->PostLink(cloud::HConstObject<cloud::Object>());
    EXPECT_EQ(surface->NumMasters(), 3);
    EXPECT_TRUE(surface->Detector().IsSubscribed());
    // After a backward jump a move stamped after it is not stale.
    surface->OnTimeWarped(Os::TimeMs(50));
    // The warp pulls every fader time back from 1000 to 50. Without that, the move stamped 60
    // below would count as stale and be ignored.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(surface->FaderTime(i), Os::TimeMs(50));
    EXPECT_TRUE(surface->HandleMessage(AsMessage(Command(pb::SurfaceMsg::FaderMove, 1, 0x2000, 60))));
    EXPECT_EQ(surface->FaderPos(1), 0x2000u);
}

} // namespace
