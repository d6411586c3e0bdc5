/*
 * Gives each console message its byte form and registers its factory with the playback cloud
 * during static initialisation. A Read takes the fields in the order its Write puts them, with no
 * tags between, so the two must change together. The selection alone varies in length: flag,
 * count, then the ids.
 */
#include "playback/playback/pb_console_messages.h"

#include "playback/playback/pb_message_pool.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"
#include "system/qorlib/stream.h"

namespace pb {

namespace {

// Defined above consoleMessagesRegistered: objects of one source file are initialised in order,
// and the registration hands out these addresses.
cloud::StdMessageFactory<AddRemoveSurfaceMsg> addRemoveSurfaceFactory;
cloud::StdMessageFactory<ChooseMasterMsg> chooseMasterFactory;
cloud::StdMessageFactory<SelectedMastersMsg> selectedMastersFactory;
cloud::StdMessageFactory<DeskLockMsg> deskLockFactory;
cloud::StdMessageFactory<ThrusterModeMsg> thrusterModeFactory;
cloud::StdMessageFactory<GmDboMsg> gmDboFactory;

bool RegisterConsoleMessages()
{
    __CLOUD_RegisterMsgFactory_playback(MsgAddRemoveSurface, &addRemoveSurfaceFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgChooseMaster, &chooseMasterFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgSelectedMasters, &selectedMastersFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgDeskLock, &deskLockFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgThrusterMode, &thrusterModeFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgGmDbo, &gmDboFactory);
    return true;
}

// Initialising this constant is what runs the registration; nothing reads it.
[[maybe_unused]] bool const consoleMessagesRegistered = RegisterConsoleMessages();

constexpr unsigned int MasterIdBytes = 4;

} // namespace

// Named here are the four classes that declare their own operator new and delete.
PB_POOLED_MESSAGE(AddRemoveSurfaceMsg)
PB_POOLED_MESSAGE(DeskLockMsg)
PB_POOLED_MESSAGE(GmDboMsg)
PB_POOLED_MESSAGE(ThrusterModeMsg)

void AddRemoveSurfaceMsg::Read(qor::istream& stream)
{
    stream >> m_add >> m_surfaceId;
}

void AddRemoveSurfaceMsg::Write(qor::ostream& stream) const
{
    stream << m_add << m_surfaceId;
}

void ChooseMasterMsg::Read(qor::istream& stream)
{
    stream >> m_masterId >> m_request;
}

void ChooseMasterMsg::Write(qor::ostream& stream) const
{
    stream << m_masterId << m_request;
}

void SelectedMastersMsg::Read(qor::istream& stream)
{
    std::uint32_t count = 0;
    stream >> m_request >> count;
    // A count of 3 needs 3 * 4 = 12 bytes left; testing first keeps a corrupt count from driving
    // the loop.
    if (!stream.igood() || !stream.check_count(count, MasterIdBytes))
        return;
    for (std::uint32_t i = 0; i < count; ++i) {
        MasterId id = 0;
        stream >> id;
        // Ids inserted before a failed read stay in m_masters, so the stream's state tells a short
        // message.
        if (!stream.igood())
            return;
        m_masters.insert(id);
    }
}

void SelectedMastersMsg::Write(qor::ostream& stream) const
{
    // The cast fixes the count at the 32 bits Read expects, whatever the width of size().
    stream << m_request << static_cast<std::uint32_t>(m_masters.size());
    for (MasterId const id : m_masters)
        stream << id;
}

void DeskLockMsg::Read(qor::istream& stream)
{
    stream >> m_locked;
}

void DeskLockMsg::Write(qor::ostream& stream) const
{
    stream << m_locked;
}

void GmDboMsg::Read(qor::istream& stream)
{
    stream >> m_on;
}

void GmDboMsg::Write(qor::ostream& stream) const
{
    stream << m_on;
}

void ThrusterModeMsg::Read(qor::istream& stream)
{
    stream >> m_mode;
}

void ThrusterModeMsg::Write(qor::ostream& stream) const
{
    stream << m_mode;
}

} // namespace pb
