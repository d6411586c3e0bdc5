/*
 * Registers pooled factories for the page-change and held-over messages and moves their fields to
 * and from streams. A namespace-scope constant runs the registration while statics are
 * initialised, so the factories are defined above it.
 */
#include "playback/playback/pb_page_messages.h"

#include "playback/playback/pb_message_pool.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"
#include "system/qorlib/stream.h"

namespace pb {

namespace {

cloud::StdMessageFactory<ChangePageMsg> changePageFactory;
cloud::StdMessageFactory<PageCheckHeldoverMsg> checkHeldoverFactory;

bool RegisterPageMessages()
{
    __CLOUD_RegisterMsgFactory_playback(MsgChangePage, &changePageFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgPageCheckHeldover, &checkHeldoverFactory);
    return true;
}

[[maybe_unused]] bool const pageMessagesRegistered = RegisterPageMessages();

// A flag byte as peers send it: anything but 0 is true.
bool ReadFlag(qor::istream& stream)
{
    std::uint8_t byte = 0;
    stream >> byte;
    return byte != 0;
}

} // namespace

PB_POOLED_MESSAGE(ChangePageMsg)
PB_POOLED_MESSAGE(PageCheckHeldoverMsg)

void ChangePageMsg::Read(qor::istream& stream)
{
    // Fields come in the exact order Write puts them out; a field added to one must go in the same
    // place in the other and be counted in WireBytes.
    stream >> m_target >> m_version;
    // The flags go through ReadFlag, so a byte of 2 reads as true.
    m_toOwner = ReadFlag(stream);
    m_notifyTracking = ReadFlag(stream);
    m_applyFader = ReadFlag(stream);
    m_settled = ReadFlag(stream);
    stream >> m_templatePref >> m_holdPref >> m_prefsId;
}

void ChangePageMsg::Write(qor::ostream& stream) const
{
    stream << m_target << m_version << m_toOwner << m_notifyTracking << m_applyFader << m_settled << m_templatePref
           << m_holdPref << m_prefsId;
}

void PageCheckHeldoverMsg::Read(qor::istream& stream)
{
    stream >> m_playback;
}

void PageCheckHeldoverMsg::Write(qor::ostream& stream) const
{
    stream << m_playback;
}

} // namespace pb
