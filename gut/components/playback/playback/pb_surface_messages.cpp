/*
 * Gives the two surface messages their wire form and binds a factory for each when the program's
 * statics are initialised. A surface command sends its command byte, time and sender first, and
 * the index and position only where the command uses them, so Read needs the command before it can
 * tell what follows. The protocol is not sent: both ends derive it from the command.
 */
#include "playback/playback/pb_surface_messages.h"

#include "playback/playback/pb_message_pool.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"
#include "system/qorlib/stream.h"
#include "zubclock/zubclock_clock.h"

namespace pb {

namespace {

cloud::StdMessageFactory<SurfaceMsg> surfaceMsgFactory;
cloud::StdMessageFactory<VSurfaceAddMasterMsg> addMasterMsgFactory;

bool RegisterSurfaceMessages()
{
    // The factories are defined earlier in this unit, so they are constructed before their
    // addresses are bound here.
    __CLOUD_RegisterMsgFactory_playback(MsgSurface, &surfaceMsgFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgVSurfaceAddMaster, &addMasterMsgFactory);
    return true;
}

[[maybe_unused]] bool const surfaceMessagesRegistered = RegisterSurfaceMessages();

std::uint32_t ProtocolOf(std::uint8_t command)
{
    // Commands 6 to 9 go unreliable. FlyFader is 10, past the end of the range, so it stays
    // reliable like the key and motor commands.
    return command >= SurfaceMsg::FaderMove && command <= SurfaceMsg::ResendLeds ? SurfaceMsg::Unreliable
                                                                                 : SurfaceMsg::ReliableUdp;
}

} // namespace

PB_POOLED_MESSAGE(SurfaceMsg)

SurfaceMsg::SurfaceMsg(std::uint8_t command_, std::uint32_t index_, std::uint32_t position_)
    : cloud::Message(MsgSurface, nullptr), command(command_),
      time(command_ == ResendLeds ? Os::TimeMs(0) : ZubClock::Get().GetTime()), index(index_), position(position_),
      sender(NodeId()), protocol(ProtocolOf(command_))
{}

void SurfaceMsg::Read(qor::istream& stream)
{
    stream >> command >> time >> sender;
    if (HasIndex(command))
        stream >> index;
    if (HasPosition(command))
        stream >> position;
    protocol = ProtocolOf(command);
}

void SurfaceMsg::Write(qor::ostream& stream) const
{
    stream << command << time << sender;
    if (HasIndex(command))
        stream << index;
    if (HasPosition(command))
        stream << position;
}

void VSurfaceAddMasterMsg::Read(qor::istream& stream)
{
    stream >> playback;
}

void VSurfaceAddMasterMsg::Write(qor::ostream& stream) const
{
    stream << playback;
}

} // namespace pb
